#include "erase/erase_type1.hpp"

#include <algorithm>
#include <cstring>

#include "comm/errors.hpp"
#include "device/type1_control.hpp"

namespace erase_type1 {

const std::array<std::uint8_t, 29>& OwnerBlock()
{
    static const std::array<std::uint8_t, 29> block = [] {
        std::array<std::uint8_t, 29> b{};
        const char name[] = "Orvane Diver";
        std::memcpy(b.data(), name, 12);
        return b;
    }();
    return block;
}

const std::array<std::uint8_t, 134>& PlaceholderDive()
{
    static const std::array<std::uint8_t, 134> block = {
        0x82, 0x80, 0x00, 0x00, 0x00, 0x00, 0x82, 0x00, 0x01, 0x14, 0x00, 0x00, 0x00, 0x00, 0x15, 0x00,
        0x01, 0x02, 0x0C, 0x1D, 0x0D, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x17,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x78, 0x0C, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x62, 0x7E, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
        0x41, 0x00, 0x7A, 0xCE, 0x7A, 0xF1, 0x9E, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x00, 0x7F, 0x89,
        0xF4, 0x7A, 0xF1, 0xF8, 0x7A, 0x7D, 0x00, 0xF6, 0x00, 0x01, 0x00, 0x81, 0x80, 0x16, 0x16, 0x00,
        0x00, 0x82, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    return block;
}

} // namespace erase_type1

namespace {

using namespace erase_type1;

class Type1Erase {
public:
    Type1Erase(RunContext& context, Device_Type1_Control& device) : ctx_(context), device_(device) {}

    bool Run()
    {
        if (ctx_.options().clearPersonal) {
            Status(L"Clearing Personal Information");
            device_.BeginProgress(58);
            if (!Guarded([&] { WriteAndCompare(kOwnerAddress, OwnerBlock().data(), 29, L"Error Clearing Personal Data"); }))
                return false;
        }

        ctx_.StopIfCancelled();
        Pause();

        if (ctx_.options().clearHistory) {
            Status(L"Clearing History");
            device_.BeginProgress(20);
            const std::uint8_t zeros[kHistoryLength] = {};
            static_assert(kHistory2Length <= kHistoryLength);
            if (!Guarded([&] {
                    WriteAndCompare(kHistoryAddress, zeros, kHistoryLength, L"Error Clearing History Data");
                    WriteAndCompare(kHistory2Address, zeros, kHistory2Length, L"Error Clearing History Data");
                }))
                return false;
            Pause();
        }

        ctx_.StopIfCancelled();
        Status(L"Clearing Dive Profiles");
        ctx_.StopIfCancelled();

        if (ctx_.options().clearProfile) {
            if (!ClearProfile()) return false;
        }

        Status(L"Memory Cleared Successfully");
        return true;
    }

private:
    bool ClearProfile()
    {
        Status(L"Resetting Pointer");
        device_.BeginProgress(4);
        if (!Guarded([&] {
                device_.WriteWord(kRingPointerAddress, kRingPointer, true);
                const bool equal = device_.ReadWord(kRingPointerAddress, true) == kRingPointer;
                ctx_.reporter.ReportComparison(kRingPointerAddress, 2, equal);
                if (!equal) ctx_.reporter.AddError(L"Error Resetting Ring Pointer");
            }))
            return false;
        Pause();

        if (ctx_.options().factoryNew) {
            Status(L"Restoring Factory Settings");
            device_.BeginProgress(16128);
            std::uint8_t fill[Device_Type1_Control::kBlock];
            std::fill(std::begin(fill), std::end(fill), 0xFF);
            // A failed block abandons the fill but not the procedure: the
            // marker and the placeholder dive still go in. Exit is looked at
            // between blocks, as the device does within a long transfer, so
            // the fill does not hold the run for its many minutes.
            Guarded([&] {
                for (std::uint32_t a = kFillStart; a < 8192; a += Device_Type1_Control::kBlock) {
                    WriteAndCompare(static_cast<std::uint16_t>(a), fill, Device_Type1_Control::kBlock,
                                    L"Error Clearing Profile Data");
                    ctx_.StopIfCancelled();
                }
            });
            if (!Guarded([&] {
                    device_.WriteByte(kMarkerAddress, kMarker, true);
                    const bool equal = device_.ReadByte(kMarkerAddress, true) == kMarker;
                    ctx_.reporter.ReportComparison(kMarkerAddress, 1, equal);
                    if (!equal) ctx_.reporter.AddError(L"Error Clearing Profile Data");
                }))
                return false;
            Pause();
        }

        ctx_.StopIfCancelled();

        device_.BeginProgress(262);
        const std::uint8_t* dive = PlaceholderDive().data();
        return Guarded([&] {
            for (int block = 0; block < 4; ++block)
                WriteAndCompare(static_cast<std::uint16_t>(kPlaceholderAddress + block * 32), dive + block * 32, 32,
                                L"Error Writing Fake Dive Data");
            WriteAndCompare(kPlaceholderAddress + 128, dive + 128, 6, L"Error Writing Fake Dive");
        });
    }

    void WriteAndCompare(std::uint16_t address, const std::uint8_t* data, std::int32_t length, const wchar_t* mismatch)
    {
        std::uint8_t readBack[Device_Type1_Control::kBlock];
        device_.Write(address, length, data, true);
        device_.Read(address, length, readBack, true);
        const bool equal = std::equal(data, data + length, readBack);
        ctx_.reporter.ReportComparison(address, length, equal);
        if (!equal) ctx_.reporter.AddError(mismatch);
    }

    // Runs a step; a device error is shown and recorded, and false tells the
    // caller to end the procedure. Exit ends the procedure through the run
    // controller, which says "Canceled" once; it is not an error to list.
    template <typename Step>
    bool Guarded(Step&& step)
    {
        try {
            step();
            return true;
        } catch (const oAPI::User_Cancel&) {
            throw;
        } catch (const w_std::runtime_error& e) {
            ctx_.reporter.ReportStatus(e.what());
            ctx_.reporter.AddError(e.what());
            return false;
        }
    }

    void Pause()
    {
        ctx_.Sleep(kStepPauseMs);
        ctx_.reporter.ReportProgress(0);
    }

    void Status(const wchar_t* text) { ctx_.reporter.ReportStatus(text); }

    RunContext& ctx_;
    Device_Type1_Control& device_;
};

} // namespace

bool EraseType1(RunContext& context)
{
    auto* device = dynamic_cast<Device_Type1_Control*>(&context.device);
    if (!device) {
        context.reporter.ReportStatus(L"Unknown Computer Model");
        return false;
    }
    return Type1Erase(context, *device).Run();
}

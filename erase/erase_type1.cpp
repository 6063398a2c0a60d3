/*
 * Clears a type 1 computer step by step from its write plan, which gives the address, length and
 * bytes of each block, and supplies two fixed blocks of data. EraseType1 picks out the type 1
 * device and hands it to Type1Erase, whose Run goes through owner, history and profile in that
 * order as the options ask. Data blocks go through WriteAndCompare, while the ring pointer and the
 * marker use word and byte transfers with a comparison of their own. Guarded turns a device error
 * into an early end, whereas a mismatch is listed and the run goes on.
 */
#include "erase/erase_type1.hpp"

#include <algorithm>
#include <cstring>

#include "comm/errors.hpp"
#include "device/type1_control.hpp"
#include "erase/write_plan.hpp"

namespace erase_type1 {

const std::array<std::uint8_t, 29>& OwnerBlock()
{
    static const std::array<std::uint8_t, 29> block = [] {
        std::array<std::uint8_t, 29> b{};
        const char name[] = "Orvane Diver";
        // Copies the 12 characters without the terminating zero; the other 17 bytes are already
        // zero from the empty initialiser.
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
    Type1Erase(RunContext& context, Device_Type1_Control& device)
        : ctx_(context), device_(device), plan_(FullWritePlan(1))
    {
    }

    // True means that the steps ran through to the end. A comparison that failed on the way is in
    // the reporter's error list and does not change the result.
    bool Run()
    {
        if (ctx_.options().clearPersonal) {
            Status(L"Clearing Personal Information");
            device_.BeginProgress(58);
            const PlannedWrite& owner = plan_.Of(Block::Owner);
            if (!Guarded([&] { WriteAndCompare(owner, 0, owner.length, L"Error Clearing Personal Data"); }))
                return false;
        }

        ctx_.StopIfCancelled();
        Pause();

        if (ctx_.options().clearHistory) {
            Status(L"Clearing History");
            device_.BeginProgress(20);
            if (!Guarded([&] {
                    // History can lie in several places, so each planned write is done in turn. A
                    // mismatch in one still lets the next go ahead, but a device error skips the
                    // rest and ends the run.
                    for (const PlannedWrite* history : plan_.AllOf(Block::History))
                        WriteAndCompare(*history, 0, history->length, L"Error Clearing History Data");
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
        const PlannedWrite& pointer = plan_.Of(Block::RingPointer);
        const auto pointerAddress = static_cast<std::uint16_t>(pointer.address);
        // The plan holds the pointer high byte first: bytes 0x12 and 0x34 would give the word
        // 0x1234. The same word serves for the write and for the comparison.
        const auto ringPointer = static_cast<std::uint16_t>(pointer.bytes.at(0) << 8 | pointer.bytes.at(1));
        if (!Guarded([&] {
                device_.WriteWord(pointerAddress, ringPointer, true);
                const bool equal = device_.ReadWord(pointerAddress, true) == ringPointer;
                ctx_.reporter.ReportComparison(pointerAddress, 2, equal);
                if (!equal) ctx_.reporter.AddError(L"Error Resetting Ring Pointer");
            }))
            return false;
        Pause();

        // Looked at here and nowhere else in the class, so the option has no effect unless
        // clearProfile is set too.
        if (ctx_.options().factoryNew) {
            Status(L"Restoring Factory Settings");
            device_.BeginProgress(16128);
            const PlannedWrite& fill = plan_.Of(Block::Fill);
            // A failed block abandons the fill but not the procedure: the
            // marker and the placeholder dive still go in. Exit is looked at
            // between blocks, as the device does within a long transfer, so
            // the fill does not hold the run for its many minutes.
            Guarded([&] {
                // Each pass sends a full block, so the fill's length must be a multiple of kBlock;
                // with a shorter remainder the last pass would read beyond the planned bytes.
                for (std::uint32_t offset = 0; offset < fill.length; offset += Device_Type1_Control::kBlock) {
                    WriteAndCompare(fill, offset, Device_Type1_Control::kBlock, L"Error Clearing Profile Data");
                    ctx_.StopIfCancelled();
                }
            });
            const PlannedWrite& marker = plan_.Of(Block::TopBlock);
            const auto markerAddress = static_cast<std::uint16_t>(marker.address);
            if (!Guarded([&] {
                    // The first byte of the planned block is the whole marker here, so one byte is
                    // written and one compared.
                    device_.WriteByte(markerAddress, marker.bytes.at(0), true);
                    const bool equal = device_.ReadByte(markerAddress, true) == marker.bytes.at(0);
                    ctx_.reporter.ReportComparison(markerAddress, 1, equal);
                    if (!equal) ctx_.reporter.AddError(L"Error Clearing Profile Data");
                }))
                return false;
            Pause();
        }

        ctx_.StopIfCancelled();

        device_.BeginProgress(262);
        const PlannedWrite& dive = plan_.Of(Block::PlaceholderDive);
        constexpr auto kBlock = static_cast<std::uint32_t>(Device_Type1_Control::kBlock);
        return Guarded([&] {
            // Whole blocks, then the rest, each with its own message.
            std::uint32_t offset = 0;
            // The condition admits a block just when all of it fits. If a block were 32 bytes, a
            // dive of 134 would take four passes, up to offset 128, and leave 6 bytes for the line
            // after the loop; a length that divides evenly leaves none.
            for (; offset + kBlock <= dive.length; offset += kBlock)
                WriteAndCompare(dive, offset, kBlock, L"Error Writing Fake Dive Data");
            if (offset < dive.length) WriteAndCompare(dive, offset, dive.length - offset, L"Error Writing Fake Dive");
        });
    }

    // Writes `length` bytes of the planned write from `offset` on and compares
    // what reads back; at most one block.
    void WriteAndCompare(const PlannedWrite& write, std::uint32_t offset, std::uint32_t length, const wchar_t* mismatch)
    {
        WriteAndCompare(static_cast<std::uint16_t>(write.address + offset), write.bytes.data() + offset,
                        static_cast<std::int32_t>(length), mismatch);
    }

    void WriteAndCompare(std::uint16_t address, const std::uint8_t* data, std::int32_t length, const wchar_t* mismatch)
    {
        // Holds one block, so a greater length would overrun it. Callers with longer data have to
        // split it first.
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
            // Passed on so that a cancel is neither listed as an error nor turned into false,
            // which callers take for a failed step.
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
    // Kept by reference, so the plan has to outlive this object.
    const WritePlan& plan_;
};

} // namespace

bool EraseType1(RunContext& context)
{
    // The pointer form of the cast gives null for another kind of device instead of throwing, so a
    // wrong model ends with a message before anything is written.
    auto* device = dynamic_cast<Device_Type1_Control*>(&context.device);
    if (!device) {
        context.reporter.ReportStatus(L"Unknown Computer Model");
        return false;
    }
    return Type1Erase(context, *device).Run();
}

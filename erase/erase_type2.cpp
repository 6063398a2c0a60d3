#include "erase/erase_type2.hpp"

#include <algorithm>

#include "comm/errors.hpp"
#include "erase/fixed_data.hpp"

namespace {

using namespace erase_type2;
using namespace erase_data;

class Type2Erase {
public:
    explicit Type2Erase(RunContext& context) : ctx_(context), device_(context.device) {}

    bool Run()
    {
        if (ctx_.options().clearPersonal) ClearPersonal();

        if (ctx_.options().clearHistory) {
            if (!Step(L"Error Clearing History", [&] { ClearHistory(); })) return false;
            ctx_.Sleep(kStepPauseMs);
        }
        ctx_.reporter.ReportProgress(0);

        if (ctx_.options().clearProfile) {
            if (ctx_.options().factoryNew) {
                if (!Step(L"Error Restoring Factory Settings", [&] { RestoreFactoryFill(); })) return false;
                ctx_.Sleep(kStepPauseMs);
                ctx_.reporter.ReportProgress(0);
            }
            if (!Step(L"Error Resetting Profile", [&] { ClearProfile(); })) return false;
            FinalReset();
        }

        ctx_.reporter.ReportProgress(100);
        ctx_.reporter.ReportStatus(L"Memory Cleared Successfully");
        return true;
    }

private:
    // Errors here leave the procedure as they were raised.
    void ClearPersonal()
    {
        ctx_.reporter.ReportStatus(L"Clearing Personal Information");
        device_.BeginProgress(80);
        device_.Write(kOwnerAddress, 40, Type2OwnerBlock.data(), false);
        device_.Read(kOwnerAddress, 40, scratch_.data(), false);
        const bool equal = std::equal(Type2OwnerBlock.begin(), Type2OwnerBlock.end(), scratch_.begin());
        ctx_.reporter.ReportComparison(kOwnerAddress, 40, equal);
        if (!equal) ctx_.reporter.AddError(L"Error Clearing Personal Data");
        ctx_.Sleep(kStepPauseMs);
        ctx_.reporter.ReportProgress(0);
    }

    void ClearHistory()
    {
        ctx_.reporter.ReportStatus(L"Clearing History");
        device_.BeginProgress(80);
        device_.Read(kHistoryAddress, 40, scratch_.data(), true);
        std::fill_n(scratch_.begin(), kHistoryBytes, 0);
        std::uint8_t check = 0;
        for (int i = 0; i < kHistoryBytes - 1; ++i) check ^= scratch_[static_cast<std::size_t>(i)];
        scratch_[kHistoryBytes - 1] = check;
        device_.Write(kHistoryAddress, 40, scratch_.data(), true);
    }

    void RestoreFactoryFill()
    {
        ctx_.reporter.ReportStatus(L"Restoring Factory Settings");
        device_.BeginProgress(kFillBlocks * 2 * static_cast<int>(FactoryFill.size()) + kEndBlockLength);
        const auto block = static_cast<std::int32_t>(FactoryFill.size());
        for (std::uint32_t address = kProfileMemory; address < kProfileMemoryEnd; address += FactoryFill.size()) {
            device_.Write(address, block, FactoryFill.data(), true);
            ctx_.Sleep(kFillReadBackPauseMs);
            device_.Read(address, block, scratch_.data(), true);
        }
        device_.Write(device_.GetMaxAddress() - kEndBlockLength, kEndBlockLength, Type2EndBlock.data(), true);
    }

    void ClearProfile()
    {
        ctx_.reporter.ReportStatus(L"Clearing Profile");
        device_.BeginProgress(200);
        device_.Write(kProfileBlockAddress, static_cast<std::int32_t>(ProfileBlock.size()), ProfileBlock.data(), true);
        device_.Read(kProfileReadBack, static_cast<std::int32_t>(scratch_.size()), scratch_.data(), true);
    }

    // The computer restarts on this command and sends nothing back; whatever
    // goes wrong with it changes nothing for the run.
    void FinalReset()
    {
        ctx_.reporter.ReportStatus(L"Performing Final Reset");
        device_.BeginProgress(0);
        ctx_.Sleep(kResetPauseMs);
        try {
            device_.Transfer(static_cast<std::int32_t>(ResetCommand.size()), ResetCommand.data(), 0, scratch_.data());
        } catch (const w_std::runtime_error&) {
        }
    }

    // Runs a step; on any error the status line shows the step's own
    // message instead, and false tells the caller to end the procedure.
    // Exit is not a failure of the step: it leaves as it was raised, and the
    // run controller says "Canceled".
    template <typename Body>
    bool Step(const wchar_t* failure, Body&& body)
    {
        try {
            body();
            return true;
        } catch (const oAPI::User_Cancel&) {
            throw;
        } catch (const w_std::runtime_error&) {
            ctx_.reporter.ReportStatus(failure);
            return false;
        }
    }

    RunContext& ctx_;
    oAPI::Device& device_;
    ScratchBuffer scratch_{};
};

} // namespace

bool EraseType2(RunContext& context) { return Type2Erase(context).Run(); }

#include "erase/erase_type2.hpp"

#include <algorithm>

#include "comm/errors.hpp"
#include "erase/fixed_data.hpp"
#include "erase/write_plan.hpp"

namespace {

using namespace erase_type2;
using namespace erase_data;

class Type2Erase {
public:
    explicit Type2Erase(RunContext& context) : ctx_(context), device_(context.device), plan_(FullWritePlan(2)) {}

    bool Run()
    {
        if (ctx_.options().clearPersonal) ClearPersonal();

        if (ctx_.options().clearHistory) {
            if (!Step(L"Error Clearing History", [&] { ClearHistory(); })) return false;
            ctx_.Sleep(kStepPauseMs);
        }
        ctx_.reporter.ReportProgress(0);

        if (ctx_.options().clearProfile) {
            // Without clearProfile this option has no effect. An error in the fill ends the run
            // before the profile block is written and before the reset is sent.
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
        const PlannedWrite& owner = plan_.Of(Block::Owner);
        const auto length = static_cast<std::int32_t>(owner.length);
        ctx_.WritingOver(owner.Range());
        device_.Write(owner.address, length, owner.bytes.data(), false);
        device_.Read(owner.address, length, scratch_.data(), false);
        const bool equal = std::equal(owner.bytes.begin(), owner.bytes.end(), scratch_.begin());
        ctx_.reporter.ReportComparison(owner.address, length, equal);
        if (!equal) ctx_.reporter.AddError(L"Error Clearing Personal Data");
        ctx_.Sleep(kStepPauseMs);
        ctx_.reporter.ReportProgress(0);
    }

    void ClearHistory()
    {
        ctx_.reporter.ReportStatus(L"Clearing History");
        device_.BeginProgress(80);
        // The counters and their check byte are cleared; the rest of the block goes back as read.
        const PlannedWrite& history = plan_.Of(Block::History);
        const auto length = static_cast<std::int32_t>(history.length);
        // As the backup just read it, when nothing has been written over it since.
        if (!ctx_.TakeBackedUp(history.Range(), scratch_.data()))
            device_.Read(history.address, length, scratch_.data(), true);
        ctx_.WritingOver(history.Range());
        std::copy(history.bytes.begin(), history.bytes.end(), scratch_.begin());
        const std::size_t checkByte = history.bytes.size() - 1;
        std::uint8_t check = 0;
        for (std::size_t i = 0; i < checkByte; ++i) check ^= scratch_[i];
        scratch_[checkByte] = check;
        device_.Write(history.address, length, scratch_.data(), true);
    }

    void RestoreFactoryFill()
    {
        ctx_.reporter.ReportStatus(L"Restoring Factory Settings");
        const PlannedWrite& fill = plan_.Of(Block::Fill);
        const PlannedWrite& end = plan_.Of(Block::TopBlock);
        // Fill bytes count twice because each is written and read back, the end block once because
        // it is just written. A fill of 64 bytes and an end of 40 would make 168.
        device_.BeginProgress(static_cast<std::int32_t>(2 * fill.length + end.length));
        const auto block = static_cast<std::int32_t>(FactoryFill.size());
        // Whole blocks are sent, so the fill's length must be a multiple of the FactoryFill size.
        for (std::uint32_t offset = 0; offset < fill.length; offset += FactoryFill.size()) {
            device_.Write(fill.address + offset, block, fill.bytes.data() + offset, true);
            ctx_.Sleep(kFillReadBackPauseMs);
            device_.Read(fill.address + offset, block, scratch_.data(), true);
        }
        device_.Write(end.address, static_cast<std::int32_t>(end.length), end.bytes.data(), true);
    }

    void ClearProfile()
    {
        ctx_.reporter.ReportStatus(L"Clearing Profile");
        device_.BeginProgress(200);
        const PlannedWrite& profile = plan_.Of(Block::ProfileBlock);
        device_.Write(profile.address, static_cast<std::int32_t>(profile.length), profile.bytes.data(), true);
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
            // Asks for a reply of 0 bytes, since none comes. The long wait stands before the try,
            // so the handler covers this transfer alone.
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
    const WritePlan& plan_;
    ScratchBuffer scratch_{};
};

} // namespace

bool EraseType2(RunContext& context) { return Type2Erase(context).Run(); }

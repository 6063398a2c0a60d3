#include "erase/erase_type3.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "comm/errors.hpp"
#include "erase/fixed_data.hpp"
#include "erase/write_plan.hpp"

namespace erase_type3 {

const std::array<std::uint8_t, kBlock>& Type3OwnerBlock()
{
    static const std::array<std::uint8_t, kBlock> block = [] {
        std::array<std::uint8_t, kBlock> b{};
        const char name[] = "Orvane Diver";
        std::memcpy(b.data(), name, 12);
        b[16] = 0x01;
        const std::uint8_t tail[] = {0x4C, 0xF9, 0x2C, 0x00};
        std::memcpy(b.data() + 32, tail, sizeof tail);
        return b;
    }();
    return block;
}

} // namespace erase_type3

namespace {

using namespace erase_type3;
using erase_data::ResetCommand;

class Type3Erase {
public:
    explicit Type3Erase(RunContext& context) : ctx_(context), device_(context.device), plan_(FullWritePlan(3)) {}

    bool Run()
    {
        failures_ = 0;
        ctx_.reporter.ClearErrors();

        if (ctx_.options().clearPersonal) ClearPersonal();
        if (ctx_.options().clearHistory) ClearHistory();
        ctx_.reporter.ReportProgress(0);

        if (ctx_.options().clearProfile) {
            if (ctx_.options().factoryNew) RestoreFactorySettings();
            ClearProfile();
        }

        try {
            Reset();
        } catch (const w_std::runtime_error&) {
            // The computer restarts whether or not it could say so.
        }

        ctx_.reporter.ReportProgress(100);
        // A run the user stopped has not cleared the memory, even when every
        // step it reached was caught and reported along the way; the steps
        // the stop cut short count as failures, but the user's word comes first.
        if (ctx_.Cancelled()) {
            Status(oAPI::User_Cancel().what());
            return false;
        }
        if (failures_ != 0) {
            Status(L"Error Clearing Memory");
            return false;
        }
        Status(L"Memory Cleared Successfully");
        return true;
    }

private:
    void ClearPersonal()
    {
        Status(L"Clearing Personal Information");
        device_.BeginProgress(80);
        const PlannedWrite& owner = plan_.Of(Block::Owner);
        const auto length = static_cast<std::int32_t>(owner.length);
        Guarded([&] {
            ctx_.WritingOver(owner.Range());
            device_.Write(owner.address, length, owner.bytes.data(), true);
            ctx_.Sleep(kBlockReadBackPauseMs);
            device_.Read(owner.address, length, scratch_.data(), true);
            const bool equal = std::equal(owner.bytes.begin(), owner.bytes.end(), scratch_.begin());
            ctx_.reporter.ReportComparison(owner.address, length, equal);
            if (!equal) {
                ctx_.reporter.AddError(L"Error Clearing Personal Data");
                ++failures_;
            }
        });
        ctx_.Sleep(kStepPauseMs);
        ctx_.reporter.ReportProgress(0);
    }

    void ClearHistory()
    {
        Status(L"Clearing History");
        device_.BeginProgress(80);
        // The counters and their check byte are cleared; the rest of the block goes back as read.
        const PlannedWrite& history = plan_.Of(Block::History);
        const auto length = static_cast<std::int32_t>(history.length);
        Guarded([&] {
            // As the backup just read it, when nothing has been written over
            // it since; the computer's pause before the write is kept either way.
            if (!ctx_.TakeBackedUp(history.Range(), scratch_.data()))
                device_.Read(history.address, length, scratch_.data(), true);
            ctx_.WritingOver(history.Range());
            ctx_.Sleep(kBlockReadBackPauseMs);
            std::copy(history.bytes.begin(), history.bytes.end(), scratch_.begin());
            const std::size_t checkByte = history.bytes.size() - 1;
            scratch_[checkByte] = CheckByte(scratch_.data(), checkByte);
            std::vector<std::uint8_t> written(scratch_.begin(), scratch_.begin() + length);
            try {
                device_.Write(history.address, length, written.data(), true);
            } catch (const oAPI::CommError&) {
                ++failures_;
                return;
            }
            // Read back, so that a computer that kept its counters says so.
            ctx_.Sleep(kBlockReadBackPauseMs);
            device_.Read(history.address, length, scratch_.data(), false);
            const bool equal = std::equal(written.begin(), written.end(), scratch_.begin());
            ctx_.reporter.ReportComparison(history.address, length, equal);
            if (!equal) {
                ctx_.reporter.AddError(L"Error Clearing History");
                ++failures_;
            }
        });
        ctx_.Sleep(kStepPauseMs);
    }

    void RestoreFactorySettings()
    {
        Status(L"Restoring Factory Settings");
        const PlannedWrite& fill = plan_.Of(Block::Fill);
        const PlannedWrite& last = plan_.Of(Block::TopBlock);
        device_.BeginProgress(static_cast<std::int32_t>(2 * fill.length + last.length));
        try {
            for (std::uint32_t offset = 0; offset < fill.length; offset += kFillBlock) {
                const std::uint32_t address = fill.address + offset;
                FillBlock([&] {
                    ctx_.Sleep(kFillBlockPauseMs);
                    device_.Write(address, kFillBlock, fill.bytes.data() + offset, true);
                    ctx_.Sleep(kFillReadBackPauseMs);
                    device_.Read(address, kFillBlock, scratch_.data(), true);
                });
            }
            // The last 40 bytes below the highest address; that address itself is left alone.
            FillBlock([&] {
                ctx_.Sleep(kFillBlockPauseMs);
                device_.Write(last.address, static_cast<std::int32_t>(last.length), last.bytes.data(), true);
            });
        } catch (const oAPI::User_Cancel&) {
            throw;
        } catch (const w_std::runtime_error& e) {
            ctx_.reporter.AddError(e.what());
            ctx_.reporter.AddError(L"Error Restoring Factory Settings");
            throw w_std::runtime_error(L"Error Restoring Factory Settings");
        }
        ctx_.Sleep(kStepPauseMs);
        ctx_.reporter.ReportProgress(0);
    }

    // One block of the rewrite. A block the link gave up on is tried once
    // more after the link has been brought round, so that a single bad
    // stretch leaves no old profile data behind; a second failure is counted
    // and the rewrite goes on with the next block.
    template <typename Block>
    void FillBlock(Block&& block)
    {
        try {
            block();
            return;
        } catch (const oAPI::CommError& e) {
            RecoverySequence(e);
        }
        try {
            block();
        } catch (const oAPI::CommError& e) {
            RecoverySequence(e);
            ++failures_;
        }
        Status(L"Restore Continued");
    }

    // Puts the link through an identification, a read and another
    // identification before the rewrite goes on; its own errors end the rewrite.
    void RecoverySequence(const oAPI::CommError& e)
    {
        ctx_.reporter.AddError(e.what());
        Status(L"Attempting Error Correction");
        ctx_.Sleep(kRecoveryPauseMs);
        device_.ReadIdentity(scratch_.data(), static_cast<std::uint32_t>(scratch_.size()));
        ctx_.Sleep(kRecoveryPauseMs);
        device_.Read(0, kFillBlock, scratch_.data(), false);
        ctx_.Sleep(kRecoveryPauseMs);
        device_.ReadIdentity(scratch_.data(), static_cast<std::uint32_t>(scratch_.size()));
        ctx_.Sleep(kRecoveryEndPauseMs);
    }

    void ClearProfile()
    {
        Status(L"Clearing Profile");
        device_.BeginProgress(200);
        try {
            const PlannedWrite& profile = plan_.Of(Block::ProfileBlock);
            device_.Write(profile.address, static_cast<std::int32_t>(profile.length), profile.bytes.data(), true);
            ctx_.Sleep(kFillReadBackPauseMs);
            device_.Read(kProfileReadBack, kProfileReadBackLength, scratch_.data(), true);
        } catch (const oAPI::CommError&) {
            ++failures_;
        } catch (const oAPI::User_Cancel&) {
            throw;
        } catch (const w_std::runtime_error& e) {
            ctx_.reporter.AddError(e.what());
            Reset();
            ctx_.reporter.AddError(L"Error Resetting Profile");
            throw w_std::runtime_error(L"Error Resetting Profile");
        }
        Status(L"Performing Final Reset");
        device_.BeginProgress(0);
        ctx_.Sleep(kResetPauseMs);
    }

    void Reset()
    {
        device_.Transfer(static_cast<std::int32_t>(ResetCommand.size()), ResetCommand.data(), 0, scratch_.data());
    }

    // Runs a step; any device error is listed, counts as a failure (the
    // block it was clearing may be as it was), and the run goes on after a
    // pause. Exit ends the run instead: the controller says "Canceled" once.
    template <typename Step>
    void Guarded(Step&& step)
    {
        try {
            step();
        } catch (const oAPI::User_Cancel&) {
            throw;
        } catch (const w_std::runtime_error& e) {
            ctx_.reporter.AddError(e.what());
            ++failures_;
            ctx_.Sleep(kAfterErrorPauseMs);
        }
    }

    static std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t n)
    {
        std::uint8_t x = 0;
        for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
        return x;
    }

    void Status(const wchar_t* text) { ctx_.reporter.ReportStatus(text); }

    RunContext& ctx_;
    oAPI::Device& device_;
    const WritePlan& plan_;
    erase_data::ScratchBuffer scratch_{};
    int failures_ = 0;
};

} // namespace

bool EraseType3(RunContext& context) { return Type3Erase(context).Run(); }

#include "erase/erase_type3.hpp"

#include <algorithm>
#include <cstring>

#include "comm/errors.hpp"
#include "erase/fixed_data.hpp"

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
using erase_data::FactoryFill;
using erase_data::kProfileBlockAddress;
using erase_data::ProfileBlock;
using erase_data::ResetCommand;

class Type3Erase {
public:
    explicit Type3Erase(RunContext& context) : ctx_(context), device_(context.device) {}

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
        Guarded([&] {
            device_.Write(kOwnerAddress, kBlock, Type3OwnerBlock().data(), true);
            ctx_.Sleep(kBlockReadBackPauseMs);
            device_.Read(kOwnerAddress, kBlock, scratch_.data(), true);
            const bool equal = std::equal(Type3OwnerBlock().begin(), Type3OwnerBlock().end(), scratch_.begin());
            ctx_.reporter.ReportComparison(kOwnerAddress, kBlock, equal);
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
        Guarded([&] {
            device_.Read(kHistoryAddress, kBlock, scratch_.data(), true);
            ctx_.Sleep(kBlockReadBackPauseMs);
            std::fill_n(scratch_.begin(), kHistoryCounters + 1, 0);
            scratch_[kHistoryCounters] = CheckByte(scratch_.data(), kHistoryCounters);
            std::array<std::uint8_t, kBlock> written{};
            std::copy_n(scratch_.begin(), kBlock, written.begin());
            try {
                device_.Write(kHistoryAddress, kBlock, written.data(), true);
            } catch (const oAPI::CommError&) {
                ++failures_;
                return;
            }
            // Read back, so that a computer that kept its counters says so.
            ctx_.Sleep(kBlockReadBackPauseMs);
            device_.Read(kHistoryAddress, kBlock, scratch_.data(), false);
            const bool equal = std::equal(written.begin(), written.end(), scratch_.begin());
            ctx_.reporter.ReportComparison(kHistoryAddress, kBlock, equal);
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
        device_.BeginProgress(kFillBlocks * kFillBlock * 2 + kBlock);
        try {
            for (std::uint32_t address = kFillStart; address < kFillEnd; address += kFillBlock) {
                FillBlock([&] {
                    ctx_.Sleep(kFillBlockPauseMs);
                    device_.Write(address, kFillBlock, FactoryFill.data(), true);
                    ctx_.Sleep(kFillReadBackPauseMs);
                    device_.Read(address, kFillBlock, scratch_.data(), true);
                });
            }
            // The last 40 bytes below the highest address; that address itself is left alone.
            FillBlock([&] {
                ctx_.Sleep(kFillBlockPauseMs);
                device_.Write(device_.GetMaxAddress() - kBlock, kBlock, FactoryFill.data(), true);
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
            device_.Write(kProfileBlockAddress, static_cast<std::int32_t>(ProfileBlock.size()), ProfileBlock.data(),
                          true);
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
    erase_data::ScratchBuffer scratch_{};
    int failures_ = 0;
};

} // namespace

bool EraseType3(RunContext& context) { return Type3Erase(context).Run(); }

/*
 * Drives the type 3 erase through a simulated computer and checks memory, wire, gauge, messages
 * and outcome, first for clean runs and then with faults injected at chosen points. In contrast to
 * type 2, a finished run ends with a reset frame whatever the options, and a failed step doesn't
 * stop the steps after it; only a computer that falls silent in the rewrite, or a cancel, ends the
 * run early. Faults are armed from reporter callbacks or the computer's reply hook, which fire
 * inside Run, so they must be in place beforehand. Time is virtual, which lets a run of more than
 * 40 minutes finish in seconds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "erase/erase_type3.hpp"
#include "erase/fixed_data.hpp"
#include "test_support.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;
using Memory = std::vector<std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr EraseOptions kAll{true, true, true, true};
// The highest address, which the rewrite leaves alone: the fill ends at kTop - 1 = 32758.
constexpr std::size_t kTop = 32759;
constexpr std::uint16_t kFillStart = 576; // where the profile memory begins

// The memory a fresh computer holds after a run, given which steps ran.
Memory Expected(bool owner, bool history, bool profile, bool factory)
{
    Memory m = sim::Type3Computer::FreshMemory();
    // The function is called once for each end of the range, so the two iterators form a pair only
    // if both calls return the same object.
    if (owner) std::copy(erase_type3::Type3OwnerBlock().begin(), erase_type3::Type3OwnerBlock().end(), m.begin() + 350);
    if (history) std::fill(m.begin() + 390, m.begin() + 397, 0);
    if (profile) {
        // Factory new counts only together with the profile step, hence the nesting.
        if (factory) std::fill(m.begin() + kFillStart, m.begin() + kTop, 0xFF);
        std::copy(erase_data::ProfileBlock.begin(), erase_data::ProfileBlock.end(), m.begin() + 400);
    }
    return m;
}


const Bytes kResetFrame{0x0B, 0x00, 0x00, 0x0B};

// The address is stored high byte first: 0x01, 0x86 gives 0x0186 = 390. The frame needs at least
// five bytes, so the four-byte reset and identify frames must not be passed in.
std::uint16_t AddressOf(const Bytes& frame) { return static_cast<std::uint16_t>(frame[3] << 8 | frame[4]); }

// Host frames that write the block at this address.
std::size_t WritesAt(const Type3Bench& bench, std::uint16_t address)
{
    const auto frames = bench.HostFrames();
    return static_cast<std::size_t>(std::count_if(frames.begin(), frames.end(), [&](const Bytes& f) {
        // The command byte is tested first so that && keeps short frames away from AddressOf.
        // Repeated tries of a write count separately.
        return f[0] == 0x06 && AddressOf(f) == address;
    }));
}

} // namespace

TEST(EraseType3, AllFourOptionsLeaveExactlyTheClearedMemory)
{
    Type3Bench bench;
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Cleared);
    const auto realTime = std::chrono::steady_clock::now() - realStart;

    EXPECT_TRUE(Differences(bench.computer.Memory(), Expected(true, true, true, true)).empty());
    const Memory& m = bench.computer.Memory();
    // Checked without Expected, so that a mistake in the helper can't hide a history that wasn't
    // zeroed.
    EXPECT_TRUE(std::all_of(m.begin() + 390, m.begin() + 397, [](std::uint8_t b) { return b == 0; }));
    EXPECT_EQ(m[kTop - 1], 0xFF);
    EXPECT_EQ(m[kTop], sim::Type3Computer::FreshMemory()[kTop]) << "the highest address is not written";

    EXPECT_EQ(bench.reporter.statuses,
              Join(kOpening, {L"Clearing Personal Information", L"Clearing History", L"Restoring Factory Settings",
                              L"Clearing Profile", L"Performing Final Reset", L"Memory Cleared Successfully"}));
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_EQ(bench.HostFrames().back(), kResetFrame);
    EXPECT_EQ(bench.computer.FrameLog().back().note, "reset");
    // The last full block starts at 576 + 32040 = 32616 and ends at 32735.
    EXPECT_EQ(WritesAt(bench, kFillStart + 267 * 120), 1u);
    // What remains is written as 40 bytes from 32719 to 32758, overlapping the last full block by
    // 17 bytes. A count of one also shows that nothing was sent twice.
    EXPECT_EQ(WritesAt(bench, kTop - 40), 1u);
    EXPECT_FALSE(bench.line.isOpen);

    // Gauge: connection; owner; history; the rewrite; profile; final reset; end.
    const std::vector<int> opening{0, 100, 0, 0, 50, 100, 0, 0, 50, 100, 0, 0};
    const std::vector<int> closing{99, 100, 0, 0, 40, 100, 0, 100};
    const auto& g = bench.reporter.progress;
    // Only the two ends of the gauge are pinned down; the values in between depend on the progress
    // of the rewrite. The size check keeps both ranges inside the list and apart from each other.
    ASSERT_GT(g.size(), opening.size() + closing.size());
    EXPECT_EQ(std::vector<int>(g.begin(), g.begin() + static_cast<long>(opening.size())), opening);
    EXPECT_EQ(std::vector<int>(g.end() - static_cast<long>(closing.size()), g.end()), closing);

    std::printf("full type 3 run: %.1f min of virtual time, %lld ms of real time\n",
                static_cast<double>(bench.clock.now().count()) / 60e6,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(realTime).count()));
    // The clock counts in microseconds, as the division by 60e6 for minutes shows.
    EXPECT_GT(bench.clock.now(), platform::TimePoint(40min));
    EXPECT_LT(realTime, 5s);
}

TEST(EraseType3, OptionsChooseTheSteps)
{
    struct Row {
        const char* name;
        EraseOptions options;
        Lines steps;
    };
    const Row rows[] = {
        {"nothing: only the reset", {}, {L"Memory Cleared Successfully"}},
        {"factory new without clear profile does nothing", {false, false, false, true}, {L"Memory Cleared Successfully"}},
        {"history only", {true, false, false, false}, {L"Clearing History", L"Memory Cleared Successfully"}},
        {"personal only", {false, true, false, false},
         {L"Clearing Personal Information", L"Memory Cleared Successfully"}},
        {"profile without factory new", {false, false, true, false},
         {L"Clearing Profile", L"Performing Final Reset", L"Memory Cleared Successfully"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type3Bench bench;
        EXPECT_EQ(bench.Run(row.options), RunOutcome::Cleared);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.steps));
        const EraseOptions& o = row.options;
        // Factory new is passed as false even for the row that sets it, because without the
        // profile step it must have no effect.
        EXPECT_TRUE(Differences(bench.computer.Memory(), Expected(o.clearPersonal, o.clearHistory, o.clearProfile, false)).empty());
        // The reset goes out in every row, although only the profile row announces it with a
        // status line.
        EXPECT_EQ(bench.HostFrames().back(), kResetFrame);
        EXPECT_EQ(bench.reporter.progress.back(), 100);
    }

    Type3Bench idle;
    idle.Run({});
    EXPECT_EQ(idle.HostFrames().size(), 3u) << "identify, the pointers at 400, the reset";
}

// One fault injected into one exchange of one step. Whatever failed in a
// step, and whether or not the step listed a message for it, the run ends
// as a failure; the steps after it go out on the wire as in a clean run.
TEST(EraseType3, AFailedStepEndsTheRunAsAFailure)
{
    const EraseOptions kThree{true, true, true, false};
    const std::wstring kTimedOut = L"Listen: Serial Port Timed Out";
    const std::wstring kExtraByte = L"Listen: More bytes recieved than asked for";
    // An exchange is tried four times, so four lost replies use up every try; with three, the last
    // try would still succeed.
    const auto unanswered = [](sim::Faults& f) { f.dropReplies = 4; }; // every try of the exchange
    const auto extraByte = [](sim::Faults& f) { f.extraByteReplies = 4; };
    const auto differsAt = [](std::uint16_t address) {
        // This fault is tied to an address and not to a count, so it can be armed at the start of
        // a step and wait for the read that covers that address.
        return [address](sim::Faults& f) { f.readBackDiffersAt = address; };
    };
    struct Row {
        const char* name;
        EraseOptions options;
        std::wstring step;      // the status line of the step that meets the fault
        std::size_t exchange;   // which of the step's exchanges, from 0
        std::function<void(sim::Faults&)> fault;
        Lines errors;
        std::wstring finalStatus;
        RunOutcome outcome;
        std::wstring nextStep;  // from here on the wire is that of a clean run
    };
    // Exchanges are counted within a step. The owner step has the write as 0 and the read-back as
    // 1; the history step has read 0, write 1 and read-back 2. The fault at 392 lies among the
    // seven bytes that the history step zeroes, so the value first read there never reaches the
    // write.
    const Row rows[] = {
        {"no fault", kThree, L"Clearing Personal Information", 0, [](sim::Faults&) {}, {},
         L"Memory Cleared Successfully", RunOutcome::Cleared, L"Clearing History"},
        {"owner write unanswered", kThree, L"Clearing Personal Information", 0, unanswered, {kTimedOut},
         L"Error Clearing Memory", RunOutcome::Failed, L"Clearing History"},
        {"owner read-back with a byte too many", kThree, L"Clearing Personal Information", 1, extraByte, {kExtraByte},
         L"Error Clearing Memory", RunOutcome::Failed, L"Clearing History"},
        {"owner block reads back different", kThree, L"Clearing Personal Information", 0, differsAt(355),
         {L"Error Clearing Personal Data"}, L"Error Clearing Memory", RunOutcome::Failed, L"Clearing History"},
        {"history read unanswered", kThree, L"Clearing History", 0, unanswered, {kTimedOut}, L"Error Clearing Memory",
         RunOutcome::Failed, L"Clearing Profile"},
        {"history write unanswered", kThree, L"Clearing History", 1, unanswered, {}, L"Error Clearing Memory",
         RunOutcome::Failed, L"Clearing Profile"},
        {"history read-back with a byte too many", kThree, L"Clearing History", 2, extraByte, {kExtraByte},
         L"Error Clearing Memory", RunOutcome::Failed, L"Clearing Profile"},
        {"history block reads back different", kThree, L"Clearing History", 0, differsAt(392),
         {L"Error Clearing History"}, L"Error Clearing Memory", RunOutcome::Failed, L"Clearing Profile"},
        {"rewrite block fails both tries", kAll, L"Restoring Factory Settings", 0,
         [](sim::Faults& f) {
             f.failBlockAt = kFillStart;
             // Two tries of the block with four exchanges each; fewer than eight would let the
             // second try go through.
             f.failBlockTimes = 8;
         },
         {kTimedOut, kTimedOut}, L"Error Clearing Memory", RunOutcome::Failed, L"Clearing Profile"},
        {"profile write unanswered", kThree, L"Clearing Profile", 0, unanswered, {}, L"Error Clearing Memory",
         RunOutcome::Failed, L"Performing Final Reset"},
    };

    // Host frames of a run, and where in them each step began.
    struct Wire {
        std::vector<Bytes> frames;
        // Each status line is paired with the number of host frames sent before it, which is the
        // index of the first frame of that step.
        std::vector<std::pair<std::wstring, std::size_t>> steps;
        std::size_t From(const std::wstring& step) const
        {
            for (const auto& [status, at] : steps)
                if (status == step) return at;
            // A step that never began yields the end of the list, which the ASSERT_LT before the
            // comparison turns into a failure.
            return frames.size();
        }
    };
    // Runs one bench and records its wire. A null row means a clean run in which no fault is
    // armed.
    const auto run = [](Type3Bench& bench, const EraseOptions& options, const Row* row) {
        Wire wire;
        std::size_t stepStart = 0;
        bool armed = false;
        const auto arm = [&] {
            // The flag makes this a one-time action; arming again would refill the fault counters
            // and spoil later steps too.
            armed = true;
            row->fault(bench.computer.Faults());
        };
        bench.reporter.onStatus = [&](const std::wstring& s) {
            // On the computer HostFrames() is a running count, while on the bench it gives the
            // frames themselves.
            wire.steps.emplace_back(s, bench.computer.HostFrames());
            if (!row || armed || s != row->step) return;
            stepStart = bench.computer.HostFrames();
            // The first exchange of a step has no earlier reply within the step to arm it, so its
            // fault is set as soon as the status line appears.
            if (row->exchange == 0) arm();
        };
        // A reply that has just gone out arms the fault for the next exchange.
        bench.computer.SetReplyHook([&](std::vector<std::uint8_t>&, platform::Duration&) {
            // With stepStart 2 and exchange 1, the reply to the third host frame arms the fault,
            // and the read-back that follows meets it. A stepStart of 0 means the step hasn't been
            // reached; it can't be a real start, since the connection has already sent frames by
            // then.
            if (row && !armed && stepStart != 0 && bench.computer.HostFrames() - stepStart == row->exchange) arm();
        });
        const RunOutcome outcome = bench.Run(options);
        // Both callbacks hold references to locals of this lambda, and the bench outlives them, so
        // they are removed before returning.
        bench.computer.SetReplyHook({});
        bench.reporter.onStatus = {};
        wire.frames = bench.HostFrames();
        return std::make_pair(outcome, wire);
    };

    // One clean run for each set of options used in the rows serves as the reference for all of
    // them.
    Type3Bench cleanThree, cleanAll;
    const Wire clean3 = run(cleanThree, kThree, nullptr).second;
    const Wire cleanA = run(cleanAll, kAll, nullptr).second;

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type3Bench bench;
        const auto [outcome, wire] = run(bench, row.options, &row);
        const std::wstring& finalStatus = bench.reporter.statuses.back();

        // The whole wire, bytes and times, as a figure that a run of another
        // build can be compared with.
        std::uint64_t digest = 1469598103934665603ull;
        // The result depends on the order of the values as well as on the values. Unsigned
        // overflow wraps, which is well defined. The figure is only printed, so a change of timing
        // doesn't fail the test.
        const auto mix = [&digest](std::uint64_t v) { digest = (digest ^ v) * 1099511628211ull; };
        for (const auto& f : bench.computer.FrameLog()) {
            mix(static_cast<std::uint64_t>(f.time.count()));
            mix(f.fromHost);
            for (std::uint8_t b : f.bytes) mix(b);
        }
        std::printf("  %-40s %-30ls %-22s %4zu frames, wire %016llx\n", row.name, finalStatus.c_str(),
                    ToString(outcome), wire.frames.size(), static_cast<unsigned long long>(digest));

        EXPECT_EQ(finalStatus, row.finalStatus);
        EXPECT_EQ(outcome, row.outcome);
        EXPECT_EQ(bench.reporter.errors.Listing(), row.errors);
        // The dialog follows the list of messages, not the outcome: an unanswered history write
        // fails the run without opening one.
        EXPECT_EQ(bench.reporter.dialogs, row.errors.empty() ? 0 : 1);
        EXPECT_EQ(bench.reporter.progress.back(), 100);

        const Wire& reference = row.options == kAll ? cleanA : clean3;
        // The start is looked up by step in both runs because retries shift the frame numbers: an
        // owner write sent four times puts three extra frames ahead of the history step.
        const std::size_t from = wire.From(row.nextStep);
        const std::size_t referenceFrom = reference.From(row.nextStep);
        ASSERT_LT(from, wire.frames.size());
        // Compares bytes only; the times differ after a fault.
        EXPECT_EQ(std::vector<Bytes>(wire.frames.begin() + static_cast<long>(from), wire.frames.end()),
                  std::vector<Bytes>(reference.frames.begin() + static_cast<long>(referenceFrom), reference.frames.end()));
    }
}

TEST(EraseType3, LinkFailuresOfHistoryAndProfileWritesCountWithoutAMessage)
{
    struct Row {
        const char* name;
        EraseOptions options;
        std::function<bool(const Type3Bench&)> when; // true once the next exchange is the failing write
        Lines steps;
    };
    const Row rows[] = {
        {"history write", {true, false, false, false},
         [](const Type3Bench& b) { return !b.reporter.progress.empty() && b.reporter.progress.back() == 50 && b.reporter.statuses.back() == L"Clearing History"; },
         {L"Clearing History", L"Error Clearing Memory"}},
        {"profile write", {false, false, true, false},
         [](const Type3Bench& b) { return b.reporter.statuses.back() == L"Clearing Profile"; },
         {L"Clearing Profile", L"Performing Final Reset", L"Error Clearing Memory"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type3Bench bench;
        bool armed = false;
        const auto arm = [&] {
            // Called from both callbacks, since one row waits for a gauge value and the other for
            // a status line. The flag keeps the counter from being set to 4 again after tries have
            // used it up.
            if (!armed && row.when(bench)) {
                armed = true;
                bench.computer.Faults().dropReplies = 4; // every try of the write goes unanswered
            }
        };
        bench.reporter.onProgress = [&](int) { arm(); };
        bench.reporter.onStatus = [&](const std::wstring&) { arm(); };
        EXPECT_EQ(bench.Run(row.options), RunOutcome::Failed);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.steps));
        // No message is listed, so the failure shows only in the outcome and the final status
        // line.
        EXPECT_EQ(bench.reporter.errors.Count(), 0u);
        EXPECT_EQ(bench.HostFrames().back(), kResetFrame);
    }
}

TEST(EraseType3, FailedRewriteBlockIsRecoveredAndTriedOnceMore)
{
    // The block at index 100, at 576 + 12000 = 12576, well inside the rewrite, so that it has
    // neighbours on both sides.
    const std::uint16_t k = kFillStart + 100 * 120;
    struct Row {
        const char* name;
        int failedExchanges;
        Lines errors;
        Lines rewrite; // status lines from the start of the rewrite
        RunOutcome outcome;
        bool blockCleared;
    };
    // A block saved by its second try still leaves the message of the first, hence
    // ClearedWithMessages; a block lost for good makes the run Failed, but the rewrite goes on
    // with the next one.
    const Row rows[] = {
        {"the second try goes through", 4, {L"Listen: Serial Port Timed Out"},
         {L"Restoring Factory Settings", L"Attempting Error Correction", L"Restore Continued", L"Clearing Profile",
          L"Performing Final Reset", L"Memory Cleared Successfully"},
         RunOutcome::ClearedWithMessages, true},
        {"both tries fail", 8, {L"Listen: Serial Port Timed Out", L"Listen: Serial Port Timed Out"},
         {L"Restoring Factory Settings", L"Attempting Error Correction", L"Attempting Error Correction",
          L"Restore Continued", L"Clearing Profile", L"Performing Final Reset", L"Error Clearing Memory"},
         RunOutcome::Failed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type3Bench bench;
        bench.computer.Faults().failBlockAt = k;
        bench.computer.Faults().failBlockTimes = row.failedExchanges;
        EXPECT_EQ(bench.Run({false, false, true, true}), row.outcome);
        EXPECT_EQ(bench.reporter.errors.Listing(), row.errors);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.rewrite));

        // The last frame of block k is followed by the recovery (identify,
        // the read at 0, identify) when it failed, or by its read-back when
        // it went through; then comes block k + 1.
        const auto frames = bench.HostFrames();
        std::size_t last = 0;
        for (std::size_t i = 0; i < frames.size(); ++i)
            if (frames[i][0] == 0x06 && AddressOf(frames[i]) == k) last = i;
        // Guards every index up to last + 4 used below.
        ASSERT_LT(last + 4, frames.size());
        // Four unanswered exchanges make one failed try of the block, so 4 gives 1 and 8 gives 2.
        const std::size_t tries = static_cast<std::size_t>(row.failedExchanges / 4);
        if (row.blockCleared) {
            EXPECT_EQ(frames[last + 1][0], 0x05);
            EXPECT_EQ(AddressOf(frames[last + 1]), k);
            EXPECT_EQ(AddressOf(frames[last + 2]), k + 120);
        } else {
            EXPECT_EQ(frames[last + 1], (Bytes{0x0F, 0x00, 0x00, 0x0F}));
            EXPECT_EQ(frames[last + 2][0], 0x05);
            EXPECT_EQ(AddressOf(frames[last + 2]), 0);
            EXPECT_EQ(frames[last + 3], (Bytes{0x0F, 0x00, 0x00, 0x0F}));
            EXPECT_EQ(frames[last + 4][0], 0x06);
            EXPECT_EQ(AddressOf(frames[last + 4]), k + 120);
        }
        // If the second try succeeds there are 4 + 1 = 5 writes of the block; if both fail there
        // are 8.
        EXPECT_EQ(WritesAt(bench, k), 4 * tries + (row.blockCleared ? 1 : 0));

        Memory expected = Expected(false, false, true, true);
        if (!row.blockCleared) {
            const Memory fresh = sim::Type3Computer::FreshMemory();
            // Only these 120 bytes keep their old contents, as the blocks before and after were
            // filled.
            std::copy(fresh.begin() + k, fresh.begin() + k + 120, expected.begin() + k);
        }
        EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());
    }
}

TEST(EraseType3, ComputerThatStopsAnsweringInTheRewriteEndsTheRun)
{
    Type3Bench bench;
    bench.reporter.onStatus = [&](const std::wstring& s) {
        // The computer falls silent about twenty frames into the rewrite. With a write and a
        // read-back for each block, that is after some ten blocks, so the rewrite is well under
        // way.
        if (s == L"Restoring Factory Settings")
            bench.computer.Faults().stopAnsweringFrom = static_cast<int>(bench.computer.HostFrames()) + 21;
    };
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Failed);
    // Two time-outs are listed although the status lines announce only one correction, and there
    // is no "Restore Continued". This sets a dead computer apart from a single bad block, after
    // which the run would go on.
    EXPECT_EQ(bench.reporter.errors.Listing(),
              (Lines{L"Listen: Serial Port Timed Out", L"Listen: Serial Port Timed Out",
                     L"Error Restoring Factory Settings"}));
    // The run stops here: no profile step follows, and the last line names the rewrite instead of
    // the general "Error Clearing Memory".
    EXPECT_EQ(bench.reporter.statuses,
              Join(kOpening, {L"Clearing Personal Information", L"Clearing History", L"Restoring Factory Settings",
                              L"Attempting Error Correction", L"Error Restoring Factory Settings"}));
    EXPECT_NE(bench.HostFrames().back(), kResetFrame) << "no reset after the rewrite gave up";
    EXPECT_EQ(bench.reporter.dialogs, 1);
    // The line has to be closed on the early way out as well.
    EXPECT_FALSE(bench.line.isOpen);
}

TEST(EraseType3, ExitDuringARun)
{
    struct Row {
        const char* name;
        EraseOptions options;
        std::wstring exitAt; // status line during which Exit is pressed
        Lines errors;
        std::wstring lastStatus;
        RunOutcome outcome;
    };
    // Each row cancels in the first step that its options select. Personal data comes before
    // history on the wire, although its flag comes second.
    const Row rows[] = {
        {"all four, during clear personal", kAll, L"Clearing Personal Information", {}, L"Canceled",
         RunOutcome::Cancelled},
        {"personal and history, during clear personal", {true, true, false, false}, L"Clearing Personal Information",
         {}, L"Canceled", RunOutcome::Cancelled},
        {"profile only, during clear profile", {false, false, true, false}, L"Clearing Profile", {}, L"Canceled",
         RunOutcome::Cancelled},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type3Bench bench;
        bench.reporter.onStatus = [&](const std::wstring& s) {
            // The status line appears before the first frame of the step, so a cancel set here
            // must take effect before any write.
            if (s == row.exitAt) bench.cancel = 1;
        };
        EXPECT_EQ(bench.Run(row.options), row.outcome);
        EXPECT_EQ(bench.reporter.errors.Listing(), row.errors);
        EXPECT_EQ(bench.reporter.statuses.back(), row.lastStatus);
        EXPECT_EQ(std::count(bench.reporter.statuses.begin(), bench.reporter.statuses.end(),
                             L"Memory Cleared Successfully"), 0);
        // A cancel this early has to leave every byte as it was, including those of the step
        // already announced.
        EXPECT_TRUE(Differences(bench.computer.Memory(), sim::Type3Computer::FreshMemory()).empty())
            << "nothing is sent once Exit is pressed";
        EXPECT_FALSE(bench.line.isOpen);
    }
}

TEST(EraseType3, ErrorsOfAnEarlierRunAreEmptiedAtTheStart)
{
    Type3Bench bench;
    // Added before Run, as if an earlier run on the same reporter had left it there.
    bench.reporter.AddError(L"left over");
    bench.Run({true, false, false, false});
    EXPECT_EQ(bench.reporter.errors.Count(), 0u);
    // A message that survived would open a dialog at the end of a run that had no fault of its
    // own.
    EXPECT_EQ(bench.reporter.dialogs, 0);
}

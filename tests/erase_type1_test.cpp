/*
 * Runs the type 1 erase procedure on a simulated computer under a virtual clock and checks what
 * each run leaves behind. A test sets options, faults or reporter hooks on a bench before calling
 * Run, then compares the computer's memory with an image built independently by Expected, and the
 * reporter's statuses, gauge values, errors and dialogs with literal lists. Frame logs show which
 * writes went out and how long the line was quiet before them. A bench keeps its memory and
 * messages between runs, so table-driven tests build a new one for each row.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comm/comm_model1.hpp"
#include "erase/erase_type1.hpp"
#include "test_support.hpp"
#include "type1_bench.hpp"

using namespace std::chrono_literals;
using Memory = std::vector<std::uint8_t>;

namespace {

// The fields stand in the order history, personal, profile, factory-new. Expected takes owner
// before history, so the first two values swap places between an options literal and a call to
// Expected.
constexpr EraseOptions kAll{true, true, true, true};
constexpr EraseOptions kNoFactory{true, true, true, false};

// The memory a fresh computer holds after a run, given which steps ran.
Memory Expected(bool owner, bool history, bool profile, bool factory)
{
    // The edits below follow the procedure's own order, because the regions overlap: the fill
    // starts at 128, inside the placeholder dive at 113 to 246, and the marker lies in the last
    // fill block.
    Memory m = sim::Type1Computer::FreshMemory();
    if (owner) std::copy(erase_type1::OwnerBlock().begin(), erase_type1::OwnerBlock().end(), m.begin() + 44);
    // The end iterators are exclusive: bytes 30 to 35 and 92 to 95 become zero, and their
    // neighbours must keep their fresh values.
    if (history) {
        std::fill(m.begin() + 30, m.begin() + 36, 0);
        std::fill(m.begin() + 92, m.begin() + 96, 0);
    }
    // The pointer is stored high byte first, so 0x00 0x77 reads as 119. Factory is looked at only
    // inside this branch: without profile it changes nothing here.
    if (profile) {
        m[81] = 0x00;
        m[82] = 0x77;
        if (factory) {
            // The fill is 252 blocks of 32 bytes, the last at 8160. The marker then replaces the
            // final 0xFF, so it has to be set after the fill.
            std::fill(m.begin() + 128, m.begin() + 8192, 0xFF);
            m[8191] = 0x43;
        }
        // Copied after the fill, which would otherwise wipe everything in the dive from 128 on. It
        // is also copied without factory, when the old profile bytes beyond it stay.
        std::copy(erase_type1::PlaceholderDive().begin(), erase_type1::PlaceholderDive().end(), m.begin() + 113);
    }
    return m;
}


// The address of a type 1 write frame, or -1 for any other frame.
int WriteAddress(const Bytes& frame)
{
    // The address is sent high byte first: 0x06 0x00 0x2C gives 44. No address can be negative, so
    // -1 cannot be mistaken for one, and the size test keeps short frames from being indexed.
    return frame.size() >= 4 && frame[0] == 0x06 ? frame[1] << 8 | frame[2] : -1;
}

// For each memory write of a run, by its address: the time from the end of
// the last reply the host received to the write's preparation frame.
std::map<int, platform::Duration> QuietBeforeEachWrite(const Type1Bench& bench)
{
    // About 4583.3 microseconds a byte. It stays a double and is rounded once per frame, so a
    // 10-byte reply takes 45833 microseconds and no error builds up per byte.
    const double byteTime = 11e6 / 2400; // 8 data bits, parity, stop bit at 2400 baud
    std::vector<platform::TimePoint> replyEnds;
    for (const auto& f : bench.computer.FrameLog())
        if (!f.fromHost)
            replyEnds.push_back(f.time + platform::Duration(std::llround(byteTime * static_cast<double>(f.bytes.size()))));

    // A preparation frame is paired with the host write that follows it, so the loop stops one
    // short of the end. emplace keeps the first value for an address, so a second write to the
    // same place does not alter the result. Preparations followed by something other than a write
    // share the key -1.
    std::map<int, platform::Duration> quiet;
    const auto writes = bench.line.HostWrites();
    for (std::size_t i = 0; i + 1 < writes.size(); ++i) {
        if (writes[i].bytes != kType1Prepare) continue;
        platform::TimePoint lastReply{0};
        // Relies on the log being in time order: the last reply that ended by the time of this
        // write wins. With no earlier reply, the quiet time is counted from clock zero.
        for (platform::TimePoint end : replyEnds)
            if (end <= writes[i].time) lastReply = end;
        quiet.emplace(WriteAddress(writes[i + 1].bytes), writes[i].time - lastReply);
    }
    return quiet;
}

} // namespace

TEST(EraseType1, FullRunLeavesExactlyTheClearedMemory)
{
    Type1Bench bench;
    // Real time is measured beside virtual time to show that the procedure's waits pass on the
    // bench's clock and do not hold up the test.
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Cleared);
    const auto realTime = std::chrono::steady_clock::now() - realStart;

    const Memory expected = Expected(true, true, true, true);
    EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());
    // Spot checks with literal values, so that a mistake shared by Expected and the procedure
    // still shows. 246 is the last byte of the placeholder dive (241 plus 6 bytes) and 247 the
    // first one after it, left by the fill.
    EXPECT_EQ(bench.computer.Memory()[81] * 256 + bench.computer.Memory()[82], 119);
    EXPECT_EQ(bench.computer.Memory()[246], 0xFF);
    EXPECT_EQ(bench.computer.Memory()[247], 0xFF);
    EXPECT_EQ(bench.computer.Memory()[8191], 0x43);

    EXPECT_EQ(bench.reporter.statuses,
              Join(kOpening, {L"Clearing Personal Information", L"Clearing History", L"Clearing Dive Profiles",
                              L"Resetting Pointer", L"Restoring Factory Settings", L"Memory Cleared Successfully"}));
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_FALSE(bench.line.isOpen);

    // Gauge: connection, then owner 0-50-100 and the pause's 0, history in
    // its four transfers, pointer, and at the end the placeholder dive.
    const std::vector<int> opening{0, 100, 0, 0, 50, 100, 0, 0, 30, 60, 80, 100, 0, 0, 50, 100, 0, 0};
    const std::vector<int> placeholder{0, 12, 24, 37, 49, 61, 73, 85, 98, 100};
    const auto& g = bench.reporter.progress;
    // Must be an ASSERT: the iterator arithmetic below would leave the vector if it were shorter.
    // It is strictly greater because the fill's own gauge values lie between the two lists.
    ASSERT_GT(g.size(), opening.size() + placeholder.size());
    EXPECT_EQ(std::vector<int>(g.begin(), g.begin() + static_cast<long>(opening.size())), opening);
    EXPECT_EQ(std::vector<int>(g.end() - static_cast<long>(placeholder.size()), g.end()), placeholder);

    std::printf("full type 1 run: %.1f s of virtual time, %lld ms of real time\n",
                static_cast<double>(bench.clock.now().count()) / 1e6,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(realTime).count()));
    EXPECT_GT(bench.clock.now(), platform::TimePoint(std::chrono::minutes(10)));
    EXPECT_LT(realTime, 5s);
}

TEST(EraseType1, OptionsChooseTheSteps)
{
    struct Row {
        const char* name;
        EraseOptions options;
        Lines steps;
    };
    // "Clearing Dive Profiles" is reported in every row, even with profile off, and the
    // placeholder dive is written only when profile is on. No row ticks factory-new, hence the
    // fixed false passed to Expected.
    const Row rows[] = {
        {"nothing", {}, {L"Clearing Dive Profiles", L"Memory Cleared Successfully"}},
        {"history only", {true, false, false, false},
         {L"Clearing History", L"Clearing Dive Profiles", L"Memory Cleared Successfully"}},
        {"personal only", {false, true, false, false},
         {L"Clearing Personal Information", L"Clearing Dive Profiles", L"Memory Cleared Successfully"}},
        {"profile without factory", {false, false, true, false},
         {L"Clearing Dive Profiles", L"Resetting Pointer", L"Memory Cleared Successfully"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type1Bench bench;
        bench.Run(row.options);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.steps));
        const Memory expected =
            Expected(row.options.clearPersonal, row.options.clearHistory, row.options.clearProfile, false);
        EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());
    }
    Type1Bench idle;
    platform::TimePoint found{0}, gaugeZeroed{0};
    idle.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Device Found") found = idle.clock.now();
    };
    // Overwritten at each gauge change, so after the run it holds the time of the last one, the
    // final 0 of the four values checked below.
    idle.reporter.onProgress = [&](int) { gaugeZeroed = idle.clock.now(); };
    idle.Run({});
    EXPECT_EQ(idle.HostFrames().size(), 1u) << "only the probe: no memory access";
    EXPECT_EQ(idle.reporter.progress, (std::vector<int>{0, 100, 0, 0}));
    // The controller's second after "Device Found", then the procedure's half second.
    EXPECT_EQ(gaugeZeroed - found, 1000ms + 500ms);
}

TEST(EraseType1, OptionsAreReadWhenEachStepIsReached)
{
    Type1Bench bench;
    // Factory New is ticked while the run is already clearing the history.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        // The hook changes the bench's options in mid-run. The marker at 8191 is written only by
        // the factory step, so finding it proves that the option was read after the history step
        // began, not copied at the start.
        if (s == L"Clearing History") bench.options.factoryNew = true;
    };
    bench.Run(kNoFactory);
    EXPECT_EQ(bench.computer.Memory()[8191], 0x43);
}

TEST(EraseType1, OwnerReadBackDiffersIsRecordedAndTheRunGoesOn)
{
    Type1Bench bench;
    // Address 50 lies in the owner block, which starts at 44. The fault changes only what is read
    // back: the memory check at the end still finds the block correctly written.
    bench.computer.Faults().readBackDiffersAt = 50;
    bench.Run(kNoFactory);
    EXPECT_EQ(bench.reporter.errors.Listing(), (Lines{L"Error Clearing Personal Data"}));
    EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Cleared Successfully");
    EXPECT_EQ(bench.reporter.dialogs, 1);
    EXPECT_TRUE(Differences(bench.computer.Memory(), Expected(true, true, true, false)).empty());
}

TEST(EraseType1, TimeOutDuringOwnerWriteEndsTheProcedure)
{
    Type1Bench bench;
    bench.computer.Faults().failBlockAt = 44;
    // One unanswered write is enough to end the run, so the write is not tried again. The block is
    // not stored either: memory must still equal a fresh computer's.
    bench.computer.Faults().failBlockTimes = 1;
    bench.Run(kAll);
    EXPECT_EQ(bench.reporter.statuses, Join(kOpening, {L"Clearing Personal Information", L"Listen: Serial Port Timed Out"}));
    EXPECT_EQ(bench.reporter.errors.Listing(), (Lines{L"Listen: Serial Port Timed Out"}));
    EXPECT_EQ(bench.reporter.dialogs, 1);
    EXPECT_TRUE(Differences(bench.computer.Memory(), sim::Type1Computer::FreshMemory()).empty());
    EXPECT_FALSE(bench.line.isOpen);
}

TEST(EraseType1, FailureInHundredthFillBlockSkipsTheRestButNotMarkerOrDive)
{
    Type1Bench bench;
    // 128 + 99 * 32 = 3296, so the 99 blocks before it are cleared. Unlike a time-out in the owner
    // block, one in the fill is recorded and the run carries on with the marker and the dive.
    const std::uint16_t hundredth = 128 + 99 * 32;
    bench.computer.Faults().failBlockAt = hundredth;
    bench.computer.Faults().failBlockTimes = 1;
    bench.Run(kAll);

    Memory expected = Expected(true, true, true, true);
    const Memory fresh = sim::Type1Computer::FreshMemory();
    // Puts the fresh bytes back from 3296 to the end of memory, 8160 + 32 = 8192. That also undoes
    // the marker, which is therefore set again on the next line.
    std::copy(fresh.begin() + hundredth, fresh.begin() + 8160 + 32, expected.begin() + hundredth);
    expected[8191] = 0x43;
    EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());

    // The fill's last write is the one that failed: nothing after it at a block address.
    std::size_t fillWrites = 0;
    // Byte 3 is the data length. Asking for 32 leaves out the dive's last 6 bytes at 241, the
    // lower bound leaves out its first block at 113, and 145, 177 and 209 are its other blocks.
    // What remains is 99 answered fill writes and the failed one.
    for (const auto& f : bench.HostFrames())
        if (f[0] == 0x06 && f[3] == 32 && (f[1] << 8 | f[2]) >= 128 && (f[1] << 8 | f[2]) != 145 &&
            (f[1] << 8 | f[2]) != 177 && (f[1] << 8 | f[2]) != 209)
            ++fillWrites;
    EXPECT_EQ(fillWrites, 100u);

    EXPECT_EQ(bench.reporter.errors.Listing(), (Lines{L"Listen: Serial Port Timed Out"}));
    EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Cleared Successfully");
    EXPECT_EQ(bench.reporter.dialogs, 1);
}

TEST(EraseType1, SilentComputerIsNotFound)
{
    Type1Bench bench;
    bench.computer.Faults().silent = true;
    bench.Run(kAll);
    EXPECT_EQ(bench.reporter.statuses, (Lines{L"Beginning Reset Procedure", L"Searching for Device",
                                              L"Comm Open Failure!", L"Device Type1 Not Found"}));
    // Each unanswered probe takes the gauge down by 25, so the four steps from 100 to 0 match the
    // four host writes counted below.
    EXPECT_EQ(bench.reporter.progress, (std::vector<int>{0, 100, 75, 50, 25, 0}));
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_FALSE(bench.line.isOpen);
    EXPECT_EQ(bench.line.HostWrites().size(), 4u);
}

TEST(EraseType1, MissingPortIsNotFound)
{
    Type1Bench bench;
    bench.Run(kAll, L"");
    EXPECT_EQ(bench.reporter.statuses.back(), L"Comm Port Not Found");
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_TRUE(bench.line.HostWrites().empty());
}

TEST(EraseType1, ExitDuringOwnerWriteEndsBeforeTheReadBack)
{
    Type1Bench bench;
    bench.reporter.onProgress = [&](int p) {
        // Other steps pass 50 too, so the last status is checked as well. In the owner step 50
        // comes after the write and before the read-back, which is why the owner block is expected
        // in memory.
        if (p == 50 && bench.reporter.statuses.back() == L"Clearing Personal Information") bench.cancel = 1;
    };
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Cancelled);
    EXPECT_EQ(bench.reporter.statuses.back(), L"Canceled");
    EXPECT_TRUE(Differences(bench.computer.Memory(), Expected(true, false, false, false)).empty());
    // The read-back's pause is where the run stops: no read of the block goes out.
    EXPECT_EQ(WriteAddress(bench.HostFrames().back()), 44);
    EXPECT_TRUE(bench.reporter.errors.Listing().empty());
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_FALSE(bench.line.isOpen);
}

TEST(EraseType1, MessagesOfEarlierRunsStayListed)
{
    Type1Bench bench;
    // Address 31 is in the first history block. The second run has no fault, yet it still shows a
    // dialog, and the listing holds the first run's message once, not twice.
    bench.computer.Faults().readBackDiffersAt = 31;
    bench.Run({true, false, false, false});
    bench.computer.Faults().readBackDiffersAt.reset();
    bench.Run({true, false, false, false});
    EXPECT_EQ(bench.reporter.dialogs, 2);
    EXPECT_EQ(bench.reporter.dialogListings[1], (Lines{L"Error Clearing History Data"}));
}

TEST(EraseType1, HalfSecondPauseAfterEachStep)
{
    // After the last reply the line stays quiet for the guard; every Write
    // then waits 666 ms and turns the line round (16 ms) before its
    // preparation frame; between steps the procedure's 500 ms come on top.
    const platform::Duration write = std::chrono::milliseconds(CommModel1::kQuietGuardMs) + 666ms + 16ms;
    // Two runs are needed because the placeholder dive follows the fill in one and the pointer
    // step in the other, and its pause is checked after both.
    Type1Bench all;
    all.Run(kAll);
    Type1Bench noFactory;
    noFactory.Run(kNoFactory);
    const auto quietAll = QuietBeforeEachWrite(all);
    const auto quietNoFactory = QuietBeforeEachWrite(noFactory);

    struct Row {
        const char* name;
        const std::map<int, platform::Duration>& quiet;
        int address;
        platform::Duration expected;
    };
    // Only a step's first write carries the extra 500 ms: address 81 does, while 92 follows 30 in
    // the same step and does not. The owner block has the controller's 1000 ms in its place.
    const Row rows[] = {
        {"owner block, after the controller's second", quietAll, 44, 1000ms + write},
        {"history, after the owner step", quietAll, 30, 500ms + write},
        {"second history block, same step", quietAll, 92, write},
        {"ring pointer, after the history step", quietAll, 81, 500ms + write},
        {"first fill block, after the pointer step", quietAll, 128, 500ms + write},
        {"second fill block, same step", quietAll, 160, write},
        {"marker, same step as the fill", quietAll, 8191, write},
        {"placeholder dive, after the factory step", quietAll, 113, 500ms + write},
        {"placeholder dive, after the pointer step", quietNoFactory, 113, 500ms + write},
        {"placeholder dive's later blocks", quietAll, 145, write},
        {"placeholder dive's last 6 bytes", quietAll, 241, write},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto at = row.quiet.find(row.address);
        // Stops the test before the iterator is dereferenced if the run never wrote to this
        // address.
        ASSERT_NE(at, row.quiet.end());
        EXPECT_EQ(at->second, row.expected);
    }
}

TEST(EraseType1, ReadBackMismatchGetsItsStepsMessageAndTheRunGoesOn)
{
    struct Row {
        const char* name;
        EraseOptions options;
        std::uint16_t alteredAt;
        Lines errors;
    };
    // 8191 is read back twice, in the fill block at 8160 and as the marker, so its message comes
    // twice. The dive's last bytes are tested without factory because 246 also lies in the fill
    // block at 224, which would add a message of its own.
    const Row rows[] = {
        {"second history block", {true, false, false, false}, 94, {L"Error Clearing History Data"}},
        {"ring pointer", kNoFactory, 82, {L"Error Resetting Ring Pointer"}},
        {"factory fill", kAll, 4000, {L"Error Clearing Profile Data"}},
        {"last fill block and the marker", kAll, 8191, {L"Error Clearing Profile Data", L"Error Clearing Profile Data"}},
        {"placeholder dive, a 32-byte block", kNoFactory, 113, {L"Error Writing Fake Dive Data"}},
        {"placeholder dive, the last 6 bytes", kNoFactory, 246, {L"Error Writing Fake Dive"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type1Bench bench;
        bench.computer.Faults().readBackDiffersAt = row.alteredAt;
        EXPECT_EQ(bench.Run(row.options), RunOutcome::ClearedWithMessages);
        EXPECT_EQ(bench.reporter.errors.Listing(), row.errors);
        EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Cleared Successfully");
        EXPECT_EQ(bench.reporter.dialogs, 1);
        // Memory must be complete despite the message, since the fault touches the read-back and
        // not what was stored.
        const EraseOptions& o = row.options;
        EXPECT_TRUE(Differences(bench.computer.Memory(),
                                Expected(o.clearPersonal, o.clearHistory, o.clearProfile, o.factoryNew))
                        .empty());
    }
}

TEST(EraseType1, DeviceErrorEndsTheProcedureInItsStep)
{
    // The write at the address goes unanswered once.
    struct Row {
        const char* name;
        EraseOptions options;
        std::uint16_t failingWrite;
        // The placeholder dive reports no status of its own, so a failure there shows the step
        // before it: the factory step with kAll, the pointer step with kNoFactory.
        std::wstring lastStep;
    };
    const Row rows[] = {
        {"second history block", kAll, 92, L"Clearing History"},
        {"ring pointer", kAll, 81, L"Resetting Pointer"},
        {"marker", kAll, 8191, L"Restoring Factory Settings"},
        {"placeholder dive, second block", kAll, 145, L"Restoring Factory Settings"},
        {"placeholder dive, last 6 bytes", kNoFactory, 241, L"Resetting Pointer"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type1Bench bench;
        bench.computer.Faults().failBlockAt = row.failingWrite;
        bench.computer.Faults().failBlockTimes = 1;
        EXPECT_EQ(bench.Run(row.options), RunOutcome::Failed);

        const Lines& statuses = bench.reporter.statuses;
        // Guards the end() - 2 below, which needs at least two statuses.
        ASSERT_GE(statuses.size(), 2u);
        EXPECT_EQ(Lines(statuses.end() - 2, statuses.end()), (Lines{row.lastStep, L"Listen: Serial Port Timed Out"}));
        EXPECT_EQ(bench.reporter.errors.Listing(), (Lines{L"Listen: Serial Port Timed Out"}));
        EXPECT_EQ(bench.reporter.dialogs, 1);
        // Nothing is sent after the failed write.
        EXPECT_EQ(WriteAddress(bench.HostFrames().back()), row.failingWrite);
        EXPECT_FALSE(bench.line.isOpen);
    }
}

TEST(EraseType1, ExitAsAStepIsReportedSendsNothingMore)
{
    // Exit is pressed as the named step is reported: the step's first pause,
    // or the poll after the status, ends the run before its first write.
    struct Row {
        const char* name;
        EraseOptions options;
        std::wstring exitAt;
        Lines steps;
        // The address of the last write before Exit: 44 ends the owner step, 92 the history and 81
        // the pointer. Announcing the dive profiles writes nothing, so exits there and at the
        // pointer both leave 92.
        int lastWrite;
    };
    const Row rows[] = {
        {"during the history", kAll, L"Clearing History",
         {L"Clearing Personal Information", L"Clearing History", L"Canceled"}, 44},
        {"as the profiles are announced", kAll, L"Clearing Dive Profiles",
         {L"Clearing Personal Information", L"Clearing History", L"Clearing Dive Profiles", L"Canceled"}, 92},
        {"during the pointer", kNoFactory, L"Resetting Pointer",
         {L"Clearing Personal Information", L"Clearing History", L"Clearing Dive Profiles", L"Resetting Pointer",
          L"Canceled"},
         92},
        {"during the factory fill", kAll, L"Restoring Factory Settings",
         {L"Clearing Personal Information", L"Clearing History", L"Clearing Dive Profiles", L"Resetting Pointer",
          L"Restoring Factory Settings", L"Canceled"},
         81},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type1Bench bench;
        bench.reporter.onStatus = [&](const std::wstring& s) {
            if (s == row.exitAt) bench.cancel = 1;
        };
        EXPECT_EQ(bench.Run(row.options), RunOutcome::Cancelled);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.steps));
        int lastWrite = -1;
        // Takes the last write rather than the last frame, because a completed step ends with the
        // read-back of what it wrote.
        for (const auto& f : bench.HostFrames())
            if (WriteAddress(f) >= 0) lastWrite = WriteAddress(f);
        EXPECT_EQ(lastWrite, row.lastWrite);
        EXPECT_TRUE(bench.reporter.errors.Listing().empty());
        EXPECT_EQ(bench.reporter.dialogs, 0);
    }
}

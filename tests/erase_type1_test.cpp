#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "erase/erase_type1.hpp"
#include "type1_bench.hpp"

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;
using Memory = std::vector<std::uint8_t>;

namespace {

constexpr EraseOptions kAll{true, true, true, true};
constexpr EraseOptions kNoFactory{true, true, true, false};

// The memory a fresh computer holds after a run, given which steps ran.
Memory Expected(bool owner, bool history, bool profile, bool factory)
{
    Memory m = sim::Type1Computer::FreshMemory();
    if (owner) std::copy(erase_type1::OwnerBlock().begin(), erase_type1::OwnerBlock().end(), m.begin() + 44);
    if (history) {
        std::fill(m.begin() + 30, m.begin() + 36, 0);
        std::fill(m.begin() + 92, m.begin() + 96, 0);
    }
    if (profile) {
        m[81] = 0x00;
        m[82] = 0x77;
        if (factory) {
            std::fill(m.begin() + 128, m.begin() + 8192, 0xFF);
            m[8191] = 0x43;
        }
        std::copy(erase_type1::PlaceholderDive().begin(), erase_type1::PlaceholderDive().end(), m.begin() + 113);
    }
    return m;
}

std::vector<std::size_t> Differences(const Memory& a, const Memory& b)
{
    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) at.push_back(i);
    return at;
}

const Lines kOpening{L"Beginning Reset Procedure", L"Searching for Device", L"Comm Opened Successfully!", L"Device Found"};

Lines Join(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(EraseType1, FullRunLeavesExactlyTheClearedMemory)
{
    Type1Bench bench;
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Cleared);
    const auto realTime = std::chrono::steady_clock::now() - realStart;

    const Memory expected = Expected(true, true, true, true);
    EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());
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
    idle.Run({});
    EXPECT_EQ(idle.HostFrames().size(), 1u) << "only the probe: no memory access";
    EXPECT_EQ(idle.reporter.progress, (std::vector<int>{0, 100, 0, 0}));
}

TEST(EraseType1, OptionsAreReadWhenEachStepIsReached)
{
    Type1Bench bench;
    // Factory New is ticked while the run is already clearing the history.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Clearing History") bench.options.factoryNew = true;
    };
    bench.Run(kNoFactory);
    EXPECT_EQ(bench.computer.Memory()[8191], 0x43);
}

TEST(EraseType1, OwnerReadBackDiffersIsRecordedAndTheRunGoesOn)
{
    Type1Bench bench;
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
    const std::uint16_t hundredth = 128 + 99 * 32;
    bench.computer.Faults().failBlockAt = hundredth;
    bench.computer.Faults().failBlockTimes = 1;
    bench.Run(kAll);

    Memory expected = Expected(true, true, true, true);
    const Memory fresh = sim::Type1Computer::FreshMemory();
    std::copy(fresh.begin() + hundredth, fresh.begin() + 8160 + 32, expected.begin() + hundredth);
    expected[8191] = 0x43;
    EXPECT_TRUE(Differences(bench.computer.Memory(), expected).empty());

    // The fill's last write is the one that failed: nothing after it at a block address.
    std::size_t fillWrites = 0;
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

TEST(EraseType1, ExitDuringOwnerWriteEndsAtTheNextPoll)
{
    Type1Bench bench;
    bench.reporter.onProgress = [&](int p) {
        if (p == 50 && bench.reporter.statuses.back() == L"Clearing Personal Information") bench.cancel = 1;
    };
    bench.Run(kAll);
    EXPECT_EQ(bench.reporter.statuses.back(), L"Clearing Personal Information");
    EXPECT_TRUE(Differences(bench.computer.Memory(), Expected(true, false, false, false)).empty());
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_FALSE(bench.line.isOpen);
}

TEST(EraseType1, MessagesOfEarlierRunsStayListed)
{
    Type1Bench bench;
    bench.computer.Faults().readBackDiffersAt = 31;
    bench.Run({true, false, false, false});
    bench.computer.Faults().readBackDiffersAt.reset();
    bench.Run({true, false, false, false});
    EXPECT_EQ(bench.reporter.dialogs, 2);
    EXPECT_EQ(bench.reporter.dialogListings[1], (Lines{L"Error Clearing History Data"}));
}

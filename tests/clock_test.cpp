/*
 * Checks a simulated clock and a real one through the same calls: plain pauses, pauses cut short
 * by a stop flag, and callbacks run while time passes. The virtual cases compare clock readings
 * for equality, since simulated time moves by exactly the amount asked for, while the real cases
 * assert bounds. No test resets its clock, so each expected virtual reading builds on the pauses
 * and reads before it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "platform/virtual_line.hpp"

using namespace std::chrono_literals;

TEST(VirtualClock, PausesAndReadTimeoutsAdvanceExactlyWithoutRealTime)
{
    platform::VirtualClock clock;
    const auto realStart = std::chrono::steady_clock::now();

    clock.sleep(1000ms);
    EXPECT_EQ(clock.now(), platform::TimePoint(1000ms));

    platform::VirtualLine line(clock);
    auto handle = line.MakeHandle();
    ASSERT_TRUE(handle->Open("line"));
    platform::Timeouts t;
    t.ReadTotalTimeoutConstant = 1800;
    ASSERT_TRUE(handle->SetTimeouts(t));
    std::uint8_t buffer[8];
    // Starts off zero, so the zero expected below must have been written by Read.
    std::size_t got = 99;
    // The line has no far end, so the read waits out its whole time-out. That still counts as
    // success, with no bytes: 1000 + 1800 = 2800 ms on the clock.
    ASSERT_TRUE(handle->Read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.now(), platform::TimePoint(2800ms));

    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 200ms);
}

// How finely the slices fall is a wall-clock figure, judged by scripts/bench;
// here only what holds on any machine, however busy.
TEST(RealClock, SleepRunsIdleHookBetweenSlices)
{
    platform::RealClock clock;
    int idles = 0;
    clock.setIdleHook([&] { ++idles; });
    const auto start = clock.now();
    clock.sleep(100ms);
    const auto slept = clock.now() - start;
    EXPECT_GE(slept, 100ms);
    EXPECT_GE(idles, 1);
    std::printf("100 ms slept in %lld us with %d idle calls\n", static_cast<long long>(slept.count()), idles);
}

TEST(VirtualClock, ActionsRunWhenTimeReachesThemAndAStopFlagCutsAPauseThere)
{
    platform::VirtualClock clock;
    platform::StopFlag stop{0};
    std::vector<long long> ranAt;
    // The actions record the clock as it reads while they run, in microseconds, so 300 ms appears
    // as 300'000.
    clock.at(platform::TimePoint(300ms), [&] { ranAt.push_back(clock.now().count()); });
    clock.at(platform::TimePoint(700ms), [&] {
        ranAt.push_back(clock.now().count());
        stop = 1;
    });

    clock.sleep(200ms); // nothing due yet
    EXPECT_TRUE(ranAt.empty());
    // Begins at 200 ms and would run to 5200 ms, but the action at 700 ms sets the flag on the
    // way.
    EXPECT_FALSE(clock.sleepUnless(5000ms, &stop));
    EXPECT_EQ(clock.now(), platform::TimePoint(700ms)) << "the pause ends where the flag was set";
    EXPECT_EQ(ranAt, (std::vector<long long>{300'000, 700'000}));

    EXPECT_FALSE(clock.sleepUnless(1000ms, &stop)) << "a flag already set";
    EXPECT_EQ(clock.now(), platform::TimePoint(700ms));
    clock.sleep(1000ms); // a plain pause does not look at any flag
    EXPECT_EQ(clock.now(), platform::TimePoint(1700ms));

    // Time moved by a read on a line runs the actions on its way too.
    bool ran = false;
    clock.at(platform::TimePoint(1800ms), [&] { ran = true; });
    clock.advanceTo(platform::TimePoint(2000ms));
    EXPECT_TRUE(ran);
    EXPECT_EQ(clock.now(), platform::TimePoint(2000ms));

    platform::StopFlag idle{0};
    EXPECT_TRUE(clock.sleepUnless(100ms, &idle));
    EXPECT_EQ(clock.now(), platform::TimePoint(2100ms));
}

TEST(RealClock, AStopFlagSetElsewhereEndsAPauseEarly)
{
    platform::RealClock clock;
    platform::StopFlag stop{0};
    std::thread setter([&] {
        std::this_thread::sleep_for(50ms);
        stop = 1;
    });
    const auto start = clock.now();
    const bool whole = clock.sleepUnless(30s, &stop);
    const auto slept = clock.now() - start;
    // The thread writes to stop on this stack, so it must finish before the test returns; a
    // std::thread destroyed while still joinable ends the program.
    setter.join();
    EXPECT_FALSE(whole);
    EXPECT_GE(slept, 50ms);
    // Generous for a loaded machine; the end-to-end tests time it closely.
    EXPECT_LT(slept, 10s);
    std::printf("a 30 s pause stopped %lld ms after it began (flag set at 50 ms)\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(slept).count()));
}

#include <gtest/gtest.h>

#include <chrono>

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
    std::size_t got = 99;
    ASSERT_TRUE(handle->Read(buffer, sizeof buffer, got));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clock.now(), platform::TimePoint(2800ms));

    EXPECT_LT(std::chrono::steady_clock::now() - realStart, 200ms);
}

TEST(RealClock, SleepRunsIdleHookBetweenSlices)
{
    platform::RealClock clock;
    int idles = 0;
    clock.setIdleHook([&] { ++idles; });
    const auto start = clock.now();
    clock.sleep(100ms);
    const auto slept = clock.now() - start;
    EXPECT_GE(slept, 100ms);
    EXPECT_LT(slept, 400ms);
#ifdef _WIN32
    // Windows wakes a sleeping thread on its timer tick, so slices run long.
    EXPECT_GE(idles, 3);
#else
    EXPECT_GE(idles, 5); // 100 ms in slices of at most 20 ms
#endif
}

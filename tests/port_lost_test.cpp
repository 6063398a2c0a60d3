// A cable pulled in the middle of a run: every family ends at once with the
// outcome PortLost, the system's own text in the status line, and the port
// closed, instead of pausing through every remaining step.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;

namespace {

template <typename Bench>
void PullTheCableDuring(const wchar_t* step)
{
    Bench bench;
    platform::TimePoint pulledAt{0};
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == step && pulledAt == platform::TimePoint{0}) {
            pulledAt = bench.clock.now();
            bench.line.GoAway();
        }
    };
    const RunOutcome outcome = bench.Run({true, true, true, true});
    ASSERT_NE(pulledAt, platform::TimePoint{0}) << "the step never came";
    EXPECT_EQ(outcome, RunOutcome::PortLost) << ToString(outcome);
    EXPECT_LT(bench.clock.now() - pulledAt, 2s) << "the run went on pausing after the line had gone";
    EXPECT_FALSE(bench.line.isOpen);
    EXPECT_NE(bench.reporter.statuses.back(), L"Memory Cleared Successfully");
}

} // namespace

TEST(PortLost, EveryFamilyEndsAtOnceWhenTheCableIsPulled)
{
    {
        SCOPED_TRACE("type 1");
        PullTheCableDuring<Type1Bench>(L"Clearing History");
    }
    {
        SCOPED_TRACE("type 2");
        PullTheCableDuring<Type2Bench>(L"Clearing History");
    }
    {
        SCOPED_TRACE("type 3");
        PullTheCableDuring<Type3Bench>(L"Clearing History");
    }
}

TEST(PortLost, CablePulledWhileConnectingIsNotAMissingComputer)
{
    Type1Bench bench;
    // The gauge's first report comes as the probes begin.
    bench.reporter.onProgress = [&](int) { bench.line.GoAway(); };
    EXPECT_EQ(bench.Run({true, false, false, false}), RunOutcome::PortLost);
}

// A run's estimate, from the same run against a simulated computer on
// virtual time, and the time left as a real run follows it.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "run/run_estimate.hpp"

namespace {

using std::chrono::seconds;

// Three steps: A from 0 to 10 s, B to 30 s, C to the end at 40 s.
RunEstimate ThreeSteps() { return RunEstimate{{{L"A", seconds(0)}, {L"B", seconds(10)}, {L"C", seconds(30)}}, seconds(40)}; }

} // namespace

TEST(TimeLeft, EachStatusPutsTheRunBackOnTheEstimate)
{
    struct Event {
        const wchar_t* status; // null: no status, only a look at the time left
        int at;                // seconds since the start of the run
        std::optional<int> left;
    };
    struct Row {
        const char* name;
        std::vector<Event> events;
    };
    const Row rows[] = {
        {"on time", {{nullptr, 0, 40}, {L"A", 0, 40}, {nullptr, 5, 35}, {L"B", 10, 30}, {L"C", 30, 10}, {nullptr, 39, 1}}},
        // A step that runs long holds at what the steps after it take, and
        // the next status counts from where the run really is.
        {"a step runs long", {{L"A", 0, 40}, {nullptr, 12, 30}, {nullptr, 20, 30}, {L"B", 20, 30}, {nullptr, 25, 25}}},
        // Twice its time and 5 s more: the step is not going as foreseen,
        // until the next status brings the run back.
        {"a step runs far over", {{L"A", 0, 40}, {nullptr, 25, 30}, {nullptr, 26, std::nullopt}, {L"B", 60, 30}}},
        {"a step ends early", {{L"A", 0, 40}, {L"B", 4, 30}, {nullptr, 14, 20}}},
        {"past the end", {{L"A", 0, 40}, {L"B", 10, 30}, {L"C", 30, 10}, {nullptr, 55, 0}}},
        // A status the estimate holds only earlier, or not at all: the run
        // has left what was foreseen.
        {"a status not foreseen", {{L"A", 0, 40}, {L"Device Type3 Not Found", 12, std::nullopt}, {L"B", 13, std::nullopt}}},
        {"a step again", {{L"A", 0, 40}, {L"B", 10, 30}, {L"A", 12, std::nullopt}}},
        // A step the run leaves out is skipped over.
        {"a step skipped", {{L"A", 0, 40}, {L"C", 8, 10}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TimeLeft left(ThreeSteps());
        for (const Event& e : row.events) {
            if (e.status) left.Status(e.status, seconds(e.at));
            const std::optional<platform::Duration> got = left.Left(seconds(e.at));
            SCOPED_TRACE(e.at);
            ASSERT_EQ(got.has_value(), e.left.has_value());
            if (got) {
                EXPECT_EQ(*got, seconds(*e.left));
            }
        }
    }
}

TEST(RunEstimate, ARunThatGoesWellFromItsFirstStatusToItsLast)
{
    const std::optional<RunEstimate> erase = EstimateRun(1, {true, false, false, false}, false);
    ASSERT_TRUE(erase);
    ASSERT_GE(erase->steps.size(), 3u);
    EXPECT_EQ(erase->steps.front().status, L"Beginning Reset Procedure");
    EXPECT_EQ(erase->steps.front().at, platform::Duration::zero());
    EXPECT_EQ(erase->steps.back().status, L"Memory Cleared Successfully");
    EXPECT_LE(erase->steps.back().at, erase->total);

    const std::optional<RunEstimate> check = EstimateRun(2, {}, true);
    ASSERT_TRUE(check);
    EXPECT_EQ(check->steps.front().status, L"Beginning Check");

    EXPECT_FALSE(EstimateRun(7, {}, false)) << "no family, no estimate";
}

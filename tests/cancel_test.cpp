// Exit at a given moment of a whole run, on virtual time: the pause or the
// wait for a reply that the moment falls in ends there, nothing more goes to
// the computer, and the run ends "Canceled", said once.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <optional>
#include <string>

#include "test_support.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;

namespace {

constexpr EraseOptions kAll{true, true, true, true};
constexpr EraseOptions kProfileOnly{false, false, true, false};
constexpr EraseOptions kHistoryOnly{true, false, false, false};

struct Row {
    const char* name;
    int family;
    EraseOptions options;
    std::wstring anchor;     // Exit goes this long after this status line
    platform::Duration after;
    bool inPause;            // the moment falls in a pause: the run ends exactly then
    bool silent = false;     // a computer that answers nothing
};

struct Seen {
    RunOutcome outcome;
    platform::TimePoint exitAt;
    platform::TimePoint end;
    Lines statuses;
    Lines errors;
    int dialogs;
    std::vector<platform::TimePoint> writes;
    bool portOpen;
    bool rtsLeft;
    platform::Timeouts timeoutsLeft, timeoutsFound;
};

template <typename Bench>
Seen ExitDuring(const Row& row)
{
    Bench bench;
    // Waits for a reply look at the flag as often as on the real clock.
    bench.clock.setWatchSlice(20ms);
    bench.computer.Faults().silent = row.silent;
    const platform::Timeouts found = bench.line.timeouts;
    std::optional<platform::TimePoint> exitAt;
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s != row.anchor || exitAt) return;
        exitAt = bench.clock.now() + row.after;
        bench.clock.at(*exitAt, [&] { bench.cancel = 1; });
    };
    Seen seen{};
    seen.outcome = bench.Run(row.options);
    seen.exitAt = exitAt.value_or(platform::TimePoint::max());
    seen.end = bench.clock.now();
    seen.statuses = bench.reporter.statuses;
    seen.errors = bench.reporter.errors.Listing();
    seen.dialogs = bench.reporter.dialogs;
    for (const auto& w : bench.line.HostWrites()) seen.writes.push_back(w.time);
    seen.portOpen = bench.line.isOpen;
    seen.rtsLeft = bench.line.rts;
    seen.timeoutsLeft = bench.line.timeouts;
    seen.timeoutsFound = found;
    return seen;
}

} // namespace

TEST(ExitOnVirtualTime, EndsTheRunWhereverItIsPressed)
{
    const Row rows[] = {
        {"type 1, first pause", 1, kHistoryOnly, L"Beginning Reset Procedure", 600ms, true},
        {"type 1, connecting", 1, kHistoryOnly, L"Searching for Device", 60ms, false},
        {"type 1, pause after Device Found", 1, kHistoryOnly, L"Device Found", 400ms, true},
        {"type 1, waiting for a silent computer", 1, kHistoryOnly, L"Searching for Device", 1s, false, true},
        {"type 1, history", 1, kHistoryOnly, L"Clearing History", 1s, false},
        {"type 1, factory fill", 1, kAll, L"Restoring Factory Settings", 90s, false},
        {"type 2, connecting", 2, kHistoryOnly, L"Searching for Device", 300ms, false},
        {"type 2, waiting for a silent computer", 2, kHistoryOnly, L"Searching for Device", 800ms, false, true},
        {"type 2, factory fill", 2, kAll, L"Restoring Factory Settings", 60s, false},
        {"type 2, pause before the reset", 2, kProfileOnly, L"Performing Final Reset", 2s, true},
        {"type 3, reply's closing silence", 3, kProfileOnly, L"Clearing Profile", 2s, false},
        {"type 3, pause before the reset", 3, kProfileOnly, L"Performing Final Reset", 3s, true},
        {"type 3, factory fill", 3, kAll, L"Restoring Factory Settings", 90s, false},
        {"type 3, waiting for a silent computer", 3, kHistoryOnly, L"Searching for Device", 2s, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen seen = row.family == 1   ? ExitDuring<Type1Bench>(row)
                          : row.family == 2 ? ExitDuring<Type2Bench>(row)
                                            : ExitDuring<Type3Bench>(row);
        ASSERT_NE(seen.exitAt, platform::TimePoint::max()) << "the run never reached its status line";
        EXPECT_EQ(seen.outcome, RunOutcome::Cancelled);
        ASSERT_FALSE(seen.statuses.empty());
        EXPECT_EQ(seen.statuses.back(), L"Canceled");
        EXPECT_EQ(std::count(seen.statuses.begin(), seen.statuses.end(), L"Canceled"), 1);
        EXPECT_TRUE(seen.errors.empty()) << "Exit is not listed as an error";
        EXPECT_EQ(seen.dialogs, 0);

        std::printf("%-40s ended %lld us after Exit\n", row.name, static_cast<long long>((seen.end - seen.exitAt).count()));
        EXPECT_GE(seen.end, seen.exitAt);
        if (row.inPause)
            EXPECT_EQ(seen.end, seen.exitAt);
        else
            EXPECT_LE(seen.end - seen.exitAt, 20ms) << "within one look at the flag";
        for (platform::TimePoint w : seen.writes) EXPECT_LT(w, seen.exitAt) << "a frame went out after Exit";

        EXPECT_FALSE(seen.portOpen);
        // The interface is left receiving (RTS high on the type 2 cable, low on the others).
        EXPECT_EQ(seen.rtsLeft, row.family == 2);
        EXPECT_EQ(seen.timeoutsLeft, seen.timeoutsFound) << "the port's time-outs are given back";
    }
}

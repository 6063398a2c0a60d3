// A reply that comes after the link has given up on it must never be taken
// for the answer to a later request. On a computer whose history counters
// are already zero, a history-only run writes back exactly what it read, so
// whatever the run ends with, the memory must be as it was.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "test_support.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;

namespace {

constexpr EraseOptions kHistoryOnly{true, false, false, false};
constexpr std::uint16_t kHistory = 390;
constexpr std::size_t kCounterBytes = 7; // six counters and their check byte: all zero means cleared
constexpr std::uint8_t kReadCommand = 0x05;

struct Row {
    int delayMs;
    RunOutcome outcome;
    std::wstring status;
    bool memoryKept;
};

// Delays the first reply to the read of the history block by `extra`.
template <typename Bench>
Row LateHistoryReply(std::chrono::milliseconds extra)
{
    Bench bench;
    std::fill_n(bench.computer.Memory().begin() + kHistory, kCounterBytes, 0);
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    bool delayed = false;
    bench.computer.SetReplyHook([&](std::vector<std::uint8_t>& reply, platform::Duration& delay) {
        const bool historyRead =
            reply.size() > 5 && reply[0] == kReadCommand && (reply[3] << 8 | reply[4]) == kHistory;
        if (historyRead && !delayed) {
            delayed = true;
            delay += extra;
        }
    });
    const RunOutcome outcome = bench.Run(kHistoryOnly);
    EXPECT_TRUE(delayed) << "the history block was read";
    const std::wstring status = bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back();
    return {static_cast<int>(extra.count()), outcome, status, bench.computer.Memory() == before};
}

template <typename Bench>
void CheckDelays(const char* family, const std::vector<int>& delaysMs)
{
    std::printf("%s: history read answered late\n  delay ms  outcome            memory    final status\n", family);
    for (int ms : delaysMs) {
        const Row row = LateHistoryReply<Bench>(std::chrono::milliseconds(ms));
        std::printf("  %8d  %-17s  %-8s  %ls\n", row.delayMs, ToString(row.outcome),
                    row.memoryKept ? "kept" : "CHANGED", row.status.c_str());
        EXPECT_TRUE(row.memoryKept) << family << ", reply " << ms << " ms late: shifted bytes were written back";
        if (row.outcome == RunOutcome::Cleared) {
            EXPECT_EQ(row.status, L"Memory Cleared Successfully") << ms << " ms";
        }
    }
}

} // namespace

// Around the 1100 ms read time-out, where a reply comes just too late for
// its own read and in time for the next; 1073 ms once wrote shifted bytes
// over the profile pointers.
TEST(LateReply, Type2NeverWritesShiftedBytesBack)
{
    std::vector<int> delays;
    for (int ms = 1000; ms <= 1120; ms += 3) delays.push_back(ms);
    for (int ms : {1073, 1250, 1300, 2300, 3500}) delays.push_back(ms);
    CheckDelays<Type2Bench>("type 2", delays);
}

// Around the 4400 ms wait for the first reply byte.
TEST(LateReply, Type3NeverWritesShiftedBytesBack)
{
    std::vector<int> delays;
    for (int ms = 4300; ms <= 4480; ms += 6) delays.push_back(ms);
    for (int ms : {4600, 5000, 9000, 13500}) delays.push_back(ms);
    CheckDelays<Type3Bench>("type 3", delays);
}

// What the purge cannot catch: a reply so late that it is still coming when
// the retried request has gone out. Its head is blocked by the cable while
// the line is turned to transmit, and its tail arrives after the line is
// turned back, ahead of the computer's answer to the retry; when the
// swallowed bytes XOR to zero the shifted frame passes its check. Type 2,
// delays of about 1155 to 1202 ms (and the same one retry later). Kept here
// until the link can tell such a frame from a reply without reading more
// than it asks for.
TEST(LateReply, DISABLED_Type2ReplyStraddlingTheRetriedRequest)
{
    std::vector<int> delays;
    for (int ms = 1150; ms <= 1210; ms += 4) delays.push_back(ms);
    CheckDelays<Type2Bench>("type 2", delays);
}

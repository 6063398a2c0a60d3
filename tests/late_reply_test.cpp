// A reply that comes after the link has given up on it must never be taken
// for the answer to a later request: not written back over the memory, and
// not read as what a check found. Each sweep delays one reply of a run by
// every delay in a range and sorts the runs by how they ended.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "erase/check.hpp"
#include "platform/text.hpp"
#include "test_support.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;

namespace {

using Memory = std::vector<std::uint8_t>;

constexpr EraseOptions kHistoryOnly{true, false, false, false};
constexpr EraseOptions kProfileOnly{false, false, true, false};
constexpr std::uint16_t kHistory = 390;
constexpr std::size_t kCounterBytes = 7; // six counters and their check byte: all zero means cleared
constexpr std::uint8_t kReadCommand = 0x05;

// How one run ended, in the words of the sweep's table; `right` says
// whether that is an allowed ending.
struct Ending {
    std::string outcome;
    std::string memory;
    std::wstring status;
    bool right = true;
    std::string why; // what is wrong, when it is not right

    bool operator==(const Ending& o) const { return outcome == o.outcome && memory == o.memory && status == o.status; }
};

// Runs `run` for every delay from `firstMs` to `lastMs`, prints the endings
// as ranges of delays that ended alike, and fails for every range of rows
// that ended wrongly.
void Sweep(const std::string& title, int firstMs, int lastMs, const std::function<Ending(int)>& run)
{
    struct Range {
        int from, to;
        Ending ending;
    };
    std::vector<Range> ranges;
    for (int ms = firstMs; ms <= lastMs; ++ms) {
        const Ending e = run(ms);
        if (!ranges.empty() && ranges.back().ending == e && ranges.back().ending.right == e.right)
            ranges.back().to = ms;
        else
            ranges.push_back({ms, ms, e});
    }
    std::printf("%s\n  delay ms     outcome          memory     last word\n", title.c_str());
    for (const Range& r : ranges) {
        std::printf("  %4d-%-4d  %s %-15s  %-9s  %ls\n", r.from, r.to, r.ending.right ? " " : "!", r.ending.outcome.c_str(),
                    r.ending.memory.c_str(), r.ending.status.c_str());
        if (!r.ending.right)
            ADD_FAILURE() << title << ", replies " << r.from << " to " << r.to << " ms late: " << r.ending.why;
    }
}

// Delays the nth reply the computer sends (counting from 1) by `extra`.
void DelayReply(sim::SimulatedComputer& computer, int nth, std::chrono::milliseconds extra)
{
    computer.SetReplyHook([nth, extra, replies = 0](std::vector<std::uint8_t>& reply, platform::Duration& delay) mutable {
        if (!reply.empty() && ++replies == nth) delay += extra;
    });
}

// The two memories every type 2 sweep runs on. With the history counters
// already zero, the seven bytes a slipped frame swallows there XOR to zero,
// so its check byte comes out right: the worst case.
enum class Data { ZeroCounters, Ordinary };

const char* NameOf(Data data) { return data == Data::ZeroCounters ? "history counters zero" : "ordinary data"; }

Memory Start(Data data)
{
    Memory m = sim::Type2Computer::FreshMemory();
    if (data == Data::ZeroCounters) std::fill_n(m.begin() + kHistory, kCounterBytes, 0);
    return m;
}

// One bench serves a whole sweep: each run starts from the same memory and
// from a quiet line, so it goes exactly as on a bench of its own.
struct Type2Sweeper {
    Type2Bench bench;

    Type2Sweeper() { bench.line.KeepHistoryAcrossOpens(false); }

    void Reset(const Memory& memory)
    {
        // Whatever a late reply left on its way has arrived, and is thrown
        // away when the next run opens the port.
        bench.clock.sleep(1min);
        bench.computer.Memory() = memory;
        bench.computer.ClearLog();
        bench.computer.SetReplyHook({});
        bench.reporter = RecordingReporter{};
    }
    std::wstring FinalStatus() const { return bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back(); }
};

// Every address at which `after` differs from `before` holds what a sound
// run leaves there.
bool OnlyWhatTheEraseWrites(const Memory& before, const Memory& after, const Memory& sound)
{
    for (std::size_t a = 0; a < after.size(); ++a)
        if (after[a] != before[a] && after[a] != sound[a]) return false;
    return true;
}

struct EraseStep {
    const char* name;
    EraseOptions options; // the fewest that reach the step
    int reply;            // the reply to the step's request, counting from 1
};

void SweepErase(const EraseStep& step, Data data)
{
    Type2Sweeper s;
    const Memory before = Start(data);
    s.Reset(before);
    ASSERT_EQ(s.bench.Run(step.options), RunOutcome::Cleared) << "on a sound line";
    const Memory sound = s.bench.computer.Memory();

    Sweep(std::string("type 2 erase, ") + step.name + " answered late, " + NameOf(data), 900, 3500, [&](int ms) {
        s.Reset(before);
        DelayReply(s.bench.computer, step.reply, std::chrono::milliseconds(ms));
        const RunOutcome outcome = s.bench.Run(step.options);
        const Memory& after = s.bench.computer.Memory();
        Ending e{ToString(outcome), "", s.FinalStatus(), true, {}};
        const bool cleared = after == sound, unchanged = after == before;
        const bool onlyErased = cleared || unchanged || OnlyWhatTheEraseWrites(before, after, sound);
        e.memory = cleared ? "cleared" : unchanged ? "unchanged" : onlyErased ? "part" : "SHIFTED";
        if (outcome == RunOutcome::Cleared) {
            e.right = cleared && e.status == L"Memory Cleared Successfully";
            e.why = "ended cleared without the memory a sound run leaves";
        } else if (outcome == RunOutcome::Failed) {
            e.right = onlyErased;
            e.why = "failed after writing bytes no sound run writes";
        } else {
            e.right = false;
            e.why = std::string("ended ") + ToString(outcome) + " (a false message?)";
        }
        return e;
    });
}

// The erase steps that read the memory and write it back, or write and read back.
const EraseStep kEraseSteps[] = {
    {"history read", kHistoryOnly, 3},
    {"history write", kHistoryOnly, 4},
    {"profile bookkeeping write", kProfileOnly, 3},
    {"profile bookkeeping read-back", kProfileOnly, 4},
};

bool SameIdentity(const std::optional<DeviceIdentity>& a, const std::optional<DeviceIdentity>& b)
{
    if (!a || !b) return !a && !b;
    return a->bytes == b->bytes && a->profilePointers == b->profilePointers;
}

struct CheckStep {
    const char* name;
    int reply;
};

// A check's reads: the profile pointers while connecting, then the owner
// block, the history block and the profile bookkeeping.
const CheckStep kCheckSteps[] = {
    {"profile pointer read", 2},
    {"owner read", 3},
    {"history read", 4},
    {"profile bookkeeping read", 5},
};

void SweepCheck(const CheckStep& step, Data data)
{
    Type2Sweeper s;
    const Memory before = Start(data);
    s.Reset(before);
    const RunResult sound = s.bench.Check();
    ASSERT_EQ(sound.outcome, RunOutcome::Checked);
    ASSERT_TRUE(sound.findings && sound.findings->Complete());

    Sweep(std::string("type 2 check, ") + step.name + " answered late, " + NameOf(data), 900, 3500, [&](int ms) {
        s.Reset(before);
        DelayReply(s.bench.computer, step.reply, std::chrono::milliseconds(ms));
        const RunResult r = s.bench.Check();
        // A check's last word is its verdict; a failed one's, its status.
        const std::wstring last = r.outcome == RunOutcome::Checked && r.findings
                                      ? platform::FromUtf8(CheckVerdict(*r.findings))
                                      : s.FinalStatus();
        Ending e{ToString(r.outcome), s.bench.computer.WriteLog().empty() ? "unchanged" : "WRITTEN", last, true, {}};
        if (s.bench.computer.Memory() != before) e.memory = "CHANGED";
        if (e.memory != "unchanged") {
            e.right = false;
            e.why = "a check wrote into the computer";
            return e;
        }
        if (r.outcome == RunOutcome::Checked) {
            const bool same = r.findings && r.findings->parts == sound.findings->parts &&
                              r.findings->ownerText == sound.findings->ownerText &&
                              SameIdentity(r.findings->identity, sound.findings->identity);
            e.right = same;
            e.why = "a false verdict: " + (r.findings ? CheckVerdict(*r.findings) : std::string("none"));
        } else if (r.outcome == RunOutcome::Failed || r.outcome == RunOutcome::DeviceNotFound) {
            // What was read before the failure must still be true.
            e.right = true;
            if (r.findings) {
                for (std::size_t p = 0; p < kCheckParts; ++p)
                    if (r.findings->parts[p] != PartState::NotChecked && r.findings->parts[p] != sound.findings->parts[p])
                        e.right = false;
                if (r.findings->identity && !SameIdentity(r.findings->identity, sound.findings->identity)) e.right = false;
            }
            e.why = "a failed check with a false finding";
        } else {
            e.right = false;
            e.why = std::string("ended ") + ToString(r.outcome);
        }
        return e;
    });
}

// A type 3 history run on zero counters with the first answer to the
// history read `extra` late. Such a run writes back exactly what it read.
Ending Type3LateHistoryReply(std::chrono::milliseconds extra)
{
    Type3Bench bench;
    std::fill_n(bench.computer.Memory().begin() + kHistory, kCounterBytes, 0);
    const Memory before = bench.computer.Memory();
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
    Ending e{ToString(outcome), bench.computer.Memory() == before ? "kept" : "CHANGED",
             bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back(), true, {}};
    e.right = e.memory == "kept" && (outcome != RunOutcome::Cleared || e.status == L"Memory Cleared Successfully");
    e.why = "shifted bytes were written back";
    return e;
}

} // namespace

// Every delay from inside the 1100 ms read time-out to about the last repeat
// of the request: among them replies that come just too late for their own
// read and in time for a repeat's echo or reply, or still coming in as a
// repeat goes out.
TEST(LateReply, Type2EraseNeverWritesShiftedBytesBack)
{
    for (const EraseStep& step : kEraseSteps)
        for (Data data : {Data::ZeroCounters, Data::Ordinary}) SweepErase(step, data);
}

TEST(LateReply, Type2CheckNeverGivesAFalseVerdict)
{
    for (const CheckStep& step : kCheckSteps)
        for (Data data : {Data::ZeroCounters, Data::Ordinary}) SweepCheck(step, data);
}

// Around the 4400 ms wait for the first reply byte.
TEST(LateReply, Type3NeverWritesShiftedBytesBack)
{
    std::vector<int> delays;
    for (int ms = 4300; ms <= 4480; ms += 6) delays.push_back(ms);
    for (int ms : {4600, 5000, 9000, 13500}) delays.push_back(ms);
    std::printf("type 3: history read answered late, history counters zero\n  delay ms  outcome            memory  final status\n");
    for (int ms : delays) {
        const Ending e = Type3LateHistoryReply(std::chrono::milliseconds(ms));
        std::printf("  %8d  %-17s  %-6s  %ls\n", ms, e.outcome.c_str(), e.memory.c_str(), e.status.c_str());
        EXPECT_TRUE(e.right) << "type 3, reply " << ms << " ms late: " << e.why;
    }
}

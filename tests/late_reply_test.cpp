// A reply that comes after the link has given up on it must never be taken
// for the answer to a later request: not written back over the memory, not
// kept in a backup, not read as what a check or a restore found. Each sweep
// delays one reply of a run by every delay in a range and sorts the runs by
// how they ended, against every way a cable may share its one wire between
// its echo and a reply, and whatever a reply's unexamined header holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "backup_samples.hpp"
#include "erase/check.hpp"
#include "platform/text.hpp"
#include "restore_bench.hpp"
#include "run/backup_file.hpp"
#include "sweep.hpp"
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
// From inside the 1100 ms read time-out to about the last repeat of a request:
// among them replies that come just too late for their own read and in time
// for a repeat's echo or reply, or still coming in as a repeat goes out.
constexpr int kFirstMs = 900;
constexpr int kLastMs = 3500;

struct Cable {
    const char* id; // for the test's name
    const char* name;
    sim::Behaviour behaviour;
};

std::vector<Cable> EveryCable()
{
    using platform::EchoTiming;
    using Header = sim::Behaviour::Header;
    return {
        {"Interleaved", "echo interleaved, header the request's", {EchoTiming::Interleaved, Header::Request}},
        {"AfterReply", "echo after a reply in progress, header the request's",
         {EchoTiming::AfterReplyInProgress, Header::Request}},
        {"BehindQueued", "echo behind queued replies, header the request's",
         {EchoTiming::BehindQueuedReplies, Header::Request}},
        {"InterleavedOtherHeader", "echo interleaved, header other", {EchoTiming::Interleaved, Header::Other}},
        {"AfterReplyOtherHeader", "echo after a reply in progress, header other",
         {EchoTiming::AfterReplyInProgress, Header::Other}},
        {"BehindQueuedOtherHeader", "echo behind queued replies, header other",
         {EchoTiming::BehindQueuedReplies, Header::Other}},
    };
}

void PrintTo(const Cable& cable, std::ostream* os) { *os << cable.name; }

// Delays the nth reply the computer sends (counting from 1) by `extra`.
void DelayReply(sim::SimulatedComputer& computer, int nth, std::chrono::milliseconds extra)
{
    computer.SetReplyHook([nth, extra, replies = 0](std::vector<std::uint8_t>& reply, platform::Duration& delay) mutable {
        if (!reply.empty() && ++replies == nth) delay += extra;
    });
}

int RepliesSent(const sim::SimulatedComputer& computer)
{
    return static_cast<int>(std::count_if(computer.FrameLog().begin(), computer.FrameLog().end(),
                                          [](const auto& f) { return !f.fromHost && !f.bytes.empty(); }));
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
    std::size_t writes = 0;

    explicit Type2Sweeper(const Cable& cable)
    {
        bench.line.KeepHistoryAcrossOpens(false);
        bench.computer.Behaviour() = cable.behaviour;
    }

    void Reset(const Memory& memory)
    {
        // Whatever a late reply left on its way has arrived, and is thrown
        // away when the next run opens the port.
        bench.clock.sleep(1min);
        bench.computer.Memory() = memory;
        bench.computer.ClearLog();
        bench.computer.SetReplyHook({});
        bench.reporter = RecordingReporter{};
        writes = bench.computer.WriteLog().size();
    }
    // Whether the run since the last Reset wrote into the computer's memory.
    bool Wrote() const { return bench.computer.WriteLog().size() != writes; }
    std::wstring FinalStatus() const { return bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back(); }
};

// Every address at which `after` differs from `before` holds what a sound
// run leaves there.
bool OnlyWhatASoundRunWrites(const Memory& before, const Memory& after, const Memory& sound)
{
    for (std::size_t a = 0; a < after.size(); ++a)
        if (after[a] != before[a] && after[a] != sound[a]) return false;
    return true;
}

std::string MemoryWord(const Memory& before, const Memory& after, const Memory& sound)
{
    if (after == sound) return "cleared";
    if (after == before) return "unchanged";
    return OnlyWhatASoundRunWrites(before, after, sound) ? "part" : "SHIFTED";
}

// An erase's ending: cleared with the memory a sound run leaves, or a
// failure that wrote nothing a sound run does not.
Ending EraseEnding(RunOutcome outcome, const std::wstring& status, const Memory& before, const Memory& after,
                   const Memory& sound)
{
    Ending e{ToString(outcome), MemoryWord(before, after, sound), status, true, {}};
    if (outcome == RunOutcome::Cleared) {
        e.right = after == sound && status == L"Memory Cleared Successfully";
        e.why = "ended cleared without the memory a sound run leaves";
    } else if (outcome == RunOutcome::Failed || outcome == RunOutcome::DeviceNotFound ||
               outcome == RunOutcome::BackupFailed) {
        e.right = OnlyWhatASoundRunWrites(before, after, sound) && (outcome == RunOutcome::Failed || after == before);
        e.why = "failed after writing bytes no sound run writes";
    } else {
        e.right = false;
        e.why = std::string("ended ") + ToString(outcome) + " (a false message?)";
    }
    return e;
}

std::string Title(const char* what, const Cable& cable, int reply, Data data)
{
    return std::string("type 2 ") + what + ", reply " + std::to_string(reply) + " late, " + NameOf(data) + "; " +
           cable.name;
}

bool SameIdentity(const std::optional<DeviceIdentity>& a, const std::optional<DeviceIdentity>& b)
{
    if (!a || !b) return !a && !b;
    return a->bytes == b->bytes && a->profilePointers == b->profilePointers;
}

class LateType2Reply : public ::testing::TestWithParam<Cable> {};

INSTANTIATE_TEST_SUITE_P(EveryCable, LateType2Reply, ::testing::ValuesIn(EveryCable()),
                         [](const ::testing::TestParamInfo<Cable>& info) { return std::string(info.param.id); });

// Each reply of the erase late in turn: the reads it writes back around,
// its writes and their read-backs.
TEST_P(LateType2Reply, EraseNeverWritesShiftedBytesBack)
{
    for (const EraseOptions& options : {kHistoryOnly, kProfileOnly}) {
        for (Data data : {Data::ZeroCounters, Data::Ordinary}) {
            Type2Sweeper s(GetParam());
            const Memory before = Start(data);
            s.Reset(before);
            ASSERT_EQ(s.bench.Run(options), RunOutcome::Cleared) << "on a sound line";
            const Memory sound = s.bench.computer.Memory();
            const int replies = RepliesSent(s.bench.computer);
            const char* what = options.clearHistory ? "history erase" : "profile erase";
            for (int reply = 1; reply <= replies; ++reply) {
                Sweep(Title(what, GetParam(), reply, data), kFirstMs, kLastMs, 1, [&](int ms) {
                    s.Reset(before);
                    DelayReply(s.bench.computer, reply, std::chrono::milliseconds(ms));
                    const RunOutcome outcome = s.bench.Run(options);
                    return EraseEnding(outcome, s.FinalStatus(), before, s.bench.computer.Memory(), sound);
                });
            }
        }
    }
}

// A check's reads: the profile pointers while connecting, then the owner
// block, the history block and the profile bookkeeping.
TEST_P(LateType2Reply, CheckNeverGivesAFalseVerdict)
{
    for (Data data : {Data::ZeroCounters, Data::Ordinary}) {
        Type2Sweeper s(GetParam());
        const Memory before = Start(data);
        s.Reset(before);
        const RunResult sound = s.bench.Check();
        ASSERT_EQ(sound.outcome, RunOutcome::Checked);
        ASSERT_TRUE(sound.findings && sound.findings->Complete());
        const int replies = RepliesSent(s.bench.computer);

        for (int reply = 1; reply <= replies; ++reply) {
            Sweep(Title("check", GetParam(), reply, data), kFirstMs, kLastMs, 1, [&](int ms) {
                s.Reset(before);
                DelayReply(s.bench.computer, reply, std::chrono::milliseconds(ms));
                const RunResult r = s.bench.Check();
                // A check's last word is its verdict; a failed one's, its status.
                const std::wstring last = r.outcome == RunOutcome::Checked && r.findings
                                              ? platform::FromUtf8(CheckVerdict(*r.findings))
                                              : s.FinalStatus();
                Ending e{ToString(r.outcome), s.Wrote() ? "WRITTEN" : "unchanged", last,
                         true, {}};
                if (s.bench.computer.Memory() != before) e.memory = "CHANGED";
                if (e.memory != "unchanged") {
                    e.right = false;
                    e.why = "a check wrote into the computer";
                    return e;
                }
                if (r.outcome == RunOutcome::Checked) {
                    e.right = r.findings && r.findings->parts == sound.findings->parts &&
                              r.findings->ownerText == sound.findings->ownerText &&
                              SameIdentity(r.findings->identity, sound.findings->identity);
                    e.why = "a false verdict: " + (r.findings ? CheckVerdict(*r.findings) : std::string("none"));
                } else if (r.outcome == RunOutcome::Failed || r.outcome == RunOutcome::DeviceNotFound) {
                    // What was read before the failure must still be true.
                    if (r.findings) {
                        for (std::size_t p = 0; p < kCheckParts; ++p)
                            if (r.findings->parts[p] != PartState::NotChecked &&
                                r.findings->parts[p] != sound.findings->parts[p])
                                e.right = false;
                        if (r.findings->identity && !SameIdentity(r.findings->identity, sound.findings->identity))
                            e.right = false;
                    }
                    e.why = "a failed check with a false finding";
                } else {
                    e.right = false;
                    e.why = std::string("ended ") + ToString(r.outcome);
                }
                return e;
            });
        }
    }
}

// An erase that backs up first: whatever becomes of the erase, a backup
// that was kept holds exactly what the computer held.
TEST_P(LateType2Reply, BackupNeverHoldsABytesTheComputerDoesNot)
{
    // Thousands of backups, each flushed to disk: in memory where the system has such a folder.
    const std::filesystem::path shm("/dev/shm");
    ScratchFolder folder("kelvaro-late-backup",
                         std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path());
    const std::string path = folder.Utf8("backup.json");
    for (Data data : {Data::ZeroCounters, Data::Ordinary}) {
        Type2Sweeper s(GetParam());
        const Memory before = Start(data);
        s.Reset(before);
        ASSERT_EQ(s.bench.RunWithBackup(kHistoryOnly, path).outcome, RunOutcome::Cleared) << "on a sound line";
        const Memory sound = s.bench.computer.Memory();
        const int replies = RepliesSent(s.bench.computer);

        for (int reply = 1; reply <= replies; ++reply) {
            Sweep(Title("backup and history erase", GetParam(), reply, data), kFirstMs, kLastMs, 1, [&](int ms) {
                s.Reset(before);
                std::filesystem::remove(path);
                DelayReply(s.bench.computer, reply, std::chrono::milliseconds(ms));
                const RunResult r = s.bench.RunWithBackup(kHistoryOnly, path);
                Ending e = EraseEnding(r.outcome, s.FinalStatus(), before, s.bench.computer.Memory(), sound);
                if (r.backup && r.backup->Saved()) {
                    JudgeBackup(path, before, e);
                } else if (r.outcome == RunOutcome::Cleared) {
                    e.right = false;
                    e.why = "cleared without its backup";
                }
                return e;
            });
        }
    }
}

// A restore's reads, the comparison with what the erase left among them:
// over a computer as the erase left it, the restore puts the backup back or
// writes only the backup's bytes; over one that logged a dive since, it
// writes nothing.
TEST_P(LateType2Reply, RestoreWritesOnlyTheBackupAndNeverOverANewDive)
{
    for (Data data : {Data::ZeroCounters, Data::Ordinary}) {
        Type2Sweeper s(GetParam());
        const Memory before = Start(data);
        s.Reset(before);
        const MemoryBackup backup = BackupFromMemory(s.bench.computer, kHistoryOnly);
        ASSERT_EQ(s.bench.Run(kHistoryOnly), RunOutcome::Cleared);
        const Memory erased = s.bench.computer.Memory();
        Memory dived = erased;
        dived[kHistory + 1] = 0x01; // one dive logged since the erase
        dived[kHistory + 6] ^= 0x01;

        s.Reset(erased);
        ASSERT_EQ(RestoreOn(s.bench, backup).outcome, RunOutcome::Restored) << "on a sound line";
        ASSERT_EQ(s.bench.computer.Memory(), before);
        const int replies = RepliesSent(s.bench.computer);

        for (const bool newDive : {false, true}) {
            const Memory& start = newDive ? dived : erased;
            for (int reply = 1; reply <= replies; ++reply) {
                const std::string what = newDive ? "restore over a new dive" : "restore";
                Sweep(Title(what.c_str(), GetParam(), reply, data), kFirstMs, kLastMs, 1, [&](int ms) {
                    s.Reset(start);
                    DelayReply(s.bench.computer, reply, std::chrono::milliseconds(ms));
                    const RunResult r = RestoreOn(s.bench, backup);
                    const Memory& after = s.bench.computer.Memory();
                    Ending e{ToString(r.outcome), MemoryWord(start, after, before), s.FinalStatus(), true, {}};
                    if (e.memory == "cleared") e.memory = "restored";
                    if (newDive) {
                        e.right = !s.Wrote();
                        e.why = "wrote over a dive logged since the erase";
                    } else if (r.outcome == RunOutcome::Restored) {
                        e.right = after == before;
                        e.why = "said restored without the backup's bytes in place";
                    } else {
                        e.right = OnlyWhatASoundRunWrites(start, after, before) && r.outcome != RunOutcome::Cleared;
                        e.why = "wrote bytes that are not the backup's";
                    }
                    return e;
                });
            }
        }
    }
}

// The number (from 1) of the reply that answers the first read of the
// history block in a sound type 3 history run: each frame before it has
// its reply.
int Type3HistoryReadReply()
{
    Type3Bench bench;
    EXPECT_EQ(bench.Run(kHistoryOnly), RunOutcome::Cleared);
    const auto frames = bench.HostFrames();
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (frames[i].at(0) == kReadCommand && (frames[i].at(3) << 8 | frames[i].at(4)) == kHistory)
            return static_cast<int>(i) + 1;
    ADD_FAILURE() << "no history read";
    return 0;
}

// A type 3 history run on zero counters with the first answer to the
// history read `extra` late. Such a run writes back exactly what it read.
Ending Type3LateHistoryReply(int reply, std::chrono::milliseconds extra, sim::Behaviour::Header header)
{
    Type3Bench bench;
    bench.computer.Behaviour().header = header;
    std::fill_n(bench.computer.Memory().begin() + kHistory, kCounterBytes, 0);
    const Memory before = bench.computer.Memory();
    DelayReply(bench.computer, reply, extra);
    const RunOutcome outcome = bench.Run(kHistoryOnly);
    Ending e{ToString(outcome), bench.computer.Memory() == before ? "kept" : "CHANGED",
             bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back(), true, {}};
    e.right = e.memory == "kept" && (outcome != RunOutcome::Cleared || e.status == L"Memory Cleared Successfully");
    e.why = "shifted bytes were written back";
    return e;
}

} // namespace

// Around the 4400 ms wait for the first reply byte, and well past it.
TEST(LateType3Reply, NeverWritesShiftedBytesBack)
{
    const int reply = Type3HistoryReadReply();
    for (const auto header : {sim::Behaviour::Header::Request, sim::Behaviour::Header::Other}) {
        const std::string title = std::string("type 3: history read answered late, history counters zero, header ") +
                                  (header == sim::Behaviour::Header::Request ? "the request's" : "other");
        Sweep(title, 4300, 4480, 2, [&](int ms) { return Type3LateHistoryReply(reply, std::chrono::milliseconds(ms), header); });
        Sweep(title, 4600, 13600, 500, [&](int ms) { return Type3LateHistoryReply(reply, std::chrono::milliseconds(ms), header); });
    }
}

/*
 * Runs the type 2 erase against a simulated computer on a virtual clock and checks what it leaves
 * behind: the memory image, the frames on the wire, the status, gauge and error output, and the
 * outcome. A Type2Bench joins the parts and serves one run. Expected builds the memory to compare
 * with from the same constant blocks that the eraser's headers declare, so the tests prove where
 * and in what order blocks land, not what the blocks contain. Anything that must happen in mid-run
 * hangs on a reporter callback, which has to be set before Run is called.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "erase/erase_type2.hpp"
#include "erase/fixed_data.hpp"
#include "test_support.hpp"
#include "type2_bench.hpp"

using namespace std::chrono_literals;
using Memory = std::vector<std::uint8_t>;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The flags stand in the order history, personal data, profile, factory new; the rows of
// OptionsChooseTheSteps show which flag drives which step.
constexpr EraseOptions kAll{true, true, true, true};
constexpr EraseOptions kNoFactory{true, true, true, false};
// A frame ends in the XOR of the bytes before it, here 0x0B ^ 0x00 ^ 0x00 = 0x0B.
const Bytes kReset{0x0B, 0x00, 0x00, 0x0B};

// The memory a fresh computer holds after a run, given which steps ran.
Memory Expected(bool owner, bool history, bool profile, bool factory)
{
    Memory m = sim::Type2Computer::FreshMemory();
    // The owner flag comes first in this helper, whereas EraseOptions starts with history, so an
    // options list can't be copied across as it stands.
    if (owner) std::copy(erase_type2::Type2OwnerBlock.begin(), erase_type2::Type2OwnerBlock.end(), m.begin() + 350);
    if (history) std::fill_n(m.begin() + 390, 7, 0);
    if (profile && factory) {
        // The fill covers 268 blocks of 120 bytes and stops before 576 + 32160 = 32736. The end
        // block starts at 32726 and overlaps its last ten bytes, so it has to be copied after the
        // fill.
        std::fill(m.begin() + 576, m.begin() + 576 + 268 * 120, 0xFF);
        std::copy(erase_type2::Type2EndBlock.begin(), erase_type2::Type2EndBlock.end(), m.begin() + 32726);
    }
    if (profile) std::copy(erase_data::ProfileBlock.begin(), erase_data::ProfileBlock.end(), m.begin() + 400);
    return m;
}


// Looks for the computer's own note of a reset, not for the host's frame. A reset sent down a dead
// line therefore doesn't count.
bool ResetNoted(const sim::Type2Computer& computer)
{
    return std::any_of(computer.FrameLog().begin(), computer.FrameLog().end(),
                       [](const auto& f) { return f.note == "reset"; });
}

} // namespace

TEST(EraseType2, FullRunLeavesExactlyTheClearedMemory)
{
    Type2Bench bench;
    // Two clocks are in play: this one measures what the test costs, while bench.clock holds the
    // simulated time that the waits of the protocol use up.
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(bench.Run(kAll), RunOutcome::Cleared);
    const auto realTime = std::chrono::steady_clock::now() - realStart;

    const Memory& memory = bench.computer.Memory();
    EXPECT_EQ(Differences(memory, Expected(true, true, true, true)), std::vector<std::size_t>{});
    EXPECT_EQ(memory[32765], 0xAA);
    EXPECT_EQ(memory[32766], 0x5C) << "the top address is never written";

    EXPECT_EQ(bench.reporter.statuses,
              Join(kOpening, {L"Clearing Personal Information", L"Clearing History", L"Restoring Factory Settings",
                              L"Clearing Profile", L"Performing Final Reset", L"Memory Cleared Successfully"}));
    EXPECT_EQ(bench.reporter.dialogs, 0);
    EXPECT_FALSE(bench.line.isOpen);
    const auto& g = bench.reporter.progress;
    ASSERT_GE(g.size(), 2u);
    EXPECT_EQ(g.back(), 100);

    // The reset goes out last, at least 5 s after the last reply.
    const auto& log = bench.computer.FrameLog();
    std::size_t lastHost = 0, lastReply = 0;
    // An entry that isn't from the host counts as a reply only if it has no note; otherwise the
    // computer's "reset" entry, which isn't an answer, would be taken for the last reply.
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].fromHost) lastHost = i;
        else if (log[i].note.empty()) lastReply = i;
    }
    EXPECT_EQ(log[lastHost].bytes, kReset);
    EXPECT_TRUE(ResetNoted(bench.computer));
    EXPECT_LT(lastReply, lastHost);
    EXPECT_GE(log[lastHost].time - log[lastReply].time, 5s);

    // 2 frames to connect, 2 for the owner, 2 for the history, 537 for the
    // factory fill, 2 for the profile and the reset.
    EXPECT_EQ(bench.HostFrames().size(), 2u + 2 + 2 + 537 + 2 + 1);

    std::printf("full type 2 run: %.1f s of virtual time, %lld ms of real time\n",
                static_cast<double>(bench.clock.now().count()) / 1e6,
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(realTime).count()));
    EXPECT_GT(bench.clock.now(), platform::TimePoint(std::chrono::minutes(4)));
    EXPECT_LT(realTime, 5s);
}

TEST(EraseType2, OptionsChooseTheSteps)
{
    struct Row {
        const char* name;
        EraseOptions options;
        Lines steps;
        bool reset;
    };
    const Row rows[] = {
        {"nothing", {}, {L"Memory Cleared Successfully"}, false},
        {"history only", {true, false, false, false}, {L"Clearing History", L"Memory Cleared Successfully"}, false},
        {"factory new without profile", {false, false, false, true}, {L"Memory Cleared Successfully"}, false},
        {"profile without factory", {false, false, true, false},
         {L"Clearing Profile", L"Performing Final Reset", L"Memory Cleared Successfully"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type2Bench bench;
        EXPECT_EQ(bench.Run(row.options), RunOutcome::Cleared);
        EXPECT_EQ(bench.reporter.statuses, Join(kOpening, row.steps));
        // The last argument can stay false because no row asks for profile and factory new
        // together, and factory new alone must change nothing.
        const Memory expected =
            Expected(row.options.clearPersonal, row.options.clearHistory, row.options.clearProfile, false);
        EXPECT_EQ(Differences(bench.computer.Memory(), expected), std::vector<std::size_t>{});
        EXPECT_EQ(ResetNoted(bench.computer), row.reset);
    }

    Type2Bench idle;
    idle.Run({});
    EXPECT_EQ(idle.HostFrames().size(), 2u) << "only the connection: identify and the pointer read";
    EXPECT_EQ(idle.reporter.progress, (std::vector<int>{0, 100, 0, 0, 100}));

    // History alone: one read and one write at 390, the first seven bytes zero
    // and the rest as read.
    Type2Bench history;
    history.Run({true, false, false, false});
    const auto frames = history.HostFrames();
    ASSERT_EQ(frames.size(), 4u);
    // A read of 0x28 = 40 bytes at 0x0186 = 390, closed by the XOR check byte 0xA9.
    EXPECT_EQ(frames[2], (Bytes{0x05, 0x00, 0x03, 0x01, 0x86, 0x28, 0xA9}));
    const Memory fresh = sim::Type2Computer::FreshMemory();
    Bytes written(7, 0x00);
    // Seven zeros plus the 33 bytes from 397 to 429 make up the 40 that were read.
    written.insert(written.end(), fresh.begin() + 397, fresh.begin() + 430);
    // The data of a write sits between six leading bytes and the check byte.
    EXPECT_EQ(Bytes(frames[3].begin() + 6, frames[3].end() - 1), written);

    // Profile without factory new: the reset 5 s after the read at 360.
    Type2Bench profile;
    profile.Run({false, false, true, false});
    const auto& log = profile.computer.FrameLog();
    ASSERT_GE(log.size(), 2u);
    const auto reset = std::find_if(log.begin(), log.end(), [](const auto& f) { return f.fromHost && f.bytes == kReset; });
    ASSERT_NE(reset, log.end());
    // A reverse iterator made from reset points at the entry just before it, so the search runs
    // backwards from there.
    const auto lastReply = std::find_if(std::make_reverse_iterator(reset), log.rend(),
                                        [](const auto& f) { return !f.fromHost && f.note.empty(); });
    // A reply carries seven bytes besides its data: 120 + 7 = 127.
    EXPECT_EQ(lastReply->bytes.size(), 127u) << "the read of 120 bytes at 360";
    EXPECT_GE(reset->time - lastReply->time, 5s);
}

TEST(EraseType2, FailurePaths)
{
    struct Row {
        const char* name;
        EraseOptions options;
        std::function<void(Type2Bench&)> arrange;
        RunOutcome outcome;
        std::wstring lastStatus;
        Lines errors;
        std::function<void(Type2Bench&)> check;
    };
    // Faults are set once the computer is found, so the connection is unaffected.
    const auto afterConnect = [](std::function<void(Type2Bench&)> f) {
        // f is captured by value because the callback runs later, inside Run, when the parameter
        // of afterConnect is gone.
        return [f](Type2Bench& b) {
            b.reporter.onStatus = [&b, f](const std::wstring& s) {
                if (s == L"Device Found") f(b);
            };
        };
    };
    const std::uint16_t blockN = 576 + 9 * 120; // the tenth fill block
    const Row rows[] = {
        {"bad check byte once", kNoFactory, afterConnect([](Type2Bench& b) { b.computer.Faults().badCheckReplies = 1; }),
         RunOutcome::Cleared, L"Memory Cleared Successfully", {},
         [](Type2Bench& b) {
             // The owner write went twice, the second 100 ms (and the turn-round) after the failed reply.
             const auto w = b.line.HostWrites();
             // ASSERT returns from this lambda only, but that is enough to protect the two index
             // accesses below.
             ASSERT_GE(w.size(), 4u);
             EXPECT_EQ(w[2].bytes, w[3].bytes);
             EXPECT_EQ(Differences(b.computer.Memory(), Expected(true, true, true, false)), std::vector<std::size_t>{});
         }},
        {"never answers", kAll, [](Type2Bench& b) { b.computer.Faults().silent = true; }, RunOutcome::DeviceNotFound,
         L"Device Type2 Not Found", {},
         [](Type2Bench& b) { EXPECT_EQ(b.reporter.progress, (std::vector<int>{0, 100, 75, 50, 25, 0})); }},
        {"owner read-back differs", kNoFactory, [](Type2Bench& b) { b.computer.Faults().readBackDiffersAt = 355; },
         RunOutcome::ClearedWithMessages, L"Memory Cleared Successfully", {L"Error Clearing Personal Data"},
         [](Type2Bench& b) {
             // A differing read-back is listed and shown in one dialog, yet the run carries on to
             // its reset. The type 3 tests expect Failed for the same fault.
             EXPECT_EQ(b.reporter.dialogs, 1);
             EXPECT_TRUE(ResetNoted(b.computer));
         }},
        {"owner write times out", kAll, afterConnect([](Type2Bench& b) { b.computer.Faults().failBlockAt = 350; b.computer.Faults().failBlockTimes = 4; }),
         RunOutcome::Failed, L"Listen: Serial Port Timed Out", {},
         [](Type2Bench& b) {
             // The failed write ends the run, so the history, factory and profile steps leave no
             // trace either.
             EXPECT_EQ(Differences(b.computer.Memory(), sim::Type2Computer::FreshMemory()), std::vector<std::size_t>{});
         }},
        {"time-out at a factory block", kAll,
         [blockN](Type2Bench& b) { b.computer.Faults().failBlockAt = blockN; b.computer.Faults().failBlockTimes = 4; },
         RunOutcome::Failed, L"Error Restoring Factory Settings", {},
         [blockN](Type2Bench& b) {
             Memory expected = Expected(true, true, false, false);
             // Nine blocks went through, 576 to 1655; the tenth, at 1656, and everything above it
             // keep their old contents.
             std::fill(expected.begin() + 576, expected.begin() + blockN, 0xFF);
             EXPECT_EQ(Differences(b.computer.Memory(), expected), std::vector<std::size_t>{});
             EXPECT_FALSE(ResetNoted(b.computer));
         }},
        {"reset command fails", kNoFactory,
         [](Type2Bench& b) {
             b.reporter.onStatus = [&b](const std::wstring& s) {
                 // The line goes away just before the reset is sent. By then the memory is
                 // cleared, so the outcome stays Cleared.
                 if (s == L"Performing Final Reset") b.line.GoAway();
             };
         },
         RunOutcome::Cleared, L"Memory Cleared Successfully", {},
         [](Type2Bench& b) { EXPECT_FALSE(ResetNoted(b.computer)); }},
        {"Exit during the factory fill", kAll,
         [](Type2Bench& b) {
             b.reporter.onProgress = [&b](int p) {
                 // Other steps drive the same gauge, so the status line is checked as well to make
                 // sure that the cancel falls inside the fill.
                 if (p == 3 && b.reporter.statuses.back() == L"Restoring Factory Settings") b.cancel = 1;
             };
         },
         RunOutcome::Cancelled, L"Canceled", {},
         [](Type2Bench& b) {
             // The first block is already filled and a high address still isn't, which shows that
             // the fill was cut short.
             EXPECT_EQ(b.computer.Memory()[576], 0xFF);
             EXPECT_NE(b.computer.Memory()[32000], 0xFF);
             EXPECT_FALSE(ResetNoted(b.computer));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type2Bench bench;
        row.arrange(bench);
        EXPECT_EQ(bench.Run(row.options), row.outcome);
        // back() on an empty list is undefined, hence ASSERT and not EXPECT.
        ASSERT_FALSE(bench.reporter.statuses.empty());
        EXPECT_EQ(bench.reporter.statuses.back(), row.lastStatus);
        EXPECT_EQ(bench.reporter.errors.Listing(), row.errors);
        if (row.check) row.check(bench);
    }
}

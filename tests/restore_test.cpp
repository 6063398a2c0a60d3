// Putting a backup back, for each family against its simulated computer on
// virtual time: after an erase with each option set the memory is as it was
// before, byte for byte, and only the backup's ranges were written; another
// computer, or one that logged a dive since, is refused without one write
// frame; a restore cut short says what is back and a second one finishes it.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "backup_samples.hpp"
#include "device/typeD_control.hpp"
#include "read_frames.hpp"
#include "restore_bench.hpp"
#include "run/backup_file.hpp"
#include "test_support.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace {

// The flags stand in the order history, personal, profile, factory-new; the bit masks in
// BackUpEraseAndRestoreWithEveryOptionSet rely on the same order.
constexpr EraseOptions kHistory{true, false, false, false};
constexpr EraseOptions kPersonal{false, true, false, false};
constexpr EraseOptions kProfile{false, false, true, false};
constexpr EraseOptions kThree{true, true, true, false};
constexpr EraseOptions kFactoryNew{true, true, true, true};

struct Type1 {
    using Bench = Type1Bench;
    static constexpr int kFamily = 1;
    // Reads that bring every part but the profile memory, and its identity,
    // besides what the probe read.
    static constexpr std::size_t kThreeReads = 6;
    static std::set<std::uint8_t> WriteCommands() { return {0x06, 0x07}; } // write, and the preparation before it
    static bool Resets(const EraseOptions&) { return false; }
    static std::vector<std::uint8_t> OtherIdentity() { return {0x0A, 0x1B}; }
    static constexpr std::uint32_t kOwner = 44;
    static constexpr std::uint32_t kHistory = 30;
    static constexpr const char* kHistoryRange = "History counters (addresses 30 to 35)";
    // The last byte of each stretch an erase with every part but the profile memory writes.
    static std::vector<std::uint32_t> LastBytes() { return {35, 72, 82, 95, 246}; }
    static std::vector<std::uint32_t> WrittenBack() { return {}; }
};
struct Type2 {
    using Bench = Type2Bench;
    static constexpr int kFamily = 2;
    // 350 to 479, less the profile pointers that connecting read.
    static constexpr std::size_t kThreeReads = 2;
    static std::set<std::uint8_t> WriteCommands() { return {0x06, 0x0B}; } // write, reset
    static bool Resets(const EraseOptions& o) { return o.clearProfile; }
    static std::vector<std::uint8_t> OtherIdentity() { return {0x0A, 0x1B, 0x2C, 0x3D}; }
    static constexpr std::uint32_t kOwner = 350;
    static constexpr std::uint32_t kHistory = 390;
    // The history block's tail up to the profile bookkeeping is written back as read.
    static constexpr const char* kHistoryRange = "History counters (addresses 390 to 399)";
    static std::vector<std::uint32_t> LastBytes() { return {389, 399, 479}; }
    // The history block's tail below the profile bookkeeping.
    static std::vector<std::uint32_t> WrittenBack() { return {397, 398, 399}; }
};
struct Type3 : Type2 {
    using Bench = Type3Bench;
    static constexpr int kFamily = 3;
    static bool Resets(const EraseOptions&) { return true; }
};

// Labels a case in a failure trace. Each set flag adds its word and a space, so kThree gives
// "history personal profile " and further text can follow directly.
std::string Named(const EraseOptions& o)
{
    std::string s;
    if (o.clearHistory) s += "history ";
    if (o.clearPersonal) s += "personal ";
    if (o.clearProfile) s += "profile ";
    if (o.factoryNew) s += "factory-new ";
    return s;
}

// Helpers shared by the typed tests. They take `from`, a count of frames or writes noted after the
// erase, so that the erase's own traffic on the same bench is not mistaken for the restore's.
template <typename Family>
struct RestoreTest : ::testing::Test {
    using Bench = typename Family::Bench;

    // Host frames since `from` that write or reset.
    static std::size_t WriteFrames(const Bench& bench, std::size_t from)
    {
        const auto frames = bench.HostFrames();
        std::size_t n = 0;
        // The set's count is 0 or 1, so each matching frame adds one. Frames that merely read are
        // not counted: a refused restore may still read the computer.
        for (std::size_t i = from; i < frames.size(); ++i) n += Family::WriteCommands().count(frames[i].at(0));
        return n;
    }
    static std::size_t ResetFrames(const Bench& bench, std::size_t from)
    {
        const auto frames = bench.HostFrames();
        std::size_t n = 0;
        for (std::size_t i = from; i < frames.size(); ++i) n += frames[i].at(0) == 0x0B;
        return n;
    }
    // Every byte written since `from` lies inside the backup's ranges (a
    // write may span two that touch).
    static void ExpectWritesInside(const Bench& bench, std::size_t from, const MemoryBackup& backup)
    {
        // Checked byte by byte, because a write across two touching ranges fits in neither of them
        // alone. With ranges 350 to 389 and 390 to 399, a write of 50 bytes at 350 is fine, and
        // one of 51 bytes fails at 400.
        const auto& log = bench.computer.WriteLog();
        for (std::size_t i = from; i < log.size(); ++i)
            for (std::size_t a = log[i].address; a < log[i].address + log[i].bytes.size(); ++a) {
                const bool inside = std::any_of(backup.ranges.begin(), backup.ranges.end(), [&](const SavedRange& r) {
                    return a >= r.address && a < r.Range().End();
                });
                // ASSERT_TRUE leaves just this helper: the first stray byte is reported once and
                // the calling test goes on.
                ASSERT_TRUE(inside) << "a write of " << log[i].bytes.size() << " bytes at " << log[i].address
                                    << " reaches " << a;
            }
    }
    // Whether any write since `from` touches the range.
    static bool Touched(const Bench& bench, std::size_t from, const MemoryRange& range)
    {
        const auto& log = bench.computer.WriteLog();
        // Both spans are half-open and overlap when each begins before the other ends. A write at
        // 390 does not touch the range 350 to 389, whose End() is 390.
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].address < range.End() && range.address < log[i].address + log[i].bytes.size()) return true;
        return false;
    }
};

using Families = ::testing::Types<Type1, Type2, Type3>;
TYPED_TEST_SUITE(RestoreTest, Families);

// Takes the backup from memory, erases, restores, and expects the entire memory to be as it was,
// not just the backed-up ranges. Each case gets a fresh bench, so nothing is carried over from the
// erase before it.
TYPED_TEST(RestoreTest, PutsBackWhatEachEraseWrote)
{
    struct Case {
        EraseOptions options;
        BackupCut cut;
    };
    // The first seven cases are the seven ways to set at least one of the three clearing flags;
    // the eighth adds factory-new. The last two repeat the widest option sets with the other cut,
    // since the restore has to cope with a stretch split over several ranges.
    const Case cases[] = {
        {kHistory, BackupCut::Joined},
        {kPersonal, BackupCut::Joined},
        {kProfile, BackupCut::Joined},
        {{true, true, false, false}, BackupCut::Joined},
        {{true, false, true, false}, BackupCut::Joined},
        {{false, true, true, false}, BackupCut::Joined},
        {kThree, BackupCut::Joined},
        {kFactoryNew, BackupCut::Joined},
        // A backup cut where the part changes: on type 3 the history
        // block's ten bytes below the profile bookkeeping stand alone.
        {kThree, BackupCut::PartByPart},
        {kFactoryNew, BackupCut::PartByPart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Named(c.options) + (c.cut == BackupCut::Joined ? "joined" : "part by part"));
        typename TypeParam::Bench bench;
        // Must be a copy taken before the erase, as must the backup below: the simulated memory
        // changes as the run writes to it.
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        const MemoryBackup backup = BackupFromMemory(bench.computer, c.options, c.cut);
        ASSERT_EQ(bench.Run(c.options), RunOutcome::Cleared);
        // Without this check an erase that changed nothing would let the comparison after the
        // restore pass with no restoring done.
        ASSERT_NE(bench.computer.Memory(), before);
        const std::size_t frames = bench.HostFrames().size();
        const std::size_t writes = bench.computer.WriteLog().size();

        const RunResult result = RestoreOn(bench, backup);
        EXPECT_EQ(result.outcome, RunOutcome::Restored) << ToString(result.outcome);
        EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
        // Bytes did go out to the computer; the matching memory was not there already.
        EXPECT_GT(bench.computer.WriteLog().size(), writes);
        this->ExpectWritesInside(bench, writes, backup);
        EXPECT_EQ(this->ResetFrames(bench, frames), TypeParam::Resets(c.options) ? 1u : 0u);
        ASSERT_TRUE(result.restore);
        EXPECT_EQ(result.restore->resetSent, TypeParam::Resets(c.options));
        // Back is accepted as a found state because an erase can leave some bytes as they were,
        // and such a range already matches the backup. Changed or PartlyBack would be wrong here,
        // since nothing touched the memory between erase and restore.
        for (const RestoredRange& r : result.restore->ranges) {
            EXPECT_TRUE(r.found == RangeState::AsErased || r.found == RangeState::Back) << RangeName(r);
            EXPECT_TRUE(r.back) << RangeName(r);
        }
        EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Restored Successfully");
        EXPECT_EQ(RestoreVerdict(*result.restore), "Every range of the backup is back.");
        EXPECT_EQ(bench.reporter.dialogs, 0);
    }
}

// A restore reads each range once, with the fewest reads, nothing that
// connecting read (a type 1 computer's identity among it) again but where
// one command fewer needs it, and rests after its last write only where the
// erase rests after its own: it takes as long from its last read-back to
// its end, or to the reset, as the erase from its last read.
TYPED_TEST(RestoreTest, ReadsEachRangeOnceAndRestsWhereTheEraseDoes)
{
    constexpr int kFamily = TypeParam::kFamily;
    for (const EraseOptions& options : {kHistory, kPersonal, kProfile, kThree, kFactoryNew}) {
        SCOPED_TRACE(Named(options));
        typename TypeParam::Bench bench;
        const MemoryBackup backup = BackupFromMemory(bench.computer, options);
        ASSERT_EQ(bench.Run(options), RunOutcome::Cleared);
        const auto eraseEnded = bench.clock.now();
        const auto erased = bench.computer.FrameLog();
        bench.computer.ClearLog();
        RecordingReporter reporter;
        ASSERT_EQ(RestoreOn(bench, backup, false, &reporter).outcome, RunOutcome::Restored);
        EXPECT_EQ(std::count(reporter.statuses.begin(), reporter.statuses.end(), L"Reading Device Data"), 0);

        // Reads before the first write: each brings something new.
        std::vector<MemoryRange> reads;
        for (const auto& f : bench.HostFrames()) {
            if (TypeParam::WriteCommands().count(f.at(0))) break;
            if (const std::optional<MemoryRange> read = ReadOfFrame(kFamily, f)) reads.push_back(*read);
        }
        reads.erase(reads.begin()); // connecting: the probe, or the profile pointers
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_NE(NotBrought({reads[i]}, {ConnectReads(kFamily)}), std::vector<std::uint32_t>{}) << reads[i].address;
            for (std::size_t j = i + 1; j < reads.size(); ++j)
                EXPECT_FALSE(Overlap(reads[i], reads[j])) << reads[i].address << " and " << reads[j].address;
        }
        std::vector<MemoryRange> wanted, brought = reads;
        for (const SavedRange& r : backup.ranges) wanted.push_back(r.Range());
        brought.push_back(ConnectReads(kFamily));
        EXPECT_EQ(NotBrought(wanted, brought), std::vector<std::uint32_t>{});
        if (options == kThree) {
            EXPECT_EQ(reads.size(), TypeParam::kThreeReads);
        }

        // From the last host frame before the end (or the reset) to it.
        const auto tail = [](const std::vector<sim::SimulatedComputer::Frame>& log, platform::TimePoint end) {
            std::optional<platform::TimePoint> last, reset;
            for (const auto& f : log) {
                if (!f.fromHost || f.bytes.empty()) continue;
                if (f.bytes[0] == 0x0B) reset = f.time;
                else last = f.time;
            }
            return (reset ? *reset : end) - *last;
        };
        const auto eraseTail = tail(erased, eraseEnded);
        const auto restoreTail = tail(bench.computer.FrameLog(), bench.clock.now());
        // The last reads differ in length: a little line time, never a pause.
        EXPECT_LT(restoreTail, eraseTail + std::chrono::milliseconds(150))
            << std::chrono::duration_cast<std::chrono::milliseconds>(restoreTail).count() << " ms against the erase's "
            << std::chrono::duration_cast<std::chrono::milliseconds>(eraseTail).count();
    }
}

// The whole round as a user makes it: the erase takes its backup into a
// file first, the file is read back as a front end reads it, and the
// restore puts it back.
TYPED_TEST(RestoreTest, BackUpEraseAndRestoreWithEveryOptionSet)
{
    ScratchFolder folder{"kelvaro-restore-round"};
    // The low three bits of `parts` choose history (1), personal (2) and profile (4), so 5 clears
    // history and profile. Starting at 1 skips the empty set; 8 has none of those bits and stands
    // for factory-new instead.
    for (int parts = 1; parts <= 8; ++parts) {
        const EraseOptions options =
            parts == 8 ? kFactoryNew : EraseOptions{(parts & 1) != 0, (parts & 2) != 0, (parts & 4) != 0, false};
        SCOPED_TRACE(Named(options));
        typename TypeParam::Bench bench;
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        // One file for each round, such as backup5.json, so a round cannot read the backup of an
        // earlier one.
        const std::string path = folder.Utf8("backup" + std::to_string(parts) + ".json");
        const RunResult erased = bench.RunWithBackup(options, path);
        ASSERT_EQ(erased.outcome, RunOutcome::Cleared) << ToString(erased.outcome);
        ASSERT_NE(bench.computer.Memory(), before);
        const BackupReading reading = ReadBackupFile(path);
        ASSERT_TRUE(reading.file) << reading.error;
        const std::size_t frames = bench.HostFrames().size();
        const std::size_t writes = bench.computer.WriteLog().size();

        // Restores what was read from the file, not the backup still in memory, so anything lost
        // in writing or reading it shows up as a difference below.
        const RunResult result = RestoreOn(bench, reading.file->backup);
        EXPECT_EQ(result.outcome, RunOutcome::Restored) << ToString(result.outcome);
        EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
        this->ExpectWritesInside(bench, writes, reading.file->backup);
        EXPECT_EQ(this->ResetFrames(bench, frames), TypeParam::Resets(options) ? 1u : 0u);
    }
}

TYPED_TEST(RestoreTest, AnotherComputerIsRefusedWithoutOneWriteFrame)
{
    typename TypeParam::Bench bench;
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    // The identity changes after the erase, so the memory is still exactly as the erase left it
    // and the identity alone can be the ground for refusing.
    ASSERT_TRUE(bench.computer.SetIdentity(TypeParam::OtherIdentity()));
    // Taken after the erase: a refusal must leave the erased state in place, not bring back the
    // earlier one.
    const std::vector<std::uint8_t> memory = bench.computer.Memory();
    const std::size_t frames = bench.HostFrames().size();
    const std::size_t writes = bench.computer.WriteLog().size();

    const RunResult result = RestoreOn(bench, backup);
    EXPECT_EQ(result.outcome, RunOutcome::RestoreRefused) << ToString(result.outcome);
    ASSERT_TRUE(result.restore);
    EXPECT_EQ(result.restore->refusal, RestoreRefusal::OtherComputer);
    EXPECT_EQ(RestoreVerdict(*result.restore),
              "This is not the computer the backup was taken from: its identity bytes are " +
                  platform::HexBytes(TypeParam::OtherIdentity().data(), TypeParam::OtherIdentity().size()) +
                  ", the backup's " + platform::HexBytes(backup.identity.data(), backup.identity.size()) +
                  ". Nothing was written.");
    EXPECT_EQ(bench.reporter.statuses.back(), L"Not the Computer of the Backup");
    // Two separate checks: the frames show what the host sent, the write log what reached the
    // memory. A reset or a type 1 preparation frame would show in the first even if no bytes were
    // written.
    EXPECT_EQ(this->WriteFrames(bench, frames), 0u);
    EXPECT_EQ(bench.computer.WriteLog().size(), writes);
    EXPECT_EQ(bench.computer.Memory(), memory);
}

// A dive logged since the erase changes the history counters: restoring
// the old ones over it would lose it, so only --force does.
TYPED_TEST(RestoreTest, AComputerThatLoggedADiveIsRefusedUnlessForced)
{
    typename TypeParam::Bench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    // One more dive: a counter that is neither what the erase left (zero) nor what the backup holds.
    std::uint8_t& counter = bench.computer.Memory().at(TypeParam::kHistory + 1);
    counter = static_cast<std::uint8_t>(before.at(TypeParam::kHistory + 1) == 1 ? 2 : 1);
    const std::vector<std::uint8_t> dived = bench.computer.Memory();
    const std::size_t frames = bench.HostFrames().size();
    const std::size_t writes = bench.computer.WriteLog().size();

    const RunResult refused = RestoreOn(bench, backup);
    EXPECT_EQ(refused.outcome, RunOutcome::RestoreRefused) << ToString(refused.outcome);
    ASSERT_TRUE(refused.restore);
    EXPECT_EQ(refused.restore->refusal, RestoreRefusal::ComputerChanged);
    EXPECT_EQ(RestoreVerdict(*refused.restore),
              std::string(TypeParam::kHistoryRange) +
                  " changed since the erase: the range differs from what the erase left there and from the backup "
                  "(first at address " + std::to_string(TypeParam::kHistory + 1) +
                  "), so the computer has written there since (a dive logged, say), and restoring the backup would "
                  "lose what it wrote. Nothing was written; --force restores anyway.");
    EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Changed Since the Erase");
    EXPECT_EQ(this->WriteFrames(bench, frames), 0u);
    EXPECT_EQ(bench.computer.WriteLog().size(), writes);
    EXPECT_EQ(bench.computer.Memory(), dived);

    const RunResult forced = RestoreOn(bench, backup, true);
    EXPECT_EQ(forced.outcome, RunOutcome::Restored) << ToString(forced.outcome);
    ASSERT_TRUE(forced.restore);
    EXPECT_TRUE(forced.restore->forced);
    const auto changed = std::find_if(forced.restore->ranges.begin(), forced.restore->ranges.end(),
                                      [](const RestoredRange& r) { return r.found == RangeState::Changed; });
    ASSERT_NE(changed, forced.restore->ranges.end());
    EXPECT_EQ(changed->part, ErasePart::History);
    EXPECT_EQ(changed->firstChanged, TypeParam::kHistory + 1);
    EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
}

// Whatever byte of a stretch changed since the erase, the first, the last or
// one the erase wrote back as it read it, the restore is refused before
// anything is written.
TYPED_TEST(RestoreTest, AChangeAnywhereInAStretchIsRefusedWithoutOneWrite)
{
    for (const EraseOptions& options : {kThree, kFactoryNew}) {
        SCOPED_TRACE(Named(options));
        typename TypeParam::Bench bench;
        const MemoryBackup backup = BackupFromMemory(bench.computer, options);
        ASSERT_EQ(bench.Run(options), RunOutcome::Cleared);
        const std::vector<std::uint8_t> erased = bench.computer.Memory();

        // The first and last byte of every stretch the erase decides, and
        // every byte it writes back as read.
        const WritePlan plan = WritePlanFor(bench.computer.Family(), options);
        std::set<std::uint32_t> addresses;
        std::vector<bool> decided(erased.size(), false);
        for (const LeftBytes& left : plan.Leaves()) {
            addresses.insert(left.address);
            addresses.insert(left.Range().End() - 1);
            std::fill(decided.begin() + left.address, decided.begin() + left.Range().End(), true);
        }
        std::set<std::uint32_t> writtenBack;
        for (const MemoryRange& r : plan.Ranges())
            for (std::uint32_t a = r.address; a < r.End(); ++a)
                if (!decided[a]) writtenBack.insert(a);
        addresses.insert(writtenBack.begin(), writtenBack.end());
        for (std::uint32_t a : TypeParam::LastBytes()) EXPECT_EQ(addresses.count(a), 1u) << a;
        for (std::uint32_t a : TypeParam::WrittenBack()) EXPECT_EQ(writtenBack.count(a), 1u) << a;

        for (std::uint32_t a : addresses) {
            SCOPED_TRACE("changed at " + std::to_string(a));
            bench.computer.Memory() = erased;
            // Neither what the erase left nor what the backup holds.
            std::uint8_t wanted = 0;
            for (const SavedRange& r : backup.ranges)
                if (a >= r.address && a < r.Range().End()) wanted = r.bytes[a - r.address];
            std::uint8_t changed = static_cast<std::uint8_t>(erased[a] + 1);
            while (changed == wanted || changed == erased[a]) ++changed;
            bench.computer.Memory()[a] = changed;
            const std::size_t frames = bench.HostFrames().size();
            const std::size_t writes = bench.computer.WriteLog().size();

            const RunResult result = RestoreOn(bench, backup);
            EXPECT_EQ(result.outcome, RunOutcome::RestoreRefused) << ToString(result.outcome);
            EXPECT_EQ(this->WriteFrames(bench, frames), 0u);
            EXPECT_EQ(bench.computer.WriteLog().size(), writes);
            EXPECT_EQ(bench.computer.Memory()[a], changed);
            ASSERT_TRUE(result.restore);
            EXPECT_EQ(result.restore->refusal, RestoreRefusal::ComputerChanged);
            const auto at = std::find_if(result.restore->ranges.begin(), result.restore->ranges.end(),
                                         [](const RestoredRange& r) { return r.found == RangeState::Changed; });
            if (at != result.restore->ranges.end()) {
                EXPECT_EQ(at->firstChanged, a);
            }
        }
    }
}

// Exit as the second stretch is about to be written: the first is back, the
// rest is not, and a second restore writes only the rest.
TYPED_TEST(RestoreTest, ExitDuringARestoreSaysWhatIsBackAndASecondRestoreFinishes)
{
    typename TypeParam::Bench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);

    int restoring = 0;
    // rfind with position 0 matches just at the start of the text, and the counter is raised for
    // matching texts alone. The second such status comes before that stretch is written, so the
    // flag stops the run between two stretches and not inside one.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s.rfind(L"Restoring ", 0) == 0 && ++restoring == 2) bench.cancel = 1;
    };
    const RunResult cut = RestoreOn(bench, backup);
    EXPECT_EQ(cut.outcome, RunOutcome::Cancelled) << ToString(cut.outcome);
    ASSERT_TRUE(cut.restore);
    std::vector<std::string> back, notBack;
    std::vector<MemoryRange> backRanges;
    for (const RestoredRange& r : cut.restore->ranges) {
        (r.back ? back : notBack).push_back(RangeName(r));
        if (r.back) backRanges.push_back(r.range);
    }
    // Both lists must have an entry: front() is called on each below, and an empty one would also
    // mean that the cut fell in the wrong place.
    ASSERT_FALSE(back.empty());
    ASSERT_FALSE(notBack.empty());
    const std::string verdict = RestoreVerdict(*cut.restore);
    EXPECT_NE(verdict.find("Back: " + back.front()), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Not back: " + notBack.front()), std::string::npos) << verdict;
    EXPECT_NE(verdict.find("Running the same restore again finishes it"), std::string::npos) << verdict;
    EXPECT_NE(bench.computer.Memory(), before);

    // The flag stays set after the cut; left at 1 it would cancel the second restore as well.
    bench.cancel = 0;
    bench.reporter.onStatus = {};
    const std::size_t writes = bench.computer.WriteLog().size();
    const RunResult second = RestoreOn(bench, backup);
    EXPECT_EQ(second.outcome, RunOutcome::Restored) << ToString(second.outcome);
    EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
    // What the first restore reported as back must not be written again, not even with the same
    // bytes.
    for (const MemoryRange& range : backRanges)
        EXPECT_FALSE(this->Touched(bench, writes, range)) << "written again at " << range.address;
    ASSERT_TRUE(second.restore);
    // Since the cut fell between stretches, each range is either fully back and skipped or still
    // as erased and written; none should be found PartlyBack.
    for (const RestoredRange& r : second.restore->ranges)
        EXPECT_EQ(r.found, r.written ? RangeState::AsErased : RangeState::Back) << RangeName(r);
}

// A piece that reads back wrong leaves its stretch not back; the restore
// goes on with the rest and says so.
TYPED_TEST(RestoreTest, APieceThatReadsBackWrongLeavesItsStretchNotBack)
{
    typename TypeParam::Bench bench;
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    // The fault is armed when the restore announces the owner stretch, so neither the erase nor
    // the restore's first look at the memory meets it. It sits at the fourth owner byte: 47 on
    // type 1, 353 on types 2 and 3.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Restoring Personal Information")
            bench.computer.Faults().readBackDiffersAt = static_cast<std::uint16_t>(TypeParam::kOwner + 3);
    };
    const RunResult result = RestoreOn(bench, backup);
    EXPECT_EQ(result.outcome, RunOutcome::RestoreIncomplete) << ToString(result.outcome);
    ASSERT_TRUE(result.restore);
    // Owner ranges must be not back and the others back, which shows that the failure neither
    // stopped the run nor spread to its neighbours.
    for (const RestoredRange& r : result.restore->ranges)
        EXPECT_EQ(r.back, r.part != ErasePart::Owner) << RangeName(r);
    EXPECT_EQ(bench.reporter.errors.Listing(), std::vector<std::wstring>{L"Error Restoring Personal Data"});
    // One dialog for the run, in contrast to a full restore, which shows none.
    EXPECT_EQ(bench.reporter.dialogs, 1);
    EXPECT_EQ(bench.reporter.statuses.back(), L"Error Restoring Memory");
}

} // namespace

// Two erases, each with its backup, the second with more parts: on types 2
// and 3 it writes the profile bookkeeping over the tail of the history block
// that the first wrote back as read. The older backup is refused for what
// the program can tell, an erase since, and fits once the newer one is back.
template <typename Bench>
void RestoreTheOlderBackupAfterASecondErase()
{
    Bench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const MemoryBackup older = BackupFromMemory(bench.computer, kHistory);
    ASSERT_EQ(bench.Run(kHistory), RunOutcome::Cleared);
    const MemoryBackup newer = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    const std::vector<std::uint8_t> twice = bench.computer.Memory();
    const std::size_t writes = bench.computer.WriteLog().size();

    const RunResult refused = RestoreOn(bench, older);
    EXPECT_EQ(refused.outcome, RunOutcome::RestoreRefused) << ToString(refused.outcome);
    ASSERT_TRUE(refused.restore);
    EXPECT_EQ(refused.restore->refusal, RestoreRefusal::ComputerChanged);
    EXPECT_EQ(RestoreVerdict(*refused.restore),
              "History counters (addresses 390 to 429) changed since the erase: the range differs from what the "
              "erase left there (first at address 400) and holds what an erase of the profile bookkeeping leaves, "
              "so the computer was erased again since, that time with the profile bookkeeping. The backup taken "
              "before that erase is the one to restore. Nothing was written; --force restores anyway.");
    EXPECT_EQ(bench.computer.WriteLog().size(), writes);
    EXPECT_EQ(bench.computer.Memory(), twice);

    ASSERT_EQ(RestoreOn(bench, newer).outcome, RunOutcome::Restored);
    const RunResult second = RestoreOn(bench, older);
    EXPECT_EQ(second.outcome, RunOutcome::Restored) << ToString(second.outcome);
    EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
}

TEST(RestoreAfterASecondErase, Type2) { RestoreTheOlderBackupAfterASecondErase<Type2Bench>(); }
TEST(RestoreAfterASecondErase, Type3) { RestoreTheOlderBackupAfterASecondErase<Type3Bench>(); }

// Cut short inside the profile memory: what was written is left alone by
// the second restore, block by block.
TEST(RestoreCutShort, InsideAStretchPartlyBack)
{
    Type2Bench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const MemoryBackup backup = BackupFromMemory(bench.computer, kFactoryNew);
    ASSERT_EQ(bench.Run(kFactoryNew), RunOutcome::Cleared);
    // Sets the cancel flag at the fifth comparison reported while the profile memory is being
    // restored. Comparisons reported during other stretches are ignored, so the cut falls at the
    // same piece however many pieces come before.
    struct Stopper : RecordingReporter {
        CancelFlag* cancel = nullptr;
        bool inMemory = false;
        int pieces = 0;
        void ReportComparison(std::uint32_t, std::int32_t, bool) override
        {
            if (inMemory && ++pieces == 5) *cancel = 1;
        }
    } stopper;
    // Must be set before the run, since ReportComparison writes through this pointer.
    stopper.cancel = &bench.cancel;
    // Assigned on each status, so the next text that is not the profile memory's turns the
    // counting off again.
    stopper.onStatus = [&](const std::wstring& s) { stopper.inMemory = s == L"Restoring Profile Memory"; };
    // The stopper takes the place of the bench's reporter for this run; the second restore goes
    // back to the bench's own and is not cut.
    const RunResult cut = RestoreOn(bench, backup, false, &stopper);
    ASSERT_EQ(cut.outcome, RunOutcome::Cancelled) << ToString(cut.outcome);

    bench.cancel = 0;
    const std::size_t writes = bench.computer.WriteLog().size();
    const RunResult second = RestoreOn(bench, backup);
    EXPECT_EQ(second.outcome, RunOutcome::Restored) << ToString(second.outcome);
    EXPECT_EQ(Differences(bench.computer.Memory(), before), std::vector<std::size_t>{});
    ASSERT_TRUE(second.restore);
    // The profile memory is expected as the last range. PartlyBack tells a stretch cut in the
    // middle from one that is wholly back or still as erased.
    const RestoredRange& memory = second.restore->ranges.back();
    EXPECT_EQ(memory.part, ErasePart::ProfileMemory);
    EXPECT_EQ(memory.found, RangeState::PartlyBack);
    const auto& log = bench.computer.WriteLog();
    // Guards the index below: with no new write, log[writes] would lie past the end.
    ASSERT_GT(log.size(), writes);
    // Five pieces of 120 bytes from 576 cover 576 to 1175, so the first new write belongs at 1176.
    // Being the first one, it also shows that no earlier stretch was written again.
    EXPECT_EQ(log[writes].address, 576u + 5 * 120) << "the five pieces back are left alone";
}

// The cable pulled: the restore ends at once and says what is back.
TEST(RestoreCutShort, CablePulled)
{
    Type2Bench bench;
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    // The line goes when the history stretch is announced: the owner bytes are already back, and
    // nothing from address 390 on has been written.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Restoring History") bench.line.GoAway();
    };
    const RunResult result = RestoreOn(bench, backup);
    EXPECT_EQ(result.outcome, RunOutcome::PortLost) << ToString(result.outcome);
    ASSERT_TRUE(result.restore);
    // The backup holds one joined range here, 350 to 479, yet the report names three: the restore
    // tells them apart where the part changes, at 390 and at 400.
    EXPECT_EQ(RestoreVerdict(*result.restore),
              "Back: owner information (addresses 350 to 389). Not back: history counters (addresses 390 to 399) "
              "and profile bookkeeping (addresses 400 to 479). Running the same restore again finishes it; what is "
              "back is left alone.");
    // Each line pairs the state found before any writing with the state at the end, so "as the
    // erase left it" and "now back" do not contradict each other.
    EXPECT_EQ(RestoreLines(*result.restore),
              (std::vector<std::string>{"Identity bytes: 02 31 07 52",
                                        "Owner information (addresses 350 to 389): as the erase left it; now back",
                                        "History counters (addresses 390 to 399): as the erase left it; not back",
                                        "Profile bookkeeping (addresses 400 to 479): as the erase left it; not back"}));
}

// Whatever the file layer let through, a backup that could write where an
// erase never writes does not even open the port; and the procedure itself
// refuses it again on a connected computer.
TEST(RestoreGuard, ABackupOutsideTheErasedRangesWritesNothing)
{
    Type2Bench bench;
    const MemoryBackup good = BackupFromMemory(bench.computer, kThree);
    // Filler bytes; their value does not matter, as these backups are refused before anything is
    // compared or written.
    const auto bytes = [](std::size_t n) { return std::vector<std::uint8_t>(n, 0x11); };
    struct Case {
        std::string name;
        MemoryBackup backup;
        std::string says;
    };
    // Applies one change to a fresh copy of the good backup, so each case has a single defect and
    // its message can come from nothing else.
    auto with = [&](auto change) {
        MemoryBackup b = good;
        change(b);
        return b;
    };
    // The good backup's last range runs from 350 to 479. One byte more reaches 480, past the end;
    // a range at 470 stays within the permitted addresses and fails purely on its order; dropping
    // an identity byte leaves 3 of 4.
    const Case cases[] = {
        {"outside", with([&](MemoryBackup& b) { b.ranges.insert(b.ranges.begin(), {ErasePart::Owner, 0, bytes(10)}); }),
         "The backup holds addresses 0 to 9, outside what an erase of a type 2 computer writes."},
        {"across the end", with([&](MemoryBackup& b) { b.ranges.back().bytes.push_back(0); }),
         "The backup holds addresses 350 to 480, outside what an erase of a type 2 computer writes."},
        {"overlapping",
         with([&](MemoryBackup& b) { b.ranges.push_back({ErasePart::Profiles, 470, bytes(10)}); }),
         "The backup's range at address 470 is out of order or overlaps the one before it."},
        {"empty range", with([&](MemoryBackup& b) { b.ranges.back().bytes.clear(); }),
         "The backup holds an empty range at address 350."},
        {"nothing", with([&](MemoryBackup& b) { b.ranges.clear(); }), "The backup holds nothing to put back."},
        {"identity", with([&](MemoryBackup& b) { b.identity.pop_back(); }),
         "The backup's identity has 3 bytes; a type 2 computer's has 4."},
        {"family", with([&](MemoryBackup& b) { b.family = 7; }), "The backup is of device type 7, which has no erase."},
        {"model", with([&](MemoryBackup& b) { b.modelCode = 4; }),
         "The backup says a type 2 computer with model code 4, which no type 2 computer has."},
    };
    // One bench serves all the cases and no erase runs first: the frame log has to stay empty
    // throughout, which proves that the port was not opened.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BackupRefusal(c.backup), c.says);
        const RunResult result = RestoreOn(bench, c.backup);
        EXPECT_EQ(result.outcome, RunOutcome::RestoreRefused) << ToString(result.outcome);
        ASSERT_TRUE(result.restore);
        EXPECT_EQ(result.restore->refusal, RestoreRefusal::BadBackup);
        EXPECT_EQ(RestoreVerdict(*result.restore), c.says + " Nothing was written.");
        EXPECT_EQ(bench.reporter.statuses.back(), L"Backup Refused");
        EXPECT_TRUE(bench.computer.FrameLog().empty()) << "the port was opened";
    }
    // The counter-check: the unchanged backup gives an empty refusal, so the texts above are due
    // to the changes.
    EXPECT_EQ(BackupRefusal(good), "");

    // Below the controller, on a connected computer.
    Device_TypeD_Control device(bench.platform, L"/dev/ttyS0", &bench.cancel, 3);
    device.Connect(4);
    // Counted after Connect, so the frames of connecting are not taken for the restore's.
    const std::size_t frames = bench.HostFrames().size();
    EraseOptions options = kThree;
    RunContext context{device, [&] { return options; }, bench.cancel, bench.reporter, bench.clock};
    RestoreFindings findings;
    // Called directly, past the controller's own check, to show that the procedure refuses the
    // same backup with the same text.
    RestoreMemory(context, cases[0].backup, false, findings);
    EXPECT_EQ(findings.refusal, RestoreRefusal::BadBackup);
    EXPECT_EQ(findings.refusalText, cases[0].says);
    EXPECT_EQ(bench.HostFrames().size(), frames) << "nothing was sent";
}

// A type 3 computer writes 40 bytes at least: a stretch shorter than that
// with nothing beside it cannot be written without writing outside it.
TEST(RestoreGuard, AType3StretchTooShortToWriteAloneIsRefused)
{
    Type3Bench bench;
    MemoryBackup backup = BackupFromMemory(bench.computer, kHistory);
    // The resize below relies on a single range; with a second one, the shortened stretch might
    // not stand alone.
    ASSERT_EQ(backup.ranges.size(), 1u);
    // Leaves 390 to 399, ten bytes. A write of 40 from 390 would run on to 429, and the backup has
    // nothing to put at 400 and beyond.
    backup.ranges.front().bytes.resize(10);
    // Erasing first leaves the history in the state a restore expects, so the refusal cannot be
    // put down to a changed counter.
    ASSERT_EQ(bench.Run(kHistory), RunOutcome::Cleared);
    const std::size_t writes = bench.computer.WriteLog().size();
    const RunResult result = RestoreOn(bench, backup);
    EXPECT_EQ(result.outcome, RunOutcome::RestoreRefused) << ToString(result.outcome);
    ASSERT_TRUE(result.restore);
    EXPECT_EQ(result.restore->refusalText,
              "The backup holds addresses 390 to 399 alone, fewer bytes than a type 3 computer writes at once (40).");
    // Measured from the count after the erase, which had filled the log with its own writes.
    EXPECT_EQ(bench.computer.WriteLog().size(), writes);
}

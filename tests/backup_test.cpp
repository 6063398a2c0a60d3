// An erase that takes a backup first, for each family against its simulated
// computer on virtual time: the backup holds exactly the ranges the erase
// then writes, as they stood before it, and is on disk before the first
// write goes out; Exit during its reads leaves the computer and the folder
// as they were; and the erase keeps to the options the backup was read for.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>

#include "backup_samples.hpp"
#include "device/typeD_control.hpp"
#include "run/run_summary.hpp"
#include "erase/backup.hpp"
#include "run/failure_hint.hpp"
#include "run/backup_file.hpp"
#include "read_frames.hpp"
#include "run/run_estimate.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace fs = std::filesystem;

namespace {

struct Type1 {
    using Bench = Type1Bench;
    static constexpr int kFamily = 1;
    static std::set<std::uint8_t> ReadCommands() { return {0x05}; } // read (the probe is one too)
    static std::vector<std::uint8_t> Identity() { return {0x31, 0x07}; } // memory 36 and 37
};
struct Type2 {
    using Bench = Type2Bench;
    static constexpr int kFamily = 2;
    static std::set<std::uint8_t> ReadCommands() { return {0x05, 0x0F}; } // read, identify
    static std::vector<std::uint8_t> Identity() { return {0x02, 0x31, 0x07, 0x52}; }
};
struct Type3 {
    using Bench = Type3Bench;
    static constexpr int kFamily = 3;
    static std::set<std::uint8_t> ReadCommands() { return {0x05, 0x0F}; }
    static std::vector<std::uint8_t> Identity() { return {0x43, 0x32, 0x56, 0x02}; }
};

// Every choice of the three parts, then all four.
std::vector<EraseOptions> EveryOptionSet()
{
    std::vector<EraseOptions> sets;
    for (int parts = 1; parts < 8; ++parts)
        sets.push_back({(parts & 1) != 0, (parts & 2) != 0, (parts & 4) != 0, false});
    sets.push_back({true, true, true, true});
    return sets;
}

std::string Named(const EraseOptions& o)
{
    return std::string(o.clearHistory ? "history " : "") + (o.clearPersonal ? "personal " : "") +
           (o.clearProfile ? "profile " : "") + (o.factoryNew ? "factory-new" : "");
}

template <typename Family>
struct BackupTest : ::testing::Test {
    ScratchFolder folder{"kelvaro-backup-run"};

    // How many frames the host has sent that are not reads or identifies.
    static std::size_t WriteFrames(const typename Family::Bench& bench)
    {
        std::size_t n = 0;
        for (const auto& frame : bench.HostFrames())
            if (!Family::ReadCommands().count(frame.at(0))) ++n;
        return n;
    }
};

using Families = ::testing::Types<Type1, Type2, Type3>;
TYPED_TEST_SUITE(BackupTest, Families);

TYPED_TEST(BackupTest, HoldsWhatEachEraseWritesAsItStoodAndIsOnDiskBeforeTheFirstWrite)
{
    using Bench = typename TypeParam::Bench;
    int n = 0;
    for (const EraseOptions& options : EveryOptionSet()) {
        SCOPED_TRACE(Named(options));
        Bench bench;
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        const std::string path = this->folder.Utf8("backup" + std::to_string(++n) + ".json");

        // The moment the run says the backup is kept: the file is there and
        // nothing but reads has gone out.
        std::optional<BackupReading> onDisk;
        std::size_t writeFramesThen = 0, storedThen = 0;
        bench.reporter.onStatus = [&](const std::wstring& status) {
            if (status != L"Backup Saved") return;
            onDisk = ReadBackupFile(path);
            writeFramesThen = this->WriteFrames(bench);
            storedThen = bench.computer.WriteLog().size();
        };
        const RunResult result = bench.RunWithBackup(options, path);
        EXPECT_EQ(result.outcome, RunOutcome::Cleared) << ToString(result.outcome);

        ASSERT_TRUE(onDisk) << "the run never said the backup was saved";
        ASSERT_TRUE(onDisk->file) << onDisk->error;
        EXPECT_EQ(writeFramesThen, 0u);
        EXPECT_EQ(storedThen, 0u);
        EXPECT_GT(this->WriteFrames(bench), 0u) << "the erase wrote nothing after it";

        const MemoryBackup& backup = onDisk->file->backup;
        EXPECT_EQ(backup.family, TypeParam::kFamily);
        EXPECT_EQ(backup.modelCode, bench.computer.Family() == 3 ? 4 : bench.computer.Family());
        EXPECT_EQ(backup.identity, TypeParam::Identity());
        EXPECT_EQ(backup.options, options);
        // Stretches of one part as the file lays them out; together, touching
        // ones joined, exactly the ranges the erase writes.
        std::vector<BackupStretch> stretches;
        std::vector<MemoryRange> joined;
        for (const SavedRange& saved : backup.ranges) {
            stretches.push_back({saved.part, saved.Range()});
            if (!joined.empty() && joined.back().End() == saved.address)
                joined.back().length += saved.Range().length;
            else
                joined.push_back(saved.Range());
            const auto from = before.begin() + saved.address;
            EXPECT_TRUE(std::equal(saved.bytes.begin(), saved.bytes.end(), from))
                << "the backup of " << saved.address << " is not what the computer held there";
        }
        EXPECT_EQ(stretches, BackupLayout(TypeParam::kFamily, options));
        EXPECT_EQ(joined, WritePlanFor(TypeParam::kFamily, options).Ranges());

        ASSERT_TRUE(result.backup);
        EXPECT_TRUE(result.backup->Saved());
        EXPECT_EQ(result.backup->path, path);
        EXPECT_EQ(result.backup->digest, onDisk->digest);
        EXPECT_EQ(result.backup->bytes, BackupSize(TypeParam::kFamily, options));
        EXPECT_EQ(result.identity ? result.identity->bytes : std::vector<std::uint8_t>{}, TypeParam::Identity());
    }
}

TYPED_TEST(BackupTest, ExitDuringTheReadsWritesNothingAndLeavesNoFile)
{
    typename TypeParam::Bench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const std::string path = this->folder.Utf8("backup.json");
    bench.reporter.onProgress = [&](int percent) {
        if (bench.reporter.statuses.back() == L"Backing Up Memory" && percent >= 30) bench.cancel = 1;
    };

    const RunResult result = bench.RunWithBackup({true, true, true, true}, path);
    EXPECT_EQ(result.outcome, RunOutcome::Cancelled) << ToString(result.outcome);
    EXPECT_EQ(this->WriteFrames(bench), 0u);
    EXPECT_TRUE(bench.computer.WriteLog().empty());
    EXPECT_EQ(bench.computer.Memory(), before);
    EXPECT_TRUE(fs::is_empty(this->folder.Path())) << "a file was left in the folder";
    ASSERT_TRUE(result.backup);
    EXPECT_FALSE(result.backup->Saved());
    EXPECT_FALSE(result.backup->error.empty());
    // Stopped within one read of the moment asked.
    const auto& progress = bench.reporter.progress;
    EXPECT_LT(*std::max_element(progress.end() - 3, progress.end()), 50);
}

// A run that ends during the backup's reads has written nothing, and its
// closing line and hint say so; once the erase has begun they say the
// memory may be partly cleared.
TYPED_TEST(BackupTest, ARunEndedDuringTheReadsSaysNothingWasWritten)
{
    using Bench = typename TypeParam::Bench;
    struct Case {
        const char* name;
        std::function<void(Bench&)> end; // how the run ends
        const wchar_t* at;               // once the status line says this
        RunOutcome outcome;
        std::string line; // the closing line; empty: the erase had begun
    };
    const Case cases[] = {
        {"reads unanswered", [](Bench& b) { b.computer.Faults().silent = true; }, L"Backing Up Memory",
         RunOutcome::Failed,
         "Nothing cleared: the run failed after 1.0 s (see above), before anything was written to the computer."},
        {"reads spoilt", [](Bench& b) { b.computer.Faults().badCheckReplies = 1000; }, L"Backing Up Memory",
         RunOutcome::Failed,
         "Nothing cleared: the run failed after 1.0 s (see above), before anything was written to the computer."},
        {"stopped", [](Bench& b) { b.cancel = 1; }, L"Backing Up Memory", RunOutcome::Cancelled,
         "Nothing cleared: stopped by the user after 1.0 s, before anything was written to the computer."},
        {"stopped once kept", [](Bench& b) { b.cancel = 1; }, L"Backup Saved", RunOutcome::Cancelled,
         "Nothing cleared: stopped by the user after 1.0 s, before anything was written to the computer."},
        {"cable pulled", [](Bench& b) { b.line.GoAway(); }, L"Backing Up Memory", RunOutcome::PortLost,
         "Nothing cleared: the port went away after 1.0 s, before anything was written to the computer."},
        // The first status line of the erase itself.
        {"erase unanswered", [](Bench& b) { b.computer.Faults().silent = true; }, nullptr, RunOutcome::Failed, ""},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench bench;
        bool saved = false, ended = false;
        bench.reporter.onStatus = [&](const std::wstring& status) {
            const bool now = c.at ? status == c.at : saved && status != L"Backup Saved";
            saved = saved || status == L"Backup Saved";
            if (now && !ended) {
                ended = true;
                c.end(bench);
            }
        };
        const RunResult result = bench.RunWithBackup(kEveryOption, this->folder.Utf8("b" + std::to_string(++n)));
        ASSERT_TRUE(ended);
        EXPECT_EQ(result.outcome, c.outcome) << ToString(result.outcome);
        const std::string terminal = FailureHint(result, "/dev/ttyS0", HintFor::Terminal);
        const std::string window = FailureHint(result, "/dev/ttyS0", HintFor::Window);
        // The time the line gives is not what this is about.
        const std::string line =
            ClosingLine(result, kEveryOption, std::chrono::seconds(1), bench.reporter.ErrorCount());
        if (!c.line.empty()) {
            EXPECT_EQ(this->WriteFrames(bench), 0u);
            EXPECT_TRUE(bench.computer.WriteLog().empty());
            EXPECT_TRUE(result.wroteNothing);
            EXPECT_EQ(line, c.line);
            for (const std::string& hint : {terminal, window}) {
                EXPECT_EQ(hint.find("cleared"), std::string::npos) << hint;
                if (c.outcome != RunOutcome::Cancelled) {
                    EXPECT_NE(hint.find("nothing was written to the computer."), std::string::npos) << hint;
                }
            }
        } else {
            EXPECT_FALSE(result.wroteNothing);
            EXPECT_EQ(line, "The run failed after 1.0 s (see above); the memory may be partly cleared.");
            EXPECT_NE(terminal.find("what was cleared before stays cleared."), std::string::npos) << terminal;
        }
    }
}

TYPED_TEST(BackupTest, TheEraseKeepsToTheOptionsTheBackupWasReadFor)
{
    typename TypeParam::Bench bench;
    const std::string path = this->folder.Utf8("backup.json");
    // Every box ticked once the reads have begun, as a person might in the window.
    bench.reporter.onStatus = [&](const std::wstring& status) {
        if (status == L"Backing Up Memory") bench.options = {true, true, true, true};
    };

    const RunResult result = bench.RunWithBackup({true, false, false, false}, path);
    EXPECT_EQ(result.outcome, RunOutcome::Cleared) << ToString(result.outcome);
    const std::vector<MemoryRange> backedUp = WritePlanFor(TypeParam::kFamily, {true, false, false, false}).Ranges();
    ASSERT_FALSE(bench.computer.WriteLog().empty());
    for (const auto& stored : bench.computer.WriteLog()) {
        const bool inside = std::any_of(backedUp.begin(), backedUp.end(), [&](const MemoryRange& r) {
            return stored.address >= r.address && stored.address + stored.bytes.size() <= r.End();
        });
        EXPECT_TRUE(inside) << "wrote " << stored.bytes.size() << " bytes at " << stored.address
                            << ", where the backup did not read";
    }
}

TEST(BackupEstimate, TheReadsAreTimedBeforeTheyStartFromTheSameRunOnVirtualTime)
{
    for (int typeIndex = 0; typeIndex < 3; ++typeIndex) {
        SCOPED_TRACE(typeIndex);
        for (const EraseOptions& options : {EraseOptions{true, false, false, false}, EraseOptions{true, true, true, true}}) {
            SCOPED_TRACE(Named(options));
            const std::optional<RunEstimate> with = EstimateRun(typeIndex, options, false, true);
            const std::optional<RunEstimate> without = EstimateRun(typeIndex, options, false);
            const std::optional<platform::Duration> adds = EstimateBackup(typeIndex, options);
            ASSERT_TRUE(with && without && adds);
            EXPECT_EQ(*adds, with->total - without->total);
            // On types 2 and 3 the one read of the history block serves the
            // backup and the erase after it: a backup of the history alone
            // costs nothing.
            if (typeIndex > 0 && !options.clearPersonal && !options.clearProfile)
                EXPECT_EQ(*adds, platform::Duration::zero());
            else
                EXPECT_GT(*adds, platform::Duration::zero());
            // The time left follows a run with a backup through its own steps.
            std::vector<std::wstring> statuses;
            for (const auto& step : with->steps) statuses.push_back(step.status);
            const auto reads = std::find(statuses.begin(), statuses.end(), L"Backing Up Memory");
            ASSERT_NE(reads, statuses.end());
            EXPECT_EQ(*std::next(reads), L"Saving Backup");
            EXPECT_EQ(*std::next(reads, 2), L"Backup Saved");
        }
    }
    // A type 3 computer answers each read only after 4.4 s of silence: the
    // whole profile memory is 269 reads of up to 120 bytes.
    const std::optional<platform::Duration> type3 = EstimateBackup(2, {true, true, true, true});
    ASSERT_TRUE(type3);
    EXPECT_GT(*type3, 269 * std::chrono::milliseconds(4400));
}

} // namespace

namespace {

// The reads of a backup: from its status to the moment it is kept.
template <typename Bench>
std::vector<MemoryRange> BackupReads(Bench& bench, int family, const EraseOptions& options, const std::string& path)
{
    std::size_t from = 0, to = 0;
    bench.reporter.onStatus = [&](const std::wstring& status) {
        if (status == L"Backing Up Memory") from = bench.HostFrames().size();
        if (status == L"Backup Saved") to = bench.HostFrames().size();
    };
    EXPECT_EQ(bench.RunWithBackup(options, path).outcome, RunOutcome::Cleared);
    bench.reporter.onStatus = nullptr;
    std::vector<MemoryRange> reads;
    const auto frames = bench.HostFrames();
    for (std::size_t i = from; i < to; ++i) {
        const std::optional<MemoryRange> read = ReadOfFrame(family, frames[i]);
        EXPECT_TRUE(read) << "frame " << i << " of the backup is not a read";
        if (read) reads.push_back(*read);
    }
    return reads;
}

} // namespace

// Each byte a backup holds is read once: no read brings a byte another
// brought, but where the computer serves no shorter read, nor only bytes
// that connecting read; together they bring all of what the erase writes
// (and a type 1 computer's identity). A backup of the history alone is one
// read.
TYPED_TEST(BackupTest, ReadsEachByteOnce)
{
    constexpr int kFamily = TypeParam::kFamily;
    int n = 0;
    for (const EraseOptions& options : EveryOptionSet()) {
        SCOPED_TRACE(Named(options));
        typename TypeParam::Bench bench;
        const std::vector<MemoryRange> reads =
            BackupReads(bench, kFamily, options, this->folder.Utf8("once" + std::to_string(++n) + ".json"));
        // Only a read of the family's shortest length may bring a byte
        // another read brought: the computer serves no shorter one. A read
        // may take bytes connecting read along, where that saves a read, but
        // none brings only those.
        const std::uint32_t shortest = kFamily == 1 ? 1 : 40;
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_NE(NotBrought({reads[i]}, {ConnectReads(kFamily)}), std::vector<std::uint32_t>{})
                << "read at " << reads[i].address << " brings only what connecting read";
            for (std::size_t j = i + 1; j < reads.size(); ++j)
                EXPECT_TRUE(reads[i].length == shortest || reads[j].length == shortest || !Overlap(reads[i], reads[j]))
                    << "reads at " << reads[i].address << " and " << reads[j].address;
        }
        std::vector<MemoryRange> wanted = WritePlanFor(kFamily, options).Ranges();
        if (kFamily == 1) wanted.push_back({36, 2});
        std::vector<MemoryRange> brought = reads;
        brought.push_back(ConnectReads(kFamily));
        EXPECT_EQ(NotBrought(wanted, brought), std::vector<std::uint32_t>{});
        EXPECT_EQ(std::count(bench.reporter.statuses.begin(), bench.reporter.statuses.end(), L"Reading Device Data"), 0);
        if (!options.clearPersonal && !options.clearProfile) {
            // Type 1: the counters at 30 come with the probe; types 2 and 3 read the block once.
            const MemoryRange only = kFamily == 1 ? MemoryRange{92, 4} : MemoryRange{390, 40};
            EXPECT_EQ(reads, std::vector<MemoryRange>{only});
        }
    }
}

// On types 2 and 3 the history block the backup has just read is the one
// the erase writes back around the cleared counters: the erase sends no
// read of it and writes the very frame an erase without a backup writes.
template <typename Family>
void TheEraseTakesTheHistoryBlockTheBackupRead()
{
    constexpr int kFamily = Family::kFamily;
    ScratchFolder folder{"kelvaro-backup-history"};
    const MemoryRange history{390, 40};
    const auto isHistoryWrite = [](const std::vector<std::uint8_t>& f) {
        return f.size() == 47 && f[0] == 0x06 && (f[3] << 8 | f[4]) == 390;
    };
    for (const EraseOptions& options : {EraseOptions{true, false, false, false}, EraseOptions{true, true, true, false}}) {
        SCOPED_TRACE(Named(options));
        typename Family::Bench plain;
        ASSERT_EQ(plain.Run(options), RunOutcome::Cleared);
        typename Family::Bench backedUp;
        std::size_t saved = 0;
        backedUp.reporter.onStatus = [&](const std::wstring& status) {
            if (status == L"Backup Saved") saved = backedUp.HostFrames().size();
        };
        ASSERT_EQ(backedUp.RunWithBackup(options, folder.Utf8("history.json")).outcome, RunOutcome::Cleared);

        const auto plainFrames = plain.HostFrames();
        const auto frames = backedUp.HostFrames();
        const auto plainWrite = std::find_if(plainFrames.begin(), plainFrames.end(), isHistoryWrite);
        const auto write = std::find_if(frames.begin() + static_cast<std::ptrdiff_t>(saved), frames.end(), isHistoryWrite);
        ASSERT_NE(plainWrite, plainFrames.end());
        ASSERT_NE(write, frames.end());
        EXPECT_EQ(*write, *plainWrite);
        EXPECT_TRUE(std::none_of(frames.begin() + static_cast<std::ptrdiff_t>(saved), write, [&](const auto& f) {
            const std::optional<MemoryRange> read = ReadOfFrame(kFamily, f);
            return read && Overlap(*read, history);
        })) << "the erase read the history block again";
        // Without the backup the erase reads it first.
        EXPECT_TRUE(std::any_of(plainFrames.begin(), plainWrite, [&](const auto& f) {
            const std::optional<MemoryRange> read = ReadOfFrame(kFamily, f);
            return read && Overlap(*read, history);
        }));
        EXPECT_EQ(backedUp.computer.Memory(), plain.computer.Memory());
    }
}

TEST(BackupAndErase, Type2TakesTheHistoryBlockTheBackupRead) { TheEraseTakesTheHistoryBlockTheBackupRead<Type2>(); }
TEST(BackupAndErase, Type3TakesTheHistoryBlockTheBackupRead) { TheEraseTakesTheHistoryBlockTheBackupRead<Type3>(); }

// What the backup read is the erase's only while nothing has been written
// over it.
TEST(BackedUpMemory, IsTakenOnlyWhileNothingWasWrittenOverIt)
{
    Type2Bench bench;
    Device_TypeD_Control device(bench.platform, L"/dev/ttyS0", &bench.cancel, 3);
    EraseOptions options;
    RunContext context{device, [&] { return options; }, bench.cancel, bench.reporter, bench.clock};
    std::vector<std::uint8_t> block(40), into(40);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i + 1);
    const MemoryRange history{390, 40};
    EXPECT_FALSE(context.TakeBackedUp(history, into.data())) << "nothing was backed up";

    context.backedUp = HeldMemory(device.GetMaxAddress() + 1);
    context.backedUp->Hold(history.address, block.data(), block.size());
    EXPECT_FALSE(context.TakeBackedUp({380, 20}, into.data())) << "380 to 389 were never read";
    context.WritingOver({350, 40}); // the owner block, next to it
    ASSERT_TRUE(context.TakeBackedUp(history, into.data()));
    EXPECT_EQ(into, block);
    context.WritingOver({429, 1});
    EXPECT_FALSE(context.TakeBackedUp(history, into.data()));
    EXPECT_TRUE(context.TakeBackedUp({390, 39}, into.data()));
}

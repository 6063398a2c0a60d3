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
#include "run/run_summary.hpp"
#include "erase/backup.hpp"
#include "run/failure_hint.hpp"
#include "run/backup_file.hpp"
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

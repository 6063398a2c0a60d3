// Reports of whole runs on virtual time, read back from their JSON field by
// field and held against what the run did: the status lines and messages
// the front end saw, the writes the simulated computer carried out, the
// run's clock and its result. With KELVARO_REPORT_DIR set, each report is
// also written there for tests/validate_reports.sh to check against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "erase/write_plan.hpp"
#include "json_value.hpp"
#include "platform/text.hpp"
#include "platform/utc_text.hpp"
#include "restore_bench.hpp"
#include "run/backup_file.hpp"
#include "run/failure_hint.hpp"
#include "run/run_report.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"

using namespace std::chrono_literals;

namespace {

// 2026-12-15 16:49:17.250 UTC, so that every time in a report is known.
const std::chrono::system_clock::time_point kStart =
    std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + 16h + 49min + 17s + 250ms;

// The clock counts in microseconds and the report in milliseconds, so 1,250,500 ticks give 1250.5.
// Dividing by 1000.0 rather than 1000 keeps the fraction.
double Ms(platform::Duration d) { return static_cast<double>(d.count()) / 1000.0; }

// One run held in several forms. json and text are rendered from record once, when Record ends, so
// a test that changes record afterwards has to render it again to see the change.
struct Reported {
    RunRecord record;
    RunResult result;
    Json json;
    std::string text;
    // Measured by Record on the bench's clock, apart from the recorder, so that the report's own
    // duration has something to be held against.
    platform::Duration took{0};
};

// Does nothing unless the variable is set. The same record is written twice under one name, with
// only the path's ending differing, and a failed write is noted without ending the test that
// called.
void Keep(const std::string& name, const Reported& r)
{
    const char* dir = std::getenv("KELVARO_REPORT_DIR");
    if (!dir) return;
    std::string error;
    EXPECT_TRUE(WriteReport(r.record, std::string(dir) + "/" + name + ".json", error)) << error;
    EXPECT_TRUE(WriteReport(r.record, std::string(dir) + "/" + name + ".txt", error)) << error;
}

// Runs with a recorder in front of the bench's own reporter.
template <typename Bench, typename Start>
Reported Record(Bench& bench, bool check, EraseOptions options, Start start,
                std::optional<RunRecord::BackupRestored> restoreOf = std::nullopt)
{
    // The recorder made below writes into r.record itself: the record is rendered after Finish
    // without being handed back. The fields that describe the run are filled in first, and only
    // then does the run add what happened.
    Reported r;
    r.record.restoreOf = std::move(restoreOf);
    r.record.program = "kelvaro-test";
    r.record.version = "3.3.0";
    r.record.portText = "/dev/ttyS0";
    r.record.typeIndex = Bench::kTypeIndex;
    r.record.check = check;
    r.record.options = options;
    // The two clock readings enclose the call to start and nothing else of substance, because the
    // report's duration is later compared with their difference for equality, not for nearness.
    const platform::TimePoint began = bench.clock.now();
    RunRecorder recorder(bench.reporter, bench.clock, r.record, kStart);
    // start must pass the recorder on as the run's reporter. A run that reported straight to
    // bench.reporter would leave the record without statuses, messages or comparisons.
    r.result = start(recorder);
    r.took = bench.clock.now() - began;
    // Finish has to come before both renderings, since the result and the hint enter the record
    // here. ExpectRunAsSeen works out the hint again from the same three arguments.
    recorder.Finish(r.result, FailureHint(r.result, "/dev/ttyS0", HintFor::Terminal));
    // Parsing the rendered text, instead of looking into the record, makes each check on json
    // cover the writing of the JSON as well.
    r.json = Json::Parse(ReportJson(r.record));
    r.text = ReportText(r.record);
    return r;
}

template <typename Bench>
Reported RecordErase(Bench& bench, EraseOptions options)
{
    // The same options go into the record and into the run, so the two cannot disagree. Capturing
    // by reference is sound because Record calls the function before it returns.
    return Record(bench, false, options, [&](Reporter& through) { return bench.RunThrough(options, through); });
}

// The fields every report has, against the run as the front end saw it.
template <typename Bench>
void ExpectRunAsSeen(const Reported& r, Bench& bench)
{
    // The bench's reporter must hold this run and no other, because statuses and messages are
    // compared from the first to the last. A test that runs twice on one bench puts a fresh
    // RecordingReporter in place before the second run.
    const Json& j = r.json;
    EXPECT_EQ(j["schema"].string, "kelvaro-run-report");
    EXPECT_EQ(j["schema_version"].number, kReportSchemaVersion);
    EXPECT_EQ(j["program"]["name"].string, "kelvaro-test");
    EXPECT_EQ(j["program"]["version"].string, "3.3.0");
    EXPECT_EQ(j["started"].string, "2026-12-15T16:49:17.250Z");
    // Both sides are doubles compared exactly, so the report has to print enough digits for the
    // parsed number to be the very one Ms gives.
    EXPECT_EQ(j["duration_ms"].number, Ms(r.took));
    // The end is the start plus the measured time: a run of 2.5 s that starts at 16:49:17.250 ends
    // at 16:49:19.750. The cast brings the platform's duration to the system clock's unit before
    // the sum.
    EXPECT_EQ(j["ended"].string, UtcText(kStart + std::chrono::duration_cast<std::chrono::system_clock::duration>(r.took)));
    EXPECT_EQ(j["port"]["text"].string, "/dev/ttyS0");
    EXPECT_EQ(j["port"]["path"].string, r.result.portPath);
    // The index counts from zero and the report's type from one, so index 1 is reported as type 2.
    EXPECT_EQ(j["family"]["type"].number, Bench::kTypeIndex + 1);
    EXPECT_EQ(j["options"]["clear_history"].boolean, r.record.options.clearHistory);
    EXPECT_EQ(j["options"]["clear_personal"].boolean, r.record.options.clearPersonal);
    EXPECT_EQ(j["options"]["clear_profile"].boolean, r.record.options.clearProfile);
    EXPECT_EQ(j["options"]["factory_new"].boolean, r.record.options.factoryNew);

    // Every status line, in order, timed on the run's clock.
    const auto& statuses = j["statuses"].array;
    // The sizes must agree before the loop indexes both lists. A failed ASSERT leaves only this
    // helper; the calling test goes on with its own checks.
    ASSERT_EQ(statuses.size(), bench.reporter.statuses.size());
    double last = 0;
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_EQ(platform::FromUtf8(statuses[i]["text"].string), bench.reporter.statuses[i]);
        // Equal times are allowed, since two statuses can fall on the same instant of virtual
        // time; only a step backwards fails.
        EXPECT_GE(statuses[i]["elapsed_ms"].number, last);
        last = statuses[i]["elapsed_ms"].number;
        // Turns the milliseconds back into whole microseconds. Adding 0.5 before the cast rounds
        // to the nearest, where plain truncation could lose one: 1000.25 ms becomes 1000250.5 and
        // then 1000250. The status's time of day must be kStart plus exactly that.
        const auto at = std::chrono::microseconds(static_cast<long long>(last * 1000 + 0.5));
        EXPECT_EQ(statuses[i]["time"].string, UtcText(kStart + at));
    }
    // The controller's pause before it searches.
    EXPECT_EQ(statuses.at(1)["elapsed_ms"].number, 1000.0);

    const auto listed = bench.reporter.errors.Listing();
    const auto& errors = j["errors"].array;
    ASSERT_EQ(errors.size(), listed.size());
    for (std::size_t i = 0; i < errors.size(); ++i) EXPECT_EQ(platform::FromUtf8(errors[i]["text"].string), listed[i]);
    // The reporter counts the dialogs, while the report says only whether there was one.
    EXPECT_EQ(j["error_dialog_shown"].boolean, bench.reporter.dialogs > 0);

    const Json& outcome = j["outcome"];
    EXPECT_EQ(outcome["result"].string, ToString(r.result.outcome));
    EXPECT_EQ(platform::FromUtf8(outcome["final_status"].string), bench.reporter.statuses.back());
    EXPECT_EQ(outcome["error_code"].number, r.result.errorCode);
    // A result without a cause must appear as null in the report, not as an object with an empty
    // operation and error 0.
    if (r.result.cause) {
        EXPECT_EQ(outcome["cause"]["operation"].string, r.result.cause.operation);
        EXPECT_EQ(outcome["cause"]["system_error"].number, r.result.cause.error);
    } else {
        EXPECT_TRUE(outcome["cause"].IsNull());
    }
    // Worked out anew from the result. An empty hint means there is nothing to advise, and the
    // report then holds null instead of an empty text.
    const std::string hint = FailureHint(r.result, "/dev/ttyS0", HintFor::Terminal);
    if (hint.empty())
        EXPECT_TRUE(outcome["hint"].IsNull());
    else
        EXPECT_EQ(outcome["hint"].string, hint);
}

// In a type 1 erase every write is read back and compared: the comparisons
// are the computer's writes, address for address, in order.
void ExpectComparisonsAreTheWrites(const Json& j, const sim::SimulatedComputer& computer)
{
    // Reads the write log from its very beginning, so this holds only where the recorded run is
    // the first to write to the computer. It leaves the equal flags alone and so also serves runs
    // with a mismatch or a cancellation.
    const auto& comparisons = j["comparisons"].array;
    const auto& writes = computer.WriteLog();
    ASSERT_EQ(comparisons.size(), writes.size());
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(comparisons[i]["address"].number, writes[i].address) << i;
        EXPECT_EQ(comparisons[i]["length"].number, writes[i].bytes.size()) << i;
    }
}

} // namespace

TEST(RunReport, ClearedRun)
{
    Type1Bench bench;
    // The flags are history, personal, profile and factory-new, in that order; this run asks for
    // the first two.
    const Reported r = RecordErase(bench, {true, true, false, false});
    Keep("type1-cleared", r);
    ASSERT_EQ(r.result.outcome, RunOutcome::Cleared);
    ExpectRunAsSeen(r, bench);
    EXPECT_EQ(r.json["kind"].string, "erase");
    // A type 1 erase does not read the device record.
    EXPECT_TRUE(r.json["family"]["identity"].IsNull());
    EXPECT_TRUE(r.json["check"].IsNull());
    ExpectComparisonsAreTheWrites(r.json, bench.computer);
    for (const Json& c : r.json["comparisons"].array) EXPECT_TRUE(c["equal"].boolean);
    // The owner block at 44 comes first although the history flag stands first in the options: the
    // order is that of the run, as the gauge's steps below show too.
    EXPECT_EQ(r.json["comparisons"][0]["address"].number, 44);

    // Each step of the gauge, where it ended: the connection's attempts, the owner block, the history.
    const auto& steps = r.json["progress_steps"].array;
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0]["status"].string, "Searching for Device");
    EXPECT_EQ(steps[1]["status"].string, "Clearing Personal Information");
    EXPECT_EQ(steps[2]["status"].string, "Clearing History");
    for (const Json& s : steps) EXPECT_EQ(s["percent"].number, 100);
    EXPECT_NE(r.text.find("Outcome:     cleared: Memory Cleared Successfully"), std::string::npos) << r.text;
}

TEST(RunReport, ReadBackMismatch)
{
    Type1Bench bench;
    // The owner block starts at 44 and is 29 bytes long, so it covers 44 to 72 and address 50
    // falls inside it. The fault therefore shows in the one comparison that clearing the personal
    // data makes.
    bench.computer.Faults().readBackDiffersAt = 50;
    const Reported r = RecordErase(bench, {false, true, false, false});
    Keep("type1-mismatch", r);
    // A difference does not stop the run. It ends as cleared, but with messages, which is why
    // there is still a full report to check.
    ASSERT_EQ(r.result.outcome, RunOutcome::ClearedWithMessages);
    ExpectRunAsSeen(r, bench);
    ExpectComparisonsAreTheWrites(r.json, bench.computer);
    const Json& c = r.json["comparisons"][0];
    EXPECT_EQ(c["address"].number, 44);
    EXPECT_EQ(c["length"].number, 29);
    EXPECT_FALSE(c["equal"].boolean);
    ASSERT_EQ(r.json["errors"].array.size(), 1u);
    EXPECT_EQ(r.json["errors"][0]["text"].string, "Error Clearing Personal Data");
    // The message was added when the comparison found the difference.
    EXPECT_EQ(r.json["errors"][0]["elapsed_ms"].number, c["elapsed_ms"].number);
    EXPECT_TRUE(r.json["error_dialog_shown"].boolean);
    EXPECT_NE(r.text.find("address 44, 29 bytes: DIFFERENT"), std::string::npos) << r.text;
}

TEST(RunReport, CancelledRun)
{
    Type1Bench bench;
    // The hook sets the flag the run request points at, at the moment the history step is
    // announced. The cancellation thus falls at the same point of virtual time on each run of the
    // test.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Clearing History") bench.cancel = 1;
    };
    const Reported r = RecordErase(bench, {true, true, true, false});
    Keep("type1-cancelled", r);
    ASSERT_EQ(r.result.outcome, RunOutcome::Cancelled);
    ExpectRunAsSeen(r, bench);
    // A cancelled run must still account for what it had already written, so comparisons and
    // writes have to match up to the point where it stopped.
    ExpectComparisonsAreTheWrites(r.json, bench.computer);
    EXPECT_EQ(r.json["outcome"]["final_status"].string, "Canceled");
    EXPECT_EQ(r.json["outcome"]["result"].string, "cancelled");
}

TEST(RunReport, PortWentAway)
{
    Type2Bench bench;
    // The line goes away once the history step is announced. The owner block is done by then,
    // which leaves exactly one comparison in the report.
    bench.reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Clearing History") bench.line.GoAway();
    };
    const Reported r = RecordErase(bench, {true, true, false, false});
    Keep("type2-port-lost", r);
    ASSERT_EQ(r.result.outcome, RunOutcome::PortLost);
    ExpectRunAsSeen(r, bench);
    EXPECT_EQ(r.json["outcome"]["result"].string, "port lost");
    EXPECT_FALSE(r.json["outcome"]["hint"].IsNull());
    // Types 2 and 3 fill the record when they connect.
    const Json& identity = r.json["family"]["identity"];
    ASSERT_FALSE(identity.IsNull());
    ASSERT_EQ(identity["bytes"].array.size(), 4u);
    EXPECT_EQ(identity["bytes"][0].number, sim::Type2Computer::kIdentity[0]);
    EXPECT_EQ(identity["profile_pointers"].array.size(), 5u);
    // The owner block was written and compared before the line went.
    ASSERT_EQ(r.json["comparisons"].array.size(), 1u);
    EXPECT_EQ(r.json["comparisons"][0]["address"].number, 350);
    EXPECT_TRUE(r.json["comparisons"][0]["equal"].boolean);
}

TEST(RunReport, RunsWithABackupNameItsFileAndDigest)
{
    // Serves twice: as the place for a backup file that can be written, and further down as a path
    // that cannot be written, being a folder.
    const std::string folder = ::testing::TempDir();
    {
        Type1Bench bench;
        const std::string path = folder + "/run_report_backup.json";
        const Reported r =
            Record(bench, false, {true, false, false, false}, [&](Reporter& through) {
                // These options repeat those given to Record, which only notes them; the bench
                // acts on the ones passed here, so the two lists must be kept the same.
                return bench.RunWithBackup({true, false, false, false}, path, &through);
            });
        Keep("type1-backup", r);
        ASSERT_EQ(r.result.outcome, RunOutcome::Cleared);
        ExpectRunAsSeen(r, bench);
        const Json& b = r.json["backup"];
        EXPECT_EQ(b["file"].string, path);
        EXPECT_TRUE(b["saved"].boolean);
        EXPECT_EQ(b["sha256"].string, r.result.backup->digest);
        // The digest is also taken from the file as read back, so the report is held against what
        // is on the disk and not only against what the run said about it. The file must stay until
        // this is done.
        EXPECT_EQ(b["sha256"].string, ReadBackupFile(path).digest);
        EXPECT_EQ(b["bytes"].number, 10); // the two history blocks
        EXPECT_TRUE(b["error"].IsNull());
        // The type 1 record, read for the backup's identity, names the computer.
        EXPECT_EQ(r.json["family"]["identity"]["bytes"][0].number, 0x31);
        EXPECT_NE(r.text.find("Backup:      " + path + " (10 bytes, SHA-256 " + r.result.backup->digest + ")"),
                  std::string::npos)
            << r.text;
        std::remove(path.c_str());
    }
    {
        Type2Bench bench;
        const Reported r = Record(bench, false, {true, false, false, false}, [&](Reporter& through) {
            // The path is the folder itself, so no file can be written there and the run ends
            // before the erase with its own outcome.
            return bench.RunWithBackup({true, false, false, false}, folder, &through);
        });
        Keep("type2-backup-failed", r);
        ASSERT_EQ(r.result.outcome, RunOutcome::BackupFailed);
        ExpectRunAsSeen(r, bench);
        EXPECT_EQ(r.json["outcome"]["result"].string, "backup failed");
        EXPECT_EQ(r.json["outcome"]["final_status"].string, "Backup Not Saved");
        const Json& b = r.json["backup"];
        EXPECT_FALSE(b["saved"].boolean);
        EXPECT_TRUE(b["sha256"].IsNull());
        EXPECT_EQ(b["error"].string, r.result.backup->error);
        EXPECT_NE(r.text.find("Backup:      none kept: " + r.result.backup->error), std::string::npos) << r.text;
    }
    {
        Type2Bench bench;
        // A run that asked for no backup has null in the JSON and no Backup line in the text,
        // unlike a failed backup, which is reported with its error.
        const Reported r = RecordErase(bench, {true, false, false, false});
        EXPECT_TRUE(r.json["backup"].IsNull());
        EXPECT_EQ(r.text.find("Backup:"), std::string::npos);
    }
}

TEST(RunReport, CheckRuns)
{
    Type1Bench bench;
    // The empty options given to Record agree with what Check sets when the profile memory is not
    // asked for: all four flags false.
    const Reported used = Record(bench, true, {}, [&](Reporter& through) { return bench.Check(false, &through); });
    Keep("type1-check", used);
    ASSERT_EQ(used.result.outcome, RunOutcome::Checked);
    ExpectRunAsSeen(used, bench);
    const Json& j = used.json;
    EXPECT_EQ(j["kind"].string, "check");
    EXPECT_EQ(j["family"]["identity"]["bytes"].array.size(), 2u);
    EXPECT_EQ(j["family"]["identity"]["bytes"][0].number, 0x31);
    EXPECT_TRUE(j["family"]["identity"]["profile_pointers"].array.empty());
    EXPECT_EQ(j["check"]["parts"]["owner_information"].string, "holds data");
    EXPECT_EQ(j["check"]["parts"]["history_counters"].string, "holds data");
    EXPECT_EQ(j["check"]["parts"]["profile_bookkeeping"].string, "holds data");
    EXPECT_EQ(j["check"]["parts"]["profile_memory"].string, "not checked");
    // The text is 29 characters long, the full length of the type 1 owner block, so it must come
    // through without losing its last character.
    EXPECT_EQ(j["check"]["owner_text"].string, "Test Owner, 12 Harbour Row 7.");
    EXPECT_TRUE(j["check"]["holds_data"].boolean);
    EXPECT_EQ(j["check"]["verdict"].string, CheckVerdict(*used.result.findings));
    // Owner, the first history block (which holds data), the ring pointer (likewise).
    ASSERT_EQ(j["comparisons"].array.size(), 3u);
    // In a check, unequal means the part holds data. There are two history blocks, but one with
    // data settles the question, so three comparisons cover three parts. They stand in the order
    // made, not by address.
    EXPECT_EQ(j["comparisons"][0]["address"].number, 44);
    EXPECT_EQ(j["comparisons"][1]["address"].number, 30);
    EXPECT_EQ(j["comparisons"][2]["address"].number, 81);
    for (const Json& c : j["comparisons"].array) EXPECT_FALSE(c["equal"].boolean);
    // The log is empty from the bench's start on: a check only reads.
    EXPECT_TRUE(bench.computer.WriteLog().empty());
    EXPECT_NE(used.text.find("Holds data: owner information, history counters and profile bookkeeping."),
              std::string::npos)
        << used.text;

    Type2Bench silent;
    // A computer that never answers leaves nothing to tell about it, so both the findings and the
    // identity must be null, not empty objects.
    silent.computer.Faults().silent = true;
    const Reported none = Record(silent, true, {}, [&](Reporter& through) { return silent.Check(false, &through); });
    Keep("type2-check-not-found", none);
    ASSERT_EQ(none.result.outcome, RunOutcome::DeviceNotFound);
    ExpectRunAsSeen(none, silent);
    EXPECT_TRUE(none.json["check"].IsNull());
    EXPECT_TRUE(none.json["family"]["identity"].IsNull());
    EXPECT_EQ(none.json["outcome"]["final_status"].string, "Device Type2 Not Found");
}

// A restore's report names the backup and says, stretch by stretch, what
// it found and whether it is back; a refused one says why.
TEST(RunReport, RestoreRuns)
{
    constexpr EraseOptions kThree{true, true, true, false};
    Type2Bench bench;
    // Taken from the simulated memory before the erase below; taken after it, the backup would
    // hold cleared bytes and the restore would prove nothing.
    const MemoryBackup backup = BackupFromMemory(bench.computer, kThree);
    ASSERT_EQ(bench.Run(kThree), RunOutcome::Cleared);
    // Drops the erase's statuses, so that the checks below see the restore alone.
    bench.reporter = RecordingReporter{};
    // The write log keeps growing across runs. This count marks where the erase's writes end and
    // the restore's begin.
    const std::size_t writes = bench.computer.WriteLog().size();
    // A made-up digest of the right length, 64 hex digits. The report must repeat the digest it is
    // given, so any recognisable value serves.
    const std::string digest(64, 'a');
    const RunRecord::BackupRestored of{"/backups/diver.json", digest, backup, false};
    const auto restore = [&](Reporter& through) { return RestoreOn(bench, backup, false, &through); };

    // The check flag is false as for an erase; it is the backup passed last that makes the
    // report's kind "restore".
    const Reported done = Record(bench, false, kThree, restore, of);
    Keep("type2-restored", done);
    ASSERT_EQ(done.result.outcome, RunOutcome::Restored);
    ExpectRunAsSeen(done, bench);
    const Json& j = done.json;
    EXPECT_EQ(j["kind"].string, "restore");
    EXPECT_EQ(j["restore"]["backup"]["path"].string, "/backups/diver.json");
    EXPECT_EQ(j["restore"]["backup"]["digest"].string, digest);
    EXPECT_EQ(j["restore"]["backup"]["family"].number, 2);
    EXPECT_EQ(j["restore"]["backup"]["model_code"].number, 2);
    ASSERT_EQ(j["restore"]["backup"]["identity"].array.size(), 4u);
    EXPECT_EQ(j["restore"]["backup"]["identity"][3].number, 0x52);
    EXPECT_FALSE(j["restore"]["force"].boolean);
    EXPECT_TRUE(j["restore"]["refusal"].IsNull());
    EXPECT_TRUE(j["restore"]["all_back"].boolean);
    EXPECT_TRUE(j["restore"]["reset_sent"].boolean);
    EXPECT_EQ(j["restore"]["verdict"].string, "Every range of the backup is back.");
    const auto& ranges = j["restore"]["ranges"].array;
    ASSERT_EQ(ranges.size(), 3u);
    const char* parts[] = {"owner information", "history counters", "profile bookkeeping"};
    // The three stretches adjoin: 350 plus 40 is 390, and 390 plus 10 is 400. The text report
    // names the last address inclusively, so the first stretch reads "350 to 389".
    const int addresses[] = {350, 390, 400};
    const int lengths[] = {40, 10, 80};
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        EXPECT_EQ(ranges[i]["part"].string, parts[i]);
        EXPECT_EQ(ranges[i]["address"].number, addresses[i]);
        EXPECT_EQ(ranges[i]["length"].number, lengths[i]);
        // Nothing touched the computer between the erase and the restore, so there is no first
        // changed address to give.
        EXPECT_EQ(ranges[i]["found"].string, "as the erase left it");
        EXPECT_TRUE(ranges[i]["first_changed"].IsNull());
        EXPECT_TRUE(ranges[i]["written"].boolean);
        EXPECT_TRUE(ranges[i]["back"].boolean);
    }
    // Each piece written was read back and compared: one comparison per write.
    const auto& comparisons = j["comparisons"].array;
    // Counted by writes and not by the three ranges, since a range may go out in several pieces.
    // Index i of the comparisons matches index writes + i of the log.
    ASSERT_EQ(comparisons.size(), bench.computer.WriteLog().size() - writes);
    for (std::size_t i = 0; i < comparisons.size(); ++i) {
        EXPECT_EQ(comparisons[i]["address"].number, bench.computer.WriteLog()[writes + i].address);
        EXPECT_TRUE(comparisons[i]["equal"].boolean);
    }
    EXPECT_EQ(j["outcome"]["final_status"].string, "Memory Restored Successfully");
    EXPECT_NE(done.text.find("Run:         restore (puts a backup back)\nBackup:      /backups/diver.json (SHA-256 " +
                             digest + ")"),
              std::string::npos)
        << done.text;
    EXPECT_NE(done.text.find("Restore:\n  Identity bytes: 02 31 07 52\n  Owner information (addresses 350 to 389): "
                             "as the erase left it; now back\n"),
              std::string::npos)
        << done.text;

    bench.reporter = RecordingReporter{};
    // The backup's identity is 02 31 07 52. With four other bytes the computer counts as a
    // different one, and the restore must be refused before anything is written.
    ASSERT_TRUE(bench.computer.SetIdentity({0x0A, 0x1B, 0x2C, 0x3D}));
    const Reported refused = Record(bench, false, kThree, restore, of);
    Keep("type2-restore-refused", refused);
    ASSERT_EQ(refused.result.outcome, RunOutcome::RestoreRefused);
    ExpectRunAsSeen(refused, bench);
    EXPECT_EQ(refused.json["outcome"]["result"].string, "restore refused");
    EXPECT_EQ(refused.json["restore"]["refusal"]["cause"].string, "other computer");
    EXPECT_EQ(refused.json["restore"]["refusal"]["text"].string, refused.result.restore->refusalText);
    EXPECT_FALSE(refused.json["restore"]["all_back"].boolean);
    EXPECT_FALSE(refused.json["restore"]["reset_sent"].boolean);
    // The family's identity is that of the computer on the line, not the one in the backup, so a
    // reader of the report can see the two differ.
    EXPECT_EQ(refused.json["family"]["identity"]["bytes"][0].number, 0x0A);
    EXPECT_TRUE(refused.json["comparisons"].array.empty());
}

// Texts that come from outside (the computer's owner text, the port the
// user typed) hold whatever they hold: a quote or a backslash in either must
// leave a report that parses and gives the text back as it was.
TEST(RunReport, QuotesAndBackslashesComeBackUnchanged)
{
    Type1Bench bench;
    const std::string owner = R"(Joe "Fish" Diver \ dives)";
    auto& memory = bench.computer.Memory();
    const PlannedWrite& block = FullWritePlan(1).Of(Block::Owner);
    // Zeroes the whole block first, so that nothing of the bench's longer owner text follows the
    // new one. The new text has 24 characters, which leaves 5 zero bytes of 29, and the report
    // must not carry them.
    std::fill_n(memory.begin() + block.address, block.length, std::uint8_t{0});
    std::copy(owner.begin(), owner.end(), memory.begin() + block.address);
    Reported r = Record(bench, true, {}, [&](Reporter& through) { return bench.Check(false, &through); });
    ASSERT_EQ(r.result.outcome, RunOutcome::Checked);
    EXPECT_EQ(r.json["check"]["owner_text"].string, owner);

    // Changed in the record after the run, so no port of this name has to be opened. The earlier
    // r.json does not show it, hence the second rendering.
    r.record.portText = R"(/dev/my "odd" \ port)";
    const Json again = Json::Parse(ReportJson(r.record));
    EXPECT_EQ(again["port"]["text"].string, r.record.portText);
    EXPECT_EQ(again["check"]["owner_text"].string, owner);
}

TEST(RunReport, UnwritableFileIsSaidAndChangesNothing)
{
    Type1Bench bench;
    const Reported r = RecordErase(bench, {true, false, false, false});
    // Kept to show at the end that two failed writes leave the record rendering exactly as before.
    const std::string before = ReportJson(r.record);
    std::string error;
    // The system's own words follow the path (the platform's writer tests hold them).
    const std::string missing = "/nonexistent-folder/report.json";
    EXPECT_FALSE(WriteReport(r.record, missing, error));
    // rfind with position 0 looks at the beginning only, so this asks whether the message starts
    // with these words. The check after it asks that something follows them, without fixing the
    // system's wording.
    EXPECT_EQ(error.rfind("cannot write the report to " + missing + ": ", 0), 0u) << error;
    EXPECT_GT(error.size(), ("cannot write the report to " + missing + ": ").size()) << error;
    EXPECT_EQ(ReportTargetRefusal(missing), "") << "a missing folder is found out by writing";

    // A folder is refused in the same words before a run as after it.
    const std::string folder = ::testing::TempDir();
    EXPECT_FALSE(WriteReport(r.record, folder, error));
    // Compared whole: the check made ahead of a run and the failed write must give the same
    // sentence. The second write also has to replace the text the first one left in error.
    EXPECT_EQ(error, ReportTargetRefusal(folder));
    EXPECT_EQ(error.rfind("cannot write the report to " + folder + ": it is a ", 0), 0u) << error;

    EXPECT_EQ(ReportJson(r.record), before);
    EXPECT_EQ(r.result.outcome, RunOutcome::Cleared);
}

// A detection's report: kind "detect", the family and identity found, and
// what was detected; the report of an erase whose family was detected first
// says so too, while one of a family chosen has no such field.
TEST(RunReport, ADetectionAndTheRunItChoseTheFamilyFor)
{
    Type2Bench bench;
    // Filled by hand and not through Record, which would enter the bench's type index. Here the
    // type is left unset, so the type 2 found in the report can only come from the detection.
    Reported r;
    r.record.program = "kelvaro-test";
    r.record.version = "3.3.0";
    r.record.portText = "/dev/ttyS0";
    r.record.detection = true;
    RunRecorder recorder(bench.reporter, bench.clock, r.record, kStart);
    RunController controller(bench.clock, MakeDefaultKit(bench.platform));
    r.result = controller.Detect({L"/dev/ttyS0", &bench.cancel}, recorder);
    recorder.Finish(r.result, FailureHint(r.result, "/dev/ttyS0", HintFor::Terminal));
    ASSERT_EQ(r.result.outcome, RunOutcome::Detected);
    r.json = Json::Parse(ReportJson(r.record));
    EXPECT_EQ(r.json["kind"].string, "detect");
    EXPECT_EQ(r.json["family"]["type"].number, 2);
    EXPECT_EQ(r.json["family"]["detected"]["model_code"].number, 2);
    const auto& identity = r.json["family"]["detected"]["identity"].array;
    ASSERT_EQ(identity.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(identity[i].number, bench.computer.Identity()[i]);
    EXPECT_EQ(r.json["outcome"]["result"].string, "detected");
    // A detection opens with the search itself, whereas an erase or a check first announces its
    // beginning.
    EXPECT_EQ(r.json["statuses"].array.front()["text"].string, "Searching for Device");
    EXPECT_EQ(r.json["outcome"]["final_status"].string, "Device Found");
    const std::string text = ReportText(r.record);
    EXPECT_NE(text.find("Run:         detect (finds the family; sends only what connecting sends)\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("Family:      type 2 (detected: model code 2, identity 02 31 07 52)\n"), std::string::npos)
        << text;
    // Has to be written before the record is turned into that of an erase below.
    Keep("detect-type2", r);

    // The erase the detection chose the family for, recorded on from it.
    r.record.detection = false;
    r.record.options = {true, false, false, false};
    // The same recorder and record go on, so what was detected stays in the record while the kind
    // changes to "erase". Finish is then called a second time, for the erase's result.
    const RunResult erased = bench.RunThrough(r.record.options, recorder);
    recorder.Finish(erased, {});
    const Json after = Json::Parse(ReportJson(r.record));
    EXPECT_EQ(after["kind"].string, "erase");
    EXPECT_EQ(after["family"]["type"].number, 2);
    EXPECT_EQ(after["family"]["detected"]["model_code"].number, 2);
    // Keep reads only the record, so the text and the time taken can stay empty here.
    Keep("erase-after-detect-type2", {r.record, erased, after, {}, {}});

    Type1Bench chosen;
    const Reported plain = RecordErase(chosen, {true, false, false, false});
    // Searches for the quoted key, so the word elsewhere in the report would not count. The field
    // must be absent altogether, not null.
    EXPECT_EQ(ReportJson(plain.record).find("\"detected\""), std::string::npos);
}

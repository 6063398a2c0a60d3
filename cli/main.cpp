// kelvaro-cli: the erase run from a terminal.

#include "cli/kelvaro_cli.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "run/run_summary.hpp"
#include "cli/port_list.hpp"
#include "cli/stop_requests.hpp"
#include "cli/terminal_reporter.hpp"
#include "cli/terminal_text.hpp"
#include "cli/watched_ports.hpp"
#include "erase/backup.hpp"
#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "platform/version_info.hpp"
#include "platform/whole_file.hpp"
#include "run/backup_file.hpp"
#include "run/default_kit.hpp"
#include "run/detection.hpp"
#include "run/failure_hint.hpp"
#include "run/run_controller.hpp"
#include "run/run_estimate.hpp"
#include "run/run_record.hpp"
#include "run/run_report.hpp"
#include "sim/host_ports.hpp"

namespace {

CancelFlag g_cancel{0};
std::atomic<int> g_interrupts{0};

// From the version record the build wrote into this program's own file.
bool LoadVersion(platform::VersionInformation& version)
{
    version.SetFileName(platform::ParamString().Item(0));
    return version.Load();
}

int PrintVersion()
{
    platform::VersionInformation version;
    if (!LoadVersion(version)) {
        WriteLine(stderr, "kelvaro-cli: no version record in this program");
        return 1;
    }
    WriteLine(stdout, "kelvaro-cli " + platform::ToUtf8(version.ProductVersion()));
    WriteLine(stdout, platform::ToUtf8(version.LegalCopyright()));
    return 0;
}

std::string ProductVersion()
{
    platform::VersionInformation version;
    return LoadVersion(version) ? platform::ToUtf8(version.ProductVersion()) : std::string();
}

// Before the reads start: what the backup reads and about how long that takes.
void SayWhatTheBackupTakes(const CliOptions& options)
{
    const Family* family = FamilyOfTypeIndex(options.typeIndex);
    if (!family) return;
    std::string line = "The backup reads " + std::to_string(BackupSize(family->number, options.erase)) +
                       " bytes before anything is written";
    if (const std::optional<platform::Duration> takes = EstimateBackup(options.typeIndex, options.erase))
        line += ": about " + FormatDuration(std::chrono::duration_cast<std::chrono::microseconds>(*takes));
    WriteLine(stdout, line + ".");
    std::fflush(stdout);
}

RunRecord RecordFor(const CliOptions& options, const BackupReading* restoring)
{
    RunRecord record;
    record.program = "kelvaro-cli";
    record.version = ProductVersion();
    record.portText = options.port;
    record.typeIndex = options.typeIndex;
    record.check = options.check;
    record.detection = options.detect;
    record.options = options.erase;
    if (restoring) {
        const MemoryBackup& backup = restoring->file->backup;
        record.typeIndex = backup.family - 1;
        record.options = backup.options;
        record.restoreOf = RunRecord::BackupRestored{options.restore, restoring->digest, backup, options.force};
    }
    return record;
}

// The report is kept apart from the run: failing to write it is said, and
// the exit status stays the run's.
void KeepReport(const CliOptions& options, const RunRecord& record)
{
    if (options.report.empty()) return;
    std::string error;
    if (!WriteReport(record, options.report, error)) WriteLine(stderr, "kelvaro-cli: " + error);
}

// A restore detected first found a computer of another family than the
// backup's: refused as a restore on another computer is, nothing written.
RunResult OtherFamily(const RunResult& found, const MemoryBackup& backup, const std::string& port)
{
    RunResult refused = found;
    refused.outcome = RunOutcome::RestoreRefused;
    refused.restore = RestoreFindings{};
    refused.restore->identity = found.identity;
    refused.restore->refusal = RestoreRefusal::OtherComputer;
    refused.restore->refusalText = "The computer on " + port + " is of type " +
                                   std::to_string(found.detected->family) + "; the backup was taken from a type " +
                                   std::to_string(backup.family) + " computer.";
    return refused;
}

// The end of a run that is over once its detection is: --detect itself, or
// a detection that found nothing to run for. Says what was found or what to
// check, writes the report, and gives the exit status.
int DetectionEnded(const CliOptions& options, const RunResult& result, RunRecorder& recorder, RunRecord& record,
                   std::chrono::microseconds took)
{
    const std::string hint = FailureHint(result, options.port, HintFor::Terminal);
    recorder.Finish(result, hint);
    if (!hint.empty()) WriteLine(stderr, "kelvaro-cli: " + hint);
    std::fflush(stderr);
    if (result.detected)
        for (const std::string& line : FoundLines(*result.detected, HintFor::Terminal)) WriteLine(stdout, line);
    WriteLine(stdout, DetectClosingLine(result, took, !options.detect));
    std::fflush(stdout);
    KeepReport(options, record);
    return DetectExitStatus(result);
}

// An erase, a check, or with `restoring` the restore of that backup; or,
// with `options.detect`, only the search for the computer's family. With
// `options.detectType` the family is found first and the run goes on as it.
int Run(const CliOptions& givenOptions, const BackupReading* restoring)
{
    CliOptions options = givenOptions;
    const auto host = sim::MakeHostPorts();
    platform::RealClock& clock = host->clock;
    WatchedPortOpener ports(host->ports(), clock, options.trace ? stderr : nullptr);
    platform::Platform platform{clock, ports};

    TerminalReporter reporter(stdout, stderr, StandardErrorIsTerminal(), TerminalLineRedraw());
    CatchStopRequests(g_cancel, g_interrupts);
    // Tell the user once that the run goes on to its next safe point.
    clock.setIdleHook([&reporter, notified = false]() mutable {
        if (g_interrupts.load() == 1 && !notified) {
            notified = true;
            reporter.Notice("Stopping at the next safe point (Ctrl-C again to quit at once)...");
        }
        reporter.Tick();
    });

    RunController controller(clock, MakeDefaultKit(platform));
    RunRecord record = RecordFor(options, restoring);
    // From the first thing that goes out: the detection, or the run.
    std::optional<RunRecorder> recorder;
    const auto startRecording = [&] {
        recorder.emplace(reporter, clock, record);
        ports.StartRun();
    };

    if (options.detect || options.detectType) {
        startRecording();
        const auto started = clock.now();
        if (StandardErrorIsTerminal()) reporter.ShowTime(clock, std::nullopt);
        const RunResult found = controller.Detect({platform::FromUtf8(options.port), &g_cancel}, *recorder);
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - started);
        if (options.detect || found.outcome != RunOutcome::Detected) {
            reporter.Finish();
            clock.setIdleHook({});
            return DetectionEnded(options, found, *recorder, record, took);
        }
        // Said before anything else happens, so that the user knows what the run is for.
        reporter.Print(FoundLines(*found.detected, HintFor::Terminal).front());
        // The report says the family was found, not given.
        record.detected = found.detected;
        if (!restoring) record.typeIndex = found.typeIndex;
        if (restoring && found.detected->family != restoring->file->backup.family) {
            reporter.Finish();
            clock.setIdleHook({});
            const RunResult refused = OtherFamily(found, restoring->file->backup, options.port);
            recorder->Finish(refused, {});
            WriteLine(stdout, RestoreClosingLine(refused, took));
            std::fflush(stdout);
            KeepReport(options, record);
            return RestoreExitStatus(refused);
        }
        options.typeIndex = found.typeIndex;
    }

    const EraseOptions erase = options.erase;
    RunRequest request{platform::FromUtf8(options.port), options.typeIndex, [erase] { return erase; }, &g_cancel};
    const bool backup = !options.backup.empty();
    if (backup) {
        request.backup = BackupRequest{options.backup, "kelvaro-cli", ProductVersion()};
        SayWhatTheBackupTakes(options);
    }
    // A terminal shows the time spent and about how long the run still takes
    // (a restore's depends on what it finds; it shows the time spent).
    if (StandardErrorIsTerminal())
        reporter.ShowTime(clock, restoring ? std::nullopt : EstimateRun(options.typeIndex, erase, options.check, backup));
    if (!recorder) startRecording();
    // The closing line's time is the run's own; a detection before it took its own.
    const auto runStarted = clock.now();
    const RunResult result =
        restoring ? controller.Restore({request.portText, restoring->file->backup, options.force, &g_cancel}, *recorder)
        : options.check ? controller.Check(request, *recorder)
                        : controller.Run(request, *recorder);
    const RunOutcome outcome = result.outcome;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(clock.now() - runStarted);
    reporter.Finish();
    clock.setIdleHook({});

    const std::string hint = FailureHint(result, options.port, HintFor::Terminal);
    recorder->Finish(result, hint);
    if (!hint.empty()) WriteLine(stderr, "kelvaro-cli: " + hint);
    std::fflush(stderr);
    if (options.check && result.findings && outcome != RunOutcome::DeviceNotFound)
        for (const std::string& line : FindingLines(*result.findings)) WriteLine(stdout, line);
    if (result.backup && result.backup->Saved()) WriteLine(stdout, BackupLine(*result.backup));
    if (restoring && result.restore)
        for (const std::string& line : RestoreLines(*result.restore)) WriteLine(stdout, line);
    // The same verdict, in the same words, as the windows show.
    const RunVerdict verdict = VerdictOf(restoring ? RunKind::Restore : options.check ? RunKind::Check : RunKind::Erase,
                                       result, erase, took, reporter.ErrorCount());
    WriteLine(stdout, verdict.line);
    std::fflush(stdout);

    KeepReport(options, record);
    return verdict.exitStatus;
}

} // namespace

int KelvaroCli(const std::vector<std::string>& args)
{
    const ParseResult parsed = ParseCommandLine(args);
    if (!parsed.ok) {
        WriteLine(stderr, "kelvaro-cli: " + parsed.error + "\nTry 'kelvaro-cli --help'.");
        return exit_status::kUsage;
    }
    switch (parsed.options.action) {
    case CliOptions::Action::Usage:
        WriteText(stderr, UsageText());
        return exit_status::kUsage;
    case CliOptions::Action::Help:
        WriteText(stdout, UsageText());
        return exit_status::kSuccess;
    case CliOptions::Action::HelpAll:
        WriteText(stdout, FullHelpText());
        return exit_status::kSuccess;
    case CliOptions::Action::Version:
        return PrintVersion();
    case CliOptions::Action::ListPorts:
        return ListPorts(stdout, stderr);
    case CliOptions::Action::Run:
        break;
    }
    // A report that could only go into the port, a pipe or a folder is
    // refused before anything goes out on the line.
    if (!parsed.options.report.empty()) {
        if (const std::string refusal = ReportTargetRefusal(parsed.options.report); !refusal.empty()) {
            WriteLine(stderr, "kelvaro-cli: " + refusal);
            return exit_status::kUsage;
        }
    }
    // So is a backup that could only go there; nothing is written to the
    // computer without it.
    if (!parsed.options.backup.empty()) {
        if (const std::string reason = platform::WholeFileRefusal(parsed.options.backup); !reason.empty()) {
            WriteLine(stderr, "kelvaro-cli: cannot write the backup to " + parsed.options.backup + ": " + reason);
            return exit_status::kBackupFailed;
        }
    }
    // A report over the backup would lose it: refused before anything goes out.
    if (const std::string refusal = SameFileRefusal(parsed.options); !refusal.empty()) {
        WriteLine(stderr, "kelvaro-cli: " + platform::PrintableText(refusal));
        return exit_status::kUsage;
    }
    if (parsed.options.restore.empty()) return Run(parsed.options, nullptr);

    // The whole file is read and checked before anything goes out on the
    // line; the family is the file's.
    const CliOptions& options = parsed.options;
    const BackupReading reading = ReadBackupFile(options.restore);
    if (!reading.file) {
        WriteLine(stderr, "kelvaro-cli: " + platform::PrintableText(reading.error));
        return exit_status::kBackupRefused;
    }
    const int family = reading.file->backup.family;
    if (options.typeIndex >= 0 && options.typeIndex != family - 1) {
        WriteLine(stderr, "kelvaro-cli: " + platform::PrintableText(options.restore) + " is a backup of a type " +
                              std::to_string(family) + " computer, not type " + std::to_string(options.typeIndex + 1) +
                              " (--type)");
        return exit_status::kUsage;
    }
    return Run(options, &reading);
}

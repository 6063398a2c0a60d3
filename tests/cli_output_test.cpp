// What the terminal program writes: the reporter's status, progress and
// notices, the trace, the closing line and exit status, and the port listing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cli/port_list_posix.hpp"
#include "run/run_summary.hpp"
#include "run/failure_hint.hpp"
#include "run/run_estimate.hpp"
#include "cli/terminal_reporter.hpp"
#include "cli/watched_ports.hpp"
#include "sim/type1_computer.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace {

// Standard output and standard error as strings, for one reporter's life.
class Streams {
public:
    Streams() : out_(open_memstream(&outText_, &outSize_)), err_(open_memstream(&errText_, &errSize_)) {}
    ~Streams()
    {
        Close();
        std::free(outText_);
        std::free(errText_);
    }
    std::FILE* out() { return out_; }
    std::FILE* err() { return err_; }
    std::string Out()
    {
        Close();
        return outText_;
    }
    std::string Err()
    {
        Close();
        return errText_;
    }
    // What standard error holds so far, flushed, the stream left open.
    std::string_view ErrSoFar()
    {
        std::fflush(err_);
        return {errText_, errSize_};
    }

private:
    void Close()
    {
        if (out_) std::fclose(out_);
        if (err_) std::fclose(err_);
        // Null marks the streams as closed, so the next Close, from the other getter or the
        // destructor, does nothing. A second fclose on the same stream would be undefined
        // behaviour.
        out_ = err_ = nullptr;
    }
    // Declared before the two streams on purpose: members are initialised in this order, so the
    // nulls and zeros are in place before open_memstream is given their addresses. With the
    // streams first, these initialisers would run later and could wipe what it stored.
    char* outText_ = nullptr;
    char* errText_ = nullptr;
    std::size_t outSize_ = 0, errSize_ = 0;
    std::FILE* out_;
    std::FILE* err_;
};

using std::chrono::microseconds;
using std::chrono::milliseconds;

} // namespace

TEST(TerminalReporter, StatusLinesThenCollectedErrors)
{
    Streams s;
    // The last argument says whether the output is a terminal. With false the reporter writes
    // plain lines and no bar.
    TerminalReporter reporter(s.out(), s.err(), false);
    reporter.ReportStatus(L"Clearing History");
    reporter.AddError(L"Error Clearing History Data");
    reporter.ShowErrorDialog();
    reporter.ReportStatus(L"Memory Cleared Successfully");
    reporter.Finish();
    EXPECT_EQ(reporter.LastStatus(), L"Memory Cleared Successfully");
    // Status lines and errors both go to standard output, the errors under a heading of their own
    // and between the two status lines. Standard error stays empty because no progress was
    // reported.
    EXPECT_EQ(s.Out(), "Clearing History\nErrors Produced\nError Clearing History Data\nMemory Cleared Successfully\n");
    EXPECT_EQ(s.Err(), "");
}

TEST(TerminalReporter, WithoutTerminalALineEveryTenthOfAStepNeverAFlood)
{
    Streams s;
    TerminalReporter reporter(s.out(), s.err(), false);
    reporter.ReportStatus(L"Restoring Factory Settings");
    // A long step moves the gauge by one percent at a time, some values twice.
    for (int p = 0; p <= 100; ++p) {
        reporter.ReportProgress(p);
        reporter.ReportProgress(p);
    }
    // The next step starts again from the bottom and jumps.
    reporter.ReportProgress(0);
    reporter.ReportStatus(L"Clearing Dive Profiles");
    // Each of these nine values reaches a ten not yet shown, 98 the nineties and 100 the top, so
    // each gets its line with the exact percentage and not the rounded ten.
    for (int p : {12, 24, 37, 49, 61, 73, 85, 98, 100}) reporter.ReportProgress(p);
    // The step ends, and the end of the run puts the gauge back to the top
    // under the same status line: that is not said again.
    reporter.ReportProgress(0);
    reporter.ReportProgress(100);
    // A second phase under the same status line is shown from the bottom again.
    reporter.ReportProgress(0);
    // This phase also begins with a drop to 0, but 50 comes before 100. That is what sets it apart
    // from the bare jump from 0 to 100 above, which must stay silent.
    for (int p : {50, 100}) reporter.ReportProgress(p);
    reporter.Finish();

    std::string expected;
    for (int p = 10; p <= 100; p += 10) expected += "Restoring Factory Settings: " + std::to_string(p) + "%\n";
    // The list holds the nine values of the step and then 50 and 100 of the second phase. The
    // repeated 100 between them is left out, so printing it again would fail here.
    for (int p : {12, 24, 37, 49, 61, 73, 85, 98, 100, 50, 100})
        expected += "Clearing Dive Profiles: " + std::to_string(p) + "%\n";
    EXPECT_EQ(s.Err(), expected);
}

// Whole runs on virtual time, their reports going to the terminal as a log:
// the last step's top is shown once, although the end of the run brings the
// gauge back to 100 after the step has dropped it to 0.
TEST(TerminalReporter, EachStepOfARunReachesItsTopOnce)
{
    struct Row {
        const char* name;
        std::function<void(Reporter&)> run;
        std::string top;
    };
    // Works with either bench type, as the bench parameter is generic. It passes the bench's
    // status and progress on to the terminal reporter through callbacks that hold references,
    // which is sound because the bench is a local of the row's lambda and the run is over before
    // either goes away.
    const auto through = [](auto& bench, Reporter& terminal, EraseOptions options) {
        bench.reporter.onStatus = [&](const std::wstring& text) { terminal.ReportStatus(text.c_str()); };
        bench.reporter.onProgress = [&](int percent) { terminal.ReportProgress(percent); };
        EXPECT_EQ(bench.Run(options), RunOutcome::Cleared);
    };
    const Row rows[] = {
        {"type 3, history", [&](Reporter& r) { Type3Bench b; through(b, r, {true, false, false, false}); },
         "Clearing History: 100%"},
        {"type 3, personal", [&](Reporter& r) { Type3Bench b; through(b, r, {false, true, false, false}); },
         "Clearing Personal Information: 100%"},
        {"type 2, history", [&](Reporter& r) { Type2Bench b; through(b, r, {true, false, false, false}); },
         "Clearing History: 100%"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Streams s;
        TerminalReporter reporter(s.out(), s.err(), false);
        row.run(reporter);
        reporter.Finish();
        const std::string err = s.Err();
        std::size_t count = 0;
        // The newline in the search text makes sure the percentage ends its line, and moving on by
        // one character after each hit counts repeats as well.
        for (std::size_t at = err.find(row.top + "\n"); at != std::string::npos; at = err.find(row.top + "\n", at + 1))
            ++count;
        EXPECT_EQ(count, 1u) << err;
    }
}

TEST(TerminalReporter, BarOnTerminalClearedForNoticesAndAtTheEnd)
{
    Streams s;
    TerminalReporter reporter(s.out(), s.err(), true);
    // Out of range on purpose: 150 is drawn as a full bar at 100%.
    reporter.ReportProgress(150);
    reporter.Notice("Stopping at the next safe point");
    reporter.Finish();
    const std::string bar = "\r[########################################] 100%";
    // The order matters: the bar, then a return and erase-to-end-of-line before the notice, the
    // bar again below it, and a last erase from Finish so that the shell prompt starts on a clean
    // line.
    EXPECT_EQ(s.Err(), bar + "\r\033[KStopping at the next safe point\n" + bar + "\r\033[K");
}

// A terminal line that knows no escapes, as a console that does not honour
// them shows it: a carriage return goes back to the start of the line, a
// line break to the next, and every other character takes the next column.
// The screen's lines, without the blanks at their end.
std::vector<std::string> Shown(const std::string& written)
{
    std::vector<std::string> lines(1);
    std::size_t column = 0;
    for (const char c : written) {
        if (c == '\r') {
            column = 0;
        } else if (c == '\n') {
            lines.emplace_back();
            column = 0;
        } else {
            std::string& line = lines.back();
            if (line.size() <= column) line.resize(column + 1, ' ');
            line[column++] = c;
        }
    }
    for (std::string& line : lines) line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

// Where a console does not honour the escapes, blanks take the place of
// what a longer line left: after status lines, a notice, a time that grows
// shorter and a time left that is no longer known, each line shows its own
// text only, and the bar is gone at the end.
TEST(TerminalReporter, WithBlanksTheBarLeavesNothingBehind)
{
    Streams s;
    // Status lines and the bar on one screen, as on a terminal.
    TerminalReporter reporter(s.err(), s.err(), true, LineRedraw::Blanks);
    platform::VirtualClock clock;
    RunEstimate estimate;
    estimate.steps = {{L"Searching for Device", std::chrono::seconds(0)},
                      {L"Restoring Factory Settings", std::chrono::seconds(1)}};
    estimate.total = std::chrono::seconds(700);
    reporter.ShowTime(clock, estimate);
    std::vector<std::string> screens; // the screen's last line after each step
    const auto last = [&] {
        std::fflush(s.err());
        screens.push_back(Shown(std::string(s.ErrSoFar())).back());
    };
    reporter.ReportStatus(L"Searching for Device");
    reporter.ReportStatus(L"Restoring Factory Settings");
    reporter.ReportProgress(50);
    last();
    clock.advanceTo(platform::TimePoint{std::chrono::seconds(201)});
    reporter.Tick();
    last();
    reporter.ReportStatus(L"Comm Port Not Found"); // not foreseen: no time left said
    last();
    reporter.Notice("Stopping at the next safe point");
    reporter.Finish();
    last();
    const std::string err = s.Err();

    EXPECT_EQ(err.find('\033'), std::string::npos);
    EXPECT_EQ(screens, (std::vector<std::string>{
                           "[###############...............]  50%  0:00 elapsed, about 11:39 left",
                           "[###############...............]  50%  3:21 elapsed, about 8:18 left",
                           "[###############...............]  50%  3:21 elapsed",
                           "",
                       }));
    EXPECT_EQ(Shown(err), (std::vector<std::string>{"Searching for Device", "Restoring Factory Settings",
                                                    "Comm Port Not Found", "Stopping at the next safe point", ""}));
}

// A line of the program's own between the bar's drawings (the family a
// detection found, before the run goes on) stands on a line of its own.
TEST(TerminalReporter, ALineOfTheProgramsOwnStandsClearOfTheBar)
{
    Streams s;
    TerminalReporter reporter(s.err(), s.err(), true, LineRedraw::Blanks);
    reporter.ReportProgress(40);
    reporter.Print("Found a type 2 (--type 2) computer");
    reporter.ReportStatus(L"Beginning Reset Procedure");
    reporter.Finish();
    EXPECT_EQ(Shown(s.Err()),
              (std::vector<std::string>{"Found a type 2 (--type 2) computer", "Beginning Reset Procedure", ""}));
}

// The trace counts from the start of the run, which it marks at 0, however
// long the program ran before; the port opens after the run's opening pause.
TEST(Trace, TimesCountFromTheStartOfTheRun)
{
    Type2Bench bench;
    Streams s;
    // Wraps the bench's own port opener, so the simulated computer still answers while what passes
    // is written to the error stream with times from the bench's clock.
    WatchedPortOpener watched(bench.opener, bench.clock, s.err());
    platform::Platform traced{bench.clock, watched};
    // Lets virtual time pass before the run. If times counted from the clock's start, the first
    // line would be stamped 4321.000 and the opening of the port 5321.000 instead of 0.000 and
    // 1000.000.
    bench.clock.sleep(milliseconds(4321));

    watched.StartRun();
    RunController controller(bench.clock, MakeDefaultKit(traced));
    RunRequest request{L"/dev/ttyS0", Type2Bench::kTypeIndex, [] { return EraseOptions{}; }, &bench.cancel};
    EXPECT_EQ(controller.Run(request, bench.reporter), RunOutcome::Cleared);

    const std::string trace = s.Err();
    // Takes the first line with its newline. With no newline at all, npos + 1 wraps to 0 and the
    // comparison fails against an empty string.
    EXPECT_EQ(trace.substr(0, trace.find('\n') + 1), "[     0.000 ms] run started; times count from here\n");
    EXPECT_NE(trace.find("\n[  1000.000 ms] open /dev/ttyS0\n"), std::string::npos) << trace;
}

TEST(RunSummary, ExitStatusAndClosingLinePerOutcome)
{
    const EraseOptions historyAndOwner{true, true, false, false};
    struct Row {
        RunOutcome outcome;
        EraseOptions chosen;
        std::size_t messages;
        int status;
        std::string line;
    };
    const Row rows[] = {
        {RunOutcome::Cleared, historyAndOwner, 0, 0, "Cleared history and owner information in 12.3 s."},
        {RunOutcome::Cleared, {true, true, true, true}, 0, 0,
         "Cleared history, owner information and dive profiles, profile memory rewritten as new in 12.3 s."},
        {RunOutcome::Cleared, {false, false, true, false}, 0, 0, "Cleared dive profiles in 12.3 s."},
        {RunOutcome::Cleared, {}, 0, 0,
         "Nothing was chosen to clear: the computer answered and was left as it was (12.3 s)."},
        {RunOutcome::ClearedWithMessages, historyAndOwner, 2, 1,
         "Finished in 12.3 s with 2 errors (listed above): history and owner information may not all be cleared."},
        {RunOutcome::ClearedWithMessages, historyAndOwner, 1, 1,
         "Finished in 12.3 s with 1 error (listed above): history and owner information may not all be cleared."},
        {RunOutcome::DeviceNotFound, historyAndOwner, 0, 1, "Nothing cleared: no computer answered (12.3 s)."},
        {RunOutcome::PortNotFound, historyAndOwner, 0, 1, "Nothing cleared: the port could not be opened."},
        {RunOutcome::Cancelled, historyAndOwner, 0, 130,
         "Stopped by the user after 12.3 s; what was cleared before then stays cleared."},
        {RunOutcome::Failed, historyAndOwner, 1, 1,
         "The run failed after 12.3 s (see above); the memory may be partly cleared."},
        {RunOutcome::AlreadyRunning, historyAndOwner, 0, 1, "Nothing cleared: another run is in progress."},
        {RunOutcome::BackupFailed, historyAndOwner, 1, 4,
         "Nothing cleared: the backup could not be kept (see above), so nothing was written to the computer "
         "(12.3 s)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToString(row.outcome));
        EXPECT_EQ(ExitStatus(row.outcome), row.status);
        RunResult result;
        result.outcome = row.outcome;
        EXPECT_EQ(ClosingLine(result, row.chosen, milliseconds(12'345), row.messages), row.line);
    }
}

TEST(RunSummary, DurationsInTenthsOfASecondAndMinutes)
{
    EXPECT_EQ(FormatDuration(microseconds(0)), "0.0 s");
    EXPECT_EQ(FormatDuration(milliseconds(49)), "0.0 s");
    EXPECT_EQ(FormatDuration(milliseconds(50)), "0.1 s");
    EXPECT_EQ(FormatDuration(milliseconds(59'949)), "59.9 s");
    // Rounding to tenths comes before the split into minutes: 59,950 ms rounds to 60.0 s and so
    // becomes 1 min 0.0 s. Splitting first would give "60.0 s".
    EXPECT_EQ(FormatDuration(milliseconds(59'950)), "1 min 0.0 s");
    EXPECT_EQ(FormatDuration(milliseconds(151'040)), "2 min 31.0 s");
}

// How long a type 2 run takes to say that no computer answered, on virtual
// time, as the user's guide gives it. Each of the 4 attempts tries its probe 4
// times, and every try waits out the reply's read time-out; a computer of
// another family behind its own cable also sends no echo, so every try
// waits out the echo's read time-out as well.
TEST(RunSummary, NoType2ComputerAnsweringTakesWhatTheGuideSays)
{
    struct Row {
        const char* name;
        std::function<RunOutcome(platform::TimePoint&, std::size_t&)> run;
        std::size_t probes;
        std::string line;
    };
    const auto measure = [](auto& bench, platform::TimePoint& took, std::size_t& probes) {
        const RunOutcome outcome = bench.Run({true, false, false, false});
        took = bench.clock.now();
        probes = bench.line.HostWrites().size();
        return outcome;
    };
    const Row rows[] = {
        {"silent type 2 computer",
         [&](platform::TimePoint& t, std::size_t& n) {
             Type2Bench b;
             b.computer.Faults().silent = true;
             return measure(b, t, n);
         },
         16, "Nothing cleared: no computer answered (24.1 s)."},
        {"type 1 computer", [&](platform::TimePoint& t, std::size_t& n) {
             RunBench<sim::Type1Computer, 1> b;
             return measure(b, t, n);
         },
         16, "Nothing cleared: no computer answered (41.7 s)."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        platform::TimePoint took{0};
        std::size_t probes = 0;
        const RunOutcome outcome = row.run(took, probes);
        std::printf("  %-24s %.3f s, %zu probes sent\n", row.name, static_cast<double>(took.count()) / 1e6, probes);
        EXPECT_EQ(outcome, RunOutcome::DeviceNotFound);
        EXPECT_EQ(probes, row.probes);
        RunResult result;
        result.outcome = outcome;
        EXPECT_EQ(ClosingLine(result, {true, false, false, false}, took, 0), row.line);
    }
}

TEST(RunSummary, NotFoundHintNamesTheChecksAndTheFamily)
{
    // The index is zero-based, so 1 has to come out as type 2, both in the sentence and in the
    // --type advice. Searching for fragments leaves the rest of the wording free to change.
    const std::string hint = NotFoundHint(1, "/dev/ttyUSB0", HintFor::Terminal);
    for (const char* part : {"no type 2 computer answered on /dev/ttyUSB0", "cable is seated", "awake",
                             "transfer mode", "--type 2", "--trace"})
        EXPECT_NE(hint.find(part), std::string::npos) << part;
}

TEST(PortList, NameTabDescriptionThenStableLinks)
{
    const SERIALPORTS ports = {
        {L"/dev/ttyS0", L"serial8250"},
        {L"/dev/ttyUSB0", L"QX-20 USB UART (Quillon)"},
        {L"/dev/ttyUSB1", L""},
    };
    // Keyed by the device name without /dev/. ttyUSB9 has a link but no port in the list and must
    // not appear; ttyUSB1 has no description, so its links follow the tab directly, without a
    // leading comma.
    const std::map<std::string, std::vector<std::string>> links = {
        {"ttyUSB0", {"/dev/serial/by-id/usb-Quillon_QX-20_USB_UART_A1-if00-port0"}},
        {"ttyUSB1", {"/dev/serial/by-id/usb-a-if00", "/dev/serial/by-id/usb-b-if00"}},
        {"ttyUSB9", {"/dev/serial/by-id/usb-gone-if00"}},
    };
    EXPECT_EQ(FormatPortList(ports, links),
              "/dev/ttyS0\tserial8250\n"
              "/dev/ttyUSB0\tQX-20 USB UART (Quillon), /dev/serial/by-id/usb-Quillon_QX-20_USB_UART_A1-if00-port0\n"
              "/dev/ttyUSB1\t/dev/serial/by-id/usb-a-if00, /dev/serial/by-id/usb-b-if00\n");
}

TEST(PortList, NoPortIsSaidOnStandardErrorAndStillSucceeds)
{
    namespace fs = std::filesystem;
    // The process number keeps test programs running side by side out of each other's directory.
    const fs::path root = fs::temp_directory_path() / ("kelvaro-no-ports-" + std::to_string(::getpid()));
    fs::remove_all(root);
    // An existing but empty class/tty is a system without ports, which is a success with status 0.
    // The second half points at a root that does not exist, which is a failure with status 1. The
    // by-id directory is missing in both, so its absence alone is no error.
    fs::create_directories(root / "class" / "tty");

    Streams none;
    EXPECT_EQ(ListPorts(none.out(), none.err(), root.string(), (root / "by-id").string()), 0);
    EXPECT_EQ(none.Out(), "");
    EXPECT_NE(none.Err().find("no serial port found"), std::string::npos);

    // A fresh pair, since reading the first one closed its streams.
    Streams broken;
    EXPECT_EQ(ListPorts(broken.out(), broken.err(), (root / "missing").string(), (root / "by-id").string()), 1);
    EXPECT_EQ(broken.Out(), "");
    EXPECT_EQ(broken.Err(), "Can't Enumerate Serial Ports\n");
    fs::remove_all(root);
}

TEST(RunSummary, CheckExitStatusAndClosingLine)
{
    CheckFindings cleared;
    cleared[CheckPart::Owner] = cleared[CheckPart::History] = cleared[CheckPart::Profiles] = PartState::Cleared;
    CheckFindings holding = cleared;
    holding[CheckPart::History] = PartState::HoldsData;
    CheckFindings memoryHolding = cleared;
    // The profile memory is a part of the findings only when asked for, so the flag is set along
    // with the state.
    memoryHolding.profileMemoryAsked = true;
    memoryHolding[CheckPart::ProfileMemory] = PartState::HoldsData;
    struct Row {
        RunOutcome outcome;
        std::optional<CheckFindings> findings;
        int status;
        std::string line;
    };
    // Status 3 tells a finished check that found data from one that did not finish. The cancelled,
    // lost and failed rows carry findings that hold data too, yet the outcome decides: 130 or 1,
    // never 3.
    const Row rows[] = {
        {RunOutcome::Checked, cleared, 0, "Already cleared (12.3 s)."},
        {RunOutcome::Checked, holding, 3, "Holds data: history counters (12.3 s)."},
        {RunOutcome::Checked, memoryHolding, 3, "Holds data: profile memory (12.3 s)."},
        {RunOutcome::DeviceNotFound, std::nullopt, 1, "Nothing checked: no computer answered (12.3 s)."},
        {RunOutcome::PortNotFound, std::nullopt, 1, "Nothing checked: the port could not be opened."},
        {RunOutcome::Cancelled, holding, 130, "Check stopped by the user after 12.3 s; nothing was written."},
        {RunOutcome::PortLost, holding, 1, "The port went away after 12.3 s; the check did not finish."},
        {RunOutcome::Failed, holding, 1, "The check failed after 12.3 s (see above); nothing was written."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToString(row.outcome));
        RunResult result;
        result.outcome = row.outcome;
        result.check = true;
        result.findings = row.findings;
        EXPECT_EQ(CheckExitStatus(result), row.status);
        EXPECT_EQ(CheckClosingLine(result, milliseconds(12'345)), row.line);
    }
}

TEST(RunSummary, RestoreExitStatusAndClosingLine)
{
    // A restore cut short: the first of its two ranges is back and the second is not. The rows for
    // an incomplete, stopped, lost or failed restore share it.
    RestoreFindings cut;
    RestoredRange owner;
    // Start and length, not start and end: 40 addresses from 350 run to 389, as the expected text
    // says, and the next range begins at 390. The part is left at its default, which the text
    // names as owner information.
    owner.range = {350, 40};
    owner.found = RangeState::AsErased;
    owner.written = owner.back = true;
    RestoredRange history;
    history.part = ErasePart::History;
    history.range = {390, 10};
    history.found = RangeState::AsErased;
    cut.ranges = {owner, history};
    // A copy of the cut restore with its second range marked as back, which is enough for the
    // closing line to call it complete.
    RestoreFindings done = cut;
    done.ranges[1].back = true;
    const auto refused = [](RestoreRefusal why, std::string text) {
        RestoreFindings f;
        f.refusal = why;
        f.refusalText = std::move(text);
        return f;
    };
    const std::string rest =
        "Back: owner information (addresses 350 to 389). Not back: history counters (addresses 390 to 399). Running "
        "the same restore again finishes it; what is back is left alone.";
    struct Row {
        RunOutcome outcome;
        std::optional<RestoreFindings> findings;
        int status;
        std::string line;
    };
    // Each reason for refusing has its own status: 5 for a bad backup, 6 for another computer, 7
    // for one that has changed. Only the last mentions --force. Rows without findings stand for
    // runs that never reached the computer.
    const Row rows[] = {
        {RunOutcome::Restored, done, 0, "Restored in 12.3 s: Every range of the backup is back."},
        {RunOutcome::RestoreRefused, refused(RestoreRefusal::OtherComputer, "Another one."), 6,
         "Refused: Another one. Nothing was written."},
        {RunOutcome::RestoreRefused, refused(RestoreRefusal::ComputerChanged, "It dived."), 7,
         "Refused: It dived. Nothing was written; --force restores anyway."},
        {RunOutcome::RestoreRefused, refused(RestoreRefusal::BadBackup, "Outside."), 5,
         "Refused: Outside. Nothing was written."},
        {RunOutcome::RestoreIncomplete, cut, 1, "Finished in 12.3 s, but not all is back (see above): " + rest},
        {RunOutcome::Cancelled, cut, 130, "Stopped by the user after 12.3 s. " + rest},
        {RunOutcome::PortLost, cut, 1, "The port went away after 12.3 s. " + rest},
        {RunOutcome::Failed, cut, 1, "The restore failed after 12.3 s (see above). " + rest},
        {RunOutcome::DeviceNotFound, std::nullopt, 1, "Nothing restored: no computer answered (12.3 s)."},
        {RunOutcome::PortNotFound, std::nullopt, 1, "Nothing restored: the port could not be opened."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(ToString(row.outcome));
        RunResult result;
        result.outcome = row.outcome;
        result.restore = row.findings;
        EXPECT_EQ(RestoreExitStatus(result), row.status);
        EXPECT_EQ(RestoreClosingLine(result, milliseconds(12'345)), row.line);
    }
}

// The one verdict every front end gives: the closing line, the exit status,
// and success only with status 0 and something done. A window's line says
// the same in its own places: the messages are in "Errors Produced", the
// cause is named where the terminal points up to it, and its own commands.
TEST(RunSummary, TheVerdictReadsAsSuccessOnlyWithStatusZeroAndSomethingDone)
{
    const EraseOptions all{true, true, true, false};
    CheckFindings holding;
    holding[CheckPart::Owner] = holding[CheckPart::Profiles] = PartState::Cleared;
    holding[CheckPart::History] = PartState::HoldsData;
    RestoreFindings changed;
    changed.refusal = RestoreRefusal::ComputerChanged;
    changed.refusalText = "It dived.";
    DetectedComputer found;
    found.family = 2;
    struct Row {
        const char* what;
        RunKind kind;
        RunOutcome outcome;
        EraseOptions chosen;
        int status;
        bool success;
        std::string windowLine; // with the cause "Device Timed Out"
    };
    const Row rows[] = {
        {"cleared", RunKind::Erase, RunOutcome::Cleared, all, 0, true,
         "Cleared history, owner information and dive profiles in 12.3 s."},
        {"no part ticked", RunKind::Erase, RunOutcome::Cleared, {}, 0, false,
         "Nothing was chosen to clear: the computer answered and was left as it was (12.3 s)."},
        {"a read-back that differs", RunKind::Erase, RunOutcome::ClearedWithMessages, all, 1, false,
         "Finished in 12.3 s with 1 error (listed in Errors Produced): history, owner information and dive profiles "
         "may not all be cleared."},
        {"failed", RunKind::Erase, RunOutcome::Failed, all, 1, false,
         "The run failed after 12.3 s (Device Timed Out); the memory may be partly cleared."},
        {"backup not kept", RunKind::Erase, RunOutcome::BackupFailed, all, 4, false,
         "Nothing cleared: the backup could not be kept (the reason is in Errors Produced), so nothing was written "
         "to the computer (12.3 s)."},
        {"stopped", RunKind::Erase, RunOutcome::Cancelled, all, 130, false,
         "Stopped by the user after 12.3 s; what was cleared before then stays cleared."},
        {"a check that finds data", RunKind::Check, RunOutcome::Checked, all, 3, false,
         "Holds data: history counters (12.3 s)."},
        {"a check that failed", RunKind::Check, RunOutcome::Failed, all, 1, false,
         "The check failed after 12.3 s (Device Timed Out); nothing was written."},
        {"a restore refused over a changed computer", RunKind::Restore, RunOutcome::RestoreRefused, all, 7, false,
         "Refused: It dived. Nothing was written; Restore Backup\u2026 asks whether to restore anyway."},
        {"a detection", RunKind::Detect, RunOutcome::Detected, {}, 0, true,
         "Found in 12.3 s; Type2 is now selected under Device Type."},
        {"a detection that failed", RunKind::Detect, RunOutcome::Failed, {}, 1, false,
         "The search failed after 12.3 s (Device Timed Out); nothing was written."},
    };
    const WindowWords words{"Device Timed Out"};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        RunResult result;
        result.outcome = row.outcome;
        result.check = row.kind == RunKind::Check;
        result.detection = row.kind == RunKind::Detect;
        if (result.check) result.findings = holding;
        if (row.kind == RunKind::Restore) result.restore = changed;
        if (result.detection && row.outcome == RunOutcome::Detected) result.detected = found;
        const RunVerdict terminal = VerdictOf(row.kind, result, row.chosen, milliseconds(12'345), 1);
        const RunVerdict window = VerdictOf(row.kind, result, row.chosen, milliseconds(12'345), 1, &words);
        EXPECT_EQ(terminal.exitStatus, row.status);
        EXPECT_EQ(terminal.success, row.success);
        EXPECT_EQ(window.exitStatus, row.status);
        EXPECT_EQ(window.success, row.success);
        EXPECT_EQ(window.line, row.windowLine);
        const std::string line = row.kind == RunKind::Erase   ? ClosingLine(result, row.chosen, milliseconds(12'345), 1)
                                 : row.kind == RunKind::Check ? CheckClosingLine(result, milliseconds(12'345))
                                 : row.kind == RunKind::Restore ? RestoreClosingLine(result, milliseconds(12'345))
                                                                : DetectClosingLine(result, milliseconds(12'345));
        EXPECT_EQ(terminal.line, line) << "the terminal's words are its closing line's";
        EXPECT_EQ(window.line.find("above"), std::string::npos);
        EXPECT_EQ(window.line.find("--"), std::string::npos) << "no option of the terminal program's";
    }
    // With no cause to name, a window's line leaves the brackets out.
    RunResult failed;
    failed.outcome = RunOutcome::Failed;
    const WindowWords none;
    EXPECT_EQ(VerdictOf(RunKind::Erase, failed, all, milliseconds(12'345), 0, &none).line,
              "The run failed after 12.3 s; the memory may be partly cleared.");
}

// On a terminal, a step that waits still shows that the run goes on: the
// time spent and about how long is left, redrawn as each second passes. A
// whole type 3 history run on virtual time, its clock's idle hook standing
// in as the real clock's would run it, every 20 ms.
TEST(TerminalReporter, OnATerminalTheTimeAdvancesEverySecondWhileAStepWaits)
{
    const EraseOptions history{true, false, false, false};
    const std::optional<RunEstimate> estimate = EstimateRun(Type3Bench::kTypeIndex, history, false);
    // Must be ASSERT, as the next line reads through the optional.
    ASSERT_TRUE(estimate);
    const double total = std::chrono::duration<double>(estimate->total).count();

    // Runs the erase through a reporter on `err`; the times at which a tick
    // drew the bar.
    const auto run = [&](Streams& s, bool terminal, bool timed) {
        Type3Bench bench;
        TerminalReporter reporter(s.out(), s.err(), terminal);
        if (timed) reporter.ShowTime(bench.clock, estimate);
        bench.reporter.onStatus = [&](const std::wstring& text) { reporter.ReportStatus(text.c_str()); };
        bench.reporter.onProgress = [&](int percent) { reporter.ReportProgress(percent); };
        std::vector<platform::TimePoint> tickDraws;
        // A std::function and not a plain lambda, because the hook schedules itself again by name
        // and a lambda cannot name itself.
        std::function<void()> idle = [&] {
            // Comparing the stream position before and after Tick shows whether that tick wrote
            // anything, without closing the stream to read it.
            const long before = std::ftell(s.err());
            reporter.Tick();
            if (std::ftell(s.err()) != before) tickDraws.push_back(bench.clock.now());
            bench.clock.at(bench.clock.now() + milliseconds(20), idle);
        };
        bench.clock.at(platform::TimePoint{0}, idle);
        bench.clock.at(std::chrono::seconds(5), [&] { reporter.Notice("Stopping at the next safe point"); });
        EXPECT_EQ(bench.Run(history), RunOutcome::Cleared);
        reporter.Finish();
        bench.clock.sleep(std::chrono::seconds(2)); // the idle hook still runs
        return tickDraws;
    };

    Streams terminal;
    const std::vector<platform::TimePoint> tickDraws = run(terminal, true, true);
    const std::string err = terminal.Err();

    // Every drawing of the bar, with the time beside it.
    const std::regex drawing(R"(\r\[[#.]{30}\] +\d+%  (\d+):(\d\d) elapsed, about (\d+):(\d\d) left\x1b\[K)");
    std::vector<int> shown;
    for (auto it = std::sregex_iterator(err.begin(), err.end(), drawing); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        const int elapsed = std::stoi(m[1]) * 60 + std::stoi(m[2]);
        const int left = std::stoi(m[3]) * 60 + std::stoi(m[4]);
        // The run goes as the estimate foresaw: what is shown adds up to it.
        EXPECT_NEAR(elapsed + left, total, 1.0) << m.str(0).substr(1);
        if (!shown.empty()) {
            EXPECT_LE(elapsed - shown.back(), 1) << "a second not shown before " << elapsed;
        }
        // Keeps one entry for each change of the elapsed second, as progress reports and ticks can
        // draw the bar several times within the same one.
        if (shown.empty() || elapsed != shown.back()) shown.push_back(elapsed);
    }
    ASSERT_FALSE(shown.empty()) << err;
    EXPECT_EQ(shown.front(), 0);
    EXPECT_EQ(shown.back(), static_cast<int>(total)) << "to the last second of the run";
    // The idle hook redraws once a second at most, and not after the end.
    ASSERT_GE(tickDraws.size(), 2u);
    for (std::size_t i = 1; i < tickDraws.size(); ++i)
        EXPECT_GE(tickDraws[i] - tickDraws[i - 1], std::chrono::seconds(1)) << "at " << tickDraws[i].count() << " µs";
    // The notice is clear of the bar, which comes back under it; the run
    // leaves the last line clean.
    EXPECT_NE(err.find("\r\033[KStopping at the next safe point\n\r["), std::string::npos);
    // The erase sequence is four characters long: return, escape, bracket and K. Nothing may
    // follow it, although the hook went on ticking for two seconds after Finish.
    EXPECT_EQ(err.substr(err.size() - 4), "\r\033[K");

    // Off a terminal the time changes nothing: the same lines as before.
    Streams logTimed, logPlain;
    // The ticks keep coming here as well, but without a terminal none of them may write. The plain
    // run that follows is the yardstick, and both its streams have to match exactly.
    EXPECT_TRUE(run(logTimed, false, true).empty());
    run(logPlain, false, false);
    EXPECT_EQ(logTimed.Err(), logPlain.Err());
    EXPECT_EQ(logTimed.Out(), logPlain.Out());
    EXPECT_EQ(logTimed.Err().find("elapsed"), std::string::npos);
}

/*
 * Turns a finished run's result into the sentence a person reads and the number the process
 * returns. VerdictOf ties the pieces together: it picks the closing line and exit status for the
 * run's kind, then decides whether the two read as success. The check, restore and detect
 * functions settle the outcomes special to them and share ExitStatus for the rest. A WindowWords
 * pointer passed down to the line builders selects the wording, with null meaning the terminal's.
 * No state is kept between calls, so the functions can be called in any order.
 */
#include "run/run_summary.hpp"

#include <cstdio>
#include <vector>

namespace {

// "history", "history and owner information", "a, b and c".
std::string ChosenParts(const EraseOptions& chosen)
{
    // The order of these pushes is the order of the words in the sentence. factoryNew is left out
    // on purpose of the list: ClosingLine adds it with its own wording.
    std::vector<std::string> parts;
    if (chosen.clearHistory) parts.emplace_back("history");
    if (chosen.clearPersonal) parts.emplace_back("owner information");
    if (chosen.clearProfile) parts.emplace_back("dive profiles");
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The separator goes before a part, so the first has none and the last gets " and ". With
        // three parts, i = 1 adds ", " and i = 2 adds " and ", since 2 + 1 equals the size.
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    // Empty when none of the three is chosen; ClosingLine tests for that before it joins or prints
    // the text.
    return text;
}

// Must cover each option that ClosingLine can name, factoryNew included. An option missing here
// would let an erase that did work be reported as one with nothing chosen.
bool NothingChosen(const EraseOptions& chosen)
{
    return !chosen.clearHistory && !chosen.clearPersonal && !chosen.clearProfile && !chosen.factoryNew;
}

// Where the terminal says "(see above)": a window names the cause, or
// nothing when it has none to name.
std::string SeeAbove(const WindowWords* window)
{
    // Both forms start with a space, so callers append the result straight after a word, and an
    // empty cause leaves no stray blank or brackets.
    if (!window) return " (see above)";
    return window->cause.empty() ? std::string() : " (" + window->cause + ")";
}

std::string Listed(const WindowWords* window) { return window ? "listed in Errors Produced" : "listed above"; }

} // namespace

// The mapping shared by all run kinds. Checked, Restored and the restore refusals fall to the
// default and count as failures here, so CheckExitStatus and RestoreExitStatus must handle them
// before they delegate.
int ExitStatus(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Cleared: return exit_status::kSuccess;
    case RunOutcome::Detected: return exit_status::kSuccess;
    case RunOutcome::Cancelled: return exit_status::kStoppedByUser;
    case RunOutcome::BackupFailed: return exit_status::kBackupFailed;
    // ClearedWithMessages also ends here: an erase that finished with errors is not a success to a
    // calling script.
    default: return exit_status::kFailed;
    }
}

std::string FormatDuration(std::chrono::microseconds took)
{
    // Adding half a tenth before the division rounds to the nearest tenth: 12,360,000 us gives
    // 124, "12.4 s". Rounding comes before the choice of form, so 59,950,000 us becomes 600 tenths
    // and reads "1 min 0.0 s", not "60.0 s".
    const long long tenths = (took.count() + 50'000) / 100'000;
    char text[48];
    // 600 tenths are one minute. 1250 tenths split into 1250 / 600 = 2 min, 1250 % 600 / 10 = 5
    // and 1250 % 10 = 0, so "2 min 5.0 s".
    if (tenths < 600)
        std::snprintf(text, sizeof text, "%lld.%lld s", tenths / 10, tenths % 10);
    else
        std::snprintf(text, sizeof text, "%lld min %lld.%lld s", tenths / 600, tenths % 600 / 10, tenths % 10);
    return text;
}

// Chooses by outcome, but looks at wroteNothing first, because the same outcome needs a different
// promise once the erase has begun. `messages` matters just for ClearedWithMessages.
std::string ClosingLine(const RunResult& result, const EraseOptions& chosen, std::chrono::microseconds took,
                        std::size_t messages, const WindowWords* window)
{
    const std::string time = FormatDuration(took);
    std::string parts = ChosenParts(chosen);
    // Joined with a comma, not "and", since the list before it may already hold one: "history and
    // dive profiles, profile memory rewritten as new".
    if (chosen.factoryNew) parts += (parts.empty() ? "" : ", ") + std::string("profile memory rewritten as new");

    // Ended before the erase began (during the backup's reads, say).
    if (result.wroteNothing) {
        const std::string before = ", before anything was written to the computer.";
        switch (result.outcome) {
        case RunOutcome::Cancelled: return "Nothing cleared: stopped by the user after " + time + before;
        case RunOutcome::PortLost: return "Nothing cleared: the port went away after " + time + before;
        case RunOutcome::Failed: return "Nothing cleared: the run failed after " + time + SeeAbove(window) + before;
        // Other outcomes have wording below that already fits a run that wrote nothing, so they go
        // on to the second switch.
        default: break;
        }
    }
    switch (result.outcome) {
    case RunOutcome::Cleared:
        // Tested before `parts` is used: with nothing chosen that text is empty and the sentence
        // would read "Cleared  in".
        if (NothingChosen(chosen)) return "Nothing was chosen to clear: the computer answered and was left as it was (" + time + ").";
        return "Cleared " + parts + " in " + time + ".";
    case RunOutcome::ClearedWithMessages:
        // `parts` can be empty here too, when messages came up with nothing chosen, so "the
        // memory" stands in as the subject.
        return "Finished in " + time + " with " + std::to_string(messages) + (messages == 1 ? " error" : " errors") +
               " (" + Listed(window) + "): " + (parts.empty() ? "the memory" : parts) + " may not all be cleared.";
    case RunOutcome::DeviceNotFound:
        return "Nothing cleared: no computer answered (" + time + ").";
    case RunOutcome::PortNotFound:
        return "Nothing cleared: the port could not be opened.";
    case RunOutcome::Cancelled:
        return "Stopped by the user after " + time + "; what was cleared before then stays cleared.";
    case RunOutcome::PortLost:
        return "The port went away after " + time + "; the memory may be partly cleared.";
    case RunOutcome::Failed:
        return "The run failed after " + time + SeeAbove(window) + "; the memory may be partly cleared.";
    case RunOutcome::AlreadyRunning:
        return "Nothing cleared: another run is in progress.";
    case RunOutcome::Checked:
        return "Checked in " + time + ".";
    case RunOutcome::Restored:
    case RunOutcome::RestoreRefused:
    case RunOutcome::RestoreIncomplete:
        break; // a restore's: RestoreClosingLine
    case RunOutcome::BackupFailed:
        return "Nothing cleared: the backup could not be kept" +
               std::string(window ? " (the reason is in Errors Produced)" : " (see above)") +
               ", so nothing was written to the computer (" + time + ").";
    case RunOutcome::Detected:
        break; // a detection's: DetectClosingLine
    }
    // Reached by outcomes that belong to a restore or a detection, should one be passed here, so
    // the caller still gets a full sentence.
    return "The run ended after " + time + ".";
}

std::string BackupLine(const BackupResult& backup)
{
    return "Backed up " + std::to_string(backup.bytes) + " bytes before the erase to " + backup.path +
           " (SHA-256 " + backup.digest + ").";
}

int CheckExitStatus(const RunResult& result)
{
    // Anything but a completed check goes to the shared mapping. Checked must not get there, as it
    // would come back as kFailed.
    if (result.outcome != RunOutcome::Checked) return ExitStatus(result.outcome);
    // Findings are optional. A completed check without them returns success, in step with
    // CheckClosingLine, which then says just "Checked".
    if (result.findings && result.findings->HoldsData()) return exit_status::kHoldsData;
    return exit_status::kSuccess;
}

std::string CheckClosingLine(const RunResult& result, std::chrono::microseconds took, const WindowWords* window)
{
    const std::string time = FormatDuration(took);
    switch (result.outcome) {
    case RunOutcome::Checked: {
        std::string verdict = result.findings ? CheckVerdict(*result.findings) : "Checked.";
        // The verdict's full stop is taken off so the time can go inside the sentence: "Checked."
        // becomes "Checked (3.2 s).". The empty test guards back(), which is undefined on an empty
        // string.
        if (!verdict.empty() && verdict.back() == '.') verdict.pop_back();
        return verdict + " (" + time + ").";
    }
    case RunOutcome::DeviceNotFound: return "Nothing checked: no computer answered (" + time + ").";
    case RunOutcome::PortNotFound: return "Nothing checked: the port could not be opened.";
    case RunOutcome::Cancelled: return "Check stopped by the user after " + time + "; nothing was written.";
    case RunOutcome::PortLost: return "The port went away after " + time + "; the check did not finish.";
    case RunOutcome::AlreadyRunning: return "Nothing checked: another run is in progress.";
    default: return "The check failed after " + time + SeeAbove(window) + "; nothing was written.";
    }
}

int RestoreExitStatus(const RunResult& result)
{
    switch (result.outcome) {
    case RunOutcome::Restored: return exit_status::kSuccess;
    case RunOutcome::RestoreRefused:
        // A refusal with no restore details is treated as None, which leaves the inner switch and
        // returns kFailed rather than a status naming a cause nobody recorded.
        switch (result.restore ? result.restore->refusal : RestoreRefusal::None) {
        case RestoreRefusal::OtherComputer: return exit_status::kOtherComputer;
        case RestoreRefusal::ComputerChanged: return exit_status::kComputerChanged;
        case RestoreRefusal::BadBackup: return exit_status::kBackupRefused;
        case RestoreRefusal::None: break;
        }
        return exit_status::kFailed;
    default: return ExitStatus(result.outcome);
    }
}

std::string RestoreClosingLine(const RunResult& result, std::chrono::microseconds took, const WindowWords* window)
{
    const std::string time = FormatDuration(took);
    // A window asks at once whether to restore over a computer that changed.
    const std::string verdict =
        result.restore ? " " + (window ? RestoreVerdict(*result.restore, "Restore Backup\u2026 asks whether to restore anyway")
                                       : RestoreVerdict(*result.restore))
                       : std::string();
    switch (result.outcome) {
    case RunOutcome::Restored: return "Restored in " + time + ":" + verdict;
    case RunOutcome::RestoreRefused: return "Refused:" + verdict;
    case RunOutcome::RestoreIncomplete: return "Finished in " + time + ", but not all is back" + SeeAbove(window) + ":" + verdict;
    case RunOutcome::DeviceNotFound: return "Nothing restored: no computer answered (" + time + ").";
    case RunOutcome::PortNotFound: return "Nothing restored: the port could not be opened.";
    case RunOutcome::AlreadyRunning: return "Nothing restored: another run is in progress.";
    case RunOutcome::Cancelled: return "Stopped by the user after " + time + "." + verdict;
    case RunOutcome::PortLost: return "The port went away after " + time + "." + verdict;
    default: return "The restore failed after " + time + SeeAbove(window) + "." + verdict;
    }
}

// Detected is already a success in ExitStatus, so a detection needs no cases of its own.
int DetectExitStatus(const RunResult& result) { return ExitStatus(result.outcome); }

std::string DetectClosingLine(const RunResult& result, std::chrono::microseconds took, bool beforeRun,
                              const WindowWords* window)
{
    const std::string time = FormatDuration(took);
    // Before a run: "Nothing done: no known computer ..."; alone, a sentence of its own.
    const auto said = [beforeRun](std::string text) {
        // `text` must start with a lower-case ASCII letter. It follows "Nothing done: " unchanged,
        // or has its first letter raised by arithmetic: 'n' - 'a' + 'A' is 'N'.
        if (beforeRun) return "Nothing done: " + text;
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
        return text;
    };
    switch (result.outcome) {
    case RunOutcome::Detected:
        // Without a recorded computer there is no family number to suggest, and reading `detected`
        // would be undefined.
        if (!result.detected) return "Found in " + time + ".";
        if (window)
            return "Found in " + time + "; Type" + std::to_string(result.detected->family) +
                   " is now selected under Device Type.";
        return "Found in " + time + "; run again with --type " + std::to_string(result.detected->family) +
               " to skip the search.";
    case RunOutcome::DeviceNotFound: return said("no known computer answered (" + time + ").");
    case RunOutcome::PortNotFound: return said("the port could not be opened.");
    case RunOutcome::Cancelled: return "Search stopped by the user after " + time + "; nothing was written.";
    case RunOutcome::PortLost: return "The port went away after " + time + "; nothing was written.";
    case RunOutcome::AlreadyRunning: return said("another run is in progress.");
    default: return "The search failed after " + time + SeeAbove(window) + "; nothing was written.";
    }
}

RunVerdict VerdictOf(RunKind kind, const RunResult& result, const EraseOptions& chosen, std::chrono::microseconds took,
                     std::size_t messages, const WindowWords* window)
{
    // Starts as a failure with an empty line, so a kind without a case below could not pass for
    // success.
    RunVerdict verdict;
    switch (kind) {
    case RunKind::Erase:
        verdict.line = ClosingLine(result, chosen, took, messages, window);
        verdict.exitStatus = ExitStatus(result.outcome);
        break;
    case RunKind::Check:
        verdict.line = CheckClosingLine(result, took, window);
        verdict.exitStatus = CheckExitStatus(result);
        break;
    case RunKind::Restore:
        verdict.line = RestoreClosingLine(result, took, window);
        verdict.exitStatus = RestoreExitStatus(result);
        break;
    case RunKind::Detect:
        // beforeRun is false because the detection is the whole run here, so its line stands as
        // its own sentence.
        verdict.line = DetectClosingLine(result, took, false, window);
        verdict.exitStatus = DetectExitStatus(result);
        break;
    }
    // An erase with nothing chosen keeps exit status 0 but is not shown as success. The kind is
    // tested too, since `chosen` has no bearing on the other runs.
    const bool didNothing = kind == RunKind::Erase && result.outcome == RunOutcome::Cleared && NothingChosen(chosen);
    verdict.success = verdict.exitStatus == exit_status::kSuccess && !didNothing;
    return verdict;
}

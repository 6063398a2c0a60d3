#pragma once
// What a run says and returns when it has ended: the terminal program's exit
// status and its closing line, which the windows show as the run's verdict
// in the same words.

#include <chrono>
#include <string>

#include "erase/erase_options.hpp"
#include "run/run_controller.hpp"

namespace exit_status {
constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kHoldsData = 3; // a check went well and found data an erase would clear
constexpr int kBackupFailed = 4; // the backup could not be kept, so nothing was written
// A restore that wrote nothing: the backup file itself, another computer,
// a computer that changed since the erase.
constexpr int kBackupRefused = 5;
constexpr int kOtherComputer = 6;
constexpr int kComputerChanged = 7;
constexpr int kStoppedByUser = 130; // as a shell reports a program ended by SIGINT
} // namespace exit_status

int ExitStatus(RunOutcome outcome);

// A window's words for a closing line rather than the terminal's: the
// terminal points up to what it printed ("see above", "listed above"); a
// window names the messages' list and, where it has one, the cause, which
// its status line showed until the closing line took its place.
struct WindowWords {
    std::string cause; // the run's last status, the error it ended with; empty: none to name
};
// A check's exit status: 0 already cleared, kHoldsData, or as a run's.
int CheckExitStatus(const RunResult& result);

// The last line of a run: what was cleared, or why nothing or not all of it
// was, and how long the run took.
std::string ClosingLine(const RunResult& result, const EraseOptions& chosen, std::chrono::microseconds took,
                        std::size_t messages, const WindowWords* window = nullptr);

// The line that names a kept backup: its file, its size and its digest.
std::string BackupLine(const BackupResult& backup);

// The last line of a check: already cleared or which parts hold data, or
// why it could not tell.
std::string CheckClosingLine(const RunResult& result, std::chrono::microseconds took,
                             const WindowWords* window = nullptr);

// A restore's exit status: 0 every range back, a refusal's own, or as a run's.
int RestoreExitStatus(const RunResult& result);

// The last line of a restore: what is back, or why not, and how long it took.
std::string RestoreClosingLine(const RunResult& result, std::chrono::microseconds took,
                               const WindowWords* window = nullptr);

// A detection's exit status: 0 when a computer of a known family answered,
// or as a run's.
int DetectExitStatus(const RunResult& result);

// The last line of a detection: what it found, or that nothing answered,
// and how long it took; `beforeRun` for one that was to choose a run's
// family, and so ends the command.
std::string DetectClosingLine(const RunResult& result, std::chrono::microseconds took, bool beforeRun = false,
                              const WindowWords* window = nullptr);

// What a run came to, as every front end says it once it has ended: the
// closing line, the terminal program's exit status, and whether it reads as
// success, which it does only with status 0 and something done (an erase
// with no part chosen did nothing).
enum class RunKind { Erase, Check, Restore, Detect };
struct RunVerdict {
    std::string line;
    int exitStatus = exit_status::kFailed;
    bool success = false;
};
RunVerdict VerdictOf(RunKind kind, const RunResult& result, const EraseOptions& chosen, std::chrono::microseconds took,
                     std::size_t messages, const WindowWords* window = nullptr);

// "12.3 s", "2 min 5.0 s".
std::string FormatDuration(std::chrono::microseconds took);

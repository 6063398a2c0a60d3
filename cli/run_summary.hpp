#pragma once
// What the terminal program says and returns when a run has ended.

#include <chrono>
#include <string>

#include "erase/erase_options.hpp"
#include "run/run_controller.hpp"

namespace exit_status {
constexpr int kSuccess = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr int kStoppedByUser = 130; // as a shell reports a program ended by SIGINT
} // namespace exit_status

int ExitStatus(RunOutcome outcome);

// The last line of a run: what was cleared, or why nothing or not all of it
// was, and how long the run took.
std::string ClosingLine(RunOutcome outcome, const EraseOptions& chosen, std::chrono::microseconds took,
                        std::size_t messages);

// "12.3 s", "2 min 5.0 s".
std::string FormatDuration(std::chrono::microseconds took);

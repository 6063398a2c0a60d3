#pragma once
// What the user can do about a run that did not clear the memory, from what
// the run knows of the cause. The window and the terminal program say the
// same, each naming its own controls.

#include <string>

#include "run/run_controller.hpp"

enum class HintFor { Terminal, Window };

// Empty when there is nothing to add to the status line (the memory was
// cleared, the user stopped the run, or nothing is known of the cause).
// `portText` is the port as the user gave it; `restore` for the restore of
// a backup, whose family is the backup's and which the window starts again
// with Restore Backup, never with Do It.
std::string FailureHint(const RunResult& result, const std::string& portText, HintFor audience,
                        bool restore = false);

// A detection that found nothing says that no known computer answered
// (and the window's sends the user back to Detect Computer).
//
// What to check when no computer of the chosen family answered; `check`
// for a check, whose window hint sends the user back to Check Computer
// rather than Do It, and `restore` as above.
std::string NotFoundHint(int typeIndex, const std::string& portText, HintFor audience, bool check = false,
                         bool restore = false);

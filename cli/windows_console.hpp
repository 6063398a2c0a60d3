#pragma once
// Ctrl-C in a Windows console, which has no signals: the same rule as on
// POSIX. The first Ctrl-C (or Ctrl-Break) plays the Exit button -- the run
// stops at its next poll and gives the port back; a second one ends the
// program at once.

#include <atomic>

#include "comm/cancel_flag.hpp"

void InstallConsoleInterruptHandler(CancelFlag& cancel, std::atomic<int>& interrupts);

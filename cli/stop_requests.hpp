#pragma once
// How the terminal program is asked to stop. The first request (Ctrl-C,
// Ctrl-Break, kill) plays the Exit button: the run stops at its next safe
// point and gives the port back. A second one ends the program at once, with
// the port given back first where the system lets the program do so.

#include <atomic>

#include "comm/cancel_flag.hpp"

// Sets `cancel` on a request and counts the requests in `interrupts`.
void CatchStopRequests(CancelFlag& cancel, std::atomic<int>& interrupts);

// Whether standard error is a terminal, where the progress line redraws itself.
bool StandardErrorIsTerminal();

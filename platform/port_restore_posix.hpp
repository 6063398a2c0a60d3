#pragma once
// What every open termios port must get back, kept where a signal handler or
// an exit hook can give it back before the program dies, so a killed run
// never leaves a port unusable or held.

#include <termios.h>

namespace platform {

// Called by the port as it opens and closes. `exclusive`: the port was made
// exclusive (TIOCEXCL), which outlives the program on a line whose other end
// stays open (a pseudo-terminal, a port another program still has open).
void RememberPortSettings(int fd, const termios& saved, bool exclusive) noexcept;
void ForgetPortSettings(int fd) noexcept;

// Gives every port still open back whole, as closing it would: its saved
// settings, its exclusive mode lifted and its lock released. Safe to call
// from a signal handler: it only reads lock-free slots and makes plain system
// calls. The descriptors stay open.
void RestoreOpenPortsNow() noexcept;

// Makes each of these signals put the ports back before it ends the program
// the way it would have anyway.
void RestorePortsOnSignals(const int* which, int count) noexcept;

// Gives the ports back when the program ends through exit() or quick_exit()
// without closing them, as a library that gives up may do. Once per process;
// later calls do nothing.
void RestorePortsAtExit() noexcept;

} // namespace platform

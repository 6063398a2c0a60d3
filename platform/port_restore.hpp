#pragma once
// The saved settings of every open termios port, kept where a signal handler
// can put them back before the program dies, so a killed run never leaves a
// port unusable.

#include <termios.h>

namespace platform {

// Called by the port as it opens and closes.
void RememberPortSettings(int fd, const termios& saved) noexcept;
void ForgetPortSettings(int fd) noexcept;

// Puts back the saved settings of every port still open. Safe to call from a
// signal handler: it only reads lock-free slots and calls tcsetattr.
void RestoreOpenPortsNow() noexcept;

// Makes each of these signals put the ports back before it ends the program
// the way it would have anyway.
void RestorePortsOnSignals(const int* which, int count) noexcept;

} // namespace platform

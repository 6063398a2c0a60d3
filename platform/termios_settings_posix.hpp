#pragma once
// The line settings record in a termios record and back, without a port:
// what the termios backend sets and reads, and what the pseudo-terminal
// server reads off its side.

#include <termios.h>

#include <cstdint>

#include "platform/serial_handle.hpp"

namespace platform {

// The speed_t constant of a standard rate; false for any other rate.
bool SpeedOf(std::uint32_t baud, speed_t& speed);
// The rate of a speed_t constant; 0 when it is none of the standard ones.
std::uint32_t BaudOf(speed_t speed);

// Makes `t` ask for `in`: raw, as cfmakeraw does, with the receiver on, modem
// control off and reads that never block in the driver, keeping every other
// flag of `t`. False, with `t` as it was, when termios cannot say it: a rate
// that is not a standard one, a byte size outside 5 to 8, a stop bits or
// parity value out of range, or mark and space parity where the system has
// no CMSPAR.
bool ApplyLineSettings(const LineSettings& in, termios& t);

// The settings `t` holds. What termios has no place for (the XON/XOFF
// characters while flow control is off, DTR and RTS control, one and a half
// stop bits, which termios keeps as two) comes from `kept`.
LineSettings LineSettingsOf(const termios& t, const LineSettings& kept);

} // namespace platform

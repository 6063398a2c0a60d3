#pragma once
// The built-in simulated computers on Linux: each on a pseudo-terminal of its
// own, served in real time on a background thread, so that the termios
// backend, the real clock and the kernel's line discipline all take part.

#include "platform/clock.hpp"
#include "sim/simulated_ports.hpp"

namespace sim {

// `clock` is the host's clock, for the handles the lines give out.
LineMaker PseudoTerminalLines(platform::Clock& clock);

} // namespace sim

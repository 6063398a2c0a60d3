#pragma once
// What a program on this machine runs on: the real clock and the ports it
// can open. Both front ends start from here, so that a path means the same
// in the window and in the terminal program.

#include <memory>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"

namespace sim {

struct HostPorts {
    platform::RealClock clock;
    // The system's serial ports.
    std::unique_ptr<platform::PortOpener> system;
    // What a run opens through: the simulated computers behind "sim:type1"
    // to "sim:type3", in front of the system's ports.
    std::unique_ptr<platform::PortOpener> simulated;

    platform::PortOpener& ports() { return *simulated; }
    platform::Platform platform() { return {clock, ports()}; }
};

// One per program, made in main. The members are declared in order of
// need, so the openers go before the clock they hold on to.
std::unique_ptr<HostPorts> MakeHostPorts();

} // namespace sim

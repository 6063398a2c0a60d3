#pragma once
// A simulated type 1 computer on a virtual line at /dev/ttyS0, on virtual
// time: what most of the window's tests run against.

#include "platform/virtual_line.hpp"
#include "sim/type1_computer.hpp"

struct VirtualType1 {
    platform::VirtualClock clock;
    sim::Type1Computer computer;
    platform::VirtualLine line{clock, &computer};
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    VirtualType1() { opener.Add("/dev/ttyS0", line); }
};

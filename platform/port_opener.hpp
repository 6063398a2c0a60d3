#pragma once
// Where serial handles come from: the termios backend for real ports, the
// virtual line in tests, and the front ends may add their own (the built-in
// simulated computers).

#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/serial_handle.hpp"

namespace platform {

class PortOpener {
public:
    virtual ~PortOpener() = default;
    // A handle for the path, not yet open; Open on it does the opening.
    virtual std::unique_ptr<SerialHandle> MakeHandle(const std::string& path) = 0;
};

// What the port and device classes need from the system.
struct Platform {
    Clock& clock;
    PortOpener& ports;
};

} // namespace platform

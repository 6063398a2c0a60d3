#include "sim/host_ports.hpp"

#include "platform/serial_win32.hpp"

namespace sim {

// The simulated computers are served on pseudo-terminals, which Windows does
// not have: a run opens the system's ports only.
std::unique_ptr<HostPorts> MakeHostPorts()
{
    auto host = std::make_unique<HostPorts>();
    host->system = std::make_unique<platform::Win32PortOpener>(host->clock);
    return host;
}

} // namespace sim

#include "sim/host_ports.hpp"

#include "platform/serial_win32.hpp"
#include "sim/simulated_ports.hpp"

namespace sim {

// Windows has no pseudo-terminals: the simulated computers run in this
// process, on in-memory lines paced by the real clock.
std::unique_ptr<HostPorts> MakeHostPorts()
{
    auto host = std::make_unique<HostPorts>();
    host->system = std::make_unique<platform::Win32PortOpener>(host->clock);
    host->simulated = std::make_unique<SimulatedPortOpener>(*host->system, InProcessLines(host->clock));
    return host;
}

} // namespace sim

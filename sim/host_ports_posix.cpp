#include "sim/host_ports.hpp"

#include "platform/serial_posix.hpp"
#include "sim/simulated_ports.hpp"

namespace sim {

std::unique_ptr<HostPorts> MakeHostPorts()
{
    auto host = std::make_unique<HostPorts>();
    host->system = std::make_unique<platform::PosixPortOpener>(host->clock);
    host->simulated = std::make_unique<SimulatedPortOpener>(*host->system, host->clock);
    return host;
}

} // namespace sim

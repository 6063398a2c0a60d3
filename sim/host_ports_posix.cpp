/*
 * Assembles the host's ports: the simulated opener wraps the system one, and its computers are
 * reached over pseudo-terminals paced by the host's clock.
 */
#include "sim/host_ports.hpp"

#include "platform/serial_posix.hpp"
#include "sim/pty_lines_posix.hpp"

namespace sim {

std::unique_ptr<HostPorts> MakeHostPorts()
{
    auto host = std::make_unique<HostPorts>();
    host->system = std::make_unique<platform::PosixPortOpener>(host->clock);
    host->simulated = std::make_unique<SimulatedPortOpener>(*host->system, PseudoTerminalLines(host->clock));
    return host;
}

} // namespace sim

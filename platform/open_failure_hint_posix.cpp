#include "platform/open_failure_hint.hpp"

#include <cerrno>
#include <cstring>

#include "platform/port_path.hpp"

namespace platform {

std::string SystemErrorText(int error) { return std::strerror(error); }

// A line without modem lines (a pseudo-terminal) is taken as it is, so a
// failed call here has nothing more to say than the system's text.
std::string PortCallAdvice(const std::string&, int) { return {}; }

std::string OpenFailureHint(int error, const std::string& path, const PortAdvice& advice)
{
    if (error == 0) return {};
    if (!path.empty() && path.back() == '/') return std::string("no port given: ") + advice.namePort + ".";
    if (std::string sim = NoSuchSimulatedComputer(path); !sim.empty()) return sim;
    const std::string shown = PrintablePortName(path);
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return shown + ": no such device. Check the cable is plugged in; " + advice.listPorts + ".";
    case EACCES:
    case EPERM:
        return shown + ": permission denied. Join the dialout group (sudo usermod -aG dialout $USER), then log out and in again.";
    case EBUSY:
    case EWOULDBLOCK:
        return shown + ": busy, held by another program. Close it and try again.";
    case ENOTTY:
        if (path == "/dev/tty") return shown + ": not a serial port but the terminal this program runs in.";
        return shown + ": not a serial port.";
    default:
        return shown + ": " + std::strerror(error);
    }
}

} // namespace platform

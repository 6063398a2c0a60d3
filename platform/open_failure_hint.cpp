/*
 * Turns the errno value of a failed open into one message for the user; errors with the same
 * remedy share a case, and the rest fall back to the system's text.
 */
#include "platform/open_failure_hint.hpp"

#include <cerrno>
#include <cstring>

namespace platform {

std::string OpenFailureHint(int error, const std::string& path)
{
    if (error == 0) return {};
    // Tested before the error number, since a bare "/dev/" would otherwise get a hint about a
    // device.
    if (!path.empty() && path.back() == '/') return "no port given: name one with --port ('kelvaro-cli --list-ports' shows them).";
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return path + ": no such device. Check the cable is plugged in; 'kelvaro-cli --list-ports' shows the ports.";
    case EACCES:
    case EPERM:
        return path + ": permission denied. Join the dialout group (sudo usermod -aG dialout $USER), then log out and in again.";
    case EBUSY:
    case EWOULDBLOCK:
        return path + ": busy, held by another program. Close it and try again.";
    case ENOTTY:
        return path + ": not a serial port.";
    default:
        return path + ": " + std::strerror(error);
    }
}

} // namespace platform

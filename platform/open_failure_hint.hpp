#pragma once
// Why a port could not be opened, in words a user can act on.

#include <string>

namespace platform {

// The hint for a port that could not be opened with the system's error
// number `error` (0 when the open did not fail: no hint). A path that ends
// in '/' means that no port was named at all.
// How the front end asking lets the user name a port and see the ports.
struct PortAdvice {
    const char* namePort;  // after "no port given: "
    const char* listPorts; // after "Check the cable is plugged in; "
};
inline constexpr PortAdvice kTerminalAdvice{"name one with --port ('kelvaro-cli --list-ports' shows them)",
                                            "'kelvaro-cli --list-ports' shows the ports"};
std::string OpenFailureHint(int error, const std::string& path, const PortAdvice& advice = kTerminalAdvice);

// The system's own text for one of its error numbers (errno values; on
// Windows, GetLastError values).
std::string SystemErrorText(int error);

// What the user can do about a call on an open port that failed with the
// system's error number `error`; `operation` names the call as a
// PortFailure does ("switch RTS", ...). Empty when there is nothing to add.
std::string PortCallAdvice(const std::string& operation, int error);

} // namespace platform

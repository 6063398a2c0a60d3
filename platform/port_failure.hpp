#pragma once
// Which call on a port failed, with the system's own error number, so that
// the user can be told what to do about it.

namespace platform {

struct PortFailure {
    const char* operation = nullptr; // "open", "read", "set RTS", ...; none when nothing failed
    int error = 0;                   // errno values; on Windows, GetLastError values

    explicit operator bool() const { return operation != nullptr; }
};

} // namespace platform

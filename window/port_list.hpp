#pragma once
// The port list behind the window's port box, made afresh each time the
// list drops down: the system's serial ports, then the simulated computers
// where this platform serves them.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "comm/port_enumeration.hpp"

namespace window {

struct PortEntry {
    std::wstring name;
    std::wstring description;
    bool operator==(const PortEntry&) const = default;
};

// Fills `ports` with the system's ports; false when they cannot be listed.
using PortLister = std::function<bool(SERIALPORTS& ports)>;

inline constexpr const wchar_t* kCantEnumerate = L"Can't Enumerate Serial Ports";

// The simulated computers, one per family, for a platform that serves them.
// The window lists them only when started with --simulators (see
// window/command_line.hpp), so that nobody picks one by mistake and takes its
// "Memory Cleared Successfully" for their own computer's. Typed in by hand,
// "sim:typeN" works either way.
std::vector<PortEntry> SimulatedPortEntries();

// Where the system names its serial ports otherwise, a COMn name in the port
// box (the saved settings' default is COM1) stands for one of them: COM1 is
// /dev/ttyS0 on Linux. This is the entry that says so, for the top of the
// drop-down, with the description of that port when it is listed. None where
// COMn is the system's own name for the port, where the name is listed
// itself, or where the text is no COMn name.
std::optional<PortEntry> ComNameEntry(const std::wstring& text, const std::vector<PortEntry>& listed);

// The drop-down's entries for the text in the box: ComNameEntry first when
// there is one, then the listed ports without the one it stands for, so
// that no device is listed twice.
std::vector<PortEntry> DropDownEntries(const std::wstring& text, const std::vector<PortEntry>& listed);

class PortList {
public:
    PortList(PortLister lister, std::vector<PortEntry> simulated)
        : lister_(std::move(lister)), simulated_(std::move(simulated))
    {
    }

    // Lists the ports anew. On failure the entries stay as they were and the
    // view shows kCantEnumerate.
    bool Refill();
    const std::vector<PortEntry>& Entries() const { return entries_; }

private:
    PortLister lister_;
    std::vector<PortEntry> simulated_;
    SERIALPORTS found_;
    std::vector<PortEntry> entries_;
};

} // namespace window

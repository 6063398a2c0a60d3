#pragma once
// The present serial ports for the port drop-down, with a description each.
// On Linux they come from sysfs: every tty of class/tty with a real device
// behind it that is a real serial port (USB serial adapters with their driver
// bound, and 8250 ports that are really there, not the phantom ttyS entries).
// On Windows they come from the Setup API, loaded when needed: the present
// COM port devices, each with its "PortName" and its friendly description.

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

// (port name, description) pairs; the name is the port's /dev path on Linux
// and COMn on Windows.
using SERIALPORTS = std::vector<std::pair<std::wstring, std::wstring>>;

// Empties the list, appends one pair per present port, sorts it and returns
// true; returns false with the list empty when the listing cannot be used.
bool EnumerateSerialPorts(SERIALPORTS& ports);

// Stable sort by name, then description, comparing code units from the first
// on (a prefix comes first: /dev/ttyS10 before /dev/ttyS2). Duplicates stay.
inline void SortSerialPorts(SERIALPORTS& ports) { std::stable_sort(ports.begin(), ports.end()); }

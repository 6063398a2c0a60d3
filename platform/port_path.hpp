#pragma once
// Turns the port text the user chose into the path the port is opened by.

#include <string>

namespace platform {

// "sim:type1".."sim:type3" name the built-in simulated computers and stay as
// they are on every system; anything else is a system port (SystemPortPath).
std::wstring PortPathFromText(const std::wstring& portText);

// Linux: "/dev/ttyUSB0", "./ttyV0" and "../ttyV0" stay as they are; "COM3"
// (any case) is "/dev/ttyS2"; anything else T is "/dev/T" (so the empty text
// gives "/dev/", which cannot be opened). Windows: "COM3" is "\\.\COM3".
std::wstring SystemPortPath(const std::wstring& portText);

// The family number of a built-in simulated computer path, or 0.
int SimulatedTypeOfPath(const std::string& path);

// A port name as it may be shown in a message: control characters escaped
// (\n, \t, \xNN), and a name longer than kShownPortName cut short with "...".
inline constexpr std::size_t kShownPortName = 64;
std::string PrintablePortName(const std::string& name);

} // namespace platform

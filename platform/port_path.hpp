#pragma once
// Turns the port text the user chose into the path the port is opened by.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// "sim:type1".."sim:type3" name the built-in simulated computers and stay as
// they are on every system; anything else is a system port (SystemPortPath).
// A name may give its computer an identity of its own, as hex pairs after a
// colon ("sim:type2:0A1B2C3D"): each identity is a computer of its own.
std::wstring PortPathFromText(const std::wstring& portText);

// Linux: "/dev/ttyUSB0", "./ttyV0" and "../ttyV0" stay as they are; "COM3"
// (any case) is "/dev/ttyS2"; anything else T is "/dev/T" (so the empty text
// gives "/dev/", which cannot be opened). Windows: a device path
// ("\\.\COM10") stays as it is; anything else T, "COM3" say, is "\\.\T".
std::wstring SystemPortPath(const std::wstring& portText);

// A built-in simulated computer's name taken apart: the family, and the
// identity it was given (empty: the family's own). None for any other path.
// How many identity bytes a family's computer has is the computer's to say.
struct SimulatedName {
    int type = 0;
    std::vector<std::uint8_t> identity;
};
std::optional<SimulatedName> ParseSimulatedName(const std::string& path);
// The family number of a built-in simulated computer path, or 0.
int SimulatedTypeOfPath(const std::string& path);
// For a port path that names a simulated computer that is not there
// ("sim:type9", "/dev/sim:x", "\\.\sim:x", or a wrong identity): what the
// names are. Empty for any other path.
std::string NoSuchSimulatedComputer(const std::string& path);

// A port name as it may be shown in a message: control characters escaped
// (\n, \t, \xNN), and a name longer than kShownPortName cut short with "...".
// A backslash is escaped too where it is not the system's own separator in
// paths (Windows shows "\\.\COM3" as the user types it).
inline constexpr std::size_t kShownPortName = 64;
std::string PrintablePortName(const std::string& name);
// Whether a backslash separates the parts of a path on this system.
bool BackslashSeparatesPaths();

} // namespace platform

#pragma once
// Turns the port text the user chose into the path the port is opened by.

#include <string>

namespace platform {

// "/dev/ttyUSB0" stays as it is; "COM3" (any case) is "/dev/ttyS2";
// "sim:type1".."sim:type3" name the built-in simulated computers and stay as
// they are; anything else T is "/dev/T" (so the empty text gives "/dev/",
// which cannot be opened).
std::wstring PortPathFromText(const std::wstring& portText);

// The family number of a built-in simulated computer path, or 0.
int SimulatedTypeOfPath(const std::string& path);

} // namespace platform

#pragma once
// The Windows side of the port listing.

#include <optional>
#include <string>

#include "comm/port_enumeration.hpp"

// A device's "PortName" as the listing names it: "com3" and "COM03" are
// COM3; none for what is no COM port ("COM", "COMX", "LPT1").
std::optional<std::wstring> ComPortName(const std::wstring& value);

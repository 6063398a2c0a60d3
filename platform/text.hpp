#pragma once
// Conversions between the wide texts of the messages and 8-bit UTF-8.

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Bytes as upper-case hex pairs separated by blanks: "05 00 1B".
std::string HexBytes(const std::uint8_t* data, std::size_t n);

} // namespace platform

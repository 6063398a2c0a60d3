#pragma once
// Conversions between the wide texts of the messages and 8-bit UTF-8.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Bytes as upper-case hex pairs separated by blanks: "05 00 1B".
std::string HexBytes(const std::uint8_t* data, std::size_t n);
// Hex pairs without blanks, either case ("0a1B"); none for an empty text,
// an odd number of digits or anything that is not a hex digit.
std::optional<std::vector<std::uint8_t>> ParseHexPairs(const std::string& text);

} // namespace platform

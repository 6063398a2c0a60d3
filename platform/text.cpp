/*
 * Writes bytes as hex text for reading and parses hex text back to bytes. The two forms differ:
 * the blanks HexBytes puts between pairs are refused by ParseHexPairs.
 */
#include "platform/text.hpp"

#include <cstdio>

namespace platform {

std::string HexBytes(const std::uint8_t* data, std::size_t n)
{
    std::string hex;
    hex.reserve(n * 3);
    // Room for a blank, two digits and the terminating null.
    char pair[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", data[i]);
        hex += pair;
    }
    return hex;
}

std::optional<std::vector<std::uint8_t>> ParseHexPairs(const std::string& text)
{
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = digit(text[i]);
        const int low = digit(text[i + 1]);
        // One bad digit drops the whole result, never leaving a partial one.
        if (high < 0 || low < 0) return std::nullopt;
        // "1B" gives 1 and 11, so 16 + 11 = 27.
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

} // namespace platform

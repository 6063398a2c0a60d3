#include "platform/text.hpp"

#include <cstdio>

#include <utf8/cpp17.h>
#include <utf8/unchecked.h>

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

std::string PrintableText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    auto escape = [&out](const char* from, const char* to) {
        char pair[8];
        for (; from != to; ++from) {
            std::snprintf(pair, sizeof pair, "\\x%02X", static_cast<unsigned char>(*from));
            out += pair;
        }
    };
    const char* at = text.data();
    const char* const end = at + text.size();
    while (at != end) {
        const char* const invalid = utf8::find_invalid(at, end);
        while (at != invalid) {
            const char* const start = at;
            const std::uint32_t c = utf8::unchecked::next(at);
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) escape(start, at);
            else out.append(start, at);
        }
        if (at == end) break;
        escape(at, at + 1);
        ++at;
    }
    return out;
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

#include "platform/text.hpp"

#include <cstdio>

namespace platform {

std::string HexBytes(const std::uint8_t* data, std::size_t n)
{
    std::string hex;
    hex.reserve(n * 3);
    char pair[4];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(pair, sizeof pair, i == 0 ? "%02X" : " %02X", data[i]);
        hex += pair;
    }
    return hex;
}

} // namespace platform

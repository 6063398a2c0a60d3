/*
 * Spells a digest as text, two digits a byte, high half first: 0x1B becomes "1b".
 */
#include "platform/sha256.hpp"

namespace platform {

std::string Sha256Hex(std::string_view data)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (std::uint8_t b : Sha256(data)) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

} // namespace platform

#include "platform/port_path.hpp"

#include <cwctype>

#include "platform/text.hpp"

namespace platform {

namespace {
bool IsComName(const std::wstring& text, unsigned long& number)
{
    if (text.size() < 4) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (std::towupper(static_cast<wint_t>(text[i])) != static_cast<wint_t>(L"COM"[i])) return false;
    number = 0;
    for (std::size_t i = 3; i < text.size(); ++i) {
        if (text[i] < L'0' || text[i] > L'9') return false;
        number = number * 10 + static_cast<unsigned long>(text[i] - L'0');
        // Stops while the next step, at most 10000009, still fits an unsigned long, however many
        // digits follow.
        if (number > 1000000) return false;
    }
    // COM0 is refused because the caller subtracts one, which would wrap round; it becomes
    // "/dev/COM0" instead.
    return number >= 1;
}
} // namespace

std::wstring SystemPortPath(const std::wstring& portText)
{
    if (!portText.empty() && portText[0] == L'/') return portText;
    // A path relative to the working folder is meant as one.
    if (portText.rfind(L"./", 0) == 0 || portText.rfind(L"../", 0) == 0) return portText;
    unsigned long number = 0;
    if (IsComName(portText, number)) return L"/dev/ttyS" + std::to_wstring(number - 1);
    return L"/dev/" + portText;
}

bool BackslashSeparatesPaths() { return false; }

} // namespace platform

#include "platform/port_path.hpp"

#include <cwctype>

#include "platform/text.hpp"

namespace platform {

#ifndef _WIN32
// (Windows: port_path_win32.cpp)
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
        if (number > 1000000) return false;
    }
    return number >= 1;
}
} // namespace

std::wstring PortPathFromText(const std::wstring& portText)
{
    if (!portText.empty() && portText[0] == L'/') return portText;
    // A path relative to the working folder is meant as one.
    if (portText.rfind(L"./", 0) == 0 || portText.rfind(L"../", 0) == 0) return portText;
    unsigned long number = 0;
    if (IsComName(portText, number)) return L"/dev/ttyS" + std::to_wstring(number - 1);
    if (SimulatedTypeOfPath(ToUtf8(portText)) != 0) return portText;
    return L"/dev/" + portText;
}
#endif

std::string PrintablePortName(const std::string& name)
{
    std::string out;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (out.size() >= kShownPortName) {
            out += "...";
            break;
        }
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (u < 0x20 || u == 0x7F) {
            static const char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int SimulatedTypeOfPath(const std::string& path)
{
    if (path == "sim:type1") return 1;
    if (path == "sim:type2") return 2;
    if (path == "sim:type3") return 3;
    return 0;
}

} // namespace platform

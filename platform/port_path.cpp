#include "platform/port_path.hpp"

#include "platform/text.hpp"

namespace platform {

std::wstring PortPathFromText(const std::wstring& portText)
{
    if (SimulatedTypeOfPath(ToUtf8(portText)) != 0) return portText;
    return SystemPortPath(portText);
}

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

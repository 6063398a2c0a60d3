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
    const bool escapeBackslash = !BackslashSeparatesPaths();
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
        } else if (c == '\\' && escapeBackslash) {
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

std::optional<SimulatedName> ParseSimulatedName(const std::string& path)
{
    static const std::string kPrefix = "sim:type";
    // Longer identities than any family's are taken for a port's name.
    constexpr std::size_t kLongestIdentity = 8;
    if (path.rfind(kPrefix, 0) != 0 || path.size() < kPrefix.size() + 1) return std::nullopt;
    const char digit = path[kPrefix.size()];
    if (digit < '1' || digit > '3') return std::nullopt;
    SimulatedName name{digit - '0', {}};
    const std::string rest = path.substr(kPrefix.size() + 1);
    if (rest.empty()) return name;
    // This also turns away a second digit: "sim:type12" leaves "2" here and is not type 1.
    if (rest[0] != ':') return std::nullopt;
    const auto identity = ParseHexPairs(rest.substr(1));
    if (!identity || identity->size() > kLongestIdentity) return std::nullopt;
    name.identity = *identity;
    return name;
}

int SimulatedTypeOfPath(const std::string& path)
{
    const auto name = ParseSimulatedName(path);
    return name ? name->type : 0;
}

std::string NoSuchSimulatedComputer(const std::string& path)
{
    // A name that is not one of ours ends up as a system path.
    std::size_t sim = std::string::npos;
    for (const std::string prefix : {"", "/dev/", "\\\\.\\"})
        if (path.rfind(prefix + "sim:", 0) == 0) sim = prefix.size();
    // For "/dev/sim:type9" the second prefix matched, so sim is 5 and the message names
    // "sim:type9".
    if (sim == std::string::npos) return {};
    return PrintablePortName(path.substr(sim)) +
           ": no such simulated computer; there are sim:type1, sim:type2 and sim:type3. Each can be given an "
           "identity of its own: sim:type1:0A1B, sim:type2:0A1B2C3D.";
}

} // namespace platform

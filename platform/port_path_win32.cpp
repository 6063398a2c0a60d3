#include "platform/port_path.hpp"

#include <windows.h>

#include <string_view>

namespace platform {

namespace {
constexpr std::wstring_view kDeviceNamespace = L"\\\\.\\";

std::string ToAnsi(const std::wstring& text)
{
    if (text.empty()) return {};
    const int n = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromAnsi(const std::string& text)
{
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}
} // namespace

// "COM3" is \\.\COM3, the device namespace path that also reaches COM10 and
// above; a text that is such a path already is used as it is. The text goes
// through the ANSI code page on its way, as every port name the system hands
// out is representable there.
std::wstring SystemPortPath(const std::wstring& portText)
{
    if (portText.rfind(kDeviceNamespace, 0) == 0) return portText;
    return FromAnsi("\\\\.\\" + ToAnsi(portText));
}

bool BackslashSeparatesPaths() { return true; }

} // namespace platform

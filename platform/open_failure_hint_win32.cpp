#include "platform/open_failure_hint.hpp"

#include <windows.h>

#include "platform/port_path.hpp"
#include "platform/text.hpp"

namespace platform {

std::string SystemErrorText(int error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n > 0 && text ? std::wstring(text, n) : L"error " + std::to_wstring(error);
    if (text) LocalFree(text);
    // The system's sentences end in a full stop, where the hints that quote
    // them put their own.
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return ToUtf8(message);
}

std::string PortCallAdvice(const std::string& operation, int error)
{
    // A driver that cannot switch the modem lines (some virtual and wireless
    // COM ports) leaves the cable without its direction switch.
    if ((operation == "switch RTS" || operation == "switch DTR") && static_cast<DWORD>(error) == ERROR_NOT_SUPPORTED)
        return "This port cannot switch its RTS and DTR lines, which the interface cable needs: plug the cable into "
               "a COM port or USB serial adapter that can.";
    return {};
}

namespace {

// "\\.\COM3": a COM port by its number, in any letter case.
bool IsComPath(const std::string& path)
{
    if (path.size() < 8 || path.compare(0, 4, "\\\\.\\") != 0) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if ((path[4 + i] & ~0x20) != "COM"[i]) return false;
    return path.find_first_not_of("0123456789", 7) == std::string::npos;
}

} // namespace

std::string OpenFailureHint(int error, const std::string& path, const PortAdvice& advice)
{
    if (error == 0) return {};
    if (path == "\\\\.\\") return std::string("no port given: ") + advice.namePort + ".";
    if (std::string sim = NoSuchSimulatedComputer(path); !sim.empty()) return sim;
    const std::string shown = PrintablePortName(path);
    switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        // A name from another system ("/dev/ttyUSB0") or a mistyped one.
        return shown + ": no such port" + (IsComPath(path) ? "" : " (ports are named like COM3 or \\\\.\\COM10)") +
               ". Check the cable is plugged in; " + advice.listPorts + ".";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        // A COM port held open by another program refuses a second opener so.
        return shown + ": busy, held by another program. Close it and try again.";
    default:
        return shown + ": " + SystemErrorText(error);
    }
}

} // namespace platform

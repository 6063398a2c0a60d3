#include "cli/port_list.hpp"

#include "cli/run_summary.hpp"
#include "platform/text.hpp"

std::string FormatPortList(const SERIALPORTS& ports, const std::map<std::string, std::vector<std::string>>& links)
{
    std::string text;
    for (const auto& [wideName, wideDescription] : ports) {
        const std::string name = platform::ToUtf8(wideName);
        std::string description = platform::ToUtf8(wideDescription);
        const std::string tty = name.substr(name.rfind('/') + 1);
        if (const auto found = links.find(tty); found != links.end()) {
            for (const std::string& link : found->second)
                description += (description.empty() ? "" : ", ") + link;
        }
        text += name + '\t' + description + '\n';
    }
    return text;
}

#ifndef _WIN32
// (Windows: port_list_win32.cpp)
int ListPorts(std::FILE* out, std::FILE* err, const std::string& sysRoot, const std::string& byIdDir)
{
    SERIALPORTS ports;
    if (!EnumerateSerialPorts(ports, sysRoot)) {
        std::fputs("Can't Enumerate Serial Ports\n", err);
        return exit_status::kFailed;
    }
    if (ports.empty()) {
        std::fputs("kelvaro-cli: no serial port found. Plug in the interface cable and try again; "
                   "a USB cable shows up as /dev/ttyUSB0 or /dev/ttyACM0.\n",
                   err);
        return exit_status::kSuccess;
    }
    std::fputs(FormatPortList(ports, SerialPortLinks(byIdDir)).c_str(), out);
    return exit_status::kSuccess;
}
#endif

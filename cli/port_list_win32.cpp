#include "cli/port_list.hpp"

#include "cli/run_summary.hpp"

// The system names its ports COMn and has no stable second name for them.
int ListPorts(std::FILE* out, std::FILE* err, const std::string&, const std::string&)
{
    SERIALPORTS ports;
    if (!EnumerateSerialPorts(ports)) {
        std::fputs("Can't Enumerate Serial Ports\n", err);
        return exit_status::kFailed;
    }
    if (ports.empty()) {
        std::fputs("kelvaro-cli: no serial port found. Plug in the interface cable and try again; "
                   "it shows up as a COM port.\n",
                   err);
        return exit_status::kSuccess;
    }
    std::fputs(FormatPortList(ports, {}).c_str(), out);
    return exit_status::kSuccess;
}

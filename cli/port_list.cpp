#include "cli/port_list.hpp"

#include "run/run_summary.hpp"
#include "cli/terminal_text.hpp"
#include "platform/text.hpp"

std::string FormatPortList(const SERIALPORTS& ports, const std::map<std::string, std::vector<std::string>>& links)
{
    std::string text;
    for (const auto& [wideName, wideDescription] : ports) {
        const std::string name = platform::ToUtf8(wideName);
        std::string description = platform::ToUtf8(wideDescription);
        // Without a slash rfind gives npos, and npos + 1 wraps to 0, so COM3 stays whole;
        // /dev/ttyUSB0 gives ttyUSB0, the key looked up in links.
        const std::string tty = name.substr(name.rfind('/') + 1);
        if (const auto found = links.find(tty); found != links.end()) {
            for (const std::string& link : found->second)
                description += (description.empty() ? "" : ", ") + link;
        }
        text += name + '\t' + description + '\n';
    }
    return text;
}

int PrintPortList(std::FILE* out, std::FILE* err, const PortListing& listing)
{
    if (!listing.listed) {
        WriteLine(err, "Can't Enumerate Serial Ports");
        return exit_status::kFailed;
    }
    if (listing.ports.empty()) {
        WriteLine(err, std::string("kelvaro-cli: no serial port found. Plug in the interface cable and try again; ") +
                           listing.whereCableShows + ".");
        return exit_status::kSuccess;
    }
    WriteText(out, FormatPortList(listing.ports, listing.links));
    return exit_status::kSuccess;
}

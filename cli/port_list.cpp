/*
 * Turns a finished port listing into the output and exit status of --list-ports. PrintPortList
 * picks one of three endings, and the one with ports sends FormatPortList's text to `out`; the
 * failure and the empty-list note go to `err`, so a script reading the list sees port lines alone.
 */
#include "cli/port_list.hpp"

#include "cli/run_summary.hpp"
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
        std::fputs("Can't Enumerate Serial Ports\n", err);
        return exit_status::kFailed;
    }
    if (listing.ports.empty()) {
        std::fprintf(err, "kelvaro-cli: no serial port found. Plug in the interface cable and try again; %s.\n",
                     listing.whereCableShows);
        return exit_status::kSuccess;
    }
    std::fputs(FormatPortList(listing.ports, listing.links).c_str(), out);
    return exit_status::kSuccess;
}

#include "cli/port_list.hpp"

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

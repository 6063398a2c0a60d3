#include "window/port_list.hpp"

#include "platform/text.hpp"
#include "run/families.hpp"

namespace window {

std::vector<PortEntry> SimulatedPortEntries()
{
    std::vector<PortEntry> entries;
    for (const Family& family : Families())
        entries.push_back({platform::FromUtf8(family.SimulatedPort()),
                           L"simulated type " + std::to_wstring(family.number) + L" computer"});
    return entries;
}

bool SimulatorsWanted(const platform::ParamString& commandLine)
{
    for (int i = 1; i < commandLine.Count(); ++i)
        if (commandLine.Item(i) == kSimulatorsOption) return true;
    return false;
}

bool PortList::Refill()
{
    if (!lister_ || !lister_(found_)) return false;
    entries_.clear();
    for (const auto& [name, description] : found_) entries_.push_back({name, description});
    entries_.insert(entries_.end(), simulated_.begin(), simulated_.end());
    return true;
}

} // namespace window

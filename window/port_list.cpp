#include "window/port_list.hpp"

namespace window {

bool PortList::Refill()
{
    if (!lister_ || !lister_(found_)) return false;
    entries_.clear();
    for (const auto& [name, description] : found_) entries_.push_back({name, description});
    entries_.insert(entries_.end(), simulated_.begin(), simulated_.end());
    return true;
}

} // namespace window

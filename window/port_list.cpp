/*
 * Builds the entries of the port drop-down. PortList::Refill takes the ports its lister finds and
 * puts the simulated ones it was given behind them. DropDownEntries then arranges such a list
 * around the text in the box, asking ComNameEntry whether that text is a COMn name that stands for
 * a port under another path.
 */
#include "window/port_list.hpp"

#include <algorithm>
#include <cwctype>

#include "platform/port_path.hpp"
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

namespace {

std::wstring Upper(std::wstring text)
{
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

bool IsComName(const std::wstring& text)
{
    const std::wstring upper = Upper(text);
    // The length test is needed because all_of accepts an empty rest, so a bare "COM" would pass.
    // "com12" counts as a COM name, "COM1a" does not.
    return upper.size() > 3 && upper.rfind(L"COM", 0) == 0 &&
           std::all_of(upper.begin() + 3, upper.end(), [](wchar_t c) { return c >= L'0' && c <= L'9'; });
}

} // namespace

std::optional<PortEntry> ComNameEntry(const std::wstring& text, const std::vector<PortEntry>& listed)
{
    if (!IsComName(text)) return std::nullopt;
    const std::wstring path = platform::PortPathFromText(text);
    const std::wstring upperPath = Upper(path);
    const std::wstring upperText = Upper(text);
    // Windows opens COM3 as \\.\COM3: the name is the port's own.
    if (upperPath.size() >= upperText.size() &&
        upperPath.compare(upperPath.size() - upperText.size(), upperText.size(), upperText) == 0)
        return std::nullopt;
    // The path comes first, then the listed port's own description if it has one, so the user sees
    // which device the name stands for.
    std::wstring description = path;
    for (const PortEntry& entry : listed) {
        if (Upper(entry.name) == upperText) return std::nullopt;
        if (entry.name == path && !entry.description.empty()) description += L", " + entry.description;
    }
    return PortEntry{text, description};
}

std::vector<PortEntry> DropDownEntries(const std::wstring& text, const std::vector<PortEntry>& listed)
{
    std::vector<PortEntry> entries;
    const std::optional<PortEntry> named = ComNameEntry(text, listed);
    const std::wstring path = named ? platform::PortPathFromText(text) : std::wstring();
    if (named) entries.push_back(*named);
    for (const PortEntry& entry : listed)
        if (!named || entry.name != path) entries.push_back(entry);
    return entries;
}

bool PortList::Refill()
{
    // The old entries are dropped only after the lister has succeeded, so a failed listing leaves
    // them in place. An unset lister counts as a failure.
    if (!lister_ || !lister_(found_)) return false;
    entries_.clear();
    for (const auto& [name, description] : found_) entries_.push_back({name, description});
    entries_.insert(entries_.end(), simulated_.begin(), simulated_.end());
    return true;
}

} // namespace window

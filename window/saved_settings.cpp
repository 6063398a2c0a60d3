/*
 * Reads and writes the window's placement and choices through a SettingsStore. Reading is lenient:
 * ReadInteger takes a number stored in either kind, IntegerIn drops one outside its range, and the
 * restoring functions put a default in place of what is missing or unusable. Writing goes through
 * WriteInteger where the stored kind is to be kept, and carries on past a failed value.
 */
#include "window/saved_settings.hpp"

#include <algorithm>
#include <climits>
#include <cwctype>

namespace window {

namespace {

const std::string kOwn; // the program's own values have no section

// Spaces around the number and one leading sign are accepted: " -12 " gives -12. Empty text, a
// lone sign or any other character, as in "12a", gives nothing.
std::optional<long long> ParseDecimal(const std::wstring& text)
{
    std::size_t i = 0, end = text.size();
    while (i < end && std::iswspace(static_cast<wint_t>(text[i]))) ++i;
    while (end > i && std::iswspace(static_cast<wint_t>(text[end - 1]))) --end;
    bool negative = false;
    if (i < end && (text[i] == L'-' || text[i] == L'+')) negative = text[i++] == L'-';
    if (i == end) return std::nullopt;
    unsigned long long value = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
        value = value * 10 + static_cast<unsigned long long>(text[i] - L'0');
        if (value > static_cast<unsigned long long>(LLONG_MAX)) return std::nullopt;
    }
    const auto signedValue = static_cast<long long>(value);
    return negative ? -signedValue : signedValue;
}

std::optional<int> IntegerIn(const SettingsStore& store, const std::string& section, const std::string& name, int low,
                             int high)
{
    // Out of range is treated like missing, so a caller's value_or covers both. The range check
    // also makes the cast to int lossless.
    const auto value = ReadInteger(store, section, name);
    if (!value || *value < low || *value > high) return std::nullopt;
    return static_cast<int>(*value);
}

// Integers keep the kind a value already has: one stored as text stays text.
bool WriteInteger(SettingsStore& store, const std::string& section, const std::string& name, long long value)
{
    if (store.IsString(section, name)) return store.SetString(section, name, std::to_wstring(value));
    return store.SetInteger(section, name, value);
}

// RestoreChoices and SaveChoices both walk this table, so its order is the order of reading and
// writing. It differs from the order of the item numbers.
constexpr std::pair<const char*, int> kOptionValues[] = {
    {"History", kClearHistory}, {"Personal", kClearPersonal}, {"Factory", kFactoryNew}, {"Profile", kClearProfile}};

} // namespace

std::optional<long long> ReadInteger(const SettingsStore& store, const std::string& section, const std::string& name)
{
    if (!store.Exists(section, name)) return std::nullopt;
    if (store.IsString(section, name)) {
        const auto text = store.GetString(section, name);
        return text ? ParseDecimal(*text) : std::nullopt;
    }
    return store.GetInteger(section, name);
}

std::optional<Placement> ReadPlacement(const SettingsStore& store, Placement current)
{
    if (IntegerIn(store, kPlacementSection, "Saved", 0, 1).value_or(0) != 1) return std::nullopt;
    Placement p;
    // Far enough inside int that moving the window never overflows.
    p.left = IntegerIn(store, kPlacementSection, "Left", INT_MIN / 2, INT_MAX / 2).value_or(current.left);
    p.top = IntegerIn(store, kPlacementSection, "Top", INT_MIN / 2, INT_MAX / 2).value_or(current.top);
    p.maximized = IntegerIn(store, kPlacementSection, "Maximized", 0, 1).value_or(0) == 1;
    return p;
}

bool WritePlacement(SettingsStore& store, const Placement& placement)
{
    // Each write stands to the left of "&& ok", so it is still made after an earlier one failed.
    // "Saved" goes last: on a first save, ReadPlacement finds no placement until it is written.
    bool ok = store.SetString(kPlacementSection, "Maximized", placement.maximized ? L"1" : L"0");
    ok = WriteInteger(store, kPlacementSection, "Left", placement.left) && ok;
    ok = WriteInteger(store, kPlacementSection, "Top", placement.top) && ok;
    ok = store.SetString(kPlacementSection, "Saved", L"1") && ok;
    return ok;
}

void RestoreChoices(const SettingsStore& store, Choices& choices)
{
    choices.SetPort(store.GetString(kOwn, "Port").value_or(L"COM1"));
    for (const auto& [name, item] : kOptionValues)
        choices.Options().Change(item, IntegerIn(store, kOwn, name, 0, 2).value_or(check_state::Unchecked));
    const auto device = ReadInteger(store, kOwn, "Device");
    // Clamped while still a long long, before the cast could cut it: 7 becomes 2 and -5 becomes
    // -1. Only a missing or unreadable value selects 0.
    choices.SetDeviceIndex(device ? static_cast<int>(std::clamp<long long>(*device, Choices::kNoDevice,
                                                                           Choices::kDeviceTypes - 1))
                                  : 0);
    // An empty optional never equals 1, so a present value of 2 or "abc" turns the backup off.
    choices.SetBackUpBeforeErasing(!store.Exists(kOwn, "Backup") || IntegerIn(store, kOwn, "Backup", 0, 1) == 1);
}

bool SaveChoices(SettingsStore& store, const Choices& choices)
{
    bool ok = store.SetString(kOwn, "Port", choices.Port());
    for (const auto& [name, item] : kOptionValues) ok = WriteInteger(store, kOwn, name, choices.Options().State(item)) && ok;
    ok = WriteInteger(store, kOwn, "Device", choices.DeviceIndex()) && ok;
    ok = WriteInteger(store, kOwn, "Backup", choices.BackUpBeforeErasing() ? 1 : 0) && ok;
    return ok;
}

} // namespace window

#pragma once
// The window's saved settings: which values, in which order, their defaults,
// and how a value that was edited by hand or written by another version is
// read. The placement lives in the section "FormState", the choices in the
// program's own section.

#include <optional>
#include <string>

#include "window/choices.hpp"
#include "window/settings_store.hpp"

namespace window {

inline constexpr const char* kPlacementSection = "FormState";

struct Placement {
    int left = 0;
    int top = 0;
    bool maximized = false;
    bool operator==(const Placement&) const = default;
};

// The saved placement, with `current` standing in for a missing or garbled
// position; nothing when no placement was ever saved.
std::optional<Placement> ReadPlacement(const SettingsStore& store, Placement current);
// "Maximized", "Left", "Top", then "Saved"; false when a value could not be written.
bool WritePlacement(SettingsStore& store, const Placement& placement);

// "Port", "History", "Personal", "Factory", "Profile", "Device", in that
// order, each option through the option rules, as a click would; then
// "Backup", the menus' "Back Up Before Erasing": on when it is 1 or missing
// (a first start backs up), off when it is 0; a value that makes no sense
// reads as off, as it always has.
void RestoreChoices(const SettingsStore& store, Choices& choices);
// The same values in the same order ("Backup" as 0 or 1); false when a
// value could not be written.
bool SaveChoices(SettingsStore& store, const Choices& choices);

// A whole number stored as an integer or as decimal text; nothing when
// missing or when the text is not a number.
std::optional<long long> ReadInteger(const SettingsStore& store, const std::string& section, const std::string& name);

} // namespace window

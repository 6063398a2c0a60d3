#pragma once
// Where the window keeps its settings between runs of the program: the
// user's settings file, or the registry on Windows. Values live in a section
// (empty for the program's own values, "FormState" for the placement) under
// a name; a value is a string or an integer.

#include <optional>
#include <string>

namespace window {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual bool Exists(const std::string& section, const std::string& name) const = 0;
    virtual bool IsString(const std::string& section, const std::string& name) const = 0;
    // Nothing when the value is missing or of the other kind.
    virtual std::optional<std::wstring> GetString(const std::string& section, const std::string& name) const = 0;
    virtual std::optional<long long> GetInteger(const std::string& section, const std::string& name) const = 0;
    // False when the value could not be written.
    virtual bool SetString(const std::string& section, const std::string& name, const std::wstring& value) = 0;
    virtual bool SetInteger(const std::string& section, const std::string& name, long long value) = 0;
    // Makes what was set durable; false when that failed.
    virtual bool Flush() { return true; }
};

} // namespace window

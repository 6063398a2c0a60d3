#pragma once
// The window's settings in the registry: the program's own values in its
// key, the placement in the subkey named by the section. The store never
// keeps a key open between calls, so it sees what another program changed.

#include <windows.h>

#include <string>

#include "window/settings_store.hpp"

class RegistrySettingsStore : public window::SettingsStore {
public:
    // The program's key; tests pass a key of their own.
    static constexpr const wchar_t* kKeyPath = L"Software\\WEDRA\\Kelvaro";

    explicit RegistrySettingsStore(HKEY root = HKEY_CURRENT_USER, std::wstring path = kKeyPath);

    bool Exists(const std::string& section, const std::string& name) const override;
    bool IsString(const std::string& section, const std::string& name) const override;
    std::optional<std::wstring> GetString(const std::string& section, const std::string& name) const override;
    std::optional<long long> GetInteger(const std::string& section, const std::string& name) const override;
    bool SetString(const std::string& section, const std::string& name, const std::wstring& value) override;
    bool SetInteger(const std::string& section, const std::string& name, long long value) override;

    // The key as a person finds it in the registry editor, for messages.
    std::wstring Where() const;

private:
    std::wstring KeyPath(const std::string& section) const;
    // The value's type and size; false when it is missing or unreadable.
    bool Query(const std::string& section, const std::string& name, DWORD& type, DWORD& size) const;
    bool Set(const std::string& section, const std::string& name, DWORD type, const void* data, DWORD size);

    HKEY root_;
    std::wstring path_;
};

/*
 * Reads and writes string and integer settings as registry values under one base key. Each lookup
 * or write builds the key path from the section, opens the key for that call alone and turns the
 * UTF-8 names into wide strings for the registry calls. Lookups open the key for reading and
 * report a key or value they cannot read as false or an empty optional; writes create the key when
 * it is missing.
 */
#include "app_win32/settings_store_win32.hpp"

#include <cstdint>
#include <vector>

#include "platform/text.hpp"

namespace {

// Owns one open key and closes it at the end of the scope, so every early return in the store's
// methods releases it. A failed open is not thrown: get() then gives null, which callers must test
// before they use the handle.
class Key {
public:
    Key(HKEY root, const std::wstring& path, bool create)
    {
        const LSTATUS status = create ? RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                                        nullptr, &key_, nullptr)
                                      : RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key_);
        // The destructor closes any handle that is not null, so a failed call must leave null
        // here.
        if (status != ERROR_SUCCESS) key_ = nullptr;
    }
    ~Key()
    {
        if (key_) RegCloseKey(key_);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ; }

} // namespace

RegistrySettingsStore::RegistrySettingsStore(HKEY root, std::wstring path) : root_(root), path_(std::move(path)) {}

// An empty section means the base key itself; a section such as "Main" gives the base path, a
// backslash and "Main".
std::wstring RegistrySettingsStore::KeyPath(const std::string& section) const
{
    return section.empty() ? path_ : path_ + L"\\" + platform::FromUtf8(section);
}

std::wstring RegistrySettingsStore::Where() const
{
    std::wstring rootName = root_ == HKEY_CURRENT_USER ? L"HKEY_CURRENT_USER" : L"the registry";
    return rootName + L"\\" + path_;
}

bool RegistrySettingsStore::Query(const std::string& section, const std::string& name, DWORD& type, DWORD& size) const
{
    const Key key(root_, KeyPath(section), false);
    if (!key.get()) return false;
    size = 0;
    // With no data buffer the call succeeds and reports just the type and the size in bytes.
    return RegQueryValueExW(key.get(), platform::FromUtf8(name).c_str(), nullptr, &type, nullptr, &size) ==
           ERROR_SUCCESS;
}

bool RegistrySettingsStore::Exists(const std::string& section, const std::string& name) const
{
    DWORD type = 0, size = 0;
    return Query(section, name, type, size);
}

bool RegistrySettingsStore::IsString(const std::string& section, const std::string& name) const
{
    DWORD type = 0, size = 0;
    return Query(section, name, type, size) && IsStringType(type);
}

std::optional<std::wstring> RegistrySettingsStore::GetString(const std::string& section, const std::string& name) const
{
    const Key key(root_, KeyPath(section), false);
    if (!key.get()) return std::nullopt;
    const std::wstring valueName = platform::FromUtf8(name);
    // Read again while the value grows between the two calls.
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            !IsStringType(type))
            return std::nullopt;
        // The size is in bytes and the buffer in characters: "abc" stored with its null takes 8
        // bytes, which gives 8 / 2 + 1 = 5 characters. The extra one also keeps the buffer from
        // being empty for a value of size 0.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        const LSTATUS status = RegQueryValueExW(key.get(), valueName.c_str(), nullptr, &type,
                                                reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS || !IsStringType(type)) return std::nullopt;
        // A stored string need not end in a null character.
        std::wstring text(buffer.data(), got / sizeof(wchar_t));
        // The stored null is counted in the size, so "abc" comes back as 4 characters and is cut
        // to 3 here.
        if (const auto end = text.find(L'\0'); end != std::wstring::npos) text.resize(end);
        return text;
    }
    // The value outgrew its buffer on all four attempts, so it counts as unreadable.
    return std::nullopt;
}

std::optional<long long> RegistrySettingsStore::GetInteger(const std::string& section, const std::string& name) const
{
    const Key key(root_, KeyPath(section), false);
    if (!key.get()) return std::nullopt;
    DWORD type = 0;
    // Eight bytes hold either integer type. A DWORD fills the low four, and a longer value makes
    // the query fail.
    unsigned long long data = 0;
    DWORD size = sizeof data;
    if (RegQueryValueExW(key.get(), platform::FromUtf8(name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                         &size) != ERROR_SUCCESS)
        return std::nullopt;
    // A DWORD holds a signed 32-bit number: -1 is stored as 0xFFFFFFFF.
    if (type == REG_DWORD && size == sizeof(DWORD)) return static_cast<long long>(static_cast<std::int32_t>(data));
    if (type == REG_QWORD && size == sizeof data) return static_cast<long long>(data);
    return std::nullopt;
}

bool RegistrySettingsStore::Set(const std::string& section, const std::string& name, DWORD type, const void* data,
                                DWORD size)
{
    const Key key(root_, KeyPath(section), true);
    if (!key.get()) return false;
    return RegSetValueExW(key.get(), platform::FromUtf8(name).c_str(), 0, type, static_cast<const BYTE*>(data), size) ==
           ERROR_SUCCESS;
}

bool RegistrySettingsStore::SetString(const std::string& section, const std::string& name, const std::wstring& value)
{
    return Set(section, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

bool RegistrySettingsStore::SetInteger(const std::string& section, const std::string& name, long long value)
{
    // Goes through 32 bits signed, the form GetInteger widens again: -1 is stored as 0xFFFFFFFF
    // and read back as -1.
    const DWORD data = static_cast<DWORD>(static_cast<std::int32_t>(value));
    return Set(section, name, REG_DWORD, &data, sizeof data);
}

/*
 * Loads the version strings through the Windows version API. The whole resource is copied into
 * record_, its first language and code page pair forms the key prefix, and each string found under
 * that prefix is copied into strings_.
 */
#include "platform/version_info.hpp"

#include <windows.h>

#include <cwchar>

namespace platform {

bool VersionInformation::Load()
{
    valid_ = false;
    record_.reset();

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(fileName_.c_str(), &ignored);
    if (size == 0) return false;
    record_.emplace(size, '\0');
    if (!GetFileVersionInfoW(fileName_.c_str(), 0, size, record_->data())) return false;

    void* value = nullptr;
    UINT length = 0;
    // Both WORDs of the first pair are read below, so a shorter value is refused.
    if (!VerQueryValueW(record_->data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 2 * sizeof(WORD))
        return false;
    const auto* translation = static_cast<const WORD*>(value);
    wchar_t table[16];
    std::swprintf(table, 16, L"%04x%04x", static_cast<unsigned>(translation[0]), static_cast<unsigned>(translation[1]));
    const std::wstring prefix = std::wstring(L"\\StringFileInfo\\") + table + L"\\";

    static const wchar_t* const kNames[10] = {L"CompanyName",    L"FileDescription", L"FileVersion",
                                              L"InternalName",   L"LegalCopyright",  L"LegalTrademarks",
                                              L"OriginalFilename", L"ProductName",   L"ProductVersion",
                                              L"Comments"};
    for (int i = 0; i < 10; ++i) {
        if (VerQueryValueW(record_->data(), (prefix + kNames[i]).c_str(), &value, &length) && value) {
            const auto* text = static_cast<const wchar_t*>(value);
            // For a string the length counts characters and may include the final NUL, which
            // wcsnlen leaves out. The text lies inside record_, so it is copied.
            strings_[i].assign(text, wcsnlen(text, length));
        }
    }
    valid_ = true;
    return true;
}

} // namespace platform

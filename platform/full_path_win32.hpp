#pragma once
// Full paths on Windows, and the names that lead to devices rather than files.

#include <windows.h>

#include <string>

namespace platform {

inline std::wstring FullPath(const std::wstring& path)
{
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (n == 0) return path;
        if (n < full.size()) {
            full.resize(n);
            return full;
        }
        full.resize(n);
    }
}

// Names in the device namespace ("\\.\COM1"), and the old device names
// anywhere in a path ("COM1", "NUL", "C:\reports\com1.json" on older
// systems), which the full path turns into that namespace.
inline bool IsDeviceName(const std::wstring& full) { return full.rfind(L"\\\\.\\", 0) == 0; }

} // namespace platform

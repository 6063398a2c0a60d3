#include "platform/same_file.hpp"

#include <windows.h>

#include <optional>

#include "platform/full_path_win32.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

struct FileId {
    DWORD volume;
    DWORD high;
    DWORD low;
};

// The file a full path leads to (through links), when it exists; a device
// is never opened.
std::optional<FileId> IdOf(const std::wstring& full)
{
    if (IsDeviceName(full)) return std::nullopt;
    HANDLE handle = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!known) return std::nullopt;
    return FileId{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

} // namespace

bool SameFile(const std::string& utf8A, const std::string& utf8B)
{
    const std::wstring a = FullPath(FromUtf8(utf8A));
    const std::wstring b = FullPath(FromUtf8(utf8B));
    const std::optional<FileId> idA = IdOf(a);
    const std::optional<FileId> idB = IdOf(b);
    if (idA && idB) return idA->volume == idB->volume && idA->high == idB->high && idA->low == idB->low;
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

} // namespace platform

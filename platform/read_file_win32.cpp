#include "platform/read_file.hpp"

#include <windows.h>

#include <algorithm>

#include "platform/full_path_win32.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"

namespace platform {

bool ReadWholeFile(const std::string& utf8Path, std::size_t limit, std::string& content, std::string& reason)
{
    // A port or a pipe by its name is never opened: opening a port takes it.
    const std::wstring full = FullPath(FromUtf8(utf8Path));
    if (IsDeviceName(full)) {
        reason = "it is a device (a serial port, say), not a file";
        return false;
    }
    HANDLE file = CreateFileW(full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    struct Closer {
        HANDLE handle;
        ~Closer() { CloseHandle(handle); }
    } closer{file};
    // What was opened, whatever the name led to when it was checked.
    switch (GetFileType(file)) {
    case FILE_TYPE_DISK: break;
    case FILE_TYPE_CHAR: reason = "it is a device (a serial port, say), not a file"; return false;
    case FILE_TYPE_PIPE: reason = "it is a pipe, not a file"; return false;
    default: reason = "it is not a file"; return false;
    }

    content.clear();
    char chunk[64 * 1024];
    while (content.size() <= limit) {
        DWORD n = 0;
        if (!ReadFile(file, chunk, sizeof chunk, &n, nullptr)) {
            reason = SystemErrorText(static_cast<int>(GetLastError()));
            return false;
        }
        if (n == 0) break;
        content.append(chunk, n);
    }
    if (content.size() > limit + 1) content.resize(limit + 1);
    return true;
}

} // namespace platform

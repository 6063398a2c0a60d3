#include "platform/whole_file.hpp"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <random>

#include "platform/full_path_win32.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

std::wstring FolderOf(const std::wstring& full)
{
    const std::size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring(L".") : full.substr(0, slash);
}

// A name in the target's folder that no other writer picks: this process's
// number tells it from other runs, the counter from this process's other
// writers, and the random part from what a process of the same number left
// behind. The file is created exclusively all the same.
std::wstring TemporaryName(const std::wstring& folder)
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}() ^ GetTickCount64()};
    wchar_t name[96];
    std::swprintf(name, 96, L"\\.kelvaro-%lu-%u-%016llx.tmp", GetCurrentProcessId(), counter++,
                  static_cast<unsigned long long>(random()));
    return folder + name;
}

std::string ErrorText(DWORD error) { return SystemErrorText(static_cast<int>(error)); }

} // namespace

std::string WholeFileRefusal(const std::string& utf8Path)
{
    const std::wstring full = FullPath(FromUtf8(utf8Path));
    if (IsDeviceName(full)) return "it is a device (a serial port, say), not a file";
    // Opened for its attributes only, and the link itself rather than what
    // it leads to: opening a port or a pipe here is ruled out above.
    HANDLE handle = CreateFileW(full.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return {};
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (type == FILE_TYPE_CHAR) return "it is a device (a serial port, say), not a file";
    if (type == FILE_TYPE_PIPE) return "it is a pipe, not a file";
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is a folder, not a file";
    return {};
}

bool ReplaceWholeFile(const std::string& utf8Path, std::string_view content, FileReaders /*readers*/,
                      std::string& reason)
{
    const std::wstring target = FullPath(FromUtf8(utf8Path));
    const std::wstring folder = FolderOf(target);

    // The new file gets what any new file in the folder gets (the folder's
    // inherited permissions), for a file for its owner alone too: in the
    // user's own folders those are the user's. The target's own are not
    // carried over. A
    // read-only target is left alone, as writing over it in place would have
    // been refused (the move refuses it too, but not every system that runs
    // this program does).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        reason = ErrorText(ERROR_ACCESS_DENIED);
        return false;
    }
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 16 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temporary = TemporaryName(folder);
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = ErrorText(error);
        return false;
    }

    while (error == 0 && !content.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 20));
        DWORD done = 0;
        if (!WriteFile(file, content.data(), chunk, &done, nullptr)) error = GetLastError();
        else if (done == 0) error = ERROR_WRITE_FAULT;
        content.remove_prefix(done);
    }
    if (error == 0 && !FlushFileBuffers(file)) error = GetLastError();
    if (!CloseHandle(file) && error == 0) error = GetLastError();
    if (error == 0 && !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        error = GetLastError();
    if (error != 0) {
        DeleteFileW(temporary.c_str());
        reason = ErrorText(error);
        return false;
    }
    return true;
}

} // namespace platform

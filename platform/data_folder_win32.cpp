/*
 * Locates the Kelvaro\Backups folder below the user's local application data folder and makes it
 * on demand. Both public functions start from LocalAppData, which asks the system on each call, so
 * nothing is cached and an empty answer means there is no place for backups. MakeBackupsFolder
 * then creates the two levels from the top down, as CreateDirectoryW makes only the last part of a
 * path.
 */
#include "platform/data_folder.hpp"

#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"

namespace platform {

namespace {

// The user's local application data folder, made by the system when missing.
std::wstring LocalAppData()
{
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &path)) && path) folder = path;
    // The system allocates the string and leaves it to the caller to free, also when the call
    // failed; a null pointer does no harm here.
    CoTaskMemFree(path);
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

} // namespace

std::string BackupsFolder()
{
    const std::wstring base = LocalAppData();
    return base.empty() ? std::string() : ToUtf8(base + L"\\Kelvaro\\Backups");
}

bool MakeBackupsFolder(std::string& reason)
{
    const std::wstring base = LocalAppData();
    if (base.empty()) {
        reason = "the system names no local application data folder for this user";
        return false;
    }
    const std::wstring ours = base + L"\\Kelvaro";
    const std::wstring folder = ours + L"\\Backups";
    for (const std::wstring& part : {ours, folder}) {
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD error = GetLastError();
            reason = (part == folder ? "" : ToUtf8(part) + ": ") + SystemErrorText(static_cast<int>(error));
            return false;
        }
    }
    // ERROR_ALREADY_EXISTS is also the answer when a plain file has the name, so the loop lets
    // that pass and the attributes decide.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        reason = SystemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "something that is not a folder has its name";
        return false;
    }
    return true;
}

} // namespace platform

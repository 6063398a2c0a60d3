#include "platform/data_folder.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/open_failure_hint.hpp"

namespace platform {

namespace {

bool Absolute(const char* path) { return path && path[0] == '/'; }

// $HOME, or the home folder the user database gives when it is not set.
std::string Home()
{
    if (const char* home = std::getenv("HOME"); Absolute(home)) return home;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && Absolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

} // namespace

std::string BackupsFolder()
{
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); Absolute(xdg)) {
        data = xdg;
    } else {
        const std::string home = Home();
        if (home.empty()) return {};
        data = WithoutTrailingSlashes(home) + "/.local/share";
    }
    data = WithoutTrailingSlashes(data);
    return (data == "/" ? "" : data) + "/kelvaro/backups";
}

bool MakeBackupsFolder(std::string& reason)
{
    const std::string folder = BackupsFolder();
    if (folder.empty()) {
        reason = "no home folder is known for this user";
        return false;
    }
    // Each folder on the way down, made where it is missing. One that is
    // there already is passed over before mkdir is asked, since mkdir may
    // answer EACCES or EROFS for it rather than EEXIST.
    for (std::size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        const std::string part = folder.substr(0, end);
        struct stat there {};
        const bool made = stat(part.c_str(), &there) == 0 || (mkdir(part.c_str(), 0700) == 0 || errno == EEXIST);
        if (!made || stat(part.c_str(), &there) != 0) {
            reason = (part == folder ? "" : part + ": ") + SystemErrorText(errno);
            return false;
        }
        if (!S_ISDIR(there.st_mode)) {
            reason = (part == folder ? "" : part + ": ") + "something that is not a folder has its name";
            return false;
        }
        if (end == std::string::npos) break;
    }
    return true;
}

} // namespace platform

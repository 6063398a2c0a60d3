#include "platform/whole_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

namespace platform {

namespace {

std::string What(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a device (a serial port or a terminal, say)";
    if (S_ISBLK(mode)) return "a disk device";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// A name in the target's folder that no other writer picks: this process's
// number tells it from other runs, the counter from this process's other
// writers, and the random part from what a process of the same number left
// behind. The file is created exclusively all the same.
std::string TemporaryName(const std::string& folder)
{
    static std::atomic<unsigned> counter{0};
    static thread_local std::mt19937_64 random{std::random_device{}()};
    char name[96];
    std::snprintf(name, sizeof name, "/.kelvaro-%ld-%u-%016llx.tmp", static_cast<long>(::getpid()), counter++,
                  static_cast<unsigned long long>(random()));
    return folder + name;
}

std::string ErrnoText(int error) { return std::strerror(error); }

bool WriteAll(int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A file-size limit or a full disk may take part of it; the next
        // write then says why the rest does not fit.
        content.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool SyncFile(int fd)
{
    while (::fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

} // namespace

std::string WholeFileRefusal(const std::string& utf8Path)
{
    struct stat at {};
    if (::lstat(utf8Path.c_str(), &at) != 0 || S_ISREG(at.st_mode)) return {};
    if (!S_ISLNK(at.st_mode)) return "it is " + What(at.st_mode) + ", not a file";
    // The link itself is replaced and never written through; a link that
    // leads to a device or a folder is most likely a name for it (as the
    // names under /dev/serial are for the ports), not a file to replace.
    struct stat to {};
    if (::stat(utf8Path.c_str(), &to) != 0) return {};
    if (!S_ISREG(to.st_mode)) return "it is a symbolic link to " + What(to.st_mode) + ", not to a file";
    // /dev/stdout and its kin lead to whatever the program's own output is;
    // replacing such a link would take a name away from the whole system.
    char leadsTo[16] = {};
    if (::readlink(utf8Path.c_str(), leadsTo, sizeof leadsTo - 1) > 0 && std::strncmp(leadsTo, "/proc/", 6) == 0)
        return "it is a symbolic link to one of the program's own streams, not to a file";
    return {};
}

bool ReplaceWholeFile(const std::string& utf8Path, std::string_view content, std::string& reason)
{
    // An existing file keeps its permissions, as it did when it was written
    // over in place (a report made readable to a group stays so); a new one
    // gets those of any new file, the umask's, which the system applies to
    // the 0666 asked for at creation. A file the user may not write is left
    // alone, as writing over it in place would have been refused: replacing
    // it only takes the folder's permission, which would defeat a file made
    // read-only to keep it.
    struct stat existing {};
    const bool exists = ::lstat(utf8Path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (exists && ::access(utf8Path.c_str(), W_OK) != 0) {
        reason = ErrnoText(errno);
        return false;
    }

    const std::string folder = FolderOf(utf8Path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }

    const bool written = WriteAll(fd, content) && (!exists || ::fchmod(fd, existing.st_mode & 0777) == 0) &&
                         SyncFile(fd);
    int error = written ? 0 : errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temporary.c_str(), utf8Path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        reason = ErrnoText(error);
        return false;
    }
    // The folder's own entry makes the new name survive a power cut. The
    // target has already been replaced by the whole new file here, so a
    // folder that cannot be flushed (some file systems refuse) is no failure
    // of the write.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        SyncFile(folderFd);
        ::close(folderFd);
    }
    return true;
}

} // namespace platform

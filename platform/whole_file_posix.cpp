#include "platform/whole_file_posix.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "platform/file_kind_posix.hpp"

namespace platform {

namespace {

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

bool WriteAll(const WholeFileCalls& calls, int fd, std::string_view content)
{
    while (!content.empty()) {
        const ssize_t n = calls.write(fd, content.data(), content.size());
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

bool SyncFile(const WholeFileCalls& calls, int fd)
{
    while (calls.fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}

} // namespace

std::string WholeFileRefusal(const std::string& utf8Path)
{
    struct stat at {};
    if (::lstat(utf8Path.c_str(), &at) != 0 || S_ISREG(at.st_mode)) return {};
    if (!S_ISLNK(at.st_mode)) return "it is " + FileKindText(at.st_mode) + ", not a file";
    // The link itself is replaced and never written through; a link that
    // leads to a device or a folder is most likely a name for it (as the
    // names under /dev/serial are for the ports), not a file to replace.
    struct stat to {};
    if (::stat(utf8Path.c_str(), &to) != 0) return {};
    if (!S_ISREG(to.st_mode)) return "it is a symbolic link to " + FileKindText(to.st_mode) + ", not to a file";
    // /dev/stdout and its kin lead to whatever the program's own output is;
    // replacing such a link would take a name away from the whole system.
    char leadsTo[16] = {};
    if (::readlink(utf8Path.c_str(), leadsTo, sizeof leadsTo - 1) > 0 && std::strncmp(leadsTo, "/proc/", 6) == 0)
        return "it is a symbolic link to one of the program's own streams, not to a file";
    return {};
}

const WholeFileCalls& SystemWholeFileCalls()
{
    static const WholeFileCalls calls{
        [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); },
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::close(fd); },
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](const char* path) { return ::unlink(path); },
    };
    return calls;
}

bool ReplaceWholeFile(const std::string& utf8Path, std::string_view content, FileReaders readers, std::string& reason)
{
    return ReplaceWholeFileThrough(SystemWholeFileCalls(), utf8Path, content, readers, reason);
}

bool ReplaceWholeFileThrough(const WholeFileCalls& calls, const std::string& utf8Path, std::string_view content,
                             FileReaders readers, std::string& reason)
{
    // An existing file keeps its permissions, as it did when it was written
    // over in place (a report made readable to a group stays so); a new one
    // gets those of any new file, the umask's, which the system applies to
    // the 0666 asked for at creation. A file for its owner alone is 0600
    // either way, set on the new file before anything is in it: a umask may
    // take even the owner's rights away. A file the user may not write is
    // left alone, as writing over it in place would have been refused:
    // replacing it only takes the folder's permission, which would defeat a
    // file made read-only to keep it.
    struct stat existing {};
    const bool exists = ::lstat(utf8Path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (exists && ::access(utf8Path.c_str(), W_OK) != 0) {
        reason = ErrnoText(errno);
        return false;
    }
    const bool ownerOnly = readers == FileReaders::OwnerOnly;
    const bool setMode = ownerOnly || exists;
    const mode_t mode = ownerOnly ? 0600 : existing.st_mode & 0777;

    const std::string folder = FolderOf(utf8Path);
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temporary = TemporaryName(folder);
        fd = calls.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, ownerOnly ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        reason = ErrnoText(errno);
        return false;
    }

    // Written, then flushed, and only then renamed: a power cut in between
    // leaves the old target, never a name for a file whose bytes are not on
    // the disk yet.
    const bool written = (!setMode || calls.fchmod(fd, mode) == 0) && WriteAll(calls, fd, content) && SyncFile(calls, fd);
    int error = written ? 0 : errno;
    if (calls.close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && calls.rename(temporary.c_str(), utf8Path.c_str()) != 0) error = errno;
    if (error != 0) {
        calls.unlink(temporary.c_str());
        reason = ErrnoText(error);
        return false;
    }
    // The folder's own entry makes the new name survive a power cut. The
    // target has already been replaced by the whole new file here, so a
    // folder that cannot be flushed (some file systems refuse) is no failure
    // of the write.
    const int folderFd = calls.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (folderFd >= 0) {
        SyncFile(calls, folderFd);
        calls.close(folderFd);
    }
    return true;
}

} // namespace platform

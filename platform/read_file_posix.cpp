#include "platform/read_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/file_kind_posix.hpp"
#include "platform/unique_fd_posix.hpp"

namespace platform {

bool ReadWholeFile(const std::string& utf8Path, std::size_t limit, std::string& content, std::string& reason)
{
    auto failed = [&](int error) {
        reason = std::strerror(error);
        return false;
    };
    // Without blocking: a FIFO would wait here for a writer, a terminal or a
    // port for its line; and none of them becomes this process's terminal.
    const UniqueFd fd(::open(utf8Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed(errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) return failed(errno);
    if (!S_ISREG(st.st_mode)) {
        reason = "it is " + FileKindText(st.st_mode) + ", not a file";
        return false;
    }
    // A regular file it is: read as any file is.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return failed(errno);

    content.clear();
    char chunk[64 * 1024];
    while (content.size() <= limit) {
        const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failed(errno);
        }
        if (n == 0) break;
        content.append(chunk, static_cast<std::size_t>(n));
    }
    if (content.size() > limit + 1) content.resize(limit + 1);
    return true;
}

} // namespace platform

#pragma once
// The POSIX writer's system calls in one table. The writer makes each of
// them through it, so that a test sees them in the order they are made (the
// new file flushed before it takes the target's name, the folder flushed
// after) and can make any of them fail.

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/whole_file.hpp"

namespace platform {

struct WholeFileCalls {
    std::function<int(const char* path, int flags, mode_t mode)> open;
    std::function<ssize_t(int fd, const void* data, std::size_t size)> write;
    std::function<int(int fd, mode_t mode)> fchmod;
    std::function<int(int fd)> fsync;
    std::function<int(int fd)> close;
    std::function<int(const char* from, const char* to)> rename;
    std::function<int(const char* path)> unlink;
};

// The system's own calls.
const WholeFileCalls& SystemWholeFileCalls();

// ReplaceWholeFile, through `calls`.
bool ReplaceWholeFileThrough(const WholeFileCalls& calls, const std::string& utf8Path, std::string_view content,
                             FileReaders readers, std::string& reason);

} // namespace platform

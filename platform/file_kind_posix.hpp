#pragma once
// What a file that is not a regular one is, in words for the user: the end
// of a sentence "it is ..., not a file".

#include <sys/stat.h>

#include <string>

namespace platform {

inline std::string FileKindText(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a device (a serial port or a terminal, say)";
    if (S_ISBLK(mode)) return "a disk device";
    if (S_ISFIFO(mode)) return "a named pipe (FIFO)";
    if (S_ISSOCK(mode)) return "a socket";
    return "not a regular file";
}

} // namespace platform

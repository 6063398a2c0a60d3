#pragma once
// Files written whole or not at all: reports, backups and any file the
// program writes. The content goes to a new file of the program's own in the
// target's folder, is flushed to disk, and only then takes the target's name
// in one step; whatever fails on the way, the target stays as it was and the
// new file is removed. A target that is not a file (a serial port, a
// terminal, a pipe, a folder, a socket) is refused, so nothing is ever
// written into a device.

#include <string>
#include <string_view>

namespace platform {

// Who may read the file written.
enum class FileReaders {
    // As any file there: a new one gets the umask's permissions, one that
    // replaces a file keeps that file's.
    AsAnyFile,
    // Its owner alone (0600 on POSIX systems, whatever the umask or the file
    // replaced): for files that hold what the computer's owner entered, as
    // backups and reports do. On Windows the folder's inherited permissions,
    // which in the user's own folders are the user's.
    OwnerOnly,
};

// Why nothing may be written to `utf8Path`: it exists and is not a regular
// file, or it is a symbolic link that leads to something that is not one.
// Empty when a file may be written there (nothing there, a regular file, a
// link to a regular file or a dangling link; whether the folder lets the
// program write is found out by the write itself). Said as the end of a
// sentence "cannot write ... to PATH: <reason>", as is every reason here.
std::string WholeFileRefusal(const std::string& utf8Path);

// Writes `content` as the whole of the file `utf8Path`, replacing what is
// there. A symbolic link at the target is replaced by the file, never
// followed. On failure returns false, says why in `reason` and leaves the
// target exactly as it was.
bool WriteWholeFile(const std::string& utf8Path, std::string_view content, std::string& reason,
                    FileReaders readers = FileReaders::AsAnyFile);

// The system's part of WriteWholeFile, for a target already named and not
// refused: the new file, its flush and the rename.
bool ReplaceWholeFile(const std::string& utf8Path, std::string_view content, FileReaders readers, std::string& reason);

} // namespace platform

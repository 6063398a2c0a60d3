#pragma once
// Where the program keeps, for the user, what it writes on its own: the
// backups taken before an erase go to a folder in the user's data folder,
// as the system names it, not to wherever the program was started.

#include <string>

namespace platform {

// The backups folder, in UTF-8. On Linux $XDG_DATA_HOME/kelvaro/backups,
// with ~/.local/share standing in for XDG_DATA_HOME when it is unset, empty
// or not an absolute path; on Windows Kelvaro\Backups in the user's local
// application data folder (%LOCALAPPDATA%). Empty when the system knows no
// such folder for this user (no home folder).
std::string BackupsFolder();

// Makes the backups folder when it is missing, with the folders above it
// that are missing too (on Linux readable by the user alone: backups hold
// the owner's information). False, with `reason` said as the end of a
// sentence "cannot make the backups folder FOLDER: <reason>", when it cannot
// be made or something other than a folder has its name.
bool MakeBackupsFolder(std::string& reason);

} // namespace platform

#pragma once
// Whether two names a user gave lead to one file, so that a program never
// writes one of its files over another it reads or writes in the same run.

#include <string>

namespace platform {

// True when `utf8A` and `utf8B` name the same file: where both exist, the
// same file itself (one device and inode; on Windows one volume and file
// index), whatever links, hard or symbolic, and folders such as ".." lead
// there; where either does not, the same path once the folders that exist
// on the way are resolved (on Windows, in any letter case).
bool SameFile(const std::string& utf8A, const std::string& utf8B);

} // namespace platform

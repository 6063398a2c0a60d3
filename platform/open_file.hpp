#pragma once
// Opening a file by its UTF-8 name on every system: Windows reads a narrow
// name in the system's code page, which cannot hold every name. For reading:
// files the program writes go through WriteWholeFile (whole_file.hpp).

#include <cstdio>
#include <string>

namespace platform {

// As std::fopen, with `utf8Path` taken as UTF-8; errno says why on failure.
std::FILE* OpenFile(const std::string& utf8Path, const char* mode);

} // namespace platform

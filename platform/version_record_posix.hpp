#pragma once
// The version record the build writes into each of our ELF executables, in a
// section of its own, as lines "key=value".

#include <optional>
#include <string>

namespace platform {

// The name of the section that holds the record.
inline constexpr const char* kVersionSection = ".kelvaro_version";

// The raw record of the file at path; none when the file cannot be read, is
// not an executable of this machine's kind, or has no record.
std::optional<std::string> ReadVersionRecord(const std::string& path);

// The value of a key such as "\VarFileInfo\Translation" or
// "\StringFileInfo\040904e4\ProductVersion" (letter case does not matter).
std::optional<std::string> QueryVersionValue(const std::string& record, const std::string& key);

} // namespace platform

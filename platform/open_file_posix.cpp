/*
 * Hands the name's bytes to fopen unchanged, with no conversion.
 */
#include "platform/open_file.hpp"

namespace platform {

std::FILE* OpenFile(const std::string& utf8Path, const char* mode) { return std::fopen(utf8Path.c_str(), mode); }

} // namespace platform

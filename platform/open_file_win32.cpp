/*
 * Converts both name and mode to wide strings, as _wfopen takes them.
 */
#include "platform/open_file.hpp"

#include "platform/text.hpp"

namespace platform {

std::FILE* OpenFile(const std::string& utf8Path, const char* mode)
{
    return _wfopen(FromUtf8(utf8Path).c_str(), FromUtf8(mode).c_str());
}

} // namespace platform

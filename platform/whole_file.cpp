/*
 * Turns away an empty path and a target that is not a file, giving the reason, before the system's
 * own ReplaceWholeFile may create or replace anything.
 */
#include "platform/whole_file.hpp"

#include <utility>

namespace platform {

bool WriteWholeFile(const std::string& utf8Path, std::string_view content, std::string& reason, FileReaders readers)
{
    if (utf8Path.empty()) {
        reason = "no file name";
        return false;
    }
    if (std::string refusal = WholeFileRefusal(utf8Path); !refusal.empty()) {
        reason = std::move(refusal);
        return false;
    }
    return ReplaceWholeFile(utf8Path, content, readers, reason);
}

} // namespace platform

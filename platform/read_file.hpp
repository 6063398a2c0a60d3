#pragma once
// Reading a whole file by its UTF-8 name, on every system. Only a regular
// file is read: what the name leads to is checked on the file as opened, so
// a pipe or a device put at the name after any earlier check is refused all
// the same, and opening it never waits for a writer or a line.

#include <cstddef>
#include <string>

namespace platform {

// The content of the regular file `utf8Path`, read to its end but never
// more than `limit` + 1 bytes, so that a caller can tell a file larger than
// `limit`. On failure returns false and says why in `reason`, as the end of
// a sentence "cannot read PATH: <reason>" (a name that is no file: "it is a
// named pipe (FIFO), not a file").
bool ReadWholeFile(const std::string& utf8Path, std::size_t limit, std::string& content, std::string& reason);

} // namespace platform

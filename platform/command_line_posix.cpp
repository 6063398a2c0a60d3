#include "platform/command_line.hpp"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <vector>

namespace platform {

std::wstring ProcessCommandLine()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    for (std::size_t start = 0; start < raw.size();) {
        const std::size_t end = raw.find('\0', start);
        const std::size_t stop = end == std::string::npos ? raw.size() : end;
        args.push_back(raw.substr(start, stop - start));
        start = stop + 1;
    }
    // argv[0] is whatever the caller typed (often a bare name found on the
    // PATH), so the program's own file is named by its resolved path instead.
    char exe[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        const std::string path(exe, static_cast<std::size_t>(n));
        if (args.empty())
            args.push_back(path);
        else
            args.front() = path;
    }
    return QuoteCommandLine(args);
}

} // namespace platform

// The narrow arguments the runtime would hand main() are in the ANSI code
// page, which cannot hold most of the characters of the users' names and
// folders ("Żaneta" would arrive as "Zaneta", Cyrillic as question marks).
// wmain (built with -municode) gets them as the system has them, split by
// the same rules, and they are converted once.

#include <string>
#include <vector>

#include "cli/kelvaro_cli.hpp"
#include "platform/text.hpp"

int wmain(int argc, wchar_t** argv)
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::ToUtf8(argv[i]));
    return KelvaroCli(args);
}

#pragma once
// The command line of kelvaro-cli.

#include <string>
#include <vector>

#include "erase/erase_options.hpp"

struct CliOptions {
    enum class Action { Run, ListPorts, Help, HelpAll, Version, Usage };
    Action action = Action::Run;
    std::string port;
    int typeIndex = -1; // 0..2
    // Find the family first, as --detect does, and run as that family:
    // `-t auto`, or no -t for an erase, a check or a backup. A restore's
    // family is its file's; with `-t auto` the computer found must be of it.
    bool detectType = false;
    // Only say which family's computer is on the port.
    bool detect = false;
    EraseOptions erase;
    bool trace = false;
    // Read the computer and say what an erase would change, writing nothing;
    // erase.factoryNew then asks for the profile memory too.
    bool check = false;
    std::string report; // where to write the run's report; empty: none
    // Put back the backup in this file instead of erasing; the device type
    // is the file's. `force` restores over a computer that changed since.
    std::string restore;
    bool force = false;
    // Where to keep what the erase is about to overwrite, read before its
    // first write; empty: no backup.
    std::string backup;
};

struct ParseResult {
    bool ok = false;
    CliOptions options;
    std::string error; // names the bad flag or value
};

// The arguments after the program's name. No arguments at all asks for the
// usage (Action::Usage), which the caller shows as a usage error.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Why the run may not start: its report would go where its backup is kept
// or read from (--report naming the file of --backup or --restore, also
// through "..", a link, in another letter case on Windows). Empty when the
// files are apart.
std::string SameFileRefusal(const CliOptions& options);

// --help: one line an option, fit for an 80-column terminal, ending with
// where every detail is.
const char* UsageText();
// --help-all: every option and exit status in full, as kelvaro-cli(1) has it.
const char* FullHelpText();

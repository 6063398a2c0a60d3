// The window program's command line, read before any toolkit starts: what
// each command line asks for, and the texts it is answered with.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/command_line.hpp"

namespace {

using Action = window::LaunchRequest::Action;
using Value = window::ToolkitOption::Value;

// One option for each way of taking a value: from the next argument, from the next argument or
// after "=", and not at all. The names are stored with one dash, and that is the form in which
// results and refusals give them, even when the user typed two.
constexpr window::ToolkitOption kOptions[] = {
    {"-platform", Value::Next}, {"-style", Value::NextOrJoined}, {"-reverse", Value::None}};
constexpr window::Toolkit kToolkit{"Qt", "Qt's own options work as usual.", kOptions};
// A toolkit without options, under which "-platform" is as unknown as any other word.
const window::Toolkit kNone{};

} // namespace

TEST(WindowCommandLine, WhatEachCommandLineAsksFor)
{
    struct Row {
        std::vector<std::string> args;
        // A reference, not a copy: kToolkit and kNone live for the whole program, so the rows can
        // point at them.
        const window::Toolkit& toolkit;
        Action action;
        bool simulators = false;
        std::vector<std::string> toolkitOptions = {};
        std::string refusal = {};
    };
    // An option that needs a value takes whatever comes next, even something that looks like an
    // option: in "--platform --simulators" the second word is the value, so simulators stays
    // false. Options are listed in the order given and repeats are kept, which is why "-style"
    // appears twice in one row.
    const Row rows[] = {
        {{}, kToolkit, Action::Open},
        {{"--simulators"}, kToolkit, Action::Open, true},
        {{"--simulators"}, kNone, Action::Open, true},
        // The toolkit's options pass with one dash or two, with their values.
        {{"-platform", "offscreen", "--simulators"}, kToolkit, Action::Open, true, {"-platform"}},
        {{"--platform", "--simulators"}, kToolkit, Action::Open, false, {"-platform"}},
        {{"-style=Fusion", "--reverse", "--style", "Windows"}, kToolkit, Action::Open, false,
         {"-style", "-reverse", "-style"}},
        // --help and --version are answered whatever else is there; the first
        // of them, or of a mistake, decides.
        {{"--help"}, kToolkit, Action::Help},
        {{"-h"}, kNone, Action::Help},
        {{"--version"}, kToolkit, Action::Version},
        {{"-V"}, kNone, Action::Version},
        {{"--simulators", "-platform", "x", "--version", "--bogus"}, kToolkit, Action::Version, true, {"-platform"}},
        {{"--help", "--version"}, kToolkit, Action::Help},
        {{"--bogus", "--help"}, kToolkit, Action::Refuse, false, {}, "unknown option '--bogus'"},
        // Mistakes.
        {{"--simulator"}, kToolkit, Action::Refuse, false, {}, "unknown option '--simulator'"},
        {{"--simulators=yes"}, kToolkit, Action::Refuse, false, {}, "option '--simulators' takes no value"},
        {{"--help=me"}, kToolkit, Action::Refuse, false, {}, "option '--help' takes no value"},
        {{"--simulators", "-platform"}, kToolkit, Action::Refuse, true, {}, "option '-platform' needs a value"},
        {{"-platform=offscreen"}, kToolkit, Action::Refuse, false, {},
         "option '-platform' takes its value as the next argument"},
        {{"--reverse=1"}, kToolkit, Action::Refuse, false, {}, "option '-reverse' takes no value"},
        {{"-platformtheme", "x"}, kToolkit, Action::Refuse, false, {}, "unknown option '-platformtheme'"},
        {{"-platform", "offscreen"}, kNone, Action::Refuse, false, {}, "unknown option '-platform'"},
        {{"/dev/ttyUSB0"}, kToolkit, Action::Refuse, false, {}, "unexpected argument '/dev/ttyUSB0'"},
        {{"-"}, kToolkit, Action::Refuse, false, {}, "unexpected argument '-'"},
        {{""}, kToolkit, Action::Refuse, false, {}, "unexpected argument ''"},
    };
    for (const Row& r : rows) {
        std::string line;
        // The brackets make an empty argument visible in a failure message, where it would
        // otherwise vanish.
        for (const std::string& a : r.args) line += " [" + a + "]";
        SCOPED_TRACE(line);
        const window::LaunchRequest got = window::ParseLaunch(r.args, r.toolkit);
        EXPECT_EQ(got.action, r.action);
        EXPECT_EQ(got.refusal, r.refusal);
        // After a refusal only the action and its text count. What was gathered before the mistake
        // is not compared, so a refused row's simulators value has no effect.
        if (r.action == Action::Refuse) continue;
        EXPECT_EQ(got.simulators, r.simulators);
        EXPECT_EQ(got.toolkitOptions, r.toolkitOptions);
    }
}

TEST(WindowCommandLine, UsageVersionAndRefusalTexts)
{
    const std::string withQt = window::LaunchUsage(kToolkit);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(withQt.rfind("Usage: kelvaro [--simulators] [Qt options]\n  or:  kelvaro --help | --version\n", 0), 0u)
        << withQt;
    // The toolkit's note has to stand as a paragraph of its own, with a blank line on either side.
    EXPECT_NE(withQt.find("\n\nQt's own options work as usual.\n\n"), std::string::npos) << withQt;
    const std::string alone = window::LaunchUsage();
    EXPECT_EQ(alone.rfind("Usage: kelvaro [--simulators]\n", 0), 0u) << alone;
    EXPECT_EQ(alone.find("Qt"), std::string::npos) << alone;
    for (const std::string& usage : {withQt, alone}) {
        for (const char* option : {"--simulators", "-h, --help", "-V, --version", "\n  2  bad command line\n"})
            EXPECT_NE(usage.find(option), std::string::npos) << option;
        EXPECT_EQ(usage.back(), '\n');
    }

    EXPECT_EQ(window::LaunchVersion({L"Copyright \u00A9 WEDRA", L"3.3.0"}), "kelvaro 3.3.0\nCopyright \xC2\xA9 WEDRA\n");
    EXPECT_EQ(window::LaunchVersion({L"Copyright \u00A9 WEDRA", L""}), "");

    // Called without a toolkit, ParseLaunch still refuses the option, and LaunchRefusal wraps its
    // reason with the program's name and a pointer to --help.
    const window::LaunchRequest refused = window::ParseLaunch({"--bogus"});
    EXPECT_EQ(window::LaunchRefusal(refused), "kelvaro: unknown option '--bogus'; 'kelvaro --help' lists the options");
}

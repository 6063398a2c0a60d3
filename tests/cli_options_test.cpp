/*
 * Runs tables of argument lists through ParseCommandLine and compares the ParseResult with what
 * each row expects: the parsed options when ok is true, or the exact error text when it is false.
 * Most tests use a local Row struct or a pair of arguments and text, and loop over the rows with
 * the arguments attached to failure messages. Two further tests read the help texts instead,
 * checking the brief one against the full one. The tests share only the constants and aliases at
 * the top, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.hpp"

namespace {
using Args = std::vector<std::string>;
using Action = CliOptions::Action;
// The four flags stand, in order, for history, personal information, profiles and the factory-new
// rewrite, as the rows below pair them with their options. The order matters because the tables
// also fill EraseOptions by position, as in {false, true, true, false} for --clear-personal with
// --clear-profile.
constexpr EraseOptions kNone{};
constexpr EraseOptions kHistory{true, false, false, false};
// Both --all and, in an erase, --factory-new must give this value: a factory-new erase brings the
// three clearing flags with it.
constexpr EraseOptions kAll{true, true, true, true};
} // namespace

TEST(CliOptions, ParsesLongShortAndOperandForms)
{
    // typeIndex counts from 0 while the command line counts from 1, so "--type 3" is expected as
    // 2. The default for trace lets a row leave out its last value when the option isn't given.
    struct Row {
        Args args;
        std::string port;
        int typeIndex;
        EraseOptions erase;
        bool trace = false;
    };
    // A value may follow its option as the next argument, after '=' for a long option, or joined
    // to a short one, as in "-t1". An empty port is accepted in both long forms, unlike an empty
    // file name, which the later tests expect to be refused. After '--' even the text of a real
    // option is the port: "--clear-history" there must leave the erase flags at kNone.
    const Row rows[] = {
        {{"--port", "sim:type1", "--type", "1", "--clear-history"}, "sim:type1", 0, kHistory},
        {{"--type", "3", "--port", "COM2", "--clear-personal", "--clear-profile"}, "COM2", 2, {false, true, true, false}},
        {{"--port=/dev/ttyUSB0", "--type=2", "--all"}, "/dev/ttyUSB0", 1, kAll},
        {{"-p", "/dev/ttyUSB0", "-t", "2", "--factory-new"}, "/dev/ttyUSB0", 1, kAll},
        {{"-pCOM1", "-t1"}, "COM1", 0, kNone},
        {{"--port", "", "--type", "1"}, "", 0, kNone},
        {{"--port=", "-t", "1"}, "", 0, kNone},
        // Options after the port operand still count; '--' lets a port start with '-'.
        {{"/dev/ttyUSB1", "-t", "1", "--clear-history", "--trace"}, "/dev/ttyUSB1", 0, kHistory, true},
        {{"-t", "1", "--", "-odd-name"}, "-odd-name", 0, kNone},
        {{"-t", "1", "--", "--clear-history"}, "--clear-history", 0, kNone},
        // The last --type and --port win, as with most programs.
        {{"-p", "a", "-t", "1", "-p", "b", "-t", "3"}, "b", 2, kNone},
        // Unambiguous abbreviations of long options, as getopt_long allows.
        {{"--po", "x", "--ty", "1", "--clear-hi", "--tr"}, "x", 0, kHistory, true},
    };
    for (const Row& row : rows) {
        // All rows share the same assertion lines, so the argument list in the trace is what tells
        // which row failed.
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        // An ASSERT leaves the whole test at the first row that doesn't parse, so the rows after
        // it aren't tried. The parser's own error is printed to show why.
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.action, Action::Run);
        EXPECT_EQ(r.options.port, row.port);
        EXPECT_EQ(r.options.typeIndex, row.typeIndex);
        EXPECT_EQ(r.options.erase, row.erase);
        EXPECT_EQ(r.options.trace, row.trace);
    }
}

TEST(CliOptions, ActionsNeedNoPortOrType)
{
    struct Row {
        Args args;
        Action action;
    };
    // The arguments come without a program name, so an empty list is a bare call and asks for the
    // usage. The last row gives a port but no type and must still parse, since asking for help
    // lifts the demands that a run makes.
    const Row rows[] = {
        {{}, Action::Usage},
        {{"--list-ports"}, Action::ListPorts},
        {{"--help"}, Action::Help},
        {{"-h"}, Action::Help},
        {{"--version"}, Action::Version},
        {{"-V"}, Action::Version},
        {{"-p", "x", "--help"}, Action::Help},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.action, row.action);
    }
}

TEST(CliOptions, UsageErrorsNameTheBadFlagOrValue)
{
    // message is the complete error text, compared for equality, so a change of wording in the
    // parser has to be made here too.
    struct Row {
        Args args;
        std::string message;
    };
    // In "-hx" the h is a valid flag, yet the x after it is still read and reported, so help
    // doesn't cut parsing short. "--clear" fits three options and must list them all, whereas
    // "--clear-hi" fits one and is accepted. Type values are matched whole and by case, which is
    // why "1x" and "Auto" fail. A second port is refused whether the first came from -p or as an
    // operand.
    const Row rows[] = {
        {{"--port", "x", "--type", "1", "--wipe"}, "unknown option '--wipe'"},
        {{"--port", "x", "--type", "1", "--wipe=all"}, "unknown option '--wipe=all'"},
        {{"-p", "x", "-t", "1", "-x"}, "unknown option '-x'"},
        {{"-p", "x", "-t", "1", "--trace", "-hx"}, "unknown option '-x'"},
        {{"-p", "x", "-t", "1", "--trace=yes"}, "option '--trace' takes no value"},
        {{"-p", "x", "-t", "1", "--clear"}, "ambiguous option '--clear': could be --clear-history, --clear-personal, --clear-profile"},
        {{"--port", "x", "--type", "4"}, "invalid device type '4': use 1, 2, 3 or auto"},
        {{"--port", "x", "-t0"}, "invalid device type '0': use 1, 2, 3 or auto"},
        {{"--port", "x", "--type", "1x"}, "invalid device type '1x': use 1, 2, 3 or auto"},
        {{"--port", "x", "--type", "Auto"}, "invalid device type 'Auto': use 1, 2, 3 or auto"},
        {{"--port", "x", "--type"}, "option '-t/--type' needs a value"},
        {{"--type", "1", "-p"}, "option '-p/--port' needs a value"},
        {{"--type", "1"}, "missing --port"},
        {{"x", "-t", "1", "y"}, "unexpected argument 'y': the port is already given"},
        {{"-p", "x", "-t", "1", "--", "y"}, "unexpected argument 'y': the port is already given"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        // EXPECT rather than ASSERT, so that the error text is compared as well and the remaining
        // rows still run.
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, row.message);
    }
}

// Without --type (or with -t auto) an erase, a check or a backup finds the
// family first; the last -t given wins. --detect only searches, and takes
// nothing that would make it do more.
TEST(CliOptions, DetectAndTypeAuto)
{
    // A typeIndex of -1 means that no family was given, and the two flags tell why: detect is a
    // search and nothing more, detectType is a search ahead of other work. Both are false for a
    // restore without --type.
    struct Row {
        Args args;
        bool detect;
        bool detectType;
        int typeIndex;
    };
    // The two rows with -t given twice check that the later one undoes the earlier completely:
    // "auto" then "2" must drop detectType and give index 1, and "2" then "auto" must put the
    // index back to -1.
    const Row rows[] = {
        {{"--detect", "-p", "x"}, true, false, -1},
        {{"--det", "x", "--trace", "--report", "r.json"}, true, false, -1},
        {{"-p", "x", "--clear-history"}, false, true, -1},
        {{"-p", "x", "-t", "auto", "--clear-history"}, false, true, -1},
        {{"--check", "-p", "x"}, false, true, -1},
        {{"-p", "x", "--clear-history", "--backup", "b.json"}, false, true, -1},
        {{"-p", "x", "-t", "auto", "-t", "2"}, false, false, 1},
        {{"-p", "x", "-t", "2", "--type=auto"}, false, true, -1},
        // A restore's family is its file's; -t auto checks the computer against it.
        {{"--restore", "b.json", "-p", "x"}, false, false, -1},
        {{"--restore", "b.json", "-p", "x", "-t", "auto"}, false, true, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.action, Action::Run);
        EXPECT_EQ(r.options.detect, row.detect);
        EXPECT_EQ(r.options.detectType, row.detectType);
        EXPECT_EQ(r.options.typeIndex, row.typeIndex);
    }

    // One text serves every option that would make a detection do more, so the rows below share
    // it. The last of them combines --clear-history with --backup, a valid pair in an erase, and
    // must still get this message.
    const std::string onlySearches = "--detect only says which computer answers: it takes no --clear-... option, "
                                     "--all, --factory-new, --check, --backup, --restore or --force";
    // Even "-t auto" is refused with --detect, although it names no family: the rule is about
    // --type being given at all, not about its value.
    const std::pair<Args, std::string> refused[] = {
        {{"--detect"}, "missing --port"},
        {{"--detect", "-p", "x", "-t", "2"}, "--detect finds the device type: give no --type with it"},
        {{"--detect", "-p", "x", "-t", "auto"}, "--detect finds the device type: give no --type with it"},
        {{"--detect", "-p", "x", "--clear-history"}, onlySearches},
        {{"--detect", "-p", "x", "--all"}, onlySearches},
        {{"--detect", "-p", "x", "--check"}, onlySearches},
        {{"--detect", "-p", "x", "--restore", "b.json"}, onlySearches},
        {{"--detect", "-p", "x", "--clear-history", "--backup", "b.json"}, onlySearches},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, message);
    }
}

// The help lists each family's models as the window's Help does, in full
// with --help-all and in short with --help.
TEST(CliOptions, HelpListsTheModelsOfEachFamily)
{
    const std::string full = FullHelpText();
    // The heading and the three lines are searched for as one string, so their order, their
    // spacing and the absence of anything between them are checked together.
    EXPECT_NE(full.find("Device families and their models:\n"
                        "  1    Tidewatch 100, Tidewatch 200, Tidewatch Air, Reefline, Reefline Nitrox\n"
                        "  2    Deepmark, Deepmark Pro\n"
                        "  3    Abyssal, Abyssal Tec\n"),
              std::string::npos)
        << full;
    EXPECT_NE(full.find("--detect"), std::string::npos);
    EXPECT_NE(full.find("-t, --type=N           device family: 1, 2 or 3"), std::string::npos);
    const std::string brief = UsageText();
    // The brief text indents and spaces the same lists differently, so it needs its own literal,
    // and its heading is left out of the comparison.
    EXPECT_NE(brief.find("  1  Tidewatch 100, Tidewatch 200, Tidewatch Air, Reefline, Reefline Nitrox\n"
                         "  2  Deepmark, Deepmark Pro\n"
                         "  3  Abyssal, Abyssal Tec\n"),
              std::string::npos)
        << brief;
}

// --help fits an 80-column terminal of 30 lines, names every option that
// --help-all describes, one line each, and ends by pointing to the rest.
TEST(CliOptions, HelpFitsATerminalAndNamesEveryOption)
{
    const std::string brief = UsageText();
    std::vector<std::string> lines;
    // Splits the text at its line breaks, which the pieces don't include. When the text ends in a
    // line break, at reaches the size and the loop stops without adding an empty piece, so
    // lines.back() is the last line with words on it.
    for (std::size_t at = 0, next; at < brief.size(); at = next + 1) {
        next = brief.find('\n', at);
        lines.push_back(brief.substr(at, next - at));
    }
    EXPECT_LE(lines.size(), 30u);
    // size() counts bytes, so a character outside ASCII would use up more than one of the 80.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
    EXPECT_NE(lines.back().find("kelvaro-cli(1)"), std::string::npos) << lines.back();

    // The options as --help-all lists them: a line that starts with blanks and a dash.
    const std::string full = FullHelpText();
    std::size_t described = 0;
    for (std::size_t at = 0, next; at < full.size(); at = next + 1) {
        next = full.find('\n', at);
        const std::string line = full.substr(at, next - at);
        const std::size_t dash = line.find_first_not_of(' ');
        // Keeps only indented lines whose first character after the blanks is a dash. The test for
        // npos has to come first, as a blank line has no such position to index.
        if (dash == std::string::npos || dash == 0 || line[dash] != '-') continue;
        const std::size_t name = line.find("--", dash);
        // A long name counts only if it starts by column 10, so that an option mentioned further
        // along, in a description, isn't taken for the one being described. In "  -t, --type=N"
        // the name starts at column 6.
        if (name == std::string::npos || name > 10) continue;
        // Cuts the name at the first blank or '=', so "--type=N" gives "--type".
        const std::string option = line.substr(name, line.find_first_of(" =", name) - name);
        ++described;
        int times = 0;
        for (const std::string& l : lines) {
            const std::size_t first = l.find_first_not_of(' ');
            if (first == std::string::npos || first < 2 || l[first] != '-') continue; // an option's line
            // The blank in front makes the match start one column before the name, so at < 10
            // below is the same limit as column 10 above.
            const std::size_t at = l.find(" " + option);
            // The character after the match tells a whole name from the start of a longer one:
            // "--help" also matches inside "--help-all", but is followed there by '-', which isn't
            // counted.
            const char after = at == std::string::npos ? 0 : l[at + 1 + option.size()];
            if (at != std::string::npos && at < 10 && (after == ' ' || after == '=')) ++times;
        }
        // Zero means that the brief help leaves the option out, and two or more that it gives it
        // several lines.
        EXPECT_EQ(times, 1) << option << " in one line of --help";
    }
    // Guards the loop itself: if the layout of the full help changed so that the filters passed no
    // line, the comparisons above would never run and the test would pass without checking
    // anything.
    EXPECT_GE(described, 18u);
}

// The family of a restore is its file's: --type may be left out. What a
// backup holds is what goes back, so erase options and --check are refused.
TEST(CliOptions, Restore)
{
    struct Row {
        Args args;
        int typeIndex;
        bool force;
    };
    // With no --type the index stays at -1, and "-t 2" gives 1. A file name that begins with a
    // dash is accepted once "./" stands before it, as the refusals below advise.
    const Row rows[] = {
        {{"--restore", "b.json", "-p", "sim:type2"}, -1, false},
        {{"--restore=b.json", "-t", "2", "--force", "sim:type2"}, 1, true},
        {{"--rest", "./-b.json", "--fo", "-p", "x", "--report", "r.txt"}, -1, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.action, Action::Run);
        // Only the presence of a file name is checked here, not its text.
        EXPECT_FALSE(r.options.restore.empty());
        EXPECT_EQ(r.options.typeIndex, row.typeIndex);
        EXPECT_EQ(r.options.force, row.force);
        EXPECT_EQ(r.options.erase, kNone);
    }

    const std::string noClearing =
        "--restore puts back the parts its backup holds and takes no --clear-... option, --factory-new or --all";
    // "--restore -p x" must fail on the name "-p" instead of taking it as the file and then
    // treating x as the port. --check and --backup each have a message of their own, since they
    // clash with a restore for other reasons than the clearing options do.
    const std::pair<Args, std::string> refused[] = {
        {{"--restore", "b.json"}, "missing --port"},
        {{"--restore", "b.json", "-p", "x", "--clear-history"}, noClearing},
        {{"--restore", "b.json", "-p", "x", "--factory-new"}, noClearing},
        {{"--restore", "b.json", "-p", "x", "--all"}, noClearing},
        {{"--restore", "b.json", "-p", "x", "--check"}, "--restore writes and --check only reads: give one of them"},
        {{"-p", "x", "-t", "2", "--clear-history", "--force"}, "--force goes with --restore"},
        {{"--restore", "-p", "x"}, "option '--restore' takes a file name, not '-p': write ./-p if that is really meant"},
        {{"-p", "x", "--restore="}, "option '--restore' needs a file name"},
        {{"--restore", "b.json", "-p", "x", "--backup", "c.json"},
         "--restore puts a backup back and --backup takes one before an erase: give one of them"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, message);
    }
}

TEST(CliOptions, BackupGoesWithAnEraseOfSomePart)
{
    // The expected name is the argument unchanged: "./-p" keeps its "./" and isn't shortened to
    // "-p".
    const std::pair<Args, std::string> taken[] = {
        {{"-p", "x", "-t", "3", "--clear-history", "--backup", "b.json"}, "b.json"},
        {{"-p", "x", "-t", "1", "--all", "--backup=old/b.json"}, "old/b.json"},
        {{"--back", "./-p", "-p", "x", "-t", "2", "--clear-profile"}, "./-p"},
    };
    for (const auto& [args, file] : taken) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult r = ParseCommandLine(args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.backup, file);
    }

    // The first row breaks two rules, as it has --check and also no part chosen to clear. The
    // message about --check is the one expected, so that conflict has to be reported ahead of the
    // missing part.
    const std::pair<Args, std::string> refused[] = {
        {{"--check", "--backup", "b.json", "-p", "x", "-t", "1"},
         "--backup keeps what an erase is about to overwrite; a --check writes nothing"},
        {{"--backup", "b.json", "-p", "x", "-t", "1"},
         "--backup keeps what an erase overwrites, and no part is chosen to clear (--clear-history, "
         "--clear-personal, --clear-profile, --factory-new or --all)"},
        // The file name left out: the next option is not taken for it.
        {{"--backup", "--clear-history", "-p", "x", "-t", "1"},
         "option '--backup' takes a file name, not '--clear-history': write ./--clear-history if that is really "
         "meant"},
        {{"-p", "x", "-t", "1", "--clear-history", "--backup="}, "option '--backup' needs a file name"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, message);
    }
}

TEST(CliOptions, CheckAndReport)
{
    // erase is compared in full, because --factory-new means different things by mode: all four
    // flags in an erase, the last flag alone in a check.
    struct Row {
        Args args;
        bool check;
        EraseOptions erase;
        std::string report;
    };
    // The last row asks for a report with no part chosen and is accepted, so --report, unlike
    // --backup, doesn't depend on an erase.
    const Row rows[] = {
        {{"--check", "-p", "x", "-t", "2"}, true, kNone, ""},
        // A check takes Factory New alone, for the profile memory: it brings nothing else.
        {{"--ch", "--factory-new", "-p", "x", "-t", "1", "--report", "r.json"}, true, {false, false, false, true}, "r.json"},
        {{"-p", "x", "-t", "1", "--clear-history", "--report=out/r.txt"}, false, kHistory, "out/r.txt"},
        {{"-p", "x", "-t", "1", "--factory-new"}, false, kAll, ""},
        {{"-p", "x", "-t", "1", "--report", "./-p"}, false, kNone, "./-p"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.args));
        const ParseResult r = ParseCommandLine(row.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.check, row.check);
        EXPECT_EQ(r.options.erase, row.erase);
        EXPECT_EQ(r.options.report, row.report);
    }

    // Unlike the text for a restore, this one leaves --factory-new out of what is refused, because
    // a check accepts it.
    const std::string noClearing = "--check reads every part an erase clears and takes no --clear-... option or "
                                   "--all (--factory-new adds the profile memory)";
    // A missing value and an empty one are told apart: "--report" at the end needs a value,
    // "--report=" needs a file name. The rule on leading dashes holds for a name joined by '=' as
    // well as for a separate one, and a lone "-" is refused too, so it can't be used to mean
    // standard output.
    const std::pair<Args, std::string> refused[] = {
        {{"--check", "--all", "-p", "x", "-t", "1"}, noClearing},
        {{"--check", "--clear-history", "-p", "x", "-t", "1"}, noClearing},
        {{"--check", "-t", "1"}, "missing --port"},
        {{"-p", "x", "-t", "1", "--report"}, "option '--report' needs a value"},
        {{"-p", "x", "-t", "1", "--report="}, "option '--report' needs a file name"},
        // The file name left out: the next option is not taken for it.
        {{"--report", "-p", "sim:type1", "-t", "1", "--check"},
         "option '--report' takes a file name, not '-p': write ./-p if that is really meant"},
        {{"-p", "x", "-t", "1", "--report=-x"},
         "option '--report' takes a file name, not '-x': write ./-x if that is really meant"},
        {{"-p", "x", "-t", "1", "--rep", "-"}, "option '--report' takes a file name, not '-': write ./- if that is really meant"},
    };
    for (const auto& [args, message] : refused) {
        SCOPED_TRACE(::testing::PrintToString(args));
        const ParseResult r = ParseCommandLine(args);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, message);
    }
}

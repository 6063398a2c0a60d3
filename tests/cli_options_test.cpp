#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/terminal_reporter.hpp"
#include "cli/watched_ports.hpp"

namespace {
using Args = std::vector<std::string>;
}

TEST(CliOptions, ParsesRunsAndOptionSets)
{
    struct Row {
        Args args;
        int typeIndex;
        EraseOptions erase;
    };
    const Row rows[] = {
        {{"--port", "sim:type1", "--type", "1", "--clear-history"}, 0, {true, false, false, false}},
        {{"--type", "3", "--port", "COM2", "--clear-personal", "--clear-profile"}, 2, {false, true, true, false}},
        {{"--port", "/dev/ttyUSB0", "--type", "2", "--all"}, 1, {true, true, true, true}},
        {{"--port", "/dev/ttyUSB0", "--type", "2", "--factory-new"}, 1, {true, true, true, true}},
        {{"--port", "", "--type", "1"}, 0, {}},
    };
    for (const Row& row : rows) {
        const ParseResult r = ParseCommandLine(row.args);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.options.action, CliOptions::Action::Run);
        EXPECT_EQ(r.options.typeIndex, row.typeIndex);
        EXPECT_EQ(r.options.erase, row.erase);
        EXPECT_EQ(r.options.port, row.args[0] == "--port" ? row.args[1] : row.args[3]);
    }
    EXPECT_TRUE(ParseCommandLine({"--port", "x", "--type", "1", "--trace"}).options.trace);
    EXPECT_EQ(ParseCommandLine({"--list-ports"}).options.action, CliOptions::Action::ListPorts);
    EXPECT_EQ(ParseCommandLine({"--help"}).options.action, CliOptions::Action::Help);
    EXPECT_EQ(ParseCommandLine({"--version"}).options.action, CliOptions::Action::Version);
}

TEST(CliOptions, UsageErrorsNameTheBadFlagOrValue)
{
    struct Row {
        Args args;
        std::string mentions;
    };
    const Row rows[] = {
        {{"--port", "x", "--type", "1", "--wipe"}, "'--wipe'"},
        {{"--port", "x", "--type", "4"}, "'4'"},
        {{"--port", "x", "--type", "0"}, "'0'"},
        {{"--port", "x", "--type"}, "--type"},
        {{"--type", "1"}, "--port"},
        {{"--port", "x"}, "--type"},
        {{"--port"}, "--port"},
    };
    for (const Row& row : rows) {
        const ParseResult r = ParseCommandLine(row.args);
        EXPECT_FALSE(r.ok);
        EXPECT_NE(r.error.find(row.mentions), std::string::npos) << r.error;
    }
}

TEST(CliOptions, OpenFailureHintsInTheSystemsWords)
{
    EXPECT_NE(OpenFailureHint(ENOENT, "/dev/ttyUSB7").find("no such device"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EACCES, "/dev/ttyUSB0").find("dialout"), std::string::npos);
    EXPECT_NE(OpenFailureHint(EBUSY, "/dev/ttyUSB0").find("busy"), std::string::npos);
    EXPECT_EQ(OpenFailureHint(0, "/dev/ttyUSB0"), "");
}

TEST(TerminalReporter, StatusLinesThenCollectedErrorsAndNoBarWithoutTerminal)
{
    char* outText = nullptr;
    char* errText = nullptr;
    std::size_t outSize = 0, errSize = 0;
    std::FILE* out = open_memstream(&outText, &outSize);
    std::FILE* err = open_memstream(&errText, &errSize);
    {
        TerminalReporter reporter(out, err, false);
        reporter.ReportStatus(L"Clearing History");
        reporter.ReportProgress(50);
        reporter.AddError(L"Error Clearing History Data");
        reporter.ShowErrorDialog();
        reporter.ReportStatus(L"Memory Cleared Successfully");
        reporter.Finish();
        EXPECT_EQ(reporter.LastStatus(), L"Memory Cleared Successfully");
    }
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(std::string(outText), "Clearing History\nErrors Produced\nError Clearing History Data\nMemory Cleared Successfully\n");
    EXPECT_EQ(std::string(errText), "");
    std::free(outText);
    std::free(errText);
}

TEST(TerminalReporter, BarOnTerminalWithPercentage)
{
    char* errText = nullptr;
    std::size_t errSize = 0;
    std::FILE* err = open_memstream(&errText, &errSize);
    std::FILE* out = std::tmpfile();
    {
        TerminalReporter reporter(out, err, true);
        reporter.ReportProgress(150);
        reporter.Finish();
    }
    std::fclose(err);
    std::fclose(out);
    const std::string bar(errText);
    std::free(errText);
    EXPECT_NE(bar.find("[########################################] 100%"), std::string::npos);
    EXPECT_NE(bar.rfind("\r\033[K"), std::string::npos) << "the bar is cleared at the end";
}

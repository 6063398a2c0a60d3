// What the terminal program writes on Windows: text beyond ASCII to a file
// as UTF-8 and to a console as its characters, the progress bar redrawn in
// a console without leaving anything behind, and --help naming this
// system's ports. The console tests need a console: scripts/test-windows
// runs them under script(1), which gives Wine's console a terminal, with
// KELVARO_CONSOLE_TESTS set; without a console they are skipped.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/terminal_reporter.hpp"
#include "cli/terminal_text.hpp"

namespace {

// Latin with accents, Polish, Cyrillic, Japanese, and an emoji outside the
// basic plane (a surrogate pair).
const char kNames[] = "caf\xC3\xA9 \xC5\xBB" "aneta \xD0\xAE\xD0\xBB\xD0\xB8\xD1\x8F "
                      "\xE5\xB1\xB1\xE7\x94\xB0\xE5\xA4\xAA\xE9\x83\x8E \xF0\x9F\x90\xA0";
const wchar_t kWideNames[] = L"caf\u00E9 \u017Baneta \u042E\u043B\u0438\u044F \u5C71\u7530\u592A\u90CE \U0001F420";

class Win32Console : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_ = GetStdHandle(STD_ERROR_HANDLE);
        DWORD mode = 0;
        if (!GetConsoleMode(console_, &mode)) {
            // Where the console is given, a missing one is a failure.
            if (std::getenv("KELVARO_CONSOLE_TESTS")) FAIL() << "standard error is no console";
            GTEST_SKIP() << "standard error is no console";
        }
        std::fflush(stdout);
        // Each test starts at the start of a line.
        if (Cursor().X != 0) WriteText(stderr, "\n");
    }

    COORD Cursor() const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(console_, &info);
        return info.dwCursorPosition;
    }
    // A row of the console as it shows, without the blanks at its end.
    std::wstring Row(SHORT y) const
    {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        GetConsoleScreenBufferInfo(console_, &info);
        std::wstring row(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(console_, row.data(), static_cast<DWORD>(row.size()), COORD{0, y}, &read);
        row.resize(read);
        row.erase(row.find_last_not_of(L' ') + 1);
        return row;
    }

    HANDLE console_ = nullptr;
};

} // namespace

TEST(Win32TerminalText, AFileGetsTheUtf8Bytes)
{
    const std::filesystem::path file = std::filesystem::temp_directory_path() / L"kelvaro-terminal-text.txt";
    std::FILE* stream = _wfopen(file.c_str(), L"wb");
    ASSERT_NE(stream, nullptr);
    WriteLine(stream, kNames);
    std::fclose(stream);
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    std::filesystem::remove(file);
    EXPECT_EQ(bytes, std::string(kNames) + "\n");
}

TEST(Win32TerminalText, HelpNamesThePortsOfThisSystem)
{
    const std::string help = UsageText();
    EXPECT_NE(help.find("  -p, --port=PORT      serial port (COM3, \\\\.\\COM10) or sim:type1 to 3\n"), std::string::npos)
        << help;
    EXPECT_EQ(help.find("/dev/"), std::string::npos) << help;

    const std::string all = FullHelpText();
    EXPECT_NE(all.find("  -p, --port=PORT        serial port: COM3, \\\\.\\COM10 (a device path),\n"
                       "                         or sim:type1 for the built-in simulated computer;\n"),
              std::string::npos)
        << all;
    EXPECT_EQ(all.find("/dev/"), std::string::npos) << all;
}

// What is read back is checked only after the writes, as a failure's
// message goes to the same console.
TEST_F(Win32Console, TextBeyondAsciiShowsAsItsCharacters)
{
    WriteLine(stderr, kNames);
    const COORD after = Cursor();
    const std::wstring shown = Row(static_cast<SHORT>(after.Y - 1));
    EXPECT_EQ(shown, kWideNames);
    EXPECT_EQ(after.X, 0);
}

// Status lines between the drawings of the bar, and a notice; at the end
// the bar is gone and each line shows its own text only.
TEST_F(Win32Console, TheBarIsRedrawnInPlaceAndLeavesNothingBehind)
{
    TerminalReporter reporter(stderr, stderr, true, TerminalLineRedraw());
    std::vector<std::wstring> bars; // the bar's row each time it is drawn
    reporter.ReportProgress(100);
    bars.push_back(Row(Cursor().Y));
    reporter.ReportStatus(L"Device Found");
    reporter.ReportProgress(25);
    bars.push_back(Row(Cursor().Y));
    reporter.Notice("Stopping at the next safe point");
    reporter.Finish();
    const COORD end = Cursor();
    const std::vector<std::wstring> rows{Row(static_cast<SHORT>(end.Y - 2)), Row(static_cast<SHORT>(end.Y - 1)),
                                         Row(end.Y)};

    EXPECT_EQ(bars, (std::vector<std::wstring>{L"[########################################] 100%",
                                               L"[##########..............................]  25%"}));
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"Device Found", L"Stopping at the next safe point", L""}));
    EXPECT_EQ(end.X, 0);
}

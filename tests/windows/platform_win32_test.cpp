// The Windows side of the platform layer: port paths, the port listing, the
// version resource and the command line, under Wine in CI.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "comm/port_enumeration_win32.hpp"
#include "platform/command_line.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/port_path.hpp"
#include "platform/version_info.hpp"
#include "run/failure_hint.hpp"

namespace {

// Asking for the null module gives the path of the running test program. The string is built from
// the returned length, which leaves out the terminator; a failed call returns 0 and so gives an
// empty string.
std::wstring OwnPath()
{
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
    return std::wstring(buffer, n);
}

} // namespace

// The device prefix goes in front of the text unless the text already begins with it or is a
// simulated port the program knows. So sim:type1 passes unchanged while sim:type9 is prefixed like
// a port name. Letter case is kept, and empty text gives the bare prefix.
TEST(Win32PortPath, DeviceNamespacePathOfThePortText)
{
    struct Row {
        const wchar_t* text;
        const wchar_t* path;
    };
    const Row rows[] = {
        {L"COM3", L"\\\\.\\COM3"}, {L"com12", L"\\\\.\\com12"}, {L"", L"\\\\.\\"},
        {L"sim:type1", L"sim:type1"}, {L"sim:type9", L"\\\\.\\sim:type9"},
        // A device path, as --help gives it, is the port's path already.
        {L"\\\\.\\COM10", L"\\\\.\\COM10"}, {L"\\\\.\\CNCA0", L"\\\\.\\CNCA0"}, {L"\\\\.\\", L"\\\\.\\"}};
    for (const Row& r : rows) EXPECT_EQ(platform::PortPathFromText(r.text), r.path) << r.text;
}

// A name is taken when COM, in either letter case, is followed by a number. It comes back in one
// spelling: upper case, without leading zeros, and cut after the digits, so COM03 gives COM3 and
// Com7x gives COM7.
TEST(Win32PortListing, PortNamesTakenAndLeftOut)
{
    struct Row {
        const wchar_t* value;
        const wchar_t* name; // nullptr: left out
    };
    const Row rows[] = {
        {L"COM1", L"COM1"}, {L"com3", L"COM3"}, {L"COM03", L"COM3"},  {L"COM12", L"COM12"}, {L"Com7x", L"COM7"},
        {L"COM", nullptr},  {L"COMX", nullptr}, {L"LPT1", nullptr}, {L"", nullptr},       {L"CO1", nullptr},
    };
    for (const Row& r : rows) {
        const auto name = ComPortName(r.value);
        if (r.name) {
            // This must stop the test on failure, because the next line dereferences the result.
            ASSERT_TRUE(name) << r.value;
            EXPECT_EQ(*name, r.name) << r.value;
        } else {
            EXPECT_FALSE(name) << r.value;
        }
    }
}

TEST(Win32PortListing, ListsThroughTheSetupApiSortedByCodeUnits)
{
    // The list starts with an entry that is no port name: if the call appended instead of
    // replacing, the check in the loop below would fail on it.
    SERIALPORTS ports{{L"stale", L"entry"}};
    ASSERT_TRUE(EnumerateSerialPorts(ports));
    // Each listed name must already be in the spelling ComPortName gives. A system with no ports
    // passes too, as the loop then has nothing to check.
    for (const auto& [name, description] : ports) EXPECT_TRUE(ComPortName(name) && *ComPortName(name) == name) << name;
    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));

    // The order is by text, not by number: COM10 comes before COM2 because '1' sorts before '2'.
    // Equal names are ordered by description, and full duplicates are both kept.
    SERIALPORTS sorted{{L"COM2", L""}, {L"COM10", L"b"}, {L"COM1", L""}, {L"COM10", L"a"}, {L"COM2", L""}};
    SortSerialPorts(sorted);
    const SERIALPORTS expected{{L"COM1", L""}, {L"COM10", L"a"}, {L"COM10", L"b"}, {L"COM2", L""}, {L"COM2", L""}};
    EXPECT_EQ(sorted, expected);
}

// The expected values are those of the resource built into this test program, so a version change
// there must be followed in both the strings and the fixed numbers below.
TEST(Win32Version, OwnResourceReadBack)
{
    platform::VersionInformation version;
    version.SetFileName(OwnPath());
    ASSERT_TRUE(version.Load());
    EXPECT_TRUE(version.Valid());
    EXPECT_EQ(version.ProductVersion(), L"3.3.0");
    EXPECT_EQ(version.FileVersion(), L"3.3.0.4");
    EXPECT_EQ(version.CompanyName(), L"WEDRA");
    EXPECT_EQ(version.LegalCopyright(), L"Copyright \u00A9 WEDRA");
    EXPECT_EQ(version.ProductName(), L"Kelvaro");
    EXPECT_EQ(version.InternalName(), L"Kelvaro");
    EXPECT_FALSE(version.Comments().empty());
    // Load succeeds although these three strings are not there; an absent string just reads as
    // empty.
    EXPECT_TRUE(version.FileDescription().empty());
    EXPECT_TRUE(version.LegalTrademarks().empty());
    EXPECT_TRUE(version.OriginalFilename().empty());

    // The fixed part: file 3.3.0.4, product 3.3.0.0, a 32-bit Windows application.
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(OwnPath().c_str(), &ignored);
    std::string block(size, '\0');
    ASSERT_TRUE(GetFileVersionInfoW(OwnPath().c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    // The backslash asks for the root block. The pointer that comes back points into the block's
    // own memory, so the block must outlive its use.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // Each 32-bit value packs two parts of the version, the earlier one in the high word: 3.3 is
    // 0x00030003, and the remaining 0.4 is 0x00000004.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00030003u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00030003u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000000u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
}

TEST(Win32Version, FilesWithoutResourceLeaveEverythingEmpty)
{
    const std::filesystem::path plain = std::filesystem::temp_directory_path() / "kelvaro-no-version.txt";
    // The temporary stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(plain) << "no version resource here\n";
    // Three ways to fail: a file that exists but has no resource, a path that does not exist, and
    // an empty name.
    for (const std::wstring& file : {plain.wstring(), std::wstring(L"C:\\no\\such\\file.exe"), std::wstring()}) {
        platform::VersionInformation version;
        version.SetFileName(file);
        EXPECT_FALSE(version.Load()) << file;
        EXPECT_FALSE(version.Valid());
        EXPECT_TRUE(version.ProductVersion().empty());
        EXPECT_TRUE(version.LegalCopyright().empty());
    }
    std::filesystem::remove(plain);
}

// The hints show a path as the user types it, one backslash at a time, and
// name this system's ports for a name that is none of them.
TEST(Win32FailureHint, NoSuchPortNamesThePortsOfThisSystem)
{
    struct Row {
        const char* path;
        std::string hint;
    };
    const std::string check = ". Check the cable is plugged in; 'kelvaro-cli --list-ports' shows the ports.";
    const std::string named = " (ports are named like COM3 or \\\\.\\COM10)";
    // Letter case does not matter for what counts as a port name, so com7 gets no naming advice.
    // COM without a number does, and so does COM1 followed by a control character, which the hint
    // shows as the visible text \x01.
    const Row rows[] = {
        {"\\\\.\\COM99", "\\\\.\\COM99: no such port" + check},
        {"\\\\.\\com7", "\\\\.\\com7: no such port" + check},
        {"\\\\.\\/dev/ttyUSB0", "\\\\.\\/dev/ttyUSB0: no such port" + named + check},
        {"\\\\.\\ttyUSB0", "\\\\.\\ttyUSB0: no such port" + named + check},
        {"\\\\.\\COM", "\\\\.\\COM: no such port" + named + check},
        {"\\\\.\\COM1\x01", "\\\\.\\COM1\\x01: no such port" + named + check},
    };
    for (const Row& row : rows) {
        for (const DWORD error : {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND})
            EXPECT_EQ(platform::OpenFailureHint(static_cast<int>(error), row.path), row.hint);
    }
    RunResult lost;
    lost.outcome = RunOutcome::PortLost;
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(FailureHint(lost, "\\\\.\\COM10", HintFor::Terminal).rfind("\\\\.\\COM10 went away during the run", 0), 0u);
}

TEST(Win32CommandLine, FirstTokenIsTheProgramsOwnFile)
{
    platform::ParamString params;
    // The program itself counts as the first item, so the count is at least 1 even without
    // arguments.
    ASSERT_GE(params.Count(), 1);
    EXPECT_EQ(params.Item(0), OwnPath());
    // The rest is the line as the system reports it: gtest's own options
    // are there when given.
    const std::wstring line = GetCommandLineW();
    for (int i = 1; i < params.Count(); ++i) EXPECT_NE(line.find(params.Item(i)), std::wstring::npos);
}

TEST(Win32FailureHint, QuotesTheSystemsTextInItsOwnSentenceAndAdvisesOnModemLines)
{
    // A COM port whose driver refuses to switch the cable's direction.
    RunResult refused;
    refused.outcome = RunOutcome::Failed;
    refused.cause = {"switch RTS", static_cast<int>(ERROR_NOT_SUPPORTED)};
    refused.portPath = "\\\\.\\COM3";
    // The hint opens with the name passed here, COM3, and not with the device path stored in the
    // result.
    const std::string hint = FailureHint(refused, "COM3", HintFor::Terminal);
    EXPECT_EQ(hint.rfind("COM3: could not switch RTS on the port: ", 0), 0u) << hint;
    // The system's messages usually end with their own full stop; it must not double up with the
    // one that ends the hint.
    EXPECT_EQ(hint.find(".."), std::string::npos) << hint;
    EXPECT_EQ(hint.back(), '.') << hint;
    EXPECT_NE(hint.find("cannot switch its RTS and DTR lines"), std::string::npos) << hint;
    // Other refusals have only the system's text.
    refused.cause = {"switch DTR", static_cast<int>(ERROR_GEN_FAILURE)};
    // The advice on RTS and DTR belongs to ERROR_NOT_SUPPORTED alone, so another error on the same
    // kind of step must not bring it.
    EXPECT_EQ(FailureHint(refused, "COM3", HintFor::Window).find("cannot switch its"), std::string::npos);

    const std::string open = platform::OpenFailureHint(static_cast<int>(ERROR_GEN_FAILURE), "\\\\.\\COM3");
    EXPECT_NE(open.find("COM3: "), std::string::npos) << open;
    // Unlike FailureHint above, the opening hint for this error ends without a full stop.
    EXPECT_NE(open.back(), '.') << open;
}

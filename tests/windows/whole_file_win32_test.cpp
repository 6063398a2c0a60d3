// Files written whole or not at all, on Windows (under Wine in CI): an
// existing file replaced, what is not a file refused, and every failure
// leaving the target as it was with no temporary file in its folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"
#include "platform/whole_file.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are on disk, so comparisons are byte for byte. A file that
// cannot be opened reads as an empty string.
std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Lists the names directly inside the folder, not those in subfolders. As a set it compares equal
// whatever order the system lists them in, and a leftover temporary file shows up as an extra
// name.
std::set<std::wstring> Entries(const fs::path& folder)
{
    std::set<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().wstring());
    return names;
}

// Gives each test a folder of its own, made before it and removed after it, so a test can state
// exactly which entries should be there.
class WholeFileWin32 : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // The process id keeps test programs running at the same time out of each other's folders.
        dir_ = fs::path(temp) / (L"whole_file_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                                 std::to_wstring(GetTickCount64()));
        fs::create_directories(dir_);
    }
    void TearDown() override
    {
        // Windows can refuse to delete a read-only file, so attributes are reset first, in case a
        // test stopped before resetting them itself.
        for (const auto& e : fs::recursive_directory_iterator(dir_))
            SetFileAttributesW(e.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // cleanup.
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    // The UTF-8 name the writer takes.
    std::string Utf8(const fs::path& path) const { return platform::ToUtf8(path.wstring()); }
    // The unnamed stream closes at the end of the statement, so the content is written before a
    // test changes attributes or calls the writer.
    void Put(const fs::path& path, const std::string& content) const
    {
        std::ofstream(path, std::ios::binary) << content;
    }

    fs::path dir_;
};

} // namespace

TEST_F(WholeFileWin32, WritesANewFileAndReplacesAnExistingOne)
{
    // A name beyond the system's code page, given as UTF-8.
    const fs::path target = dir_ / L"report-\u00e9t\u00e9-\u6f5c\u6c34.json";
    std::string reason;
    ASSERT_TRUE(platform::WriteWholeFile(Utf8(target), "{\"first\": 1}\n", reason)) << reason;
    EXPECT_EQ(Read(target), "{\"first\": 1}\n");

    const std::string longer(70000, 'x');
    ASSERT_TRUE(platform::WriteWholeFile(Utf8(target), longer, reason)) << reason;
    // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 characters.
    EXPECT_TRUE(Read(target) == longer);
    // Going from 70000 bytes to 6 shows that nothing of the longer content stays behind the new
    // end.
    ASSERT_TRUE(platform::WriteWholeFile(Utf8(target), "short\n", reason)) << reason;
    EXPECT_EQ(Read(target), "short\n");
    EXPECT_EQ(Entries(dir_), std::set<std::wstring>{target.filename().wstring()});
}

TEST_F(WholeFileWin32, RefusesAFolderAndADevice)
{
    fs::create_directory(dir_ / L"folder");
    struct Row {
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {Utf8(dir_ / L"folder"), "it is a folder, not a file"},
        {"NUL", "it is a device (a serial port, say), not a file"},
        {"\\\\.\\COM1", "it is a device (a serial port, say), not a file"},
    };
    // The check on its own and the write must refuse with the same words, so a caller may ask
    // beforehand and get the answer the write would give.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(platform::WholeFileRefusal(row.path), row.reason);
        std::string reason;
        EXPECT_FALSE(platform::WriteWholeFile(row.path, "{}\n", reason));
        EXPECT_EQ(reason, row.reason);
    }
    EXPECT_TRUE(fs::is_directory(dir_ / L"folder"));
    EXPECT_EQ(Entries(dir_), std::set<std::wstring>{L"folder"});
    // Looks inside the folder as well, where a temporary file would not appear in the listing of
    // its parent.
    EXPECT_TRUE(Entries(dir_ / L"folder").empty());
}

TEST_F(WholeFileWin32, AFailureLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const std::string old = "{\"an\": \"older report\"}\n";
    const std::string report(20000, 'r');
    const fs::path target = dir_ / L"report.json";

    // Read-only: left alone, as writing over it in place would be refused.
    Put(target, old);
    // The attribute protects the file but not its folder, where a temporary file could still be
    // created; hence the listing below.
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY);
    std::string reason;
    EXPECT_FALSE(platform::WriteWholeFile(Utf8(target), report, reason));
    EXPECT_EQ(reason, platform::SystemErrorText(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(Read(target) == old) << "the read-only report was changed";
    EXPECT_EQ(Entries(dir_), std::set<std::wstring>{L"report.json"});
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);

    // No such folder: the system's own words, and nothing anywhere.
    EXPECT_FALSE(platform::WriteWholeFile(Utf8(dir_ / L"missing" / L"report.json"), report, reason));
    // The missing part is the folder, so the expected error is path not found and not file not
    // found.
    EXPECT_EQ(reason, platform::SystemErrorText(ERROR_PATH_NOT_FOUND));
    EXPECT_TRUE(Read(target) == old);
    // The folder named missing must not appear either: the writer does not create parent folders.
    EXPECT_EQ(Entries(dir_), std::set<std::wstring>{L"report.json"});
}

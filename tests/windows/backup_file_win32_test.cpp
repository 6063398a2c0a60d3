// Backup files on Windows (under Wine in CI): a name outside the system's
// code page written and read back, and device names refused before they are
// opened, so a port is never read as a backup; the reading itself, and two
// names of one file.

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "backup_samples.hpp"
#include "platform/read_file.hpp"
#include "platform/same_file.hpp"

TEST(BackupFileWin32, RoundTripUnderANameOutsideTheCodePage)
{
    ScratchFolder folder("kelvaro-backup-test");
    const BackupFile file = SampleBackup(2, kEveryOption);
    const std::string path = folder.Utf8(L"sauvegarde-\u00e9t\u00e9-\u6f5c\u6c34.json");
    std::string digest, error;
    ASSERT_TRUE(WriteBackupFile(file, path, digest, error)) << error;
    const BackupReading reading = ReadBackupFile(path);
    ASSERT_TRUE(reading.file) << reading.error;
    EXPECT_EQ(reading.file->backup, file.backup);
    EXPECT_EQ(reading.digest, digest);
}

TEST(BackupFileWin32, ReadingRefusesDevices)
{
    for (const std::string path : {"NUL", "COM1", "\\\\.\\COM1", "CON"}) {
        SCOPED_TRACE(path);
        const BackupReading reading = ReadBackupFile(path);
        EXPECT_FALSE(reading.file);
        EXPECT_EQ(reading.error, "cannot use the backup " + path + ": it is a device (a serial port, say), not a file");
    }
}

// What is opened is checked too: a device name never reaches the open, and
// a folder or a missing file is refused with the system's words.
TEST(BackupFileWin32, ReadWholeFileReadsOnlyFiles)
{
    ScratchFolder folder("kelvaro-read-test");
    std::string content, reason;
    for (const std::string path : {"NUL", "\\\\.\\COM1", "CON", "\\\\.\\pipe\\kelvaro"}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(platform::ReadWholeFile(path, 1024, content, reason));
        EXPECT_EQ(reason, "it is a device (a serial port, say), not a file");
    }
    EXPECT_FALSE(platform::ReadWholeFile(folder.Utf8(L""), 1024, content, reason));
    EXPECT_FALSE(platform::ReadWholeFile(folder.Utf8(L"missing.json"), 1024, content, reason));
    const std::filesystem::path file = folder.Path() / L"\u6f5c\u6c34.json";
    std::ofstream(file, std::ios::binary) << std::string(3000, 'x');
    ASSERT_TRUE(platform::ReadWholeFile(folder.Utf8(file.filename()), 1024, content, reason)) << reason;
    EXPECT_EQ(content.size(), 1025u);
}

// One file under two names: by its volume and file index where it exists
// (a hard link, "..", another letter case), by the full path where not.
TEST(BackupFileWin32, SameFileByItsIdentityOrItsFullPath)
{
    ScratchFolder folder("kelvaro-same-file-test");
    const std::filesystem::path& dir = folder.Path();
    std::filesystem::create_directory(dir / L"sub");
    std::ofstream(dir / L"backup.json") << "backup";
    std::ofstream(dir / L"other.json") << "other";
    ASSERT_TRUE(CreateHardLinkW((dir / L"hard.json").c_str(), (dir / L"backup.json").c_str(), nullptr));
    const struct {
        std::wstring a, b;
        bool same;
    } rows[] = {
        {L"backup.json", L"backup.json", true},     {L"backup.json", L"sub\\..\\backup.json", true},
        {L"backup.json", L"BACKUP.JSON", true},     {L"backup.json", L"hard.json", true},
        {L"backup.json", L"other.json", false},     {L"new.json", L"sub\\..\\NEW.json", true},
        {L"new.json", L"sub\\new.json", false},     {L"backup.json", L"new.json", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(platform::ToUtf8(row.a + L" and " + row.b));
        EXPECT_EQ(platform::SameFile(folder.Utf8(row.a), folder.Utf8(row.b)), row.same);
    }
}

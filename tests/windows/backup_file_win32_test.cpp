// Backup files on Windows (under Wine in CI): a name outside the system's
// code page written and read back, and device names refused before they are
// opened, so a port is never read as a backup.

#include <gtest/gtest.h>

#include "backup_samples.hpp"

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

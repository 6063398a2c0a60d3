// Reading a backup from a name that is no file, on POSIX systems: refused
// before it is opened, so neither a device nor a pipe is ever read.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "backup_samples.hpp"

TEST(BackupFilePosix, ReadingRefusesDevicesPipesAndLinksToThem)
{
    ScratchFolder folder("kelvaro-backup-test");
    const std::string fifo = folder.Utf8("fifo.json");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string link = folder.Utf8("null.json");
    std::filesystem::create_symlink("/dev/null", link);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {"/dev/null", "it is a device (a serial port or a terminal, say), not a file"},
        {"/dev/zero", "it is a device (a serial port or a terminal, say), not a file"},
        {fifo, "it is a named pipe (FIFO), not a file"},
        {link, "it is a symbolic link to a device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const BackupReading reading = ReadBackupFile(c.path);
        EXPECT_FALSE(reading.file);
        const std::string start = "cannot use the backup " + c.path + ": " + c.reason;
        EXPECT_EQ(reading.error.substr(0, start.size()), start) << reading.error;
    }
}

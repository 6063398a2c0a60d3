// Backup files on POSIX systems: a name that is no file is refused before it
// is opened, so neither a device nor a pipe is ever read; backups and
// reports are for their owner's eyes alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <utility>
#include <vector>

#include "backup_samples.hpp"
#include "run/run_report.hpp"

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

// Backups and reports hold what the computer's owner entered: readable by
// the owner alone whatever the umask, also where they replace a file that
// others could read.
TEST(BackupFilePosix, BackupsAndReportsAreReadableByTheirOwnerAlone)
{
    ScratchFolder folder("kelvaro-backup-test");
    const std::string older = folder.Utf8("older.json");
    std::ofstream(older) << "older";
    ::chmod(older.c_str(), 0644);
    const mode_t oldMask = ::umask(0);
    std::vector<std::pair<std::string, bool>> written;
    for (const std::string& path : {folder.Utf8("backup.json"), older}) {
        std::string digest, error;
        written.emplace_back(path, WriteBackupFile(SampleBackup(2, kEveryOption), path, digest, error));
    }
    RunRecord record;
    record.program = "kelvaro-cli";
    for (const std::string& path : {folder.Utf8("report.json"), folder.Utf8("report.txt")}) {
        std::string error;
        written.emplace_back(path, WriteReport(record, path, error));
    }
    ::umask(oldMask);
    for (const auto& [path, ok] : written) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(ok);
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

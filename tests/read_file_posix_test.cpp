// Reading a whole file on POSIX: only a regular file is read, judged by what
// was opened, and opening never waits, whatever is at the name: a FIFO with
// or without a writer, a device, a terminal. A FIFO swapped in at a backup's
// name after its check is refused, never waited on.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "backup_samples.hpp"
#include "platform/read_file.hpp"

TEST(ReadWholeFile, ReadsARegularFileAndRefusesWhatIsOpenedIfItIsNone)
{
    ScratchFolder folder("kelvaro-read-test");
    const std::string fifo = folder.Utf8("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO that a writer holds open, with a backup's worth waiting in it.
    const std::string fed = folder.Utf8("fed-fifo");
    ASSERT_EQ(::mkfifo(fed.c_str(), 0600), 0);
    const int feeder = ::open(fed.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(feeder, 0);
    ASSERT_EQ(::write(feeder, "{}\n", 3), 3);
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);
    std::filesystem::create_directory(folder.Path() / "folder");
    const std::string socketPath = folder.Utf8("socket");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

    const std::string device = "it is a device (a serial port or a terminal, say), not a file";
    const struct {
        std::string path;
        std::string reason;
    } rows[] = {
        {fifo, "it is a named pipe (FIFO), not a file"}, // no writer: a blocking open would wait for one
        {fed, "it is a named pipe (FIFO), not a file"},
        {"/dev/null", device},
        {"/dev/zero", device},
        {terminal, device},
        {folder.Utf8("folder"), "it is a directory, not a file"},
        {socketPath, std::strerror(ENXIO)}, // a socket cannot be opened at all
        {folder.Utf8("missing"), std::strerror(ENOENT)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.path);
        std::string content = "untouched", reason;
        ::alarm(30); // an open that waited would hang here: end the tests instead
        EXPECT_FALSE(platform::ReadWholeFile(row.path, 1024, content, reason));
        ::alarm(0);
        EXPECT_EQ(reason, row.reason);
    }
    char got[8];
    EXPECT_EQ(::read(feeder, got, sizeof got), 3) << "the FIFO's content was read";
    ::close(feeder);
    ::close(master);
    ::close(sock);

    // A file is read whole, and never more than one byte past the limit.
    const std::string small = folder.Utf8("small.json");
    std::ofstream(small, std::ios::binary) << std::string("{}\n\0x", 5);
    const std::string large = folder.Utf8("large.json");
    std::ofstream(large, std::ios::binary) << std::string(200 * 1024, ' ');
    std::string content, reason;
    ASSERT_TRUE(platform::ReadWholeFile(small, 1024, content, reason)) << reason;
    EXPECT_EQ(content, std::string("{}\n\0x", 5));
    ASSERT_TRUE(platform::ReadWholeFile(large, 100 * 1024, content, reason)) << reason;
    EXPECT_EQ(content.size(), 100u * 1024 + 1);
    ASSERT_TRUE(platform::ReadWholeFile(large, 300 * 1024, content, reason)) << reason;
    EXPECT_EQ(content.size(), 200u * 1024);
}

// While other processes swap a FIFO and a backup at one name as fast as
// they can, every read of the backup there ends at once: with the backup, or
// refused as a FIFO. A read that waited in open() would never end: the reads
// run in children of their own, which an alarm ends if one does. (Two
// swappers and four readers: a reader that checks the name and then opens it
// is caught between the two in nearly every run.)
TEST(BackupFilePosix, AFifoSwappedInAtTheNameIsRefusedNeverWaitedOn)
{
    ScratchFolder folder("kelvaro-read-test");
    const std::string path = folder.Utf8("backup.json");
    const std::string good = folder.Utf8("good.json");
    std::ofstream(good, std::ios::binary) << BackupJson(SampleBackup(1, {true, true, false, false}));
    // A copy: a rename onto another name of the same file would do nothing.
    std::filesystem::copy_file(good, path);

    constexpr int kSwappers = 2, kReaders = 4, kReads = 5000;
    std::vector<pid_t> swappers;
    for (int k = 0; k < kSwappers; ++k) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string file = folder.Utf8("file" + std::to_string(k)), fifo = folder.Utf8("fifo" + std::to_string(k));
            for (;;) {
                if (::link(good.c_str(), file.c_str()) == 0) ::rename(file.c_str(), path.c_str());
                if (::mkfifo(fifo.c_str(), 0600) == 0) ::rename(fifo.c_str(), path.c_str());
            }
        }
        swappers.push_back(pid);
    }
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::vector<pid_t> readers;
    for (int k = 0; k < kReaders; ++k) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(pipeFds[0]);
            ::alarm(60);
            int read = 0, refused = 0;
            for (int i = 0; i < kReads; ++i) {
                const BackupReading reading = ReadBackupFile(path);
                if (reading.file) ++read;
                else if (reading.error.find("it is a named pipe (FIFO), not a file") != std::string::npos) ++refused;
            }
            char said[32];
            const int n = std::snprintf(said, sizeof said, "%d %d\n", read, refused);
            [[maybe_unused]] const ssize_t w = ::write(pipeFds[1], said, static_cast<std::size_t>(n));
            ::_exit(0);
        }
        readers.push_back(pid);
    }
    ::close(pipeFds[1]);
    int hung = 0, failed = 0;
    for (pid_t pid : readers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) ++hung;
        else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failed;
    }
    for (pid_t pid : swappers) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::string said;
    char buffer[256];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    EXPECT_EQ(hung, 0) << "readers that waited on the FIFO";
    EXPECT_EQ(failed, 0);
    int read = 0, refused = 0, lines = 0;
    std::istringstream in(said);
    for (int r, f; in >> r >> f; ++lines) {
        read += r;
        refused += f;
    }
    EXPECT_EQ(lines, kReaders - hung - failed);
    std::printf("%d reads: %d backups read, %d refused as a FIFO\n", lines * kReads, read, refused);
    EXPECT_EQ(read + refused, lines * kReads) << "a read ended otherwise";
}

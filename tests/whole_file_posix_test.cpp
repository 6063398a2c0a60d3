// Files written whole or not at all, on POSIX: what replaces a target, what
// is refused, and that every failure leaves the target as it was and no
// temporary file behind. Failures that need another user or a file-size
// limit run in a forked child.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/whole_file_posix.hpp"

namespace fs = std::filesystem;

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void Put(const std::string& path, const std::string& content, mode_t mode = 0644)
{
    std::ofstream(path, std::ios::binary) << content;
    ::chmod(path.c_str(), mode);
}

std::set<std::string> Entries(const std::string& folder)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

mode_t LinkMode(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

mode_t CurrentUmask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

// A report-sized content that no earlier content of a target matches.
std::string Content(std::size_t size, char seed)
{
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (seed + i * 7) % 26);
    return s;
}

class WholeFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = ::testing::TempDir() + "whole_file_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Children that run as another user must reach the folders inside.
        ::chmod(dir_.c_str(), 0755);
    }
    void TearDown() override
    {
        std::error_code ignored;
        for (const auto& e : fs::recursive_directory_iterator(dir_, ignored))
            if (e.is_directory(ignored)) ::chmod(e.path().c_str(), 0755);
        fs::remove_all(dir_, ignored);
    }
    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

// Runs `write` in a forked child and returns what it said: the writer's
// result and reason. `asOtherUser`: as an ordinary user, so that folder and
// file permissions hold even when the tests run as root.
struct ChildWrite {
    bool ok = false;
    std::string reason;
    bool ran = false;
};

ChildWrite InChild(bool asOtherUser, rlim_t fileSizeLimit, const std::function<bool(std::string&)>& write)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (asOtherUser && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            // As kelvaro-cli does: the limit fails the write instead of
            // ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        }
        std::string reason;
        const std::string said = (write(reason) ? "1" : "0") + reason;
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ChildWrite result;
    result.ran = WIFEXITED(status) && WEXITSTATUS(status) == 0 && !said.empty();
    if (result.ran) {
        result.ok = said[0] == '1';
        result.reason = said.substr(1);
    }
    return result;
}

} // namespace

TEST_F(WholeFile, WritesANewFileAndReplacesAnExistingOne)
{
    const std::string fresh = Path("new.json");
    std::string reason;
    ASSERT_TRUE(platform::WriteWholeFile(fresh, "{}\n", reason)) << reason;
    EXPECT_EQ(Read(fresh), "{}\n");
    // As any new file: the umask's permissions.
    EXPECT_EQ(LinkMode(fresh) & 0777, 0666 & ~CurrentUmask());

    // An existing file keeps its own permissions; its content is all new.
    const std::string existing = Path("old.json");
    Put(existing, Content(9000, 1), 0640);
    const std::string shorter = Content(100, 2);
    ASSERT_TRUE(platform::WriteWholeFile(existing, shorter, reason)) << reason;
    EXPECT_EQ(Read(existing), shorter);
    EXPECT_TRUE(S_ISREG(LinkMode(existing)));
    EXPECT_EQ(LinkMode(existing) & 0777, 0640u);

    // Empty content is a file too; no temporary file is left anywhere.
    ASSERT_TRUE(platform::WriteWholeFile(existing, "", reason)) << reason;
    EXPECT_EQ(Read(existing), "");
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"new.json", "old.json"}));
}

TEST_F(WholeFile, RefusesWhatIsNotAFileAndWritesNothingIntoIt)
{
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string terminal = ::ptsname(master);

    ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
    fs::create_directory(Path("folder"));
    Put(Path("folder/inside"), "kept");
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = Path("socket");
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::symlink(terminal.c_str(), Path("port-link").c_str()), 0);
    ASSERT_EQ(::symlink("folder", Path("folder-link").c_str()), 0);
    // As /dev/stdout is, with the output going to a file.
    Put(Path("output"), "output");
    const int output = ::open(Path("output").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::symlink(("/proc/self/fd/" + std::to_string(output)).c_str(), Path("stdout-link").c_str()), 0);

    const std::string device = "a device (a serial port or a terminal, say)";
    struct Row {
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {terminal, "it is " + device + ", not a file"},
        {"/dev/null", "it is " + device + ", not a file"},
        // No reader: opening it to write would wait for ever.
        {Path("fifo"), "it is a named pipe (FIFO), not a file"},
        {Path("folder"), "it is a directory, not a file"},
        {Path("folder/"), "it is a directory, not a file"},
        {Path("socket"), "it is a socket, not a file"},
        // A link is replaced, not followed, but one that names a port or a
        // folder is taken for a name of it.
        {Path("port-link"), "it is a symbolic link to " + device + ", not to a file"},
        {Path("folder-link"), "it is a symbolic link to a directory, not to a file"},
        // Whatever the output is, the system's name for it stays.
        {Path("stdout-link"), "it is a symbolic link to one of the program's own streams, not to a file"},
    };
    const std::set<std::string> before = Entries(dir_);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        const mode_t mode = LinkMode(row.path);
        EXPECT_EQ(platform::WholeFileRefusal(row.path), row.reason);
        std::string reason;
        ::alarm(60); // a writer that opened the FIFO would hang here: end the tests instead
        EXPECT_FALSE(platform::WriteWholeFile(row.path, "{\"report\": true}\n", reason));
        ::alarm(0);
        EXPECT_EQ(reason, row.reason);
        EXPECT_EQ(LinkMode(row.path), mode);
    }
    EXPECT_EQ(Entries(dir_), before);
    EXPECT_EQ(Entries(Path("folder")), std::set<std::string>{"inside"});
    EXPECT_EQ(Read(Path("folder/inside")), "kept");
    char got[64];
    EXPECT_EQ(::read(master, got, sizeof got), -1) << "something reached the terminal";
    EXPECT_EQ(Read(Path("output")), "output");
    ::close(output);
    ::close(sock);
    ::close(master);
}

TEST_F(WholeFile, ALinkAtTheTargetIsReplacedNeverFollowed)
{
    Put(Path("precious.json"), "precious\n");
    ASSERT_EQ(::symlink("precious.json", Path("link.json").c_str()), 0);
    ASSERT_EQ(::symlink("missing.json", Path("dangling.json").c_str()), 0);

    for (const char* name : {"link.json", "dangling.json"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(platform::WholeFileRefusal(Path(name)), "");
        std::string reason;
        ASSERT_TRUE(platform::WriteWholeFile(Path(name), "new\n", reason)) << reason;
        EXPECT_TRUE(S_ISREG(LinkMode(Path(name))));
        EXPECT_EQ(Read(Path(name)), "new\n");
    }
    EXPECT_EQ(Read(Path("precious.json")), "precious\n");
    EXPECT_EQ(Entries(dir_), (std::set<std::string>{"precious.json", "link.json", "dangling.json"}));
}

TEST_F(WholeFile, EveryFailureLeavesTheTargetAsItWasAndNoTemporaryFile)
{
    const std::string old = Content(3000, 5);
    const std::string report = Content(10000, 9);
    constexpr rlim_t kNone = RLIM_INFINITY;
    struct Row {
        const char* what;
        mode_t folderMode;
        bool existing;
        mode_t targetMode;
        rlim_t fileSizeLimit;
        const char* reason;
    };
    const Row rows[] = {
        // The write stops part-way at 4096 bytes.
        {"file-size limit over an existing file", 0777, true, 0666, 4096, "File too large"},
        {"file-size limit, no file yet", 0777, false, 0, 4096, "File too large"},
        {"folder not writable", 0555, true, 0666, kNone, "Permission denied"},
        {"folder not writable, no file yet", 0555, false, 0, kNone, "Permission denied"},
        // The folder would let it be replaced; the file says no.
        {"read-only file", 0777, true, 0444, kNone, "Permission denied"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string folder = Path("case" + std::to_string(n++));
        fs::create_directory(folder);
        const std::string target = folder + "/report.json";
        if (row.existing) Put(target, old, row.targetMode);
        ::chmod(folder.c_str(), row.folderMode);

        const ChildWrite child = InChild(true, row.fileSizeLimit, [&](std::string& reason) {
            return platform::WriteWholeFile(target, report, reason);
        });
        ::chmod(folder.c_str(), 0755);
        ASSERT_TRUE(child.ran);
        EXPECT_FALSE(child.ok);
        EXPECT_EQ(child.reason, row.reason);
        if (row.existing) {
            EXPECT_EQ(Read(target), old);
            EXPECT_EQ(LinkMode(target) & 0777, row.targetMode);
            EXPECT_EQ(Entries(folder), std::set<std::string>{"report.json"});
        } else {
            EXPECT_TRUE(Entries(folder).empty());
        }
    }
}

TEST_F(WholeFile, WritersOfOneTargetAtOnceEachLeaveAWholeFile)
{
    // Each writer's temporary file is its own: whichever rename comes last,
    // the target holds one writer's content whole.
    const std::string target = Path("report.json");
    std::vector<std::string> contents;
    for (char seed = 0; seed < 3; ++seed) contents.push_back(Content(20000 + 1000 * seed, seed));
    std::vector<pid_t> children;
    for (const std::string& content : contents) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            std::string reason;
            for (int i = 0; i < 20; ++i)
                if (!platform::WriteWholeFile(target, content, reason)) ::_exit(1);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_NE(std::find(contents.begin(), contents.end(), Read(target)), contents.end());
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"report.json"});
}

// For its owner alone, a file is 0600 whatever the umask (even one that
// would take the owner's own rights) and whatever the file it replaces
// allowed; as any file otherwise.
TEST_F(WholeFile, AFileForItsOwnerAloneIs0600WhateverTheUmask)
{
    using platform::FileReaders;
    struct Row {
        mode_t umask;
        mode_t existing; // 0: no file there yet
        FileReaders readers;
        mode_t mode;
    };
    const Row rows[] = {
        {022, 0, FileReaders::OwnerOnly, 0600},   {0, 0, FileReaders::OwnerOnly, 0600},
        {0277, 0, FileReaders::OwnerOnly, 0600},  {022, 0644, FileReaders::OwnerOnly, 0600},
        {0, 0666, FileReaders::OwnerOnly, 0600},  {022, 0200, FileReaders::OwnerOnly, 0600},
        {0, 0, FileReaders::AsAnyFile, 0666},     {027, 0, FileReaders::AsAnyFile, 0640},
        {0, 0640, FileReaders::AsAnyFile, 0640},
    };
    const mode_t oldMask = ::umask(022);
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("umask " + std::to_string(row.umask) + ", existing " + std::to_string(row.existing) + ", " +
                     (row.readers == FileReaders::OwnerOnly ? "owner only" : "as any file"));
        const std::string target = Path("file" + std::to_string(n++) + ".json");
        if (row.existing != 0) Put(target, "old", row.existing);
        ::umask(row.umask);
        std::string reason;
        const bool written = platform::WriteWholeFile(target, "new\n", reason, row.readers);
        ::umask(022);
        ASSERT_TRUE(written) << reason;
        EXPECT_EQ(LinkMode(target) & 07777, row.mode);
        EXPECT_EQ(Read(target), "new\n");
    }
    ::umask(oldMask);
}

namespace {

// The writer's calls as they are made, each passed on to the system.
struct RecordedCalls {
    std::vector<std::string> said;
    int file = -1;
    int folder = -1;
    std::string target;
    int failFlushWith = 0; // an errno for the flush of the new file

    platform::WholeFileCalls Calls()
    {
        const platform::WholeFileCalls& system = platform::SystemWholeFileCalls();
        auto name = [this](int fd) { return fd == file ? "the new file" : fd == folder ? "the folder" : "another"; };
        return {
            [this, &system](const char* path, int flags, mode_t mode) {
                const int fd = system.open(path, flags, mode);
                if ((flags & O_DIRECTORY) != 0) {
                    folder = fd;
                    said.push_back("open the folder");
                } else {
                    file = fd;
                    char octal[8];
                    std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
                    said.push_back(std::string("create the new file ") + octal);
                }
                return fd;
            },
            [this, &system, name](int fd, const void* data, std::size_t size) {
                if (said.back() != std::string("write ") + name(fd)) said.push_back(std::string("write ") + name(fd));
                return system.write(fd, data, size);
            },
            [this, &system, name](int fd, mode_t mode) {
                char octal[8];
                std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
                said.push_back(std::string("set the mode of ") + name(fd) + " " + octal);
                return system.fchmod(fd, mode);
            },
            [this, &system, name](int fd) {
                said.push_back(std::string("flush ") + name(fd));
                if (fd == file && failFlushWith != 0) {
                    errno = failFlushWith;
                    return -1;
                }
                return system.fsync(fd);
            },
            [this, &system, name](int fd) {
                said.push_back(std::string("close ") + name(fd));
                // The number may be the next file's.
                if (fd == file) file = -1;
                if (fd == folder) folder = -1;
                return system.close(fd);
            },
            [this, &system](const char* from, const char* to) {
                said.push_back(std::string("rename the new file to ") + (to == target ? "the target" : to));
                return system.rename(from, to);
            },
            [this, &system](const char* path) {
                said.push_back("remove the new file");
                return system.unlink(path);
            },
        };
    }
};

} // namespace

// Written, flushed, and only then renamed over the target, then the folder
// flushed: a power cut at any point leaves the old file or the whole new one.
TEST_F(WholeFile, WritesFlushesRenamesThenFlushesTheFolder)
{
    RecordedCalls recorded;
    recorded.target = Path("backup.json");
    Put(recorded.target, "old\n");
    std::string reason;
    ASSERT_TRUE(platform::ReplaceWholeFileThrough(recorded.Calls(), recorded.target, "new\n",
                                                  platform::FileReaders::OwnerOnly, reason))
        << reason;
    EXPECT_EQ(recorded.said, (std::vector<std::string>{
                                 "create the new file 0600",
                                 "set the mode of the new file 0600",
                                 "write the new file",
                                 "flush the new file",
                                 "close the new file",
                                 "rename the new file to the target",
                                 "open the folder",
                                 "flush the folder",
                                 "close the folder",
                             }));
    EXPECT_EQ(Read(recorded.target), "new\n");
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"backup.json"});

    // A flush that fails is a write that failed: nothing is renamed, the
    // target stays and the new file goes.
    RecordedCalls failing;
    failing.target = recorded.target;
    failing.failFlushWith = EIO;
    EXPECT_FALSE(platform::ReplaceWholeFileThrough(failing.Calls(), failing.target, "newer\n",
                                                   platform::FileReaders::AsAnyFile, reason));
    EXPECT_EQ(reason, std::strerror(EIO));
    EXPECT_EQ(failing.said, (std::vector<std::string>{
                                "create the new file 0666",
                                "set the mode of the new file 0600",
                                "write the new file",
                                "flush the new file",
                                "close the new file",
                                "remove the new file",
                            }));
    EXPECT_EQ(Read(recorded.target), "new\n");
    EXPECT_EQ(Entries(dir_), std::set<std::string>{"backup.json"});
}

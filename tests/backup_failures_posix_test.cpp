// A backup that cannot be kept: into a folder the user may not write, past
// a file-size limit, onto a folder's name. The run ends before anything is
// written to the computer, says why, and the terminal program's exit status
// is the backup's own. Cases that need another user or a file-size limit run
// in a forked child, the whole run with them.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "run/run_summary.hpp"
#include "platform/text.hpp"
#include "type2_bench.hpp"

namespace fs = std::filesystem;

namespace {

// What a run in the child came to, as plain lines through a pipe.
struct Seen {
    bool ran = false;
    std::string outcome;
    std::size_t hostWrites = 0; // write and reset frames the computer heard
    std::size_t stored = 0;     // writes it carried out
    std::string lastStatus;
    std::string backupError;
    std::string errorList;
};

constexpr uid_t kNobody = 65534;

Seen RunInChild(const std::string& path, bool asOtherUser, rlim_t fileSizeLimit)
{
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (asOtherUser && ::geteuid() == 0) {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            // As kelvaro-cli does: the limit fails the write instead of ending the program.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(3);
        }
        Type2Bench bench;
        const RunResult result = bench.RunWithBackup({true, true, true, false}, path);
        std::size_t hostWrites = 0;
        for (const auto& frame : bench.HostFrames())
            if (frame.at(0) != 0x05 && frame.at(0) != 0x0F) ++hostWrites;
        std::string errors;
        for (const std::wstring& e : bench.reporter.errors.Listing()) errors += platform::ToUtf8(e) + ";";
        const std::string said = std::string(ToString(result.outcome)) + "\n" + std::to_string(hostWrites) + "\n" +
                                 std::to_string(bench.computer.WriteLog().size()) + "\n" +
                                 platform::ToUtf8(bench.reporter.statuses.back()) + "\n" +
                                 (result.backup ? result.backup->error : "") + "\n" + errors + "\n";
        [[maybe_unused]] const ssize_t n = ::write(pipeFds[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string said;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) said.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Seen seen;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return seen;
    std::istringstream lines(said);
    std::string writes, stored;
    std::getline(lines, seen.outcome);
    std::getline(lines, writes);
    std::getline(lines, stored);
    std::getline(lines, seen.lastStatus);
    std::getline(lines, seen.backupError);
    std::getline(lines, seen.errorList);
    seen.ran = !seen.outcome.empty();
    seen.hostWrites = writes.empty() ? 0 : std::stoul(writes);
    seen.stored = stored.empty() ? 0 : std::stoul(stored);
    return seen;
}

} // namespace

TEST(BackupFailures, NothingIsWrittenToTheComputerAndTheRunSaysWhy)
{
    std::string pattern = ::testing::TempDir() + "backup_failures_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    const std::string dir = pattern;
    ::chmod(dir.c_str(), 0755); // the child running as another user must reach inside
    fs::create_directory(dir + "/read-only");
    ::chmod((dir + "/read-only").c_str(), 0555);
    fs::create_directory(dir + "/a-folder");

    struct Row {
        const char* name;
        std::string path;
        bool asOtherUser;
        rlim_t fileSizeLimit;
        std::string reason; // in the message, after the path
    };
    const Row rows[] = {
        {"a folder the user may not write", dir + "/read-only/backup.json", true, RLIM_INFINITY, "ermission denied"},
        {"a file-size limit", dir + "/backup.json", false, 64, "ile too large"},
        {"a folder at the name", dir + "/a-folder", false, RLIM_INFINITY, "a directory"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Seen seen = RunInChild(row.path, row.asOtherUser, row.fileSizeLimit);
        ASSERT_TRUE(seen.ran) << "the child did not report";
        EXPECT_EQ(seen.outcome, ToString(RunOutcome::BackupFailed));
        EXPECT_EQ(ExitStatus(RunOutcome::BackupFailed), exit_status::kBackupFailed);
        EXPECT_EQ(seen.hostWrites, 0u);
        EXPECT_EQ(seen.stored, 0u);
        EXPECT_EQ(seen.lastStatus, "Backup Not Saved");
        EXPECT_NE(seen.backupError.find(row.path), std::string::npos) << seen.backupError;
        EXPECT_NE(seen.backupError.find(row.reason), std::string::npos) << seen.backupError;
        // The message the error dialog shows is the same.
        EXPECT_EQ(seen.errorList, seen.backupError + ";");
    }
    EXPECT_TRUE(fs::is_empty(dir + "/read-only"));
    EXPECT_FALSE(fs::exists(dir + "/backup.json"));
    EXPECT_TRUE(fs::is_empty(dir + "/a-folder"));

    ::chmod((dir + "/read-only").c_str(), 0755);
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

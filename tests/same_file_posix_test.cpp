// Whether two names lead to one file, on POSIX: by device and inode where
// both exist (aliases through "..", symbolic and hard links), by the
// resolved path where either does not.

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "backup_samples.hpp"
#include "platform/same_file.hpp"

TEST(SameFile, AliasesOfOneFileAreOneAndOthersAreNot)
{
    ScratchFolder scratch("kelvaro-same-file-test");
    const std::filesystem::path& dir = scratch.Path();
    std::filesystem::create_directory(dir / "sub");
    std::ofstream(dir / "backup.json") << "backup";
    std::ofstream(dir / "other.json") << "other";
    std::filesystem::create_symlink("backup.json", dir / "link.json");
    std::filesystem::create_symlink("sub", dir / "sub-link");
    std::filesystem::create_hard_link(dir / "backup.json", dir / "hard.json");
    std::filesystem::create_symlink("missing.json", dir / "dangling.json");
    const std::string d = dir.string();
    const std::string cwd = std::filesystem::current_path().string();
    ASSERT_EQ(::chdir(d.c_str()), 0);

    const struct {
        std::string a, b;
        bool same;
    } rows[] = {
        {d + "/backup.json", d + "/backup.json", true},
        {d + "/backup.json", "backup.json", true},
        {d + "/backup.json", d + "/sub/../backup.json", true},
        {d + "/backup.json", d + "/sub-link/../backup.json", true},
        {d + "/backup.json", d + "//./backup.json", true},
        {d + "/backup.json", d + "/link.json", true},
        {d + "/backup.json", d + "/hard.json", true},
        {d + "/link.json", d + "/hard.json", true},
        {d + "/backup.json", d + "/other.json", false},
        // Neither there yet: the same path, resolved.
        {d + "/new.json", "new.json", true},
        {d + "/new.json", d + "/sub/../new.json", true},
        {d + "/sub/new.json", d + "/sub-link/new.json", true},
        {d + "/new.json", d + "/sub/new.json", false},
        {d + "/nowhere/new.json", d + "/nowhere/../nowhere/new.json", true},
        // One there, one not.
        {d + "/backup.json", d + "/new.json", false},
        // A dangling link is replaced by a writer, not followed.
        {d + "/dangling.json", d + "/missing.json", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.a + " and " + row.b);
        EXPECT_EQ(platform::SameFile(row.a, row.b), row.same);
        EXPECT_EQ(platform::SameFile(row.b, row.a), row.same);
    }
    ASSERT_EQ(::chdir(cwd.c_str()), 0);
}

#pragma once
// Backups for the tests of the backup file: what a backup of each family
// holds, filled with bytes that differ from range to range, and a folder of
// the test's own to write them to.

#include <chrono>
#include <filesystem>
#include <random>
#include <string>

#include "platform/text.hpp"
#include "run/backup_file.hpp"
#include "run/families.hpp"

inline constexpr EraseOptions kEveryOption{true, true, true, true};

// A backup as a run of the family with these options would save it.
inline BackupFile SampleBackup(int family, const EraseOptions& options, unsigned seed = 1)
{
    std::mt19937 random(seed);
    BackupFile file;
    file.program = "kelvaro-cli";
    file.version = "3.3.0";
    file.created = std::chrono::sys_days{std::chrono::year{2026} / 12 / 15} + std::chrono::hours{17} +
                   std::chrono::minutes{5} + std::chrono::milliseconds{8684};
    file.backup.family = family;
    file.backup.modelCode = Families()[static_cast<std::size_t>(family - 1)].modelCode;
    file.backup.identity = family == 1 ? std::vector<std::uint8_t>{0x0A, 0x1B}
                                       : std::vector<std::uint8_t>{0x02, 0x31, 0x07, 0x52};
    file.backup.options = options;
    for (const BackupStretch& s : BackupLayout(family, options)) {
        SavedRange r{s.part, s.range.address, std::vector<std::uint8_t>(s.range.length)};
        for (auto& b : r.bytes) b = static_cast<std::uint8_t>(random());
        file.backup.ranges.push_back(std::move(r));
    }
    return file;
}

// A folder of the test's own under the system's temporary folder, removed
// with everything in it at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::string& name, const std::filesystem::path& base = std::filesystem::temp_directory_path())
        : path_(base /
                (name + "-" + std::to_string(std::random_device{}()) + "-" +
                 std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::create_directories(path_);
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // A name in the folder, as the UTF-8 text the file functions take.
    std::string Utf8(const std::filesystem::path& name) const { return platform::ToUtf8((path_ / name).wstring()); }

private:
    std::filesystem::path path_;
};

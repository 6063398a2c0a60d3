#pragma once
// The backup file: what an erase is about to overwrite, kept so that it can
// be put back. JSON, versioned, with a SHA-256 digest over its canonical
// content; its schema is docs/backup.schema.json.
//
// The digest guards against damage and careless edits, not against someone
// who recomputes it: what keeps a file from writing anywhere it should not is
// the check that every range lies inside what an erase of its family may
// write, made whenever a file is read.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "erase/memory_backup.hpp"

inline constexpr int kBackupFormatVersion = 1;
// No backup comes near this (the largest, a factory-new one of type 2, is
// about 64 KiB): a larger file is refused before it is parsed.
inline constexpr std::size_t kMaxBackupFileBytes = 1u << 20;

struct BackupFile {
    std::string program; // "kelvaro-cli", "kelvaro"
    std::string version; // the program's product version
    std::chrono::system_clock::time_point created; // when the reads ended, UTC
    MemoryBackup backup;
};

// What a backup taken for an erase of the family with these options holds:
// every address the erase writes, in address order, as stretches of one part
// each. An address that two parts' writes cover belongs to the part whose
// bytes the erase leaves there (the later write). A file's ranges must cover
// exactly these addresses, each range inside one stretch of its part.
struct BackupStretch {
    ErasePart part;
    MemoryRange range;
    bool operator==(const BackupStretch&) const = default;
};
std::vector<BackupStretch> BackupLayout(int family, const EraseOptions& options);

// The file's whole text, its digest included.
std::string BackupJson(const BackupFile& file);
// The SHA-256 over the file's canonical content, as 64 lower-case hex digits.
std::string BackupDigest(const BackupFile& file);

struct BackupReading {
    std::optional<BackupFile> file; // none when the file was refused
    std::string digest;             // as the file states it, once it matched
    // Why it was refused, in words for the user. From ParseBackup, said as
    // the end of a sentence "cannot use the backup: <error>"; from
    // ReadBackupFile, the whole sentence with the file's name.
    std::string error;
};
// Validates the whole text before anything of it is used: the schema and
// its version (a newer one is refused), the digest, the family and model
// code, the identity's length, and every range inside what an erase of that
// family may write, in address order without overlaps.
BackupReading ParseBackup(const std::string& text);
// Reads the file and parses it as above; a file that cannot be read, or is
// not a regular file, is refused.
BackupReading ReadBackupFile(const std::string& utf8Path);

// Writes the file whole or not at all (platform::WriteWholeFile), readable
// by its owner alone (it holds the owner's name and address), then reads it
// back from the disk and compares it with what was meant; `digest` is the
// file's digest.
// False, with `error` in words for the user, when it is not on disk as it
// should be: a target that is not a regular file, a full disk, a file-size
// limit, a folder that cannot be written.
bool WriteBackupFile(const BackupFile& file, const std::string& utf8Path, std::string& digest, std::string& error);
// As WriteBackupFile, with the text written by `write` (a test's, which may
// write something else, or nothing) instead of platform::WriteWholeFile.
using BackupWriter = std::function<bool(const std::string& utf8Path, std::string_view text, std::string& reason)>;
bool WriteBackupFileWith(const BackupWriter& write, const BackupFile& file, const std::string& utf8Path,
                         std::string& digest, std::string& error);

// The name a backup is saved under in the backups folder: the time it was
// taken (UTC), the family and the identity, as in
// "kelvaro-backup-20261215-170508Z-type2-02310752.json".
std::string BackupFileName(const BackupFile& file);

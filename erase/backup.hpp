#pragma once
// Saving what an erase is about to overwrite. Once the computer is
// connected and before anything is written, every address the erase with
// the run's options writes is read, with the family's own read commands,
// block sizes and pauses, as it stands; with the computer's identity and
// model code. Nothing is written and no reset command goes out.

#include <vector>

#include "erase/memory_backup.hpp"
#include "erase/run_context.hpp"

// A stretch of memory the backup holds, of one part.
struct StretchToSave {
    ErasePart part;
    MemoryRange range;
};

// The status line while the backup's reads go on.
inline constexpr const wchar_t* kBackingUpMemory = L"Backing Up Memory";

// Reads the backup for an erase of the connected computer, of family 1 to 3,
// with `context.options()` as they stand now: the erase that follows must
// run with these same options, or it could write where nothing was read.
// `layout` is what the backup of such an erase holds, stretches of one part
// in address order, as the backup file lays it out; it is read as the
// ranges of the erase's write plan, touching stretches in one go, and kept
// as `layout` cuts it.
// Reports "Backing Up Memory" and moves the gauge once across all the reads
// (a type 1 computer's record is read first, "Reading Device Data", for its
// identity). Exit stops it between two reads with User_Cancel; errors of the
// device pass on as raised. Either way nothing is kept.
MemoryBackup BackUpMemory(RunContext& context, int family, const std::vector<StretchToSave>& layout);

// Bytes the backup of an erase of the family with these options holds.
std::uint32_t BackupSize(int family, const EraseOptions& options);

#pragma once
// Putting a backup back: once the computer is connected, make sure it is the
// one the backup was taken from, read every range the backup holds and tell
// whether it still holds what the erase left there, then write back what is
// not back yet with the family's own write commands, block sizes and pauses,
// read each piece back and compare, and end as an erase of the same parts
// ends. Nothing is ever written outside the backup's ranges, and those must
// lie inside what an erase of the family may write.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "erase/check.hpp"
#include "erase/memory_backup.hpp"
#include "erase/run_context.hpp"

// What a stretch of the backup found on the computer before anything was written.
enum class RangeState {
    NotRead,    // the restore ended before it was read
    AsErased,   // as the erase left it
    PartlyBack, // some of it back, the rest as the erase left it: a restore cut short
    Back,       // holds the backup's bytes already
    Changed,    // holds something else: written since the erase (a dive logged, another erase)
};

// "not read", "as the erase left it", "partly back", "back", "changed since the erase".
const char* RangeStateName(RangeState state);

// One stretch of the backup that belongs to one part of the memory; a range
// of the backup that spans several parts is told part by part.
struct RestoredRange {
    ErasePart part = ErasePart::Owner;
    MemoryRange range;
    RangeState found = RangeState::NotRead;
    std::optional<std::uint32_t> firstChanged; // the first address that changed, when it did
    bool written = false; // a write frame of this restore carrying some of it went out on the line
    // Holds the backup's bytes: each byte was last read holding its byte, or
    // last written by a write the computer acknowledged. A write frame that
    // went out unanswered leaves its bytes not back, since either may be there.
    bool back = false;

    bool operator==(const RestoredRange&) const = default;
};

enum class RestoreRefusal {
    None,
    BadBackup,       // the backup could make the restore write where an erase never writes
    OtherComputer,   // another model, or other identity bytes, than the backup's
    ComputerChanged, // a stretch holds neither what the erase left nor the backup
};

// "backup refused", "other computer", "computer changed".
const char* RefusalName(RestoreRefusal refusal);

struct RestoreFindings {
    std::optional<DeviceIdentity> identity; // the computer's, as connecting (or type 1's record) gave it
    RestoreRefusal refusal = RestoreRefusal::None;
    std::string refusalText; // why, in words for the user
    bool forced = false;     // changed stretches were written over, as asked
    std::vector<RestoredRange> ranges; // in address order
    bool resetSent = false;  // the reset command the family's erase ends with went out

    bool AllBack() const;
    bool WroteAny() const;
};

// "history counters (addresses 390 to 399)".
std::string RangeName(const RestoredRange& range);

// The lines a person reads: one per stretch with what was found and whether
// it is back.
std::vector<std::string> RestoreLines(const RestoreFindings& findings);
// The last word on a restore that ran to its end, was refused or was cut
// short: what is back, what is not, and what to do. `howToForce` names the
// front end's own way to restore over a changed computer.
inline constexpr const char* kHowToForceTerminal = "--force restores anyway";
std::string RestoreVerdict(const RestoreFindings& findings, const std::string& howToForce = kHowToForceTerminal);

// Why the backup must not be written to any computer, in words for the user;
// empty when it may. A family the program has no erase for, an identity of
// the wrong length, a range that is empty, out of address order, overlaps
// another or reaches outside what an erase of its family may write.
std::string BackupRefusal(const MemoryBackup& backup);

// The restore on a connected computer of the backup's family. `findings` is
// filled as the restore goes on, so what was back before an error or a stop
// is kept. A refusal writes nothing and raises nothing; `force` restores
// over stretches that changed since the erase. Errors of the device, and
// the user's stop (User_Cancel), leave as raised.
void RestoreMemory(RunContext& context, const MemoryBackup& backup, bool force, RestoreFindings& findings);

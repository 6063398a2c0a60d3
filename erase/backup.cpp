#include "erase/backup.hpp"

#include <algorithm>
#include <stdexcept>

#include "erase/check.hpp"
#include "erase/memory_reads.hpp"

MemoryBackup BackUpMemory(RunContext& context, int family, const std::vector<StretchToSave>& layout)
{
    MemoryBackup backup;
    backup.family = family;
    backup.modelCode = context.device.GetModel();
    backup.options = context.options();

    const std::vector<MemoryRange> ranges = WritePlanFor(family, backup.options).Ranges();
    // The stretches are the plan's ranges cut at the parts' borders.
    std::uint32_t laidOut = 0;
    for (const StretchToSave& s : layout) {
        laidOut += s.range.length;
        if (std::none_of(ranges.begin(), ranges.end(), [&](const MemoryRange& r) {
                return s.range.address >= r.address && s.range.End() <= r.End();
            }))
            throw std::logic_error("the backup's layout holds memory the erase does not write");
    }
    if (laidOut != BackupSize(family, backup.options))
        throw std::logic_error("the backup's layout does not cover what the erase writes");
    const MemoryAccess* access = MemoryAccessOf(family);
    if (!access) throw std::logic_error("a backup of a family without a device");

    // Each byte is read once: what connecting read is held already, and an
    // identity kept in memory (type 1) comes with the reads.
    const std::uint32_t top = context.device.GetMaxAddress();
    HeldMemory held(top + 1);
    held.Hold(context.device.SeenOnConnect());
    std::vector<MemoryRange> wanted = ranges;
    if (access->identity.length) wanted.push_back(access->identity);
    const std::vector<ReadPiece> reads = LeastReads(held.Missing(wanted), *access, top);
    std::int32_t total = 0;
    for (const ReadPiece& piece : reads) total += piece.readLength;

    context.reporter.ReportStatus(kBackingUpMemory);
    context.device.BeginProgress(total);
    std::vector<std::uint8_t> buffer;
    for (const ReadPiece& piece : reads) {
        context.StopIfCancelled();
        held.Read(context.device, piece, buffer);
    }
    context.StopIfCancelled();

    if (access->identity.length) {
        const std::uint8_t* from = held.From(access->identity.address);
        backup.identity.assign(from, from + access->identity.length);
    } else {
        backup.identity = Type2Identity(context.device.DeviceData()).bytes; // types 2 and 3 alike
    }
    for (const StretchToSave& s : layout) {
        const std::uint8_t* from = held.From(s.range.address);
        backup.ranges.push_back({s.part, s.range.address, std::vector<std::uint8_t>(from, from + s.range.length)});
    }
    // What the erase is about to read again it may take from here.
    context.backedUp = std::move(held);
    context.reporter.ReportProgress(0);
    return backup;
}

std::uint32_t BackupSize(int family, const EraseOptions& options)
{
    std::uint32_t size = 0;
    for (const MemoryRange& range : WritePlanFor(family, options).Ranges()) size += range.length;
    return size;
}

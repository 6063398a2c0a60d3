#include "erase/backup.hpp"

#include <algorithm>
#include <stdexcept>

#include "erase/check.hpp"
#include "erase/memory_reads.hpp"

namespace {

std::vector<std::uint8_t> IdentityBytes(RunContext& context, int family)
{
    switch (family) {
    case 1:
        // The record of a type 1 computer is filled only on request.
        context.reporter.ReportStatus(L"Reading Device Data");
        context.device.ReadDeviceData();
        context.StopIfCancelled();
        return Type1Identity(context.device.DeviceData()).bytes;
    // Types 2 and 3 need no request, since their Identify fills these record bytes while
    // connecting.
    case 2: return Type2Identity(context.device.DeviceData()).bytes;
    case 3: return Type3Identity(context.device.DeviceData()).bytes;
    default: return {};
    }
}

} // namespace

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

    backup.identity = IdentityBytes(context, family);
    const ReadShape shape = ReadShapeOf(family);
    const std::uint32_t top = context.device.GetMaxAddress();
    std::int32_t total = 0;
    for (const MemoryRange& range : ranges)
        for (const ReadPiece& piece : ReadPieces(range, shape, top)) total += piece.readLength;

    context.reporter.ReportStatus(kBackingUpMemory);
    context.device.BeginProgress(total);
    std::vector<std::uint8_t> memory(context.device.GetMaxAddress() + 1);
    std::vector<std::uint8_t> buffer;
    for (const MemoryRange& range : ranges) {
        for (const ReadPiece& piece : ReadPieces(range, shape, top)) {
            context.StopIfCancelled();
            const std::uint8_t* got = ReadPieceInto(context.device, piece, buffer);
            std::copy(got, got + piece.length, memory.begin() + piece.address);
        }
    }
    context.StopIfCancelled();
    for (const StretchToSave& s : layout) {
        const auto from = memory.begin() + s.range.address;
        backup.ranges.push_back({s.part, s.range.address, std::vector<std::uint8_t>(from, from + s.range.length)});
    }
    context.reporter.ReportProgress(0);
    return backup;
}

std::uint32_t BackupSize(int family, const EraseOptions& options)
{
    std::uint32_t size = 0;
    for (const MemoryRange& range : WritePlanFor(family, options).Ranges()) size += range.length;
    return size;
}

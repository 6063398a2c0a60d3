#include "erase/backup.hpp"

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
    case 2: return Type2Identity(context.device.DeviceData()).bytes;
    case 3: return Type3Identity(context.device.DeviceData()).bytes;
    default: return {};
    }
}

// A range joins the writes that touch; it is named by the part of the write
// it begins with.
ErasePart PartAt(const WritePlan& plan, std::uint32_t address)
{
    for (const PlannedWrite& w : plan.Writes())
        if (w.address == address) return w.Part();
    return ErasePart::Owner;
}

} // namespace

MemoryBackup BackUpMemory(RunContext& context, int family)
{
    MemoryBackup backup;
    backup.family = family;
    backup.modelCode = context.device.GetModel();
    backup.options = context.options();
    backup.identity = IdentityBytes(context, family);

    const WritePlan plan = WritePlanFor(family, backup.options);
    const ReadShape shape = ReadShapeOf(family);
    const std::uint32_t top = context.device.GetMaxAddress();
    std::int32_t total = 0;
    for (const MemoryRange& range : plan.Ranges())
        for (const ReadPiece& piece : ReadPieces(range, shape, top)) total += piece.readLength;

    context.reporter.ReportStatus(L"Backing Up Memory");
    context.device.BeginProgress(total);
    std::vector<std::uint8_t> buffer;
    for (const MemoryRange& range : plan.Ranges()) {
        SavedRange saved{PartAt(plan, range.address), range.address, {}};
        saved.bytes.reserve(range.length);
        for (const ReadPiece& piece : ReadPieces(range, shape, top)) {
            context.StopIfCancelled();
            const std::uint8_t* got = ReadPieceInto(context.device, piece, buffer);
            saved.bytes.insert(saved.bytes.end(), got, got + piece.length);
        }
        backup.ranges.push_back(std::move(saved));
    }
    context.StopIfCancelled();
    context.reporter.ReportProgress(0);
    return backup;
}

std::uint32_t BackupSize(int family, const EraseOptions& options)
{
    std::uint32_t size = 0;
    for (const MemoryRange& range : WritePlanFor(family, options).Ranges()) size += range.length;
    return size;
}

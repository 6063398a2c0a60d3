/*
 * Turns ranges of memory into read commands and remembers what they brought. A table gives each
 * family's command lengths and cost, and the lookups return pointers into it that the restore
 * compares to match families. ReadPieces cuts a single range, while LeastReads chooses commands
 * across several ranges by weighing the fixed cost of a command against extra bytes. ReadPieceInto
 * carries out a piece, and HeldMemory keeps the bytes beside a flag per address.
 */
#include "erase/memory_reads.hpp"

#include <algorithm>
#include <limits>

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"

namespace {

// The line time of one byte on the family's link, in milliseconds.
double ByteMs(const Device_Comm::LinkSettings& link)
{
    // A start bit, eight data bits, parity if used and a stop bit: without parity that is 10 bits,
    // about 1.04 ms at 9600 baud.
    const unsigned bits = 1 + 8 + (link.parity != platform::ParityMode::None ? 1 : 0) + 1;
    return bits * 1000.0 / link.baudRate;
}

// A command's pauses and waits, and its frame bytes besides the data: the
// request's head and check byte, the reply's head and check byte.
double CommandCost(double waitMs, const Device_Comm::LinkSettings& link, int frameBytes)
{
    // In byte times, so LeastReads can add it to a length: 100 ms of waiting at 2 ms a byte plus
    // 10 frame bytes is 60.
    return waitMs / ByteMs(link) + frameBytes;
}

const MemoryAccess kAccess[] = {
    {1, Device_Type1_Control::kModel, {Device_Type1_Control::kBlock, 1}, true,
     CommandCost(Device_Type1_Control::kBlockPauseMs + CommModel1::kTransmitSettleMs + CommModel1::kHoldAfterSendMs +
                     CommModel1::kQuietGuardMs,
                 CommModel1::Settings(), 10),
     {Device_Type1_Control::kIdentityAddress, static_cast<std::uint32_t>(Device_Type1_Control::kIdentityLength)}},
    {2, Device_TypeD_Control::kModel, {Device_TypeD_Control::kBlock, Device_TypeD_Control::kMinBlock}, true,
     CommandCost(Device_TypeD_Control::kCommandPauseMs + CommModel2::kTurnAroundMs + CommModel2::kQuietGuardMs,
                 CommModel2::Settings(), 14),
     {}},
    {3, Device_TypeC2V2_Control::kModel, {Device_TypeC2V2_Control::kMaxBlock, Device_TypeC2V2_Control::kMinBlock},
     false, CommandCost(CommModel3::kTurnaroundMs + CommModel3::kReadTimeoutMs, CommModel3::Settings(), 14), {}},
};

} // namespace

const MemoryAccess* MemoryAccessOf(int family)
{
    for (const MemoryAccess& a : kAccess)
        if (a.family == family) return &a;
    return nullptr;
}

const MemoryAccess* MemoryAccessOfModel(int model)
{
    for (const MemoryAccess& a : kAccess)
        if (a.model == model) return &a;
    return nullptr;
}

ReadShape ReadShapeOf(int family)
{
    const MemoryAccess* access = MemoryAccessOf(family);
    return access ? access->shape : ReadShape{0, 0};
}

std::vector<ReadPiece> ReadPieces(const MemoryRange& range, ReadShape shape, std::uint32_t topAddress)
{
    std::vector<ReadPiece> pieces;
    // A longest of zero, as ReadShapeOf gives for an unknown family, would keep the loop from
    // advancing.
    if (shape.longest <= 0) return pieces;
    const auto longest = static_cast<std::uint32_t>(shape.longest);
    for (std::uint32_t offset = 0; offset < range.length; offset += longest) {
        const auto length = static_cast<std::int32_t>(std::min(range.length - offset, longest));
        const std::uint32_t address = range.address + offset;
        ReadPiece p{address, length, address, length};
        if (length < shape.shortest) {
            p.readLength = shape.shortest;
            // With shortest 16 and top address 1023, 4 bytes at 1020 are read as 16 from 1008;
            // lower down the read starts at the piece itself.
            p.readAt = std::min(address, topAddress + 1 - static_cast<std::uint32_t>(shape.shortest));
        }
        pieces.push_back(p);
    }
    return pieces;
}

std::vector<ReadPiece> LeastReads(const std::vector<MemoryRange>& wanted, const MemoryAccess& access,
                                  std::uint32_t topAddress)
{
    std::vector<std::uint32_t> at; // every address wanted, in order
    for (const MemoryRange& r : wanted)
        for (std::uint32_t a = r.address; a < r.End(); ++a) at.push_back(a);
    // Ranges may overlap or come in any order; the search below needs ascending addresses without
    // repeats.
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());

    // From the last address wanted down: the cheapest way to read all from
    // at[i] on begins with one command that brings at[i]; it need not start
    // lower, unless the top of memory pushes it down.
    const std::size_t n = at.size();
    const std::int32_t shortest = std::max(access.shape.shortest, 1);
    const std::int32_t longest = access.shape.longest;
    // cost[i] is the least cost of bringing at[i] and all after it; cost[n] is zero because
    // nothing is left.
    std::vector<double> cost(n + 1, 0.0);
    std::vector<ReadPiece> first(n);
    std::vector<std::size_t> next(n, n);
    for (std::size_t i = n; i-- > 0;) {
        cost[i] = std::numeric_limits<double>::infinity();
        // j need not go back for a longer command, whose end is never lower than a shorter one's.
        std::size_t j = i;
        for (std::int32_t length = shortest; length <= longest; ++length) {
            const auto len = static_cast<std::uint32_t>(length);
            // Keeps the subtraction below from wrapping.
            if (len > topAddress + 1) break;
            const std::uint32_t start = std::min(at[i], topAddress + 1 - len);
            while (j < n && at[j] < start + len) ++j;
            // At a command cost of 20, single bytes at 0 and 10 cost 42 apart but 31 in one read;
            // at 0 and 30, sharing would cost 51, so they stay apart.
            const double c = access.commandCost + length + cost[j];
            if (c < cost[i]) {
                cost[i] = c;
                first[i] = {start, length, start, length};
                next[i] = j;
            }
        }
    }
    std::vector<ReadPiece> reads;
    for (std::size_t i = 0; i < n; i = next[i]) reads.push_back(first[i]);
    return reads;
}

const std::uint8_t* ReadPieceInto(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer)
{
    // The buffer never shrinks, and the returned pointer holds only until it is next resized.
    if (buffer.size() < static_cast<std::size_t>(piece.readLength)) buffer.resize(static_cast<std::size_t>(piece.readLength));
    device.Read(piece.readAt, piece.readLength, buffer.data(), true);
    return buffer.data() + (piece.address - piece.readAt);
}

void HeldMemory::Hold(std::uint32_t address, const std::uint8_t* bytes, std::size_t n)
{
    // Compares with the room left because a sum could wrap; a stretch that overruns the end is
    // dropped whole.
    if (address > bytes_.size() || n > bytes_.size() - address) return; // nothing of this memory
    std::copy(bytes, bytes + n, bytes_.begin() + address);
    std::fill(held_.begin() + address, held_.begin() + address + static_cast<std::ptrdiff_t>(n), true);
}

void HeldMemory::Forget(const MemoryRange& range)
{
    // Unlike Hold, clamps an overrunning range, so its part inside memory is still forgotten. Only
    // flags are cleared: At and From go on returning the old bytes.
    const std::uint32_t end = std::min<std::uint32_t>(range.End(), static_cast<std::uint32_t>(held_.size()));
    for (std::uint32_t a = range.address; a < end; ++a) held_[a] = false;
}

bool HeldMemory::Holds(const MemoryRange& range) const
{
    if (range.address > held_.size() || range.length > held_.size() - range.address) return false;
    return std::all_of(held_.begin() + range.address, held_.begin() + range.End(), [](bool h) { return h; });
}

std::vector<MemoryRange> HeldMemory::Missing(const std::vector<MemoryRange>& wanted) const
{
    std::vector<MemoryRange> missing;
    for (const MemoryRange& r : wanted)
        for (std::uint32_t a = r.address; a < r.End(); ++a) {
            // Addresses beyond the memory count as missing.
            if (a < held_.size() && held_[a]) continue;
            if (!missing.empty() && missing.back().End() == a)
                ++missing.back().length;
            else
                missing.push_back({a, 1});
        }
    // Sorting merges nothing, so overlapping ranges in `wanted` can leave repeated stretches,
    // which LeastReads folds together.
    std::sort(missing.begin(), missing.end(),
              [](const MemoryRange& x, const MemoryRange& y) { return x.address < y.address; });
    return missing;
}

void HeldMemory::Read(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer)
{
    ReadPieceInto(device, piece, buffer);
    // Not reached if the read throws, so the flags then stay as they were.
    Hold(piece.readAt, buffer.data(), static_cast<std::size_t>(piece.readLength));
}

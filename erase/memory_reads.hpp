#pragma once
// How each family's device reads memory, the one source for the check, the
// backup and the restore: the lengths one read command carries, the pieces
// a stretch is read in, the fewest reads that bring a set of stretches, and
// the memory a run already holds.

#include <cstdint>
#include <vector>

#include "device/device.hpp"
#include "erase/write_plan.hpp"

// At most `longest` bytes in one command, and no fewer than `shortest`: a
// shorter piece is read as a block of that size that ends no higher than the
// top address.
struct ReadShape {
    std::int32_t longest;
    std::int32_t shortest;
};

// How a family's device reads and writes memory.
struct MemoryAccess {
    int family;
    std::uint8_t model; // what a computer of the family reports
    ReadShape shape;    // of reads and writes alike
    // A write shorter than `shape.shortest` is served by the device itself,
    // at its own address only; otherwise the device refuses it.
    bool shortWrites;
    // What one more command costs against one more byte on the line, in the
    // line time of bytes: the pauses and waits of a command and the bytes
    // of its frames besides the data.
    double commandCost;
    // Where the computer keeps its identity in memory; empty for a family
    // whose identity comes with connecting.
    MemoryRange identity;
};

// Nothing for a family, or a model code, that has no device.
const MemoryAccess* MemoryAccessOf(int family);
const MemoryAccess* MemoryAccessOfModel(int model);
// The shape of the family's reads; {0, 0} for a family that has none.
ReadShape ReadShapeOf(int family);

// One read command and the bytes of the stretch it brings.
struct ReadPiece {
    std::uint32_t readAt;
    std::int32_t readLength;
    std::uint32_t address; // of the bytes wanted
    std::int32_t length;
};

// The pieces `range` is read in, in address order; `topAddress` is the
// device's highest address.
std::vector<ReadPiece> ReadPieces(const MemoryRange& range, ReadShape shape, std::uint32_t topAddress);

// The reads that bring every byte of `wanted` at the least cost, in address
// order: stretches close together share a read where one command fewer
// outweighs the bytes between them. Each piece wants all it reads.
std::vector<ReadPiece> LeastReads(const std::vector<MemoryRange>& wanted, const MemoryAccess& access,
                                  std::uint32_t topAddress);

// Reads the piece with one Read, counting its bytes on the gauge, into
// `buffer` (grown to fit); returns where the bytes wanted begin in it.
const std::uint8_t* ReadPieceInto(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer);

// Memory a run holds, by address, as it was last read: what connecting
// read, what a backup read. What is written over it is no longer held.
class HeldMemory {
public:
    explicit HeldMemory(std::uint32_t size = 0) : bytes_(size), held_(size, false) {}

    void Hold(std::uint32_t address, const std::uint8_t* bytes, std::size_t n);
    void Hold(const oAPI::MemorySeen& seen) { Hold(seen.address, seen.bytes.data(), seen.bytes.size()); }
    void Forget(const MemoryRange& range);
    bool Holds(const MemoryRange& range) const;
    std::uint8_t At(std::uint32_t address) const { return bytes_.at(address); }
    const std::uint8_t* From(std::uint32_t address) const { return bytes_.data() + address; }
    // The stretches of `wanted` not held, in address order.
    std::vector<MemoryRange> Missing(const std::vector<MemoryRange>& wanted) const;
    // Reads `piece` and holds all the command brought.
    void Read(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer);

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<bool> held_;
};

#pragma once
// What an erase of each family writes: every stretch of memory it writes, in
// the order it writes them, with the part of the memory each belongs to and
// the bytes it puts there. The erase procedures and the check take their
// addresses from here, and so does anything else that must know what an
// erase touches (what to save before it, what may be put back after it).

#include <cstdint>
#include <vector>

#include "erase/erase_options.hpp"

// The parts of a computer's memory an erase clears, each under its option.
enum class ErasePart {
    Owner,         // owner information: clearPersonal
    History,       // history counters: clearHistory
    Profiles,      // profile bookkeeping: clearProfile
    ProfileMemory, // the whole profile memory back to factory-new: clearProfile with factoryNew
};
inline constexpr std::size_t kErasePartCount = 4;

// "owner information", "history counters", "profile bookkeeping", "profile memory".
const char* PartName(ErasePart part);
// Whether an erase with these options writes the part.
bool ErasesPart(const EraseOptions& options, ErasePart part);

// What a write puts there; each belongs to one part.
enum class Block {
    Owner,           // the owner block
    History,         // history counters (type 1 keeps them in two places)
    RingPointer,     // type 1: where the profile ring starts
    PlaceholderDive, // type 1: the dive the ring pointer points at
    ProfileBlock,    // types 2 and 3: the profile bookkeeping
    Fill,            // the profile memory, erased
    TopBlock,        // what closes the profile memory below the top address
};
ErasePart PartOf(Block block);

// A stretch of device memory: `length` bytes from `address` on.
struct MemoryRange {
    std::uint32_t address = 0;
    std::uint32_t length = 0;

    std::uint32_t End() const { return address + length; } // one past the last byte
    bool operator==(const MemoryRange&) const = default;
};

struct PlannedWrite {
    Block block;
    std::uint32_t address;
    std::uint32_t length;
    // What the erase writes from `address` on. Where it is shorter than
    // `length`, the bytes after it are written back as the erase read them
    // just before (the type 2 and 3 history block keeps its other data so).
    std::vector<std::uint8_t> bytes;

    ErasePart Part() const { return PartOf(block); }
    MemoryRange Range() const { return {address, length}; }
};

// Bytes an erase leaves fixed in one part: after a complete erase the memory
// holds exactly these from `address` on.
struct LeftBytes {
    ErasePart part;
    std::uint32_t address;
    std::vector<std::uint8_t> bytes;

    MemoryRange Range() const { return {address, static_cast<std::uint32_t>(bytes.size())}; }
};

class WritePlan {
public:
    WritePlan(int family, std::uint32_t memorySize, std::vector<PlannedWrite> writes);

    int Family() const { return family_; }
    // Addresses 0 to memorySize - 1; every write lies inside.
    std::uint32_t MemorySize() const { return memorySize_; }
    // In the order the erase writes them; they may overlap (a later write
    // puts its bytes over an earlier one's).
    const std::vector<PlannedWrite>& Writes() const { return writes_; }

    // The one write of the block; a plan without it, or with it twice, is a
    // fault in the program (std::logic_error).
    const PlannedWrite& Of(Block block) const;
    // Every write of the block, in order.
    std::vector<const PlannedWrite*> AllOf(Block block) const;

    // The writes an erase with these options makes, in order.
    WritePlan For(const EraseOptions& options) const;
    // Every address written, as stretches in address order, touching ones
    // joined.
    std::vector<MemoryRange> Ranges() const;
    // What the memory holds after the erase, where the erase decides it:
    // stretches of one part, in address order, touching ones of a part
    // joined. Bytes written back as read are not in it.
    std::vector<LeftBytes> Leaves() const;

private:
    int family_;
    std::uint32_t memorySize_;
    std::vector<PlannedWrite> writes_;
};

// Every write an erase of the family makes with every option set (the erase
// procedures look their blocks up here); a plan without writes for a family
// that has no erase.
const WritePlan& FullWritePlan(int family);
// The writes of an erase of the family with these options.
WritePlan WritePlanFor(int family, const EraseOptions& options);
// Everything an erase of the family may write, whatever its options: no
// other address of the family's memory is ever written by an erase.
std::vector<MemoryRange> EraseMayWrite(int family);

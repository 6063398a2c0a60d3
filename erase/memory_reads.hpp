#pragma once
// How each family's device reads a stretch of memory: the pieces it is read
// in, each one read command of a length the device serves. The check and the
// backup read what an erase writes this one way.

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

// Reads the piece with one Read, counting its bytes on the gauge, into
// `buffer` (grown to fit); returns where the bytes wanted begin in it.
const std::uint8_t* ReadPieceInto(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer);

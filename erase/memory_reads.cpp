/*
 * Cuts a memory range into single read commands that fit a device family's limits and runs them
 * one at a time: ReadPieces lists them in the shape ReadShapeOf gives, and ReadPieceInto carries
 * one out and points at the wanted bytes.
 */
#include "erase/memory_reads.hpp"

#include <algorithm>

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"

ReadShape ReadShapeOf(int family)
{
    switch (family) {
    case 1: return {Device_Type1_Control::kBlock, 1};
    case 2: return {Device_TypeD_Control::kBlock, Device_TypeD_Control::kMinBlock};
    case 3: return {Device_TypeC2V2_Control::kMaxBlock, Device_TypeC2V2_Control::kMinBlock};
    default: return {0, 0};
    }
}

std::vector<ReadPiece> ReadPieces(const MemoryRange& range, ReadShape shape, std::uint32_t topAddress)
{
    std::vector<ReadPiece> pieces;
    if (shape.longest <= 0) return pieces;
    const auto longest = static_cast<std::uint32_t>(shape.longest);
    for (std::uint32_t offset = 0; offset < range.length; offset += longest) {
        const auto length = static_cast<std::int32_t>(std::min(range.length - offset, longest));
        const std::uint32_t address = range.address + offset;
        ReadPiece p{address, length, address, length};
        if (length < shape.shortest) {
            p.readLength = shape.shortest;
            // Lowers the start when a widened read would run past the top: with top address 1023,
            // shortest 16 and 6 bytes wanted at 1018, the read starts at 1008 and the wanted bytes
            // lie 10 into the buffer.
            p.readAt = std::min(address, topAddress + 1 - static_cast<std::uint32_t>(shape.shortest));
        }
        pieces.push_back(p);
    }
    return pieces;
}

const std::uint8_t* ReadPieceInto(oAPI::Device& device, const ReadPiece& piece, std::vector<std::uint8_t>& buffer)
{
    if (buffer.size() < static_cast<std::size_t>(piece.readLength)) buffer.resize(static_cast<std::size_t>(piece.readLength));
    device.Read(piece.readAt, piece.readLength, buffer.data(), true);
    return buffer.data() + (piece.address - piece.readAt);
}

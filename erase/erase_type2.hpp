#pragma once
// Clears a type 2 computer: owner information, history counters, the
// profile bookkeeping, optionally the whole profile memory, and ends with a
// reset command.

#include <array>
#include <cstdint>

#include "erase/run_context.hpp"

namespace erase_type2 {

// Where each block goes is the type 2 write plan's (erase/write_plan.hpp).

// Read after the profile block is written: the end of the owner block, the
// history block and the profile block, as the computer now holds them.
inline constexpr std::uint16_t kProfileReadBack = 360;
inline constexpr int kEndBlockLength = 40;
inline constexpr int kResetPauseMs = 5000;
// The computer's rest after each step, and between a fill block's write and its read-back.
inline constexpr int kStepPauseMs = 500;
inline constexpr int kFillReadBackPauseMs = 10;

// The product's owner name followed by zeros.
inline constexpr std::array<std::uint8_t, 40> Type2OwnerBlock = {'O', 'r', 'v', 'a', 'n', 'e', ' ',
                                                                 'D', 'i', 'v', 'e', 'r'};
// The last 40 bytes below the top address: erased, with the end marker last.
inline constexpr std::array<std::uint8_t, kEndBlockLength> Type2EndBlock = [] {
    std::array<std::uint8_t, kEndBlockLength> b{};
    b.fill(0xFF);
    b.back() = 0xAA;
    return b;
}();

} // namespace erase_type2

// True when it ran to its end ("Memory Cleared Successfully"). An error of
// the owner step leaves as raised; the later steps show their own message
// and end the procedure.
bool EraseType2(RunContext& context);

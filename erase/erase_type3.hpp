#pragma once
// Clears a type 3 computer: owner information, history, optionally the whole
// profile memory back to its factory-new state (carrying on block by block
// past link failures), the profile bookkeeping, and a final reset.

#include <array>
#include <cstdint>

#include "erase/run_context.hpp"

namespace erase_type3 {

// Where each block goes is the type 3 write plan's (erase/write_plan.hpp).

inline constexpr std::int32_t kBlock = 40;
inline constexpr std::int32_t kFillBlock = 120;
// Read after the profile block is written: the end of the owner block, the
// history block and the profile block, as the computer now holds them.
inline constexpr std::uint16_t kProfileReadBack = 360;
inline constexpr std::int32_t kProfileReadBackLength = 120;

// The computer's pauses: after each step; between a write and its read-back
// (owner and history blocks, fill blocks and the profile block); before each
// fill block; between the steps of the error correction and after it; after
// an error a step survives; before the final reset.
inline constexpr int kStepPauseMs = 500;
inline constexpr int kBlockReadBackPauseMs = 750;
inline constexpr int kFillReadBackPauseMs = 100;
inline constexpr int kFillBlockPauseMs = 1000;
inline constexpr int kRecoveryPauseMs = 1000;
inline constexpr int kRecoveryEndPauseMs = 2000;
inline constexpr int kAfterErrorPauseMs = 3000;
inline constexpr int kResetPauseMs = 5000;

// The owner block: the product's owner name, then the settings of a new owner.
const std::array<std::uint8_t, kBlock>& Type3OwnerBlock();

} // namespace erase_type3

// True when it ran to its end with every step done ("Memory Cleared
// Successfully"); false when a block or a step failed, or the user stopped it.
bool EraseType3(RunContext& context);

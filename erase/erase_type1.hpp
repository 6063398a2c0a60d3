#pragma once
// Clears a type 1 computer: owner information, history, the profile ring
// pointer, optionally the whole profile memory, and a placeholder dive.

#include <array>
#include <cstdint>

#include "erase/run_context.hpp"

namespace erase_type1 {

// Where each block goes is the type 1 write plan's (erase/write_plan.hpp).

// The pause between steps, so the computer can settle after each write.
inline constexpr int kStepPauseMs = 500;

// The owner block: the product's owner name followed by zeros.
const std::array<std::uint8_t, 29>& OwnerBlock();
// The placeholder dive the ring pointer points into.
const std::array<std::uint8_t, 134>& PlaceholderDive();

} // namespace erase_type1

// True when it ran to its end ("Memory Cleared Successfully").
bool EraseType1(RunContext& context);

#pragma once
// Clears a type 1 computer: owner information, history, the profile ring
// pointer, optionally the whole profile memory, and a placeholder dive.

#include <array>
#include <cstdint>

#include "erase/run_context.hpp"

namespace erase_type1 {

inline constexpr std::uint16_t kOwnerAddress = 44;
// The history counters lie in two blocks, both cleared with zeros.
inline constexpr std::uint16_t kHistoryAddress = 30;
inline constexpr std::int32_t kHistoryLength = 6;
inline constexpr std::uint16_t kHistory2Address = 92;
inline constexpr std::int32_t kHistory2Length = 4;
inline constexpr std::uint16_t kRingPointerAddress = 81;
inline constexpr std::uint16_t kRingPointer = 0x0077;
inline constexpr std::uint16_t kPlaceholderAddress = 113;
inline constexpr std::uint16_t kFillStart = 128;
inline constexpr std::uint16_t kMarkerAddress = 8191;
inline constexpr std::uint8_t kMarker = 0x43;
// The pause between steps, so the computer can settle after each write.
inline constexpr int kStepPauseMs = 500;

// The owner block: the product's owner name followed by zeros.
const std::array<std::uint8_t, 29>& OwnerBlock();
// The placeholder dive written at 113..246.
const std::array<std::uint8_t, 134>& PlaceholderDive();

} // namespace erase_type1

// True when it ran to its end ("Memory Cleared Successfully").
bool EraseType1(RunContext& context);

#pragma once
// Which family's computer is on the cable, found without being told: the
// port is opened with each family's device class in turn, so that it is set
// as that family's link sets it (speed, parity, DTR; RTS as its link
// switches it) and given back restored before the next, and each family's
// own connection is tried once, the cheapest first; the round is made as
// often as a run's connection tries. Nothing goes out but what a connection
// sends: the type 1 probe, the type 2 and 3 identify and their read of the
// profile pointers at 400. No write, no reset, no other read.

#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "run/detected_computer.hpp"
#include "run/failure_hint.hpp"
#include "run/run_controller.hpp"

// The family numbers in the order they are tried. The type 1 probe answers
// or gives up soonest (a single short frame and one read time-out), type 2
// next; type 3's replies end only after seconds of silence.
inline constexpr std::array<int, kFamilyCount> kDetectionOrder{1, 2, 3};
// Rounds over the families: as many as a run's connection makes attempts.
inline constexpr int kDetectionRounds = RunController::kConnectAttempts;
// Between opening the port with a family's settings and its first byte: an
// interface cable may draw its power from the modem lines, which the last
// family's port may have let drop when it was given back.
inline constexpr std::chrono::milliseconds kDetectionSettle{100};

// The status when no family's connection was answered.
inline constexpr const wchar_t* kNoKnownComputer = L"No Known Computer Found";

// SearchForComputer, the search itself, is declared beside RunController::Detect.

// What was found, one sentence a line: the family with its model code and
// identity, then the family's models as Help lists them. The terminal
// names the family as --type does, the window as Device Type does.
std::vector<std::string> FoundLines(const DetectedComputer& found, HintFor audience);

#pragma once
// Whole runs of the product against a simulated computer whose replies are
// spoilt from a seed, on virtual time, each checked for what must hold
// whatever the line does: no crash or hang, an outcome that matches the
// computer's memory, no write outside the addresses the procedure names, and
// the port's settings given back.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "erase/run_context.hpp"
#include "platform/clock.hpp"
#include "run/run_controller.hpp"

namespace prove {

// Half-open address ranges [first, second).
using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

// Every address the family's erase procedure may write with these options.
Ranges NamedAddresses(int family, const EraseOptions& options);

// Longest a run may take on virtual time before it counts as hung: far more
// than the slowest run (a type 3 factory-new rewrite with every block
// failing twice) can take.
inline constexpr platform::Duration kVirtualTimeBound = std::chrono::hours(24);

struct FuzzResult {
    RunOutcome outcome = RunOutcome::Failed;
    EraseOptions options;
    std::string plan;                    // the options and the spoiling chosen from the seed
    std::map<std::string, int> spoilt;   // how many replies each kind of spoiling took
    platform::Duration elapsed{0};       // virtual time of the run
    std::vector<std::string> violations; // empty when every check held
    std::vector<std::string> trace;      // the frames both ways and the line's bytes, when asked for
};

// For tests of the checks themselves: changes the product's device kit.
using KitChange = std::function<void(DeviceKit&)>;

// One run of the family (1 to 3) from the seed.
FuzzResult FuzzOnce(int family, std::uint64_t seed, const KitChange& change = {}, bool trace = false);

struct Budget {
    std::chrono::steady_clock::duration time{}; // zero: no limit
    std::uint64_t runs = 0;                     // zero: no limit
};

struct CampaignResult {
    std::uint64_t runs = 0;
    std::map<std::string, std::uint64_t> outcomes; // by outcome name
    std::vector<std::pair<std::uint64_t, FuzzResult>> failures; // seed and what went wrong
};

// Runs seeds firstSeed, firstSeed + 1, ... of one family until the budget
// is spent. A run that takes longer than `watchdog` in real time counts as
// hung: its seed is printed and the process ends.
CampaignResult RunCampaign(int family, std::uint64_t firstSeed, Budget budget,
                           std::chrono::seconds watchdog = std::chrono::seconds(120));

// The family and seed of the run in progress, for a crash handler to print.
extern std::atomic<int> currentFamily;
extern std::atomic<std::uint64_t> currentSeed;

// The command that replays one seed.
std::string ReplayCommand(int family, std::uint64_t seed);

} // namespace prove

#pragma once
// Many runs in one process, as the window makes them: one run controller
// with the product's device kit for the whole session, each run on a worker
// thread of its own, cycling families, options and faults. What the process
// holds (open descriptors, threads, resident memory) is measured after the
// first runs and at the end.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace prove {

struct ProcessFigures {
    std::size_t fds = 0;     // entries of /proc/self/fd
    std::size_t threads = 0; // Threads of /proc/self/status
    std::size_t rssKb = 0;   // VmRSS of /proc/self/status
};
ProcessFigures MeasureProcess();

struct SoakPlan {
    int runs = 1000;
    int warmUp = 50;  // runs before the first figures are taken
    int ptyEvery = 0; // every Nth run (the first included) goes over a pseudo-terminal in real time; 0: none
};

struct SoakResult {
    int runs = 0;
    int ptyRuns = 0;
    ProcessFigures afterWarmUp;
    ProcessFigures atEnd;
    std::map<std::string, int> outcomes;
    std::vector<std::string> problems; // runs that went wrong in a way no fault explains
    double seconds = 0;                // real time of the whole soak
};

SoakResult Soak(const SoakPlan& plan);

// Resident memory may grow this much between the two figures: the
// allocator keeps freed pages of the worker threads' arenas.
inline constexpr std::size_t kRssToleranceKb = 2048;

} // namespace prove

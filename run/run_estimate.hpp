#pragma once
// How long a run takes, found the only way that cannot drift from the code:
// the same run controller and procedures, run against the family's
// simulated computer on virtual time. A whole factory-new run costs a few
// tens of milliseconds this way. The computer is taken to answer as the
// simulated one does; a real computer's own response time adds to it.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "erase/erase_options.hpp"
#include "erase/reporter.hpp"
#include "platform/clock.hpp"
#include "platform/virtual_line.hpp"
#include "run/run_controller.hpp"
#include "sim/simulated_computer.hpp"

// A run of the product against the simulated computer of one family, on a
// virtual line and virtual time. The clock, the line and the computer stay
// readable after the run.
class SimulatedRun {
public:
    static constexpr const wchar_t* kPort = L"/dev/ttyS0";

    // A type index no simulated computer stands for leaves `computer` empty,
    // and Run then finds no port.
    explicit SimulatedRun(int typeIndex, sim::Faults faults = {});
    SimulatedRun(const SimulatedRun&) = delete;
    SimulatedRun& operator=(const SimulatedRun&) = delete;

    // An erase with `options`, or a check (options.factoryNew adding the
    // profile memory), reported to `reporter`; an erase with `backup` takes
    // one first and hands it to `keepBackup`.
    RunResult Run(const EraseOptions& options, bool check, Reporter& reporter,
                  std::optional<BackupRequest> backup = std::nullopt);

    const int typeIndex;
    DeviceKit::BackupKeeper keepBackup = &WriteBackupFile;
    platform::VirtualClock clock;
    std::unique_ptr<sim::SimulatedComputer> computer;
    platform::VirtualLine line;
    platform::VirtualPortOpener opener;
};

// When each status of a run that goes well is reported, counted from the
// start of the run, and how long the whole run takes.
struct RunEstimate {
    struct Step {
        std::wstring status;
        platform::Duration at;
    };
    std::vector<Step> steps;
    platform::Duration total{0};
};

// Nothing when no simulated computer stands for the family, or its run does
// not end as one that goes well. `backup`: an erase that takes a backup
// first (the time to write its file is not counted).
std::optional<RunEstimate> EstimateRun(int typeIndex, const EraseOptions& options, bool check, bool backup = false);

// How much longer an erase with these options takes when it takes a backup
// first: the reads of everything it is about to write. Nothing as for
// EstimateRun.
std::optional<platform::Duration> EstimateBackup(int typeIndex, const EraseOptions& options);

// Follows a real run along its estimate and says how long it still takes.
// Each status the run reports puts it back on the estimate's timeline, so a
// step that runs long or short does not spoil the steps after it; a status
// the estimate does not hold further on (a failure, a computer that does not
// answer) means the run has left what was foreseen, and nothing more is said.
class TimeLeft {
public:
    // A step that takes twice its time and this much more is not going as
    // foreseen (a computer that does not answer searches for a minute).
    static constexpr platform::Duration kFarOver = std::chrono::seconds(5);

    explicit TimeLeft(RunEstimate estimate) : estimate_(std::move(estimate)) {}

    // A status reported `elapsed` after the start of the run.
    void Status(const std::wstring& text, platform::Duration elapsed);
    // What is left at `elapsed`; a step that runs over its time holds the
    // figure at what the steps after it take, until it runs far over.
    std::optional<platform::Duration> Left(platform::Duration elapsed) const;

private:
    RunEstimate estimate_;
    std::size_t next_ = 0;   // where the next status is looked for
    std::ptrdiff_t step_ = -1; // the step the run is in; -1 before the first status
    platform::Duration stepStarted_{0};
    bool lost_ = false;
};

// "0:07", "12:05", "1:02:03".
std::string ClockText(long long seconds);

// "0:13 elapsed, about 0:14 left", or "0:13 elapsed" when what is left is
// not known: beside the terminal's bar, and the windows' gauge says it too.
std::string ElapsedText(platform::Duration elapsed, std::optional<platform::Duration> left);

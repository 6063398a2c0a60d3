/*
 * Drives many runs through two long-lived run controllers, one on virtual time and one in real
 * time over pseudo-terminals, and measures what the process holds after the warm-up and at the
 * end. Family, options and fault follow from the run number, so a run named in a problem can be
 * found again under the same plan. A new worker thread carries each run and is joined before the
 * outcome is read; the one reporter is reset before each run. Endings that the chosen fault does
 * not explain are collected as text, while comparing the two sets of figures is left to the
 * caller.
 */
#include "prove/soak_run.hpp"

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <thread>

#include "platform/clock.hpp"
#include "platform/serial_posix.hpp"
#include "platform/virtual_line.hpp"
#include "run/default_kit.hpp"
#include "run/error_list.hpp"
#include "run/run_controller.hpp"
#include "sim/simulated_computer.hpp"
#include "sim/pty_lines_posix.hpp"

namespace prove {

namespace {

// The colon keeps a longer field name from matching. stoul skips the blanks and stops at the unit,
// so "VmRSS:  5120 kB" gives 5120. A field that is not found, or a file that does not open, gives
// 0.
std::size_t StatusField(const std::string& name)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) return std::stoul(line.substr(name.size() + 1));
    return 0;
}

// Keeps what the window keeps of a run: the last status line and the error list.
class SessionReporter : public Reporter {
public:
    void ReportStatus(const wchar_t* text) override
    {
        last = text ? text : L"";
        ++statuses;
        // The equality raises the cancel once: with cancelAtStatus 6 the sixth status sets the
        // flag and the seventh leaves it alone. Zero means no cancel.
        if (cancelAtStatus != 0 && statuses == cancelAtStatus && cancel) *cancel = 1;
    }
    void ReportProgress(int) override {}
    void AddError(const std::wstring& message) override { errors.AddError(message); }
    std::size_t ErrorCount() const override { return errors.Count(); }
    void ClearErrors() override { errors.Clear(); }
    void ShowErrorDialog() override {}

    // Must come before each run: the flag is a local of one pass of the soak's loop, so the
    // pointer kept from the previous run is dead by then, and cancelAt counts from this run's
    // first status.
    void NewRun(CancelFlag* flag, int cancelAt)
    {
        errors.Clear();
        last.clear();
        statuses = 0;
        cancel = flag;
        cancelAtStatus = cancelAt;
    }

    std::wstring last;
    ErrorList errors;
    int statuses = 0;
    int cancelAtStatus = 0;
    CancelFlag* cancel = nullptr;
};

// The faults the soak cycles through; the line going away and a cancel by
// the user are among them.
struct Trouble {
    const char* name;
    sim::Faults faults;
    int goneAfterReplies = 0; // the line goes away when this reply is due
    int cancelAtStatus = 0;   // the user presses Exit at this status report
};

std::vector<Trouble> Troubles()
{
    std::vector<Trouble> t;
    t.push_back({"none", {}, 0, 0});
    sim::Faults f;
    // f is emptied before each new fault, so an entry carries one fault and not the sum of those
    // before it.
    f.dropReplies = 1;
    t.push_back({"dropped reply", f, 0, 0});
    f = {};
    f.badCheckReplies = 2;
    t.push_back({"wrong check byte", f, 0, 0});
    f = {};
    f.shortReplies = 1;
    t.push_back({"short reply", f, 0, 0});
    f = {};
    f.extraByteReplies = 1;
    t.push_back({"extra byte", f, 0, 0});
    f = {};
    f.silent = true;
    t.push_back({"silent", f, 0, 0});
    f = {};
    f.stopAnsweringFrom = 5;
    t.push_back({"stops answering", f, 0, 0});
    t.push_back({"line gone", {}, 4, 0});
    t.push_back({"cancelled", {}, 0, 6});
    return t;
}

// The argument is the number of a group of three runs, one per family. The factory-new rewrite
// comes at groups 4, 104, 204, which are runs 12 to 14, 312 to 314 and 612 to 614.
EraseOptions OptionsFor(int run)
{
    switch (run % 5) {
    case 0: return {false, true, false, false};
    case 1: return {true, true, false, false};
    case 2: return {true, true, true, false};
    case 3: return {};
    default: return {false, false, true, run % 100 == 4}; // a factory-new rewrite now and then
    }
}

// One run on the worker thread, as the window starts it.
RunOutcome RunOnWorker(RunController& controller, RunRequest request, SessionReporter& reporter)
{
    RunOutcome outcome = RunOutcome::Failed;
    std::thread worker([&] { outcome = controller.Run(request, reporter).outcome; });
    // The join makes the worker's write to outcome visible here, so it needs no atomic.
    worker.join();
    return outcome;
}

} // namespace

ProcessFigures MeasureProcess()
{
    ProcessFigures f;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* e = readdir(dir))
            if (e->d_name[0] != '.') ++f.fds;
        closedir(dir);
        // Taken off only when opendir succeeded, so a failure leaves 0 and does not wrap round.
        --f.fds; // the directory being read
    }
    f.threads = StatusField("Threads");
    f.rssKb = StatusField("VmRSS");
    return f;
}

SoakResult Soak(const SoakPlan& plan)
{
    using Steady = std::chrono::steady_clock;
    const Steady::time_point start = Steady::now();
    SoakResult result;
    SessionReporter reporter;

    // Virtual time: one clock and one controller for the session, a fresh
    // computer and line for each run at the same port.
    platform::VirtualClock clock;
    platform::VirtualPortOpener opener;
    platform::Platform virtualPlatform{clock, opener};
    // Locals are destroyed in reverse order, so the controller goes before the platform, opener
    // and clock it was built from.
    RunController controller(clock, MakeDefaultKit(virtualPlatform));

    // Real time over pseudo-terminals, through the built-in simulated computers.
    platform::RealClock realClock;
    platform::PosixPortOpener posix(realClock);
    sim::SimulatedPortOpener simulated(posix, sim::PseudoTerminalLines(realClock));
    platform::Platform realPlatform{realClock, simulated};
    RunController realController(realClock, MakeDefaultKit(realPlatform));

    const std::vector<Trouble> troubles = Troubles();
    for (int run = 0; run < plan.runs; ++run) {
        const int family = 1 + run % 3;
        // Options and faults advance once per three runs. Five options and nine faults share no
        // factor, so the pairs repeat only after 45 groups, or 135 runs. Run 16 is family 2 in
        // group 5: options case 0 with the fault "silent".
        const EraseOptions options = OptionsFor(run / 3);
        CancelFlag cancel{0};
        RunOutcome outcome;
        std::string name;

        // The first test also guards the modulo against zero. An interval of 50 reaches families
        // 1, 3 and 2 at runs 0, 50 and 100; a multiple of 3 stays on family 1.
        if (plan.ptyEvery > 0 && run % plan.ptyEvery == 0) {
            // A short run: the options that take least time on a real line.
            reporter.NewRun(&cancel, 0);
            RunRequest request{L"sim:type" + std::to_wstring(family), family - 1, [] { return EraseOptions{}; }, &cancel};
            outcome = RunOnWorker(realController, std::move(request), reporter);
            ++result.ptyRuns;
            name = "pseudo-terminal";
            if (outcome != RunOutcome::Cleared)
                result.problems.push_back("run " + std::to_string(run) + " over a pseudo-terminal ended '" + ToString(outcome) + "'");
        } else {
            const Trouble& trouble = troubles[static_cast<std::size_t>(run / 3) % troubles.size()];
            name = trouble.name;
            auto computer = sim::MakeComputer(family, trouble.faults);
            // The line is given a raw pointer to the computer, so it is declared after it and
            // destroyed first.
            platform::VirtualLine line(clock, computer.get());
            opener.Add("/dev/ttyS0", line);
            int replies = 0;
            if (trouble.goneAfterReplies > 0)
                computer->SetReplyHook([&](std::vector<std::uint8_t>&, platform::Duration&) {
                    if (++replies == trouble.goneAfterReplies) line.GoAway();
                });
            reporter.NewRun(&cancel, trouble.cancelAtStatus);
            RunRequest request{L"/dev/ttyS0", family - 1, [options] { return options; }, &cancel};
            outcome = RunOnWorker(controller, std::move(request), reporter);
            // Holds for every fault, the vanished line and the cancel included.
            if (line.isOpen) result.problems.push_back("run " + std::to_string(run) + " left the port open");
            if (trouble.faults.silent && outcome != RunOutcome::DeviceNotFound)
                result.problems.push_back("run " + std::to_string(run) + " found a silent computer");
            if (std::string(trouble.name) == "none" && outcome != RunOutcome::Cleared)
                result.problems.push_back("run " + std::to_string(run) + " on a sound line ended '" + ToString(outcome) + "'");
        }
        if (outcome == RunOutcome::AlreadyRunning) result.problems.push_back("run " + std::to_string(run) + " was refused");
        ++result.outcomes[ToString(outcome)];
        ++result.runs;
        // By now the run's worker, computer and line are gone, so the figures show only what
        // outlives a run.
        if (run + 1 == plan.warmUp) result.afterWarmUp = MeasureProcess();
    }
    result.atEnd = MeasureProcess();
    // A soak no longer than its warm-up has one set of figures, and comparing them finds no
    // growth.
    if (plan.warmUp >= plan.runs) result.afterWarmUp = result.atEnd;
    result.seconds = std::chrono::duration<double>(Steady::now() - start).count();
    return result;
}

} // namespace prove

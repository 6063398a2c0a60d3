// kelvaro-cli: the erase run from a terminal.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/options.hpp"
#include "cli/run_summary.hpp"
#include "cli/port_list.hpp"
#include "cli/terminal_reporter.hpp"
#include "cli/watched_ports.hpp"
#include "platform/command_line.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/port_path.hpp"
#ifdef _WIN32
#include "cli/windows_console.hpp"
#include "platform/win32_serial.hpp"
#else
#include "platform/port_restore.hpp"
#include "platform/posix_serial.hpp"
#include "sim/simulated_ports.hpp"
#endif
#include "platform/text.hpp"
#include "platform/version_info.hpp"
#include "run/default_kit.hpp"
#include "run/failure_hint.hpp"
#include "run/run_controller.hpp"

namespace {

CancelFlag g_cancel{0};
std::atomic<int> g_interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free);

#ifndef _WIN32
// Ctrl-C plays the Exit button: the run stops at its next poll and gives the
// port back. A second Ctrl-C ends the program at once.
void OnInterrupt(int)
{
    g_cancel.store(1);
    if (++g_interrupts >= 2) {
        // Quitting at once must still leave the port usable.
        platform::RestoreOpenPortsNow();
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}
#endif

// From the version record the build wrote into this program's own file.
int PrintVersion()
{
    platform::VersionInformation version;
    version.SetFileName(platform::ParamString().Item(0));
    if (!version.Load()) {
        std::fputs("kelvaro-cli: no version record in this program\n", stderr);
        return 1;
    }
    std::printf("kelvaro-cli %s\n%s\n", platform::ToUtf8(version.ProductVersion()).c_str(),
                platform::ToUtf8(version.LegalCopyright()).c_str());
    return 0;
}

int Run(const CliOptions& options)
{
    platform::RealClock clock;
#ifdef _WIN32
    if (platform::SimulatedTypeOfPath(options.port) != 0) {
        std::fprintf(stderr, "kelvaro-cli: %s: the simulated computers are not available on Windows.\n",
                     options.port.c_str());
        return exit_status::kUsage;
    }
    platform::Win32PortOpener system(clock);
    WatchedPortOpener ports(system, clock, options.trace ? stderr : nullptr);
#else
    platform::PosixPortOpener posix(clock);
    sim::SimulatedPortOpener simulated(posix, clock);
    WatchedPortOpener ports(simulated, clock, options.trace ? stderr : nullptr);
#endif
    platform::Platform platform{clock, ports};

    TerminalReporter reporter(stdout, stderr, isatty(STDERR_FILENO) == 1);

#ifdef _WIN32
    InstallConsoleInterruptHandler(g_cancel, g_interrupts);
#else
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // The terminal went away, the user asked for a core or the program gave
    // up: it ends at once, but not before the port is given back.
    static const int kFatal[] = {SIGHUP, SIGQUIT, SIGABRT};
    platform::RestorePortsOnSignals(kFatal, 3);
    platform::RestorePortsAtExit();
    // A reader that goes away (`| head`) must not stop an erase half-way:
    // output that cannot be written is dropped, and the run ends as it would.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Tell the user once that the run goes on to its next safe point.
    clock.setIdleHook([&reporter, notified = false]() mutable {
        if (g_interrupts.load() == 1 && !notified) {
            notified = true;
            reporter.Notice("Stopping at the next safe point (Ctrl-C again to quit at once)...");
        }
    });

    RunController controller(clock, MakeDefaultKit(platform));
    const EraseOptions erase = options.erase;
    RunRequest request{platform::FromUtf8(options.port), options.typeIndex, [erase] { return erase; }, &g_cancel};
    const auto started = clock.now();
    ports.StartRun();
    const RunResult result = controller.Run(request, reporter);
    const RunOutcome outcome = result.outcome;
    const auto took = clock.now() - started;
    reporter.Finish();
    clock.setIdleHook({});

    if (const std::string hint = FailureHint(result, options.port, HintFor::Terminal); !hint.empty())
        std::fprintf(stderr, "kelvaro-cli: %s\n", hint.c_str());
    std::fflush(stderr);
    std::printf("%s\n", ClosingLine(outcome, erase, std::chrono::duration_cast<std::chrono::microseconds>(took),
                                    reporter.ErrorCount())
                            .c_str());
    return ExitStatus(outcome);
}

} // namespace

int main(int argc, char** argv)
{
    const ParseResult parsed = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) {
        std::fprintf(stderr, "kelvaro-cli: %s\nTry 'kelvaro-cli --help'.\n", parsed.error.c_str());
        return exit_status::kUsage;
    }
    switch (parsed.options.action) {
    case CliOptions::Action::Usage:
        std::fputs(UsageText(), stderr);
        return exit_status::kUsage;
    case CliOptions::Action::Help:
        std::fputs(UsageText(), stdout);
        return exit_status::kSuccess;
    case CliOptions::Action::Version:
        return PrintVersion();
    case CliOptions::Action::ListPorts:
        return ListPorts(stdout, stderr);
    case CliOptions::Action::Run:
        break;
    }
    return Run(parsed.options);
}

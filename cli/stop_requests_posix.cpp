#include "cli/stop_requests.hpp"

#include <unistd.h>

#include <csignal>

#include "platform/port_restore_posix.hpp"

namespace {

CancelFlag* g_cancel = nullptr;
std::atomic<int>* g_interrupts = nullptr;
static_assert(std::atomic<int>::is_always_lock_free);

void OnInterrupt(int)
{
    g_cancel->store(1);
    if (++*g_interrupts >= 2) {
        // Quitting at once must still leave the port usable.
        platform::RestoreOpenPortsNow();
        std::signal(SIGINT, SIG_DFL);
        std::raise(SIGINT);
    }
}

} // namespace

void CatchStopRequests(CancelFlag& cancel, std::atomic<int>& interrupts)
{
    g_cancel = &cancel;
    g_interrupts = &interrupts;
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
    // A file-size limit (ulimit -f) must not end the program half-way through
    // its report: the write fails instead, the report's writer leaves the old
    // file as it was and says so, and the run ends as it would.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

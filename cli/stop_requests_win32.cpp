#include "cli/stop_requests.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>

#include "run/run_summary.hpp"
#include "platform/port_restore_win32.hpp"

namespace {

CancelFlag* g_cancel = nullptr;
std::atomic<int>* g_interrupts = nullptr;

// A console has no signals: this runs on a thread of its own that the system
// starts for each event, while the run goes on.
BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_cancel->store(1);
    // The system's own handler would end the program with the port as the
    // run left it, and with a status that may read as success.
    if (++*g_interrupts >= 2) platform::RestorePortsAndQuit(exit_status::kStoppedByUser);
    return TRUE;
}

// The run may reach its end while a second request is putting the ports
// back: the program then ends with that request's status, not the run's.
void WaitForQuitting()
{
    if (g_interrupts->load() < 2) return;
    for (;;) Sleep(INFINITE);
}

} // namespace

void CatchStopRequests(CancelFlag& cancel, std::atomic<int>& interrupts)
{
    g_cancel = &cancel;
    g_interrupts = &interrupts;
    static const bool hooked = std::atexit(&WaitForQuitting) == 0;
    (void)hooked;
    SetConsoleCtrlHandler(&OnControl, TRUE);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

#include "cli/stop_requests.hpp"

#include <windows.h>

#include <cstdio>
#include <io.h>

namespace {

CancelFlag* g_cancel = nullptr;
std::atomic<int>* g_interrupts = nullptr;

// A console has no signals: this runs on a thread of its own that the system
// starts for the event.
BOOL WINAPI OnControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    g_cancel->store(1);
    // FALSE hands the event on to the default handler, which ends the process.
    return ++*g_interrupts >= 2 ? FALSE : TRUE;
}

} // namespace

void CatchStopRequests(CancelFlag& cancel, std::atomic<int>& interrupts)
{
    g_cancel = &cancel;
    g_interrupts = &interrupts;
    SetConsoleCtrlHandler(&OnControl, TRUE);
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

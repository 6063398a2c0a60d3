#pragma once
// What every open COM port must get back, kept where the console's control
// handler can put it back when it ends the program at once, so that quitting
// never leaves a port with a run's line settings.

#include <windows.h>

namespace platform {

// Called by the port as it opens and closes: the settings, time-outs and
// event mask it had when it was opened.
void RememberPortSettings(HANDLE port, const DCB& settings, const COMMTIMEOUTS& timeouts, DWORD eventMask) noexcept;
void ForgetPortSettings(HANDLE port) noexcept;

// Puts every port still open back as it was found and ends the process with
// `status` at once. A thread that opens or closes a port meanwhile, or calls
// this too, waits until the process has ended.
[[noreturn]] void RestorePortsAndQuit(UINT status) noexcept;

} // namespace platform

#include "platform/port_restore_win32.hpp"

#include <cstddef>

namespace platform {

namespace {

struct Slot {
    HANDLE port = nullptr;
    DCB settings{};
    COMMTIMEOUTS timeouts{};
    DWORD eventMask = 0;
};

// More ports than one process ever holds at once.
constexpr std::size_t kSlots = 16;
Slot g_slots[kSlots];
// Held while a slot changes and, once quitting has begun, for good: a port
// is then neither closed nor its handle used again under the restore.
SRWLOCK g_lock = SRWLOCK_INIT;

} // namespace

void RememberPortSettings(HANDLE port, const DCB& settings, const COMMTIMEOUTS& timeouts, DWORD eventMask) noexcept
{
    AcquireSRWLockExclusive(&g_lock);
    for (Slot& slot : g_slots) {
        if (slot.port) continue;
        slot = Slot{port, settings, timeouts, eventMask};
        break;
    }
    ReleaseSRWLockExclusive(&g_lock);
}

void ForgetPortSettings(HANDLE port) noexcept
{
    AcquireSRWLockExclusive(&g_lock);
    for (Slot& slot : g_slots)
        if (slot.port == port) slot = Slot{};
    ReleaseSRWLockExclusive(&g_lock);
}

void RestorePortsAndQuit(UINT status) noexcept
{
    AcquireSRWLockExclusive(&g_lock);
    for (Slot& slot : g_slots) {
        if (!slot.port) continue;
        SetCommMask(slot.port, slot.eventMask);
        SetCommTimeouts(slot.port, &slot.timeouts);
        SetCommState(slot.port, &slot.settings);
    }
    // Not ExitProcess: it would wait for the loader lock, which the thread
    // that is running may hold, and run the library's exit code, which may
    // close a port again. The system closes the handles.
    TerminateProcess(GetCurrentProcess(), status);
    for (;;) Sleep(INFINITE);
}

} // namespace platform

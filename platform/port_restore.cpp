/*
 * Keeps a fixed table of open descriptors and their settings, shared without locks between
 * ordinary code and a signal handler. A slot goes from kFree through kFilling to kReady, and back
 * the same way. Its fd and settings change only during kFilling, and a restore uses only slots it
 * finds kReady.
 */
#include "platform/port_restore.hpp"

#include <signal.h>

#include <atomic>
#include <cstddef>

namespace platform {

namespace {

enum State : int { kFree, kFilling, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    int fd = -1;
    termios saved{};
};
// With a lock inside the atomic, the handler could wait for ever on the thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

// More ports than one process ever holds at once.
constexpr std::size_t kSlots = 16;
Slot g_slots[kSlots];

} // namespace

void RememberPortSettings(int fd, const termios& saved) noexcept
{
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        slot.fd = fd;
        slot.saved = saved;
        slot.state.store(kReady);
        return;
    }
}

void ForgetPortSettings(int fd) noexcept
{
    for (Slot& slot : g_slots) {
        int expected = kReady;
        if (slot.fd == fd && slot.state.compare_exchange_strong(expected, kFilling)) {
            slot.fd = -1;
            slot.state.store(kFree);
        }
    }
}

namespace {
// The default action is put back first, so the raised signal ends the program with that signal's
// own status instead of coming back here.
void RestoreThenDie(int signal)
{
    RestoreOpenPortsNow();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}
} // namespace

void RestorePortsOnSignals(const int* which, int count) noexcept
{
    struct sigaction action {};
    action.sa_handler = &RestoreThenDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < count; ++i) sigaction(which[i], &action, nullptr);
}

void RestoreOpenPortsNow() noexcept
{
    for (Slot& slot : g_slots) {
        if (slot.state.load() == kReady) ::tcsetattr(slot.fd, TCSANOW, &slot.saved);
    }
}

} // namespace platform

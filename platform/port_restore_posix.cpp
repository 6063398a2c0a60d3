#include "platform/port_restore_posix.hpp"

#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>

namespace platform {

namespace {

enum State : int { kFree, kFilling, kReady };

struct Slot {
    std::atomic<int> state{kFree};
    int fd = -1;
    bool exclusive = false;
    termios saved{};
};
static_assert(std::atomic<int>::is_always_lock_free);

// More ports than one process ever holds at once.
constexpr std::size_t kSlots = 16;
Slot g_slots[kSlots];

} // namespace

void RememberPortSettings(int fd, const termios& saved, bool exclusive) noexcept
{
    for (Slot& slot : g_slots) {
        int expected = kFree;
        if (!slot.state.compare_exchange_strong(expected, kFilling)) continue;
        slot.fd = fd;
        slot.exclusive = exclusive;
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
            slot.exclusive = false;
            slot.state.store(kFree);
        }
    }
}

namespace {
void RestoreThenDie(int signal)
{
    RestoreOpenPortsNow();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void RestoreAtExit() { RestoreOpenPortsNow(); }
} // namespace

void RestorePortsOnSignals(const int* which, int count) noexcept
{
    struct sigaction action {};
    action.sa_handler = &RestoreThenDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < count; ++i) sigaction(which[i], &action, nullptr);
}

void RestorePortsAtExit() noexcept
{
    static std::atomic<bool> registered{false};
    if (registered.exchange(true)) return;
    std::atexit(&RestoreAtExit);
    std::at_quick_exit(&RestoreAtExit);
}

void RestoreOpenPortsNow() noexcept
{
    const int savedErrno = errno;
    for (Slot& slot : g_slots) {
        if (slot.state.load() != kReady) continue;
        ::tcsetattr(slot.fd, TCSANOW, &slot.saved);
        // The process's end closes the descriptor and so frees the lock, but
        // not the exclusive mode: without this the next run of an ordinary
        // user would find the port busy.
        if (slot.exclusive) ::ioctl(slot.fd, TIOCNXCL);
        ::flock(slot.fd, LOCK_UN);
    }
    errno = savedErrno;
}

} // namespace platform

#include "sim/pty_server_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "platform/serial_posix.hpp"
#include "platform/termios_settings_posix.hpp"

namespace sim {

namespace {

// Longest wait with nothing scheduled, so a stop request is seen even when
// no signal or wake-up interrupts the wait.
constexpr int kIdleMs = 200;

} // namespace

PtyServer::PtyServer(platform::FarEnd& computer) : computer_(computer) { computer_.Attach(this); }

PtyServer::~PtyServer()
{
    // The thread has to end first: it uses both the computer and the descriptors released below.
    Stop();
    computer_.Attach(nullptr);
    CloseAll();
}

void PtyServer::CloseAll()
{
    master_.reset();
    slave_.reset();
    wakeRead_.reset();
    wakeWrite_.reset();
}

bool PtyServer::Open()
{
    if (master_) return true;
    auto failed = [this] {
        // errno is saved before CloseAll, whose closes may change it.
        error_ = errno != 0 ? errno : EIO;
        CloseAll();
        return false;
    };

    master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_) return failed();
    if (::fcntl(master_.get(), F_SETFD, FD_CLOEXEC) != 0) return failed();
    if (::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) return failed();
    char name[128];
    if (::ptsname_r(master_.get(), name, sizeof name) != 0) return failed();
    slavePath_ = name;

    // Holding the slave keeps the master from seeing a hang-up between host
    // sessions; raw mode keeps the line discipline from echoing the
    // computer's replies back to it before a host has set its own settings.
    slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK));
    if (!slave_) return failed();
    termios t{};
    if (::tcgetattr(slave_.get(), &t) != 0) return failed();
    ::cfmakeraw(&t);
    if (::tcsetattr(slave_.get(), TCSANOW, &t) != 0) return failed();

    // Non-blocking, because WriteDue writes with the mutex held and a full line must not stall
    // HostOpened or HostClosed.
    const int flags = ::fcntl(master_.get(), F_GETFL);
    if (flags < 0 || ::fcntl(master_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return failed();

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return failed();
    wakeRead_.reset(wake[0]);
    wakeWrite_.reset(wake[1]);
    return true;
}

// Microseconds per byte at the slave's current settings, rounded up: 10 bits at 9600 baud give
// 1042. Zero, for an unreadable or unknown speed, makes a whole reply due at once.
platform::Duration PtyServer::ByteTime() const
{
    termios t{};
    if (::tcgetattr(slave_.get(), &t) != 0) return platform::Duration::zero();
    const std::uint32_t baud = platform::BaudOf(::cfgetospeed(&t));
    if (baud == 0) return platform::Duration::zero();
    int bits = 1; // start bit
    switch (t.c_cflag & CSIZE) {
    case CS5: bits += 5; break;
    case CS6: bits += 6; break;
    case CS7: bits += 7; break;
    default: bits += 8; break;
    }
    if (t.c_cflag & PARENB) bits += 1;
    bits += (t.c_cflag & CSTOPB) ? 2 : 1;
    return platform::Duration((bits * 1'000'000LL + baud - 1) / baud);
}

void PtyServer::SendToHost(platform::TimePoint start, const std::vector<std::uint8_t>& bytes)
{
    std::lock_guard lock(mutex_);
    if (!master_ || !hostPresent_) return;
    const platform::Duration byteTime = ByteTime();
    platform::TimePoint at = std::max(start, busyUntil_);
    for (std::uint8_t b : bytes) {
        at += byteTime;
        platform::InsertByArrival(toHost_, {at, b, false}); // among noise and an interleaved echo
    }
    busyUntil_ = at;
}

void PtyServer::NoiseToHost(platform::TimePoint at, std::uint8_t byte)
{
    std::lock_guard lock(mutex_);
    if (!master_ || !hostPresent_) return;
    platform::InsertByArrival(toHost_, Timed{at, byte, false});
}

void PtyServer::Echo(platform::TimePoint now, std::uint8_t byte)
{
    std::lock_guard lock(mutex_);
    if (!master_ || !hostPresent_) return;
    const platform::EchoTiming timing = computer_.Echo();
    platform::PlaceEcho(toHost_, now, byte, ByteTime(), timing);
    // A held echo takes the wire: a reply that comes later waits behind it.
    if (timing != platform::EchoTiming::Interleaved && !toHost_.empty())
        busyUntil_ = std::max(busyUntil_, toHost_.back().at);
}

bool PtyServer::WriteDue(platform::TimePoint now)
{
    std::vector<std::uint8_t> due;
    for (const Timed& t : toHost_) {
        if (t.at > now) break;
        due.push_back(t.byte);
    }
    if (due.empty()) return true;
    if (!hostPresent_) {
        toHost_.erase(toHost_.begin(), toHost_.begin() + static_cast<std::ptrdiff_t>(due.size()));
        return true;
    }
    const ssize_t r = ::write(master_.get(), due.data(), due.size());
    if (r < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return false;
        // The line is gone; what is left can never be sent.
        toHost_.clear();
        return true;
    }
    toHost_.erase(toHost_.begin(), toHost_.begin() + r);
    return static_cast<std::size_t>(r) == due.size();
}

void PtyServer::ReadFromHost()
{
    std::uint8_t buffer[256];
    const ssize_t r = ::read(master_.get(), buffer, sizeof buffer);
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
    if (r <= 0) {
        // Cannot happen while the slave is held; closing keeps the loop
        // from spinning on a master that stays readable.
        HangUp();
        return;
    }
    const platform::TimePoint now = clock_.now();
    for (ssize_t i = 0; i < r; ++i) {
        if (computer_.Echo() != platform::EchoTiming::None) Echo(now, buffer[i]);
        computer_.HostByte(now, buffer[i]);
        if (hangUpWhen_ && hangUpWhen_()) {
            HangUp();
            return;
        }
    }
}

void PtyServer::HangUp()
{
    std::lock_guard lock(mutex_);
    hungUp_ = true; // before the host can see it
    master_.reset();
    toHost_.clear();
}

void PtyServer::Serve(const std::atomic<bool>& stop)
{
    while (!stop.load()) {
        int timeoutMs = kIdleMs;
        bool blocked = false;
        {
            std::lock_guard lock(mutex_);
            if (master_) {
                const platform::TimePoint now = clock_.now();
                blocked = !WriteDue(now);
                if (!blocked && !toHost_.empty()) {
                    // Rounded up, so the wait never ends before the byte is due.
                    const auto left = (toHost_.front().at - now).count();
                    timeoutMs = static_cast<int>(std::clamp<decltype(left)>((left + 999) / 1000, 1, kIdleMs));
                }
            }
        }

        pollfd fds[2] = {{wakeRead_.get(), POLLIN, 0}, {master_.get(), 0, 0}};
        nfds_t count = 1;
        if (master_) {
            fds[1].events = static_cast<short>(POLLIN | (blocked ? POLLOUT : 0));
            count = 2;
        }
        const int r = ::poll(fds, count, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return;
        }
        if (fds[0].revents & POLLIN) {
            char drain[16];
            while (::read(wakeRead_.get(), drain, sizeof drain) > 0) {
            }
        }
        if (count == 2 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) ReadFromHost();
    }
}

void PtyServer::Wake()
{
    if (!wakeWrite_) return;
    const char b = 1;
    [[maybe_unused]] const ssize_t r = ::write(wakeWrite_.get(), &b, 1); // a full pipe wakes the loop as well
}

void PtyServer::Start()
{
    if (thread_.joinable()) return;
    stop_ = false;
    thread_ = std::thread([this] { Serve(stop_); });
}

// Must be called from another thread, since a thread cannot join itself. The flag is set before
// the wake-up, so the woken loop finds it.
void PtyServer::Stop()
{
    if (!thread_.joinable()) return;
    stop_ = true;
    Wake();
    thread_.join();
}

void PtyServer::HostOpened()
{
    std::lock_guard lock(mutex_);
    hostPresent_ = true;
}

void PtyServer::HostClosed()
{
    std::lock_guard lock(mutex_);
    hostPresent_ = false;
    toHost_.clear();
    // Flushing the slave's input discards bytes already written to the master that the host never
    // read.
    if (slave_) ::tcflush(slave_.get(), TCIFLUSH);
}

} // namespace sim

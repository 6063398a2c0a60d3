#include "platform/serial_posix.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/port_restore_posix.hpp"
#include "platform/termios_settings_posix.hpp"

namespace platform {

namespace {

// Milliseconds to microseconds, saturating far beyond any real wait.
Duration Millis(std::uint64_t ms)
{
    constexpr std::uint64_t kMax = 1000ull * 1000 * 1000 * 1000; // about 31 years
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(std::min(ms, kMax)));
}

constexpr short kTrouble = POLLERR | POLLHUP | POLLNVAL;

} // namespace

PosixSerialHandle::PosixSerialHandle(Clock& clock) : clock_(clock) {}

PosixSerialHandle::~PosixSerialHandle() { Close(); }

bool PosixSerialHandle::fail(int e)
{
    error_ = e;
    return false;
}

bool PosixSerialHandle::LineGone() const
{
    // What a tty answers once its device is unplugged or its far end has hung up.
    return error_ == EIO || error_ == ENXIO || error_ == ENODEV;
}

bool PosixSerialHandle::usable()
{
    if (!fd_) return fail(EBADF);
    if (!terminal_) return fail(ENOTTY);
    return true;
}

bool PosixSerialHandle::Open(const std::string& path)
{
    if (fd_) return fail(EBUSY);

    UniqueFd fd(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // The terminal the user is typing in (/dev/tty or its own name) is no
    // serial port: nothing may be flushed, set or sent there.
    if (::isatty(fd.get()) == 1 && ::tcgetsid(fd.get()) == ::getsid(0)) return fail(ENOTTY);

    // Something that is not a terminal opens, but has no settings to read,
    // so the port class can tell "not a serial port" from "no such port".
    // Nothing is ever done to it.
    termios found{};
    const bool terminal = ::isatty(fd.get()) == 1 && ::tcgetattr(fd.get(), &found) == 0;
    // TIOCEXCL keeps other users out but not root; the lock holds against
    // every opener that asks for it, this backend included. Closing the
    // descriptor gives the lock back.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return fail(errno == EWOULDBLOCK ? EBUSY : errno);
    // Known to the signal and exit hooks before the port is made exclusive,
    // so that no moment is left in which dying would keep it so.
    if (terminal) RememberPortSettings(fd.get(), found, true);
    if (terminal && ::ioctl(fd.get(), TIOCEXCL) != 0) {
        const int e = errno;
        ForgetPortSettings(fd.get());
        return fail(e);
    }
    // Bytes that came before this run (an earlier program, a computer still
    // talking) would spoil the first exchange.
    if (terminal) ::tcflush(fd.get(), TCIFLUSH);

    fd_ = std::move(fd);
    terminal_ = terminal;
    exclusive_ = terminal;
    saved_ = found;

    // Defaults for what termios has no place for, derived from what is there.
    kept_ = LineSettings{};
    kept_.XonChar = static_cast<char>(found.c_cc[VSTART]);
    kept_.XoffChar = static_cast<char>(found.c_cc[VSTOP]);
    int lines = 0;
    if (::ioctl(fd_.get(), TIOCMGET, &lines) == 0) {
        kept_.fDtrControl = (lines & TIOCM_DTR) ? DtrMode::Enable : DtrMode::Disable;
        kept_.fRtsControl = (lines & TIOCM_RTS) ? RtsMode::Enable : RtsMode::Disable;
    }
    timeouts_ = Timeouts{};
    eventMask_ = 0;
    return true;
}

void PosixSerialHandle::Close()
{
    if (!fd_) return;
    if (terminal_) ::tcsetattr(fd_.get(), TCSANOW, &saved_);
    if (exclusive_) ::ioctl(fd_.get(), TIOCNXCL);
    ::flock(fd_.get(), LOCK_UN);
    // Forgotten only once it is whole again: a signal before this point
    // merely repeats what was done.
    if (terminal_) ForgetPortSettings(fd_.get());
    fd_.reset();
    exclusive_ = false;
}

bool PosixSerialHandle::GetSettings(LineSettings& out)
{
    if (!usable()) return false;
    termios t{};
    if (::tcgetattr(fd_.get(), &t) != 0) return failErrno();

    out = LineSettingsOf(t, kept_);
    return true;
}

bool PosixSerialHandle::SetSettings(const LineSettings& in)
{
    if (!usable()) return false;
    termios t{};
    if (::tcgetattr(fd_.get(), &t) != 0) return failErrno();

    if (!ApplyLineSettings(in, t)) return fail(EINVAL);
    if (::tcsetattr(fd_.get(), TCSANOW, &t) != 0 && !onlyParityDropped(t)) return failErrno();
    kept_ = in;
    return true;
}

bool PosixSerialHandle::onlyParityDropped(const termios& asked)
{
    // A pseudo-terminal has no parity generator and silently drops PARENB;
    // when nothing else changed, the C library reports that as EINVAL. Such
    // a line is set as far as it can be, so the port stays usable whatever
    // an earlier program left on it.
    if (errno != EINVAL) return false;
    const int e = errno;
    struct stat st {};
    termios now{};
    const bool pty = ::fstat(fd_.get(), &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= kPtySlaveMajorFirst &&
                     major(st.st_rdev) <= kPtySlaveMajorLast;
    if (!pty || ::tcgetattr(fd_.get(), &now) != 0) {
        errno = e;
        return false;
    }
    tcflag_t parity = PARENB | PARODD;
#ifdef CMSPAR
    parity |= CMSPAR;
#endif
    const bool same = (now.c_cflag & ~parity) == (asked.c_cflag & ~parity) && now.c_iflag == asked.c_iflag &&
                      now.c_oflag == asked.c_oflag && now.c_lflag == asked.c_lflag &&
                      ::cfgetospeed(&now) == ::cfgetospeed(&asked);
    errno = e;
    return same;
}

bool PosixSerialHandle::GetTimeouts(Timeouts& out)
{
    if (!usable()) return false;
    out = timeouts_;
    return true;
}

bool PosixSerialHandle::SetTimeouts(const Timeouts& in)
{
    if (!usable()) return false;
    timeouts_ = in;
    return true;
}

bool PosixSerialHandle::GetEventMask(std::uint32_t& out)
{
    if (!usable()) return false;
    out = eventMask_;
    return true;
}

bool PosixSerialHandle::SetEventMask(std::uint32_t mask)
{
    if (!usable()) return false;
    eventMask_ = mask;
    return true;
}

bool PosixSerialHandle::SetupQueues(std::uint32_t, std::uint32_t)
{
    // Linux sizes its own queues.
    return usable();
}

bool PosixSerialHandle::ClearErrors() { return usable(); }

bool PosixSerialHandle::PurgeTransmit()
{
    if (!usable()) return false;
    if (::tcflush(fd_.get(), TCOFLUSH) != 0) return failErrno();
    return true;
}

bool PosixSerialHandle::PurgeReceive()
{
    if (!usable()) return false;
    if (::tcflush(fd_.get(), TCIFLUSH) != 0) return failErrno();
    return true;
}

bool PosixSerialHandle::modemLine(int bit, bool on)
{
    if (!usable()) return false;
    if (::ioctl(fd_.get(), on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    // A pseudo-terminal has no modem lines: the change is a no-op there.
    if (errno == ENOTTY || errno == EINVAL) return true;
    return failErrno();
}

bool PosixSerialHandle::SetRts(bool on) { return modemLine(TIOCM_RTS, on); }

bool PosixSerialHandle::SetDtr(bool on) { return modemLine(TIOCM_DTR, on); }

PosixSerialHandle::Wait PosixSerialHandle::waitFor(short events, const TimePoint* deadline, short& revents)
{
    using std::chrono::duration_cast;
    using std::chrono::milliseconds;
    const int sliceMs = static_cast<int>(duration_cast<milliseconds>(RealClock::kSlice).count());
    for (;;) {
        int ms = sliceMs;
        if (deadline) {
            const TimePoint now = clock_.now();
            if (now >= *deadline) return Wait::Timeout;
            const Duration left = *deadline - now;
            // Round up, so a wait never ends early and never spins.
            const auto leftMs = (left.count() + 999) / 1000;
            ms = static_cast<int>(std::min<decltype(leftMs)>(leftMs, sliceMs));
        }
        pollfd p{fd_.get(), events, 0};
        const int r = ::poll(&p, 1, ms);
        if (r < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return Wait::Failed;
        }
        if (r > 0) {
            revents = p.revents;
            return Wait::Ready;
        }
        clock_.idle();
    }
}

bool PosixSerialHandle::Read(std::uint8_t* buffer, std::size_t n, std::size_t& got)
{
    got = 0;
    if (!usable()) return false;
    if (n == 0) return true;

    const ReadLimits limits(timeouts_, n, clock_.now());
    TimePoint lastByte{0};
    bool trouble = false;   // poll reported a hang-up or an error
    bool lastPass = false;  // the time-out has run out: take what is there and end

    for (;;) {
        const ssize_t r = ::read(fd_.get(), buffer + got, n - got);
        if (r > 0) {
            got += static_cast<std::size_t>(r);
            lastByte = clock_.now();
            if (got == n) return true;
            continue;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return failErrno();
        }
        // Nothing to read now (VMIN 0 gives 0, non-blocking gives EAGAIN).
        if (trouble) return fail(EIO); // the device went away
        if (limits.Immediate() || lastPass) return true;

        const std::optional<TimePoint> limit = limits.Limit(got, lastByte);
        short revents = 0;
        switch (waitFor(POLLIN, limit ? &*limit : nullptr, revents)) {
        case Wait::Timeout: lastPass = true; break;
        case Wait::Failed: return false;
        case Wait::Ready:
            if (revents & POLLNVAL) return fail(EBADF);
            if (revents & kTrouble) trouble = true;
            break;
        }
    }
}

bool PosixSerialHandle::Write(const std::uint8_t* data, std::size_t n, std::size_t& written)
{
    written = 0;
    if (!usable()) return false;

    const std::uint64_t totalMs =
        static_cast<std::uint64_t>(timeouts_.WriteTotalTimeoutMultiplier) * n + timeouts_.WriteTotalTimeoutConstant;
    const std::optional<TimePoint> deadline =
        totalMs > 0 ? std::optional<TimePoint>(clock_.now() + Millis(totalMs)) : std::nullopt;
    bool trouble = false;

    while (written < n) {
        const ssize_t r = ::write(fd_.get(), data + written, n - written);
        if (r > 0) {
            written += static_cast<std::size_t>(r);
            continue;
        }
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return failErrno();
        }
        if (trouble) return fail(EIO);
        short revents = 0;
        switch (waitFor(POLLOUT, deadline ? &*deadline : nullptr, revents)) {
        case Wait::Timeout: return abandonWrite(written);
        case Wait::Failed: return false;
        case Wait::Ready:
            if (revents & POLLNVAL) return fail(EBADF);
            if (revents & kTrouble) trouble = true;
            break;
        }
    }
    // The bytes are with the driver; the write is done when they have left.
    switch (drain(deadline ? &*deadline : nullptr)) {
    case Wait::Ready: return true;
    case Wait::Timeout: return abandonWrite(written);
    case Wait::Failed: return false;
    }
    return true;
}

bool PosixSerialHandle::abandonWrite(std::size_t& written)
{
    // What has not left by the time-out is never sent, and is not counted.
    int queued = 0;
    if (::ioctl(fd_.get(), TIOCOUTQ, &queued) == 0 && queued > 0)
        written -= std::min(written, static_cast<std::size_t>(queued));
    ::tcflush(fd_.get(), TCOFLUSH);
    return true;
}

Duration PosixSerialHandle::byteTime() const
{
    const unsigned stop = kept_.StopBits == StopBitsMode::One ? 1 : 2;
    const unsigned bits = 1 + kept_.ByteSize + (kept_.Parity != ParityMode::None ? 1 : 0) + stop;
    const std::uint32_t baud = kept_.BaudRate > 0 ? kept_.BaudRate : 9600;
    return Duration((bits * 1'000'000ull + baud - 1) / baud);
}

PosixSerialHandle::Wait PosixSerialHandle::drain(const TimePoint* deadline)
{
    for (;;) {
        int queued = 0;
        if (::ioctl(fd_.get(), TIOCOUTQ, &queued) != 0) {
            if (errno == EINTR) continue;
            // The line hung up: nothing more will leave, and the next read or
            // write says so.
            if (errno == EIO) return Wait::Ready;
            // A driver that cannot tell its queue: wait for it the plain way.
            if (errno == ENOTTY || errno == EINVAL) {
                while (::tcdrain(fd_.get()) != 0) {
                    if (errno != EINTR) {
                        error_ = errno;
                        return Wait::Failed;
                    }
                }
                return Wait::Ready;
            }
            error_ = errno;
            return Wait::Failed;
        }
        if (queued <= 0) {
            // The queue is empty; what is left in the chip's own buffer goes
            // out within a few character times.
            while (::tcdrain(fd_.get()) != 0) {
                if (errno == EIO) return Wait::Ready;
                if (errno != EINTR) {
                    error_ = errno;
                    return Wait::Failed;
                }
            }
            return Wait::Ready;
        }
        const TimePoint now = clock_.now();
        if (deadline && now >= *deadline) return Wait::Timeout;
        // Sleep about as long as the queue takes to go out; the clock sleeps
        // in slices and keeps the idle hook running.
        Duration nap = byteTime() * queued;
        nap = std::clamp(nap, Duration(std::chrono::milliseconds(1)), RealClock::kSlice);
        if (deadline) nap = std::min(nap, *deadline - now);
        clock_.sleep(nap);
        clock_.idle();
    }
}

bool PosixSerialHandle::WaitEvent(std::uint32_t& occurred, Duration bound)
{
    occurred = 0;
    if (!usable()) return false;
    if (eventMask_ & CommEvent::TxEmpty) {
        const TimePoint end = clock_.now() + bound;
        switch (drain(&end)) {
        case Wait::Ready: occurred = CommEvent::TxEmpty; return true;
        case Wait::Timeout: return true;
        case Wait::Failed: return false;
        }
    }
    if (eventMask_ & CommEvent::RxChar) {
        const TimePoint end = clock_.now() + bound;
        short revents = 0;
        switch (waitFor(POLLIN, &end, revents)) {
        case Wait::Timeout: return true;
        case Wait::Failed: return false;
        case Wait::Ready:
            if (revents & POLLIN) {
                occurred = CommEvent::RxChar;
                return true;
            }
            return fail((revents & POLLNVAL) ? EBADF : EIO);
        }
    }
    // No event to wait for: the wait runs out its bound.
    clock_.sleep(bound);
    return true;
}

std::unique_ptr<SerialHandle> PosixPortOpener::MakeHandle(const std::string&)
{
    return std::make_unique<PosixSerialHandle>(clock_);
}

} // namespace platform

#pragma once
// The termios backend of the serial handle: real serial ports and
// pseudo-terminals on Linux (and other POSIX systems).
//
// Opening is exclusive, also against a second opener running as root: the
// handle takes an flock on the device besides TIOCEXCL (which root ignores).
// Input that was waiting when the port was opened is discarded. A path that
// opens but is no terminal gives a handle whose every operation fails with
// ENOTTY. The program's own controlling terminal (/dev/tty, by any name) is
// refused with ENOTTY before anything is done to it.
// The termios found at open is saved and put back by Close. Read time-outs
// keep their Win32 meaning by waiting with poll on a deadline taken from the
// clock, in slices of at most RealClock::kSlice with clock.idle() between
// them; VMIN and VTIME are both 0.

#include <termios.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"
#include "platform/serial_handle.hpp"
#include "platform/unique_fd_posix.hpp"

namespace platform {

class PosixSerialHandle : public SerialHandle {
public:
    explicit PosixSerialHandle(Clock& clock);
    ~PosixSerialHandle() override;
    PosixSerialHandle(const PosixSerialHandle&) = delete;
    PosixSerialHandle& operator=(const PosixSerialHandle&) = delete;

    bool Open(const std::string& path) override;
    bool IsOpen() const override { return static_cast<bool>(fd_); }
    void Close() override;

    bool GetSettings(LineSettings& out) override;
    bool SetSettings(const LineSettings& in) override;
    bool GetTimeouts(Timeouts& out) override;
    bool SetTimeouts(const Timeouts& in) override;
    bool GetEventMask(std::uint32_t& out) override;
    bool SetEventMask(std::uint32_t mask) override;
    bool WaitEvent(std::uint32_t& occurred, Duration bound) override;
    bool SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize) override;

    bool SetRts(bool on) override;
    bool SetDtr(bool on) override;
    bool ClearErrors() override;
    bool PurgeTransmit() override;
    bool PurgeReceive() override;

    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override;
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override;

    int LastError() const override { return error_; }
    bool LineGone() const override;

private:
    enum class Wait { Ready, Timeout, Failed };

    bool fail(int e);
    bool failErrno() { return fail(errno); }
    bool usable();
    bool modemLine(int bit, bool on);
    // Waits for `events` on the port until `deadline` (none: no limit) in
    // slices, calling clock.idle() after every slice that saw nothing.
    // `revents` receives what poll reported when Ready.
    Wait waitFor(short events, const TimePoint* deadline, short& revents);
    // Waits until the transmit queue has gone out, until `deadline` (none:
    // no limit), sleeping about as long as the queue needs.
    Wait drain(const TimePoint* deadline);
    // A write whose time-out ran out: drops what has not left, counts the rest.
    bool abandonWrite(std::size_t& written);
    // After a refused tcsetattr: true when the line took everything but the
    // parity, which a pseudo-terminal cannot keep.
    bool onlyParityDropped(const termios& asked);
    // Linux's major numbers of pseudo-terminal slaves (/dev/pts/N).
    static constexpr unsigned kPtySlaveMajorFirst = 136;
    static constexpr unsigned kPtySlaveMajorLast = 143;
    // One character's time on the line with the current settings.
    Duration byteTime() const;

    Clock& clock_;
    UniqueFd fd_;
    bool terminal_ = false; // open but not a terminal: every operation fails with ENOTTY
    bool exclusive_ = false;
    int error_ = 0;
    termios saved_{};
    // What termios has no place for, as last set (or derived at open).
    LineSettings kept_{};
    Timeouts timeouts_{};
    std::uint32_t eventMask_ = 0;
};

class PosixPortOpener : public PortOpener {
public:
    explicit PosixPortOpener(Clock& clock) : clock_(clock) {}
    std::unique_ptr<SerialHandle> MakeHandle(const std::string& path) override;

private:
    Clock& clock_;
};

} // namespace platform

#pragma once
// The Windows backend of the serial handle: the Win32 communications calls,
// one for one. Our own names for settings values and events are mapped to
// the system's here and nowhere else.
//
// The port is opened exclusively (no sharing) for overlapped I/O, so that
// every wait -- a read under its time-outs, a write until its bytes have left
// or its time-out ran out, a wait for an event -- runs in slices of at most
// RealClock::kSlice with clock.idle() between them and can be bounded.
//
// Under Wine a COM port may be a pseudo-terminal, which has no modem lines.
// There, and only there, two refusals are tolerated: an RTS or DTR change
// refused with ERROR_NOT_SUPPORTED is accepted as a no-op, and a
// transmit-empty wait that ends at once without its event waits the line time
// of what was written instead. On Windows a port that refuses these cannot
// switch the cable's direction, so the failures stand there, as does every
// other failure everywhere.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/clock.hpp"
#include "platform/port_opener.hpp"
#include "platform/serial_handle.hpp"

namespace platform {

// Whether this program runs under Wine rather than on Windows (Wine's ntdll
// exports wine_get_version); asked of the system once.
bool RunningUnderWine();

// Whether the line time of what was written decides a wait for events that
// the system ended with the events `occurred` (of the wait's `mask`) or the
// failure `error` (0: none): only under Wine, for a wait for transmit-empty
// alone that ended without its event or as aborted.
bool LineTimeStandsIn(bool underWine, std::uint32_t mask, std::uint32_t occurred, unsigned long error);

class Win32SerialHandle : public SerialHandle {
public:
    // underWine: whether ports without modem lines are tolerated (see above);
    // tests give both answers.
    explicit Win32SerialHandle(Clock& clock, bool underWine = RunningUnderWine());
    ~Win32SerialHandle() override;
    Win32SerialHandle(const Win32SerialHandle&) = delete;
    Win32SerialHandle& operator=(const Win32SerialHandle&) = delete;

    // path: UTF-8, such as \\.\COM3.
    bool Open(const std::string& path) override;
    bool IsOpen() const override { return handle_ != nullptr; }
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

    int LastError() const override { return static_cast<int>(error_); }
    bool LineGone() const override;

private:
    // How an overlapped operation ended.
    enum class Io { Done, Timeout, Failed };
    struct Pending;

    bool fail(unsigned long e);
    bool failLast();
    bool usable();
    bool escape(unsigned long function);
    // Starts nothing; waits for an operation that the system reported as
    // pending, until `deadline` (none: no limit), in slices with the idle
    // hook. On Timeout the operation is still pending.
    Io finish(Pending& op, const TimePoint* deadline, unsigned long& bytes);
    // Ends a pending operation whose wait was given up, and waits until the
    // system no longer touches its buffers.
    void abandon(Pending& op, bool eventWait);
    // An overlapped read or write: its OVERLAPPED record on the I/O event,
    // then the wait for it once the call has returned `done`, with the
    // count of bytes it moved.
    Pending startIo();
    bool completeIo(Pending& op, int done, unsigned long& count);
    // The line time of one character with the settings last applied.
    Duration byteTime() const;

    Clock& clock_;
    const bool underWine_;
    void* handle_ = nullptr; // the open port, or none
    void* ioEvent_ = nullptr;
    unsigned long error_ = 0;
    LineSettings applied_{};
    std::uint32_t eventMask_ = 0;
    // When what was written so far has left the line, at the latest.
    TimePoint txDoneBy_{0};
};

class Win32PortOpener : public PortOpener {
public:
    explicit Win32PortOpener(Clock& clock, bool underWine = RunningUnderWine()) : clock_(clock), underWine_(underWine) {}
    std::unique_ptr<SerialHandle> MakeHandle(const std::string& path) override;

private:
    Clock& clock_;
    const bool underWine_;
};

} // namespace platform

#pragma once
// The operations the serial port class needs from the system, each one
// succeeding or failing like the call it stands for. Backends: termios for
// real ports and pseudo-terminals, the Win32 calls on Windows, and an
// in-memory line on virtual time.

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace platform {

// Our own names for the settings values, kept apart from the system's
// macros of the same meaning; each backend maps them.
namespace ParityMode {
inline constexpr std::uint8_t None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4;
}
namespace StopBitsMode {
inline constexpr std::uint8_t One = 0, OneAndHalf = 1, Two = 2;
}
namespace DtrMode {
inline constexpr std::uint8_t Disable = 0, Enable = 1, Handshake = 2;
}
namespace RtsMode {
inline constexpr std::uint8_t Disable = 0, Enable = 1, Handshake = 2, Toggle = 3;
}
namespace CommEvent {
inline constexpr std::uint32_t RxChar = 0x0001;
inline constexpr std::uint32_t TxEmpty = 0x0004;
}
// A time-out field's "no limit / return at once" value.
inline constexpr std::uint32_t kTimeoutMax = 0xFFFFFFFFu;

// Line settings record.
struct LineSettings {
    std::uint32_t BaudRate = 9600;
    bool fBinary = true;
    bool fParity = false;
    bool fOutxCtsFlow = false;
    bool fOutxDsrFlow = false;
    std::uint8_t fDtrControl = DtrMode::Disable;
    bool fDsrSensitivity = false;
    bool fTXContinueOnXoff = false;
    bool fOutX = false;
    bool fInX = false;
    bool fErrorChar = false;
    bool fNull = false;
    std::uint8_t fRtsControl = RtsMode::Disable;
    bool fAbortOnError = false;
    std::uint16_t XonLim = 0;
    std::uint16_t XoffLim = 0;
    std::uint8_t ByteSize = 8;
    std::uint8_t Parity = ParityMode::None;
    std::uint8_t StopBits = StopBitsMode::One;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;

    bool operator==(const LineSettings&) const = default;
};

// Microseconds one character takes on a line with these settings: a start
// bit, the data bits, a parity bit where there is parity, the stop bits.
inline double CharacterMicroseconds(const LineSettings& s)
{
    const unsigned stop = s.StopBits == StopBitsMode::One ? 1 : 2;
    const unsigned bits = 1 + s.ByteSize + (s.Parity != ParityMode::None ? 1 : 0) + stop;
    const double baud = s.BaudRate > 0 ? s.BaudRate : 9600.0;
    return bits * 1e6 / baud;
}

// Read and write time-outs in milliseconds. A read ends when its total
// (constant + multiplier x bytes asked) has run out, or, once a byte has
// come, when the line stays silent for longer than the interval. Zero
// switches a limit off; an interval of kTimeoutMax with both totals zero makes
// a read return at once with what is there.
struct Timeouts {
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const Timeouts&) const = default;
};

// The read time-out rule of a Timeouts record, applied to one read of n
// bytes that starts at `start`; shared by every backend.
class ReadLimits {
public:
    ReadLimits(const Timeouts& to, std::size_t n, TimePoint start)
        : immediate_(to.ReadIntervalTimeout == kTimeoutMax && to.ReadTotalTimeoutConstant == 0 &&
                     to.ReadTotalTimeoutMultiplier == 0),
          useInterval_(to.ReadIntervalTimeout != 0 && to.ReadIntervalTimeout != kTimeoutMax),
          interval_(std::chrono::milliseconds(to.ReadIntervalTimeout))
    {
        const std::uint64_t totalMs = std::min<std::uint64_t>(
            static_cast<std::uint64_t>(to.ReadTotalTimeoutMultiplier) * n + to.ReadTotalTimeoutConstant, kMaxMs);
        if (totalMs > 0) deadline_ = start + std::chrono::milliseconds(static_cast<std::int64_t>(totalMs));
    }

    // Return at once with what is there.
    bool Immediate() const { return immediate_; }
    // When the read ends if nothing more comes, given how many bytes it has
    // and when the last of them came; none when it would wait for ever.
    std::optional<TimePoint> Limit(std::size_t got, TimePoint lastByte) const
    {
        if (!useInterval_ || got == 0) return deadline_;
        const TimePoint quiet = lastByte + interval_;
        return deadline_ ? std::min(*deadline_, quiet) : quiet;
    }

private:
    static constexpr std::uint64_t kMaxMs = 1000ull * 1000 * 1000 * 1000; // about 31 years
    bool immediate_;
    bool useInterval_;
    Duration interval_;
    std::optional<TimePoint> deadline_;
};

class SerialHandle {
public:
    virtual ~SerialHandle() = default;

    // Exclusive: a second opener of the same port fails.
    virtual bool Open(const std::string& path) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    virtual bool GetSettings(LineSettings& out) = 0;
    virtual bool SetSettings(const LineSettings& in) = 0;
    virtual bool GetTimeouts(Timeouts& out) = 0;
    virtual bool SetTimeouts(const Timeouts& in) = 0;
    virtual bool GetEventMask(std::uint32_t& out) = 0;
    virtual bool SetEventMask(std::uint32_t mask) = 0;
    // Waits until an event of the mask occurs: the transmit queue ran empty,
    // or a character was received. Never longer than `bound`; a wait that
    // ends without the event succeeds with `occurred` 0.
    virtual bool WaitEvent(std::uint32_t& occurred, Duration bound) = 0;
    virtual bool SetupQueues(std::uint32_t inputSize, std::uint32_t outputSize) = 0;

    virtual bool SetRts(bool on) = 0;
    virtual bool SetDtr(bool on) = 0;
    virtual bool ClearErrors() = 0;
    virtual bool PurgeTransmit() = 0;
    // Throws away what has arrived and not been read. Bytes still on their
    // way (in an adapter's FIFO, or not fully received) may come later.
    virtual bool PurgeReceive() = 0;

    // Reads up to n bytes under the time-outs; a read that times out still
    // succeeds, with fewer bytes.
    virtual bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) = 0;
    virtual bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) = 0;

    // The system's error number of the last failure (errno values; on
    // Windows, GetLastError values).
    virtual int LastError() const = 0;
    // Whether the last failure says the line itself has gone (the device was
    // unplugged or the far end hung up), so that nothing more can pass.
    virtual bool LineGone() const { return false; }
};

} // namespace platform

#pragma once
// An in-memory serial line. The host end is a SerialHandle; the far end is a
// simulated computer. Bytes travel with the line time of the baud rate and
// framing, and every host write and modem-line change is logged with its
// time. On the virtual clock (tests) no real time passes; on the real clock
// (the built-in simulated computers on Windows) a run takes the time it
// would on a cable.

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/echo_timing.hpp"
#include "platform/port_opener.hpp"
#include "platform/serial_handle.hpp"

namespace platform {

// How the far end sends bytes back to the host.
class HostSink {
public:
    virtual ~HostSink() = default;
    // Queues bytes to go out one after another, the first starting no
    // earlier than `start` (nor before the previous reply has gone out).
    virtual void SendToHost(TimePoint start, const std::vector<std::uint8_t>& bytes) = 0;
    // One byte that arrives at `at` without taking the computer's turn on
    // the wire: noise, not a reply.
    virtual void NoiseToHost(TimePoint at, std::uint8_t byte) = 0;
};

// The far end of a line: a simulated computer with its cable.
class FarEnd {
public:
    virtual ~FarEnd() = default;
    virtual void Attach(HostSink* sink) = 0;
    // A byte from the host has fully arrived at time t.
    virtual void HostByte(TimePoint t, std::uint8_t b) = 0;
    // The cable's direction rule: whether a byte passes in either direction
    // with the modem lines as they are.
    virtual bool PassesToDevice(bool rts, bool dtr) const = 0;
    virtual bool PassesToHost(bool rts, bool dtr) const = 0;
    // Whether and how the cable sends every host byte back to the host,
    // whatever the modem lines say.
    virtual EchoTiming Echo() const { return EchoTiming::None; }
};

struct WireRecord {
    enum class Kind { HostWrite, Rts, Dtr, PurgeTransmit, PurgeReceive };
    Kind kind;
    TimePoint time;                   // for HostWrite: when the first byte goes on the wire
    std::vector<std::uint8_t> bytes;  // HostWrite only
    bool on = false;                  // Rts and Dtr only
};

class VirtualLine : public HostSink {
public:
    enum class Op {
        Open, GetSettings, SetSettings, GetTimeouts, SetTimeouts, GetEventMask, SetEventMask,
        WaitEvent, SetupQueues, SetRts, SetDtr, ClearErrors, PurgeTransmit, PurgeReceive, Read, Write
    };

    explicit VirtualLine(Clock& clock, FarEnd* farEnd = nullptr);
    ~VirtualLine() override;

    // A handle the host opens; opening is exclusive per line.
    std::unique_ptr<SerialHandle> MakeHandle();

    void SetFarEnd(FarEnd* farEnd);
    // Makes the nth call (1-based, counted from now) of op fail.
    void FailCall(Op op, int nth = 1);
    // The cable is pulled: every later host operation fails.
    void GoAway();
    // The nth write (1-based, counted from now) finds the transmitter stuck:
    // it waits out the write time-out and succeeds with nothing written.
    void StallWrite(int nth = 1);
    // Whether the wire log and the modem lines' history run on across opens
    // (tests read them after a run); a line that serves run after run for as
    // long as a program lives starts each open afresh instead.
    void KeepHistoryAcrossOpens(bool keep) { keepHistory_ = keep; }

    // The driver's state, as a later opener would find it.
    LineSettings settings;
    Timeouts timeouts;
    std::uint32_t eventMask = 0;
    bool rts = false;
    bool dtr = false;
    bool isOpen = false;

    const std::vector<WireRecord>& Log() const { return log_; }
    std::vector<WireRecord> HostWrites() const;
    // Microseconds one character takes on the line with the current framing.
    double ByteTime() const;

    void SendToHost(TimePoint start, const std::vector<std::uint8_t>& bytes) override;
    void NoiseToHost(TimePoint at, std::uint8_t byte) override;

private:
    friend class VirtualSerialHandle;
    using Timed = TimedByte;

    bool Fails(Op op);
    bool StallsWrite(); // counts a write
    void CatchUp();
    std::optional<TimePoint> NextEvent() const;
    bool StateAt(const std::vector<std::pair<TimePoint, bool>>& timeline, TimePoint t) const;
    TimePoint ByteEnd(TimePoint start, std::size_t index) const;
    // Lets time pass until t (nothing when it has).
    void WaitUntil(TimePoint t);
    void ForgetHistory();

    Clock& clock_;
    bool keepHistory_ = true;
    FarEnd* farEnd_;
    bool gone_ = false;
    std::map<Op, std::vector<int>> failAt_;
    std::map<Op, int> calls_;
    std::vector<int> stallAt_;
    int writes_ = 0;
    std::vector<WireRecord> log_;
    std::vector<std::pair<TimePoint, bool>> rtsTimeline_{{TimePoint{0}, false}};
    std::vector<std::pair<TimePoint, bool>> dtrTimeline_{{TimePoint{0}, false}};
    std::deque<Timed> toFar_;
    std::deque<Timed> toHost_;
    std::deque<Timed> received_;
    TimePoint txBusyUntil_{0};
    TimePoint rxBusyUntil_{0};
};

// Hands out handles on virtual lines by path; other paths do not exist.
class VirtualPortOpener : public PortOpener {
public:
    void Add(const std::string& path, VirtualLine& line) { lines_[path] = &line; }
    std::unique_ptr<SerialHandle> MakeHandle(const std::string& path) override;

private:
    std::map<std::string, VirtualLine*> lines_;
};

} // namespace platform

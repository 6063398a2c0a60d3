#include "platform/virtual_line.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace platform {

// The host's end of a VirtualLine. Settings, queues and history live in the line, and the handle
// keeps only its own open flag and last error, so the line must outlive it.
class VirtualSerialHandle : public SerialHandle {
public:
    explicit VirtualSerialHandle(VirtualLine& line) : line_(line) {}
    ~VirtualSerialHandle() override { Close(); }

    bool Open(const std::string&) override
    {
        if (open_) return fail(EBUSY);
        if (line_.Fails(VirtualLine::Op::Open)) return fail(ENOENT);
        if (line_.isOpen) return fail(EBUSY);
        line_.isOpen = true;
        open_ = true;
        // What arrived before the port was opened is not this run's.
        line_.CatchUp();
        // CatchUp has just moved the bytes already due into received_, so clearing drops exactly
        // those; bytes still on the wire stay queued and arrive after the open.
        line_.received_.clear();
        if (!line_.keepHistory_) line_.ForgetHistory();
        return true;
    }
    bool IsOpen() const override { return open_; }
    void Close() override
    {
        // A handle whose Open was refused must not clear isOpen, which may belong to another
        // handle.
        if (!open_) return;
        open_ = false;
        line_.isOpen = false;
    }

    bool GetSettings(LineSettings& out) override { return simple(VirtualLine::Op::GetSettings, [&] { out = line_.settings; }); }
    // New settings time only bytes queued from now on; those already queued keep their arrival
    // times.
    bool SetSettings(const LineSettings& in) override { return simple(VirtualLine::Op::SetSettings, [&] { line_.settings = in; }); }
    bool GetTimeouts(Timeouts& out) override { return simple(VirtualLine::Op::GetTimeouts, [&] { out = line_.timeouts; }); }
    bool SetTimeouts(const Timeouts& in) override { return simple(VirtualLine::Op::SetTimeouts, [&] { line_.timeouts = in; }); }
    bool GetEventMask(std::uint32_t& out) override { return simple(VirtualLine::Op::GetEventMask, [&] { out = line_.eventMask; }); }
    bool SetEventMask(std::uint32_t mask) override { return simple(VirtualLine::Op::SetEventMask, [&] { line_.eventMask = mask; }); }
    bool SetupQueues(std::uint32_t, std::uint32_t) override { return simple(VirtualLine::Op::SetupQueues, [] {}); }
    bool ClearErrors() override { return simple(VirtualLine::Op::ClearErrors, [] {}); }

    bool SetRts(bool on) override
    {
        return simple(VirtualLine::Op::SetRts, [&] { modem(line_.rts, line_.rtsTimeline_, WireRecord::Kind::Rts, on); });
    }
    bool SetDtr(bool on) override
    {
        return simple(VirtualLine::Op::SetDtr, [&] { modem(line_.dtr, line_.dtrTimeline_, WireRecord::Kind::Dtr, on); });
    }

    bool PurgeTransmit() override
    {
        return simple(VirtualLine::Op::PurgeTransmit, [&] {
            const TimePoint now = line_.clock_.now();
            // Characters already on the wire finish; the rest are dropped.
            const double byteTime = line_.ByteTime();
            auto& q = line_.toFar_;
            // A byte with a full byte time or more to go has not started. With a byte time of 1000
            // microseconds, one due in 400 stays and one due in 1400 is dropped.
            q.erase(std::remove_if(q.begin(), q.end(),
                                   [&](const VirtualLine::Timed& t) {
                                       return static_cast<double>((t.at - now).count()) >= byteTime;
                                   }),
                    q.end());
            // The transmitter is free again after the last byte kept, so the next write does not
            // wait for dropped ones.
            line_.txBusyUntil_ = q.empty() ? now : std::max(now, q.back().at);
            line_.log_.push_back({WireRecord::Kind::PurgeTransmit, now, {}, false});
        });
    }

    // Bytes still on the wire towards the host are not yet received: they
    // arrive after the purge.
    bool PurgeReceive() override
    {
        return simple(VirtualLine::Op::PurgeReceive, [&] {
            line_.received_.clear();
            line_.log_.push_back({WireRecord::Kind::PurgeReceive, line_.clock_.now(), {}, false});
        });
    }

    // Returns once the bytes have left the line, or when the write time-out
    // has run out, with the count that left; the rest are never sent.
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        written = 0;
        if (!usable(VirtualLine::Op::Write)) return false;
        const TimePoint now = line_.clock_.now();
        const std::optional<TimePoint> deadline = WriteDeadline(now, n);
        // StallsWrite counts each call, so it is asked once per write, and only for writes that
        // passed usable.
        if (line_.StallsWrite()) {
            // The transmitter never takes a byte: the write waits out its time-out.
            if (deadline) line_.WaitUntil(*deadline);
            line_.CatchUp();
            return true;
        }
        const TimePoint start = std::max(now, line_.txBusyUntil_);
        std::size_t sent = n;
        if (deadline) {
            // The deadline runs from the call, not from start, so waiting behind earlier bytes
            // uses it up. With 1000 microseconds a byte, a 3 ms time-out and five bytes, three are
            // sent on an idle line but two when it is busy for the first 1 ms.
            sent = 0;
            while (sent < n && line_.ByteEnd(start, sent) <= *deadline) ++sent;
        }
        line_.log_.push_back({WireRecord::Kind::HostWrite, start, std::vector<std::uint8_t>(data, data + sent), false});
        for (std::size_t i = 0; i < sent; ++i) line_.toFar_.push_back({line_.ByteEnd(start, i), data[i]});
        if (sent > 0) line_.txBusyUntil_ = line_.ByteEnd(start, sent - 1);
        // A write cut short waits out its whole time-out, even though its last byte left earlier.
        line_.WaitUntil(sent == n ? line_.txBusyUntil_ : *deadline);
        line_.CatchUp();
        written = sent;
        return true;
    }

    bool WaitEvent(std::uint32_t& occurred, Duration bound) override
    {
        occurred = 0;
        if (!usable(VirtualLine::Op::WaitEvent)) return false;
        const TimePoint end = line_.clock_.now() + bound;
        // A transmitter that is already idle reports TxEmpty at once. This comes before the
        // receive test, so the two events are not reported together.
        if (line_.eventMask & CommEvent::TxEmpty) {
            if (line_.txBusyUntil_ <= end) {
                line_.WaitUntil(line_.txBusyUntil_);
                line_.CatchUp();
                occurred = CommEvent::TxEmpty;
                return true;
            }
        }
        if (line_.eventMask & CommEvent::RxChar) {
            for (;;) {
                if (!line_.received_.empty()) {
                    occurred = CommEvent::RxChar;
                    return true;
                }
                // The next event may be a host byte reaching the far end, whose reply could still
                // arrive within the bound, so the queues are looked at afresh after each step.
                const auto next = line_.NextEvent();
                if (!next || *next > end) break;
                line_.WaitUntil(*next);
                line_.CatchUp();
            }
        }
        // Time ran out: the call succeeds with occurred left at 0.
        line_.WaitUntil(end);
        line_.CatchUp();
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override
    {
        got = 0;
        if (!usable(VirtualLine::Op::Read)) return false;
        const TimePoint start = line_.clock_.now();
        const ReadLimits limits(line_.timeouts, n, start);
        TimePoint lastByte{0};

        auto take = [&] {
            while (got < n && !line_.received_.empty()) {
                buffer[got++] = line_.received_.front().byte;
                // A byte that was waiting before the call counts as arriving at its start, so the
                // gap limit does not run from a time before the read.
                lastByte = std::max(line_.received_.front().at, start);
                line_.received_.pop_front();
            }
        };
        for (;;) {
            take();
            // Tested after take, so an immediate read still returns what was already received.
            if (got == n || limits.Immediate() || line_.gone_) break;
            const std::optional<TimePoint> limit = limits.Limit(got, lastByte);
            const auto next = line_.NextEvent();
            if (next && (!limit || *next <= *limit)) {
                line_.WaitUntil(*next);
                line_.CatchUp();
                continue;
            }
            // Nothing more will come before the limit; with no limit at all
            // the line is dead quiet and a real read would hang, so end here.
            if (limit) line_.WaitUntil(*limit);
            line_.CatchUp();
            // A real clock may wake later than asked, so bytes that came due meanwhile are taken
            // too.
            take();
            break;
        }
        return true;
    }

    int LastError() const override { return error_; }
    bool LineGone() const override { return line_.gone_; }

private:
    std::optional<TimePoint> WriteDeadline(TimePoint now, std::size_t n) const
    {
        const Timeouts& to = line_.timeouts;
        // A multiplier of 2 with ten bytes and a constant of 50 allows 70 ms; a total of 0 means
        // no limit. The multiplication is done in 64 bits so that it cannot wrap at 32.
        const std::uint64_t ms = static_cast<std::uint64_t>(to.WriteTotalTimeoutMultiplier) * n + to.WriteTotalTimeoutConstant;
        if (ms == 0) return std::nullopt;
        return now + std::chrono::milliseconds(static_cast<std::int64_t>(ms));
    }

    bool fail(int e)
    {
        error_ = e;
        return false;
    }
    // The gate in front of each operation on an open port. Calls on a closed or vanished line
    // return before Fails and so do not count towards FailCall. CatchUp comes last so that the
    // operation sees the line as it is now.
    bool usable(VirtualLine::Op op)
    {
        if (!open_) return fail(EBADF);
        if (line_.gone_) return fail(EIO);
        if (line_.Fails(op)) return fail(EIO);
        line_.CatchUp();
        return true;
    }
    template <typename F>
    bool simple(VirtualLine::Op op, F&& f)
    {
        if (!usable(op)) return false;
        f();
        return true;
    }
    void modem(bool& state, std::vector<std::pair<TimePoint, bool>>& timeline, WireRecord::Kind kind, bool on)
    {
        const TimePoint now = line_.clock_.now();
        // The timeline takes only real changes, for StateAt to search; the log below takes every
        // call.
        if (state != on) timeline.emplace_back(now, on);
        state = on;
        line_.log_.push_back({kind, now, {}, on});
    }

    VirtualLine& line_;
    bool open_ = false;
    int error_ = 0;
};

// farEnd_ starts null because SetFarEnd first detaches whatever it finds there.
VirtualLine::VirtualLine(Clock& clock, FarEnd* farEnd) : clock_(clock), farEnd_(nullptr)
{
    SetFarEnd(farEnd);
}

VirtualLine::~VirtualLine()
{
    // The far end is called here, so it must still exist unless SetFarEnd(nullptr) came first.
    if (farEnd_) farEnd_->Attach(nullptr);
}

std::unique_ptr<SerialHandle> VirtualLine::MakeHandle() { return std::make_unique<VirtualSerialHandle>(*this); }

void VirtualLine::SetFarEnd(FarEnd* farEnd)
{
    if (farEnd_) farEnd_->Attach(nullptr);
    farEnd_ = farEnd;
    if (farEnd_) farEnd_->Attach(this);
}

void VirtualLine::WaitUntil(TimePoint t)
{
    const TimePoint now = clock_.now();
    if (t > now) clock_.sleep(t - now);
}

void VirtualLine::ForgetHistory()
{
    log_.clear();
    // Each timeline restarts with the present state. StateAt answers false for earlier times,
    // which is why Open calls CatchUp for the bytes already due before it comes here.
    rtsTimeline_.assign(1, {clock_.now(), rts});
    dtrTimeline_.assign(1, {clock_.now(), dtr});
}

// Stored as an absolute call number: after three calls, nth 2 marks the fifth.
void VirtualLine::FailCall(Op op, int nth) { failAt_[op].push_back(calls_[op] + nth); }

void VirtualLine::GoAway() { gone_ = true; }

void VirtualLine::StallWrite(int nth) { stallAt_.push_back(writes_ + nth); }

bool VirtualLine::StallsWrite()
{
    ++writes_;
    return std::find(stallAt_.begin(), stallAt_.end(), writes_) != stallAt_.end();
}

bool VirtualLine::Fails(Op op)
{
    const int call = ++calls_[op];
    auto it = failAt_.find(op);
    return it != failAt_.end() && std::find(it->second.begin(), it->second.end(), call) != it->second.end();
}

std::vector<WireRecord> VirtualLine::HostWrites() const
{
    std::vector<WireRecord> out;
    std::copy_if(log_.begin(), log_.end(), std::back_inserter(out),
                 [](const WireRecord& r) { return r.kind == WireRecord::Kind::HostWrite; });
    return out;
}

double VirtualLine::ByteTime() const { return CharacterMicroseconds(settings); }

TimePoint VirtualLine::ByteEnd(TimePoint start, std::size_t index) const
{
    // Rounding the whole span keeps errors from adding up: at 1041.67 microseconds a byte, the
    // third ends at 3125, where three rounded steps would give 3126.
    return start + Duration(static_cast<Duration::rep>(std::llround(ByteTime() * static_cast<double>(index + 1))));
}

void VirtualLine::SendToHost(TimePoint start, const std::vector<std::uint8_t>& bytes)
{
    const TimePoint begin = std::max(start, rxBusyUntil_);
    // In arrival order among noise and an interleaved echo already on their way.
    for (std::size_t i = 0; i < bytes.size(); ++i) InsertByArrival(toHost_, {ByteEnd(begin, i), bytes[i]});
    if (!bytes.empty()) rxBusyUntil_ = ByteEnd(begin, bytes.size() - 1);
}

void VirtualLine::NoiseToHost(TimePoint at, std::uint8_t byte) { InsertByArrival(toHost_, TimedByte{at, byte, false}); }

std::optional<TimePoint> VirtualLine::NextEvent() const
{
    std::optional<TimePoint> next;
    if (!toFar_.empty()) next = toFar_.front().at;
    if (!toHost_.empty() && (!next || toHost_.front().at < *next)) next = toHost_.front().at;
    return next;
}

bool VirtualLine::StateAt(const std::vector<std::pair<TimePoint, bool>>& timeline, TimePoint t) const
{
    // Finds the first change later than t and takes the one before it, so a change at exactly t
    // counts. With false at 0 and true at 500, 499 gives false and 500 gives true.
    const auto after = std::upper_bound(timeline.begin(), timeline.end(), t,
                                        [](TimePoint time, const auto& change) { return time < change.first; });
    return after == timeline.begin() ? false : std::prev(after)->second;
}

void VirtualLine::CatchUp()
{
    const TimePoint now = clock_.now();
    for (;;) {
        const auto next = NextEvent();
        if (!next || *next > now) return;
        const bool fromHost = !toFar_.empty() && toFar_.front().at == *next;
        const bool rtsThen = StateAt(rtsTimeline_, *next);
        const bool dtrThen = StateAt(dtrTimeline_, *next);
        if (fromHost) {
            const Timed t = toFar_.front();
            toFar_.pop_front();
            if (farEnd_) {
                const EchoTiming echo = farEnd_->Echo();
                const Duration byteTime(static_cast<Duration::rep>(std::llround(ByteTime())));
                PlaceEcho(toHost_, t.at, t.byte, byteTime, echo);
                // A held echo takes the wire: a reply that comes later waits behind it.
                if (echo != EchoTiming::None && echo != EchoTiming::Interleaved && !toHost_.empty())
                    rxBusyUntil_ = std::max(rxBusyUntil_, toHost_.back().at);
            }
            if (farEnd_ && farEnd_->PassesToDevice(rtsThen, dtrThen)) farEnd_->HostByte(t.at, t.byte);
        } else {
            const Timed t = toHost_.front();
            toHost_.pop_front();
            if (t.echo || !farEnd_ || farEnd_->PassesToHost(rtsThen, dtrThen)) received_.push_back(t);
        }
    }
}

std::unique_ptr<SerialHandle> VirtualPortOpener::MakeHandle(const std::string& path)
{
    const auto it = lines_.find(path);
    // An unknown path gives a null pointer, which the caller must test. Handles for one path share
    // its line, so a second Open fails with EBUSY while the first is open.
    return it == lines_.end() ? nullptr : it->second->MakeHandle();
}

} // namespace platform

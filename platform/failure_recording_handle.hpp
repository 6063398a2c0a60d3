#pragma once
// A serial handle that remembers which of its calls failed, for as long as
// that failure is the last word on the port.

#include <string>

#include "platform/forwarding_handle.hpp"
#include "platform/port_failure.hpp"

namespace platform {

// Passes every call on. A call that fails is recorded; a later call that
// succeeds clears the record, since whatever failed before did not stop the
// port. Clearing the line's error state and the purges are neither: their
// callers go on whatever they return, so their failure is the cause of
// nothing, and a driver that refuses them must not be blamed for a later
// time-out.
class FailureRecordingHandle : public ForwardingHandle {
public:
    using ForwardingHandle::ForwardingHandle;

    PortFailure Last() const { return last_; }
    void Keep(PortFailure failure) { last_ = failure; }

    bool Open(const std::string& path) override { return Note(Inner().Open(path), "open"); }
    bool GetSettings(LineSettings& out) override { return Note(Inner().GetSettings(out), "read the line settings"); }
    bool SetSettings(const LineSettings& in) override { return Note(Inner().SetSettings(in), "set the line settings"); }
    bool GetTimeouts(Timeouts& out) override { return Note(Inner().GetTimeouts(out), "read the time-outs"); }
    bool SetTimeouts(const Timeouts& in) override { return Note(Inner().SetTimeouts(in), "set the time-outs"); }
    bool GetEventMask(std::uint32_t& out) override { return Note(Inner().GetEventMask(out), "read the event mask"); }
    bool SetEventMask(std::uint32_t mask) override { return Note(Inner().SetEventMask(mask), "set the event mask"); }
    bool WaitEvent(std::uint32_t& occurred, Duration bound) override
    {
        return Note(Inner().WaitEvent(occurred, bound), "wait for the line");
    }
    bool SetupQueues(std::uint32_t in, std::uint32_t out) override { return Note(Inner().SetupQueues(in, out), "size the queues"); }
    bool SetRts(bool on) override { return Note(Inner().SetRts(on), "switch RTS"); }
    bool SetDtr(bool on) override { return Note(Inner().SetDtr(on), "switch DTR"); }
    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override { return Note(Inner().Read(buffer, n, got), "read"); }
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        return Note(Inner().Write(data, n, written), "write");
    }

private:
    bool Note(bool ok, const char* operation)
    {
        last_ = ok ? PortFailure{} : PortFailure{operation, Inner().LastError()};
        return ok;
    }

    PortFailure last_;
};

// While it lives, a failure on record stays the cause, whatever the calls
// that put the line back after it make of the record: what failed is the
// cause, not what followed it, nor whether that worked.
class KeepPortFailure {
public:
    explicit KeepPortFailure(FailureRecordingHandle& recorder) : recorder_(recorder), kept_(recorder.Last()) {}
    ~KeepPortFailure()
    {
        if (kept_) recorder_.Keep(kept_);
    }
    KeepPortFailure(const KeepPortFailure&) = delete;
    KeepPortFailure& operator=(const KeepPortFailure&) = delete;

private:
    FailureRecordingHandle& recorder_;
    PortFailure kept_;
};

} // namespace platform

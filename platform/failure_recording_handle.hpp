#pragma once
// A serial handle that remembers which of its calls failed last.

#include <string>

#include "platform/forwarding_handle.hpp"
#include "platform/port_failure.hpp"

namespace platform {

// Passes every call on and remembers the last one that failed.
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
    bool ClearErrors() override { return Note(Inner().ClearErrors(), "clear line errors"); }
    bool PurgeTransmit() override { return Note(Inner().PurgeTransmit(), "purge the transmit queue"); }
    bool PurgeReceive() override { return Note(Inner().PurgeReceive(), "purge the receive queue"); }
    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override { return Note(Inner().Read(buffer, n, got), "read"); }
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        return Note(Inner().Write(data, n, written), "write");
    }

private:
    bool Note(bool ok, const char* operation)
    {
        if (!ok) last_ = {operation, Inner().LastError()};
        return ok;
    }

    PortFailure last_;
};

} // namespace platform

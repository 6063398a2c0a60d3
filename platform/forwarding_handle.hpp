/*
 * Gives decorators of a serial handle a base that hands each call, with its arguments and result
 * unchanged, to the one handle it owns. A derived class overrides a call, adds its own work and
 * reaches the wrapped handle through Inner(), as FailureRecordingHandle does to note failures. The
 * wrapped handle is itself a SerialHandle, so decorators can be stacked, and a call then travels
 * from the outermost one inwards.
 */
#pragma once
// A serial handle that passes every operation to another one; decorators
// derive from it and override only what they add to.

#include <memory>
#include <string>

#include "platform/serial_handle.hpp"

namespace platform {

class ForwardingHandle : public SerialHandle {
public:
    // Takes ownership, and the wrapped handle dies with this one. It must not be null: the calls
    // use it without a check.
    explicit ForwardingHandle(std::unique_ptr<SerialHandle> inner) : inner_(std::move(inner)) {}

    bool Open(const std::string& path) override { return inner_->Open(path); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool GetSettings(LineSettings& out) override { return inner_->GetSettings(out); }
    bool SetSettings(const LineSettings& in) override { return inner_->SetSettings(in); }
    bool GetTimeouts(Timeouts& out) override { return inner_->GetTimeouts(out); }
    bool SetTimeouts(const Timeouts& in) override { return inner_->SetTimeouts(in); }
    bool GetEventMask(std::uint32_t& out) override { return inner_->GetEventMask(out); }
    bool SetEventMask(std::uint32_t mask) override { return inner_->SetEventMask(mask); }
    bool WaitEvent(std::uint32_t& occurred, Duration bound) override { return inner_->WaitEvent(occurred, bound); }
    bool SetupQueues(std::uint32_t in, std::uint32_t out) override { return inner_->SetupQueues(in, out); }
    bool SetRts(bool on) override { return inner_->SetRts(on); }
    bool SetDtr(bool on) override { return inner_->SetDtr(on); }
    bool ClearErrors() override { return inner_->ClearErrors(); }
    bool PurgeTransmit() override { return inner_->PurgeTransmit(); }
    bool PurgeReceive() override { return inner_->PurgeReceive(); }
    bool Read(std::uint8_t* buffer, std::size_t n, std::size_t& got) override { return inner_->Read(buffer, n, got); }
    bool Write(const std::uint8_t* data, std::size_t n, std::size_t& written) override
    {
        return inner_->Write(data, n, written);
    }
    int LastError() const override { return inner_->LastError(); }
    bool LineGone() const override { return inner_->LineGone(); }

protected:
    // Calls made through this skip the derived class's own overrides, so an override can use it
    // without calling itself.
    SerialHandle& Inner() { return *inner_; }

private:
    std::unique_ptr<SerialHandle> inner_;
};

} // namespace platform

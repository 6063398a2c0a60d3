#pragma once
// The serial port under the three link protocols: opens a port by path, saves
// what it finds, applies the link's settings, and puts everything back when
// it is closed. The link classes supply direction switching, sending,
// receiving and the request-reply exchange.

#include <boost/noncopyable.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/cancel_flag.hpp"
#include "platform/failure_recording_handle.hpp"
#include "platform/port_opener.hpp"
#include "platform/serial_handle.hpp"

class Device_Comm : private boost::noncopyable {
public:
    // What a link protocol asks of the port.
    struct LinkSettings {
        std::uint32_t baudRate;
        std::uint8_t dtrControl;
        bool abortOnError;
        std::uint8_t parity;
        std::uint32_t readIntervalTimeout; // ms
        std::uint32_t readTotalTimeout;    // ms
        std::size_t sendBufferSize;
        std::size_t receiveBufferSize;
    };

    static constexpr std::uint32_t kInputQueue = 32640;
    static constexpr std::uint32_t kOutputQueue = 1280;
    static constexpr std::uint32_t kWriteTotalTimeout = 1000; // ms

    Device_Comm(platform::Platform& platform, const wchar_t* portPath, const LinkSettings& link,
                const CancelFlag* cancelFlag, std::int32_t retries);
    virtual ~Device_Comm();

    virtual void SetDirection(std::uint8_t direction) = 0;
    virtual void Talk(std::int32_t requestBytes) = 0;
    virtual void Listen(std::int32_t replyBytes) = 0;
    // Puts the saved settings back and closes the port; then does nothing.
    virtual void Close();
    virtual void Exchange(std::int32_t requestBytes, std::int32_t replyBytes) = 0;

    // Refuse a frame that would not fit its buffer ("Buffer Overrun"),
    // before anything reads or writes the buffer. A request needs room for
    // its check byte as well.
    void CheckRequestSize(std::int32_t requestBytes) const;
    void CheckReplySize(std::int32_t replyBytes) const;

    std::uint8_t Checksum(const std::uint8_t* data, std::int32_t length) const;
    std::int32_t VerifyChecksum(const std::uint8_t* data, std::int32_t position) const;
    void SetRts(bool on);
    void SetDtr(bool on);
    std::uint32_t PurgeTransmit();
    std::uint32_t PurgeReceive();

    bool IsPortOpen() const { return open_; }
    // The line went away during the run (cable unplugged, far end hung up).
    bool LineLost() const { return handle_ && handle_->LineGone(); }
    // The code of the last error an exchange gave up with; 0 when none did.
    std::int16_t LastLinkError() const { return lastLinkError_; }
    // The last call on the port that failed, with the system's error.
    platform::PortFailure LastPortFailure() const { return recorder_ ? recorder_->Last() : platform::PortFailure{}; }

protected:
    platform::SerialHandle& Port() { return *handle_; }
    platform::Clock& Clock() { return platform_.clock; }
    // A pause for the computer's sake; pointless, and skipped, once the line
    // is gone. A set cancel flag ends it at once with User_Cancel: whatever
    // the pause waited for would be given up at the next cancel poll anyway.
    void Sleep(std::uint32_t ms);
    // Port().Read and Port().WaitEvent for the links' receiving side: a set
    // cancel flag ends the wait within one clock slice with User_Cancel,
    // since the exchange would be abandoned at its next poll anyway. The
    // port's settings are as before when the error leaves. Sending is never
    // cut short, so no frame goes out in part.
    bool WatchedRead(std::uint8_t* buffer, std::size_t n, std::size_t& got);
    bool WatchedWaitEvent(std::uint32_t& occurred, platform::Duration bound);
    void ThrowIfCancelled() const;
    // Whether the line stays quiet for `ms` after a reply was read: a byte
    // that follows at once means the reply was read out of step with the
    // line, as the tail of one frame and the head of the next. False as well
    // when the port fails; that call stays the cause.
    bool LineStaysQuiet(std::uint32_t ms);
    // How long this many characters take on the line with the link's settings.
    platform::Duration LineTime(std::size_t bytes) const;
    std::uint8_t* TransmitBuffer() { return transmit_.data(); }
    std::uint8_t* ReceiveBuffer() { return receive_.data(); }
    std::size_t TransmitSize() const { return transmit_.size(); }
    std::size_t ReceiveSize() const { return receive_.size(); }
    const CancelFlag* CancelFlagPtr() const { return cancelFlag_; }
    std::int32_t Retries() const { return retries_; }
    std::uint32_t& EventMaskWord() { return eventMaskWord_; }
    void NoteLinkError(std::int16_t code) { lastLinkError_ = code; }
    // Puts the line back after a call on the port failed; that call stays
    // the cause the run reports, not the calls made here.
    template <typename PutBack>
    void AfterPortFailure(PutBack&& putBack)
    {
        const platform::KeepPortFailure keep(*recorder_);
        putBack();
    }

private:
    void OpenAndConfigure(const std::string& path, const LinkSettings& link);
    // Undoes whatever the constructor had changed on the port, then closes it.
    void AbandonOpen();

    platform::Platform& platform_;
    const CancelFlag* cancelFlag_;
    std::int32_t retries_;
    std::unique_ptr<platform::SerialHandle> handle_;
    platform::FailureRecordingHandle* recorder_ = nullptr; // handle_ itself
    std::int16_t lastLinkError_ = 0;
    bool open_ = false;
    std::uint32_t savedEventMask_ = 0;
    platform::LineSettings working_{};
    platform::LineSettings saved_{};
    platform::Timeouts workingTimeouts_{};
    platform::Timeouts savedTimeouts_{};
    bool settingsChanged_ = false;
    bool timeoutsChanged_ = false;
    bool maskChanged_ = false;
    std::uint32_t eventMaskWord_ = platform::CommEvent::TxEmpty;
    std::vector<std::uint8_t> transmit_;
    std::vector<std::uint8_t> receive_;
};

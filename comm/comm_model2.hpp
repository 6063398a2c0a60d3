#pragma once
// Link model 2: the half-duplex interface transmits while RTS is low and
// sends back every byte the host puts on the line. Each exchange sends one
// request frame with its XOR check byte, reads the echo (which must be the
// frame as far as it came), then reads one reply frame of a length the
// caller names. A failed exchange is tried again, 100 ms later, up to the
// retry count; the cancel flag is polled before each attempt, and ends the
// pauses and reads of an attempt.

#include "comm/device_comm.hpp"

class CommModel2 : public Device_Comm {
public:
    static constexpr std::size_t kBufferSize = 256;
    static constexpr std::uint32_t kReadTimeoutMs = 1100;
    static constexpr std::uint32_t kTurnAroundMs = 16;
    static constexpr std::uint32_t kRetryPauseMs = 100;
    // How long the line must stay quiet after a reply before it is taken:
    // four characters at 9600 baud (4 ms), and the 16 ms an adapter on USB
    // may hold received bytes back.
    static constexpr std::uint32_t kQuietGuardMs = 21;

    static LinkSettings Settings();

    CommModel2(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
               std::int32_t retries);

    void SetDirection(std::uint8_t direction) override;
    void Talk(std::int32_t requestBytes) override;
    void Listen(std::int32_t replyBytes) override;
    void Exchange(std::int32_t requestBytes, std::int32_t replyBytes) override;

    std::uint8_t Direction() const { return direction_; }

private:
    [[noreturn]] void Failed(const wchar_t* text, std::int16_t code);

    std::uint8_t direction_ = 0;
};

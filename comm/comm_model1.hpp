#pragma once
// Link model 1: one request frame with its XOR check byte sent while RTS
// holds the half-duplex interface in transmit, then one reply frame of a
// length the caller names. No echo, no retries, no cancel polls; only its
// pauses and its wait for the reply end early once the cancel flag is set.

#include "comm/device_comm.hpp"

class CommModel1 : public Device_Comm {
public:
    static constexpr std::size_t kBufferSize = 40;
    static constexpr std::uint32_t kReadTimeoutMs = 1800;
    // The interface needs this long after RTS goes up before it carries bytes.
    static constexpr std::uint32_t kTransmitSettleMs = 16;
    // RTS stays up this long after the frame has gone, before receiving.
    static constexpr std::uint32_t kHoldAfterSendMs = 100;
    // How long the line must stay quiet after a reply before it is taken:
    // four characters at 2400 baud (18 ms), and the 16 ms an adapter on USB
    // may hold received bytes back.
    static constexpr std::uint32_t kQuietGuardMs = 35;

    static LinkSettings Settings();

    CommModel1(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
               std::int32_t retries);

    void SetDirection(std::uint8_t direction) override;
    void Talk(std::int32_t requestBytes) override;
    void Listen(std::int32_t replyBytes) override;
    void Exchange(std::int32_t requestBytes, std::int32_t replyBytes) override;

    std::uint8_t Direction() const { return direction_; }

private:
    [[noreturn]] void TalkFailed(const wchar_t* text, std::int16_t code);

    std::uint8_t direction_ = 0;
};

#pragma once
// Link model 3: the request goes out one byte per write while RTS holds the
// half-duplex interface in transmit; the reply is read one byte at a time
// until the line falls silent. No echo. A failed exchange is repeated up to
// the retry count, with a cancel poll before every attempt; a set cancel
// flag also ends the pauses and reads of an attempt.

#include "comm/device_comm.hpp"

class CommModel3 : public Device_Comm {
public:
    static constexpr std::size_t kBufferSize = 256;
    static constexpr std::uint32_t kReadIntervalMs = 10;
    // Silence that ends a reply.
    static constexpr std::uint32_t kReadTimeoutMs = 4400;
    // How long to wait for the first reply byte. A computer that has not
    // begun to answer within the silence that would end a reply is taken to
    // be silent, so a dead line costs an attempt no more than a live one.
    static constexpr std::uint32_t kFirstByteWaitMs = kReadTimeoutMs;
    // RTS stays up this long after the last byte has been written.
    static constexpr std::uint32_t kTurnaroundMs = 20;
    static constexpr std::uint32_t kRetryPauseMs = 100;

    static LinkSettings Settings();

    CommModel3(platform::Platform& platform, const wchar_t* portPath, const CancelFlag* cancelFlag,
               std::int32_t retries);

    void SetDirection(std::uint8_t direction) override;
    void Talk(std::int32_t requestBytes) override;
    void Listen(std::int32_t replyBytes) override;
    void Exchange(std::int32_t requestBytes, std::int32_t replyBytes) override;

    std::uint8_t Direction() const { return direction_; }

private:
    std::uint8_t direction_ = 0;
};

#pragma once
// A simulated type 1 dive computer with its interface cable: 8 KiB of memory,
// the read, write, write-preparation and probe commands, the cable's
// direction rule (host bytes reach the computer only while RTS is on; replies
// reach the host only while RTS is off), injectable faults and a frame log.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/virtual_line.hpp"

namespace sim {

// Counters count down as the faults they stand for are used.
struct Type1Faults {
    bool silent = false;             // hears and logs frames, but acts on none and answers nothing
    int dropReplies = 0;             // the next N replies are not sent (the command is still carried out)
    int badCheckReplies = 0;         // the next N replies carry a wrong check byte
    int shortReplies = 0;            // the next N replies lack their last byte
    int extraByteReplies = 0;        // the next N replies carry one byte too many, after the check byte
    int badWriteLengthReplies = 0;   // the next N write replies carry length + 1 (the data is still stored)
    // Reads return the byte at this address altered (memory stays right).
    std::optional<std::uint16_t> readBackDiffersAt = std::nullopt;
    // The next failBlockTimes writes of a block starting here go unanswered
    // and store nothing.
    std::optional<std::uint16_t> failBlockAt = std::nullopt;
    int failBlockTimes = 0;
};

class Type1Computer : public platform::FarEnd {
public:
    static constexpr std::size_t kMemorySize = 8192;
    // Pause between the end of a request and the start of the reply; longer
    // than the host's 100 ms hold of RTS after sending.
    static constexpr platform::Duration kReplyDelay = std::chrono::milliseconds(130);
    // Silence after which a partly received frame is thrown away.
    static constexpr platform::Duration kFrameGap = std::chrono::milliseconds(50);
    static constexpr std::size_t kMaxBlock = 32;

    struct Frame {
        platform::TimePoint time; // host frames: when complete; replies: when sent
        bool fromHost;
        std::vector<std::uint8_t> bytes;
    };

    explicit Type1Computer(Type1Faults faults = {});

    // A fresh computer's memory: a fixed, recognisable pattern of owner,
    // history and dive data, so that any byte a run changes shows.
    static std::array<std::uint8_t, kMemorySize> FreshMemory();

    void Attach(platform::HostSink* sink) override;
    void HostByte(platform::TimePoint t, std::uint8_t b) override;
    bool PassesToDevice(bool rts, bool /*dtr*/) const override { return rts; }
    bool PassesToHost(bool rts, bool /*dtr*/) const override { return !rts; }

    std::array<std::uint8_t, kMemorySize>& Memory() { return memory_; }
    const std::array<std::uint8_t, kMemorySize>& Memory() const { return memory_; }
    Type1Faults& Faults() { return faults_; }
    const std::vector<Frame>& FrameLog() const { return log_; }
    void ClearLog() { log_.clear(); }

private:
    std::size_t ExpectedLength() const;
    void HandleFrame(platform::TimePoint t);
    void Reply(platform::TimePoint t, std::vector<std::uint8_t> reply, bool isWriteReply);

    platform::HostSink* sink_ = nullptr;
    Type1Faults faults_;
    std::array<std::uint8_t, kMemorySize> memory_;
    std::vector<std::uint8_t> pending_;
    platform::TimePoint lastByte_{0};
    bool writeEnabled_ = false;
    std::vector<Frame> log_;
};

} // namespace sim

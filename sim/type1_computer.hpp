#pragma once
// A simulated type 1 dive computer with its interface cable: 8 KiB of memory,
// the read, write and write-preparation commands (a probe is a read), and the
// cable's direction rule.

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/simulated_computer.hpp"

namespace sim {

using Type1Faults = Faults;

class Type1Computer : public SimulatedComputer {
public:
    static constexpr int kFamily = 1;
    static constexpr std::size_t kMemorySize = 8192;
    // Pause between the end of a request and the start of the reply; longer
    // than the host's 100 ms hold of RTS after sending.
    static constexpr platform::Duration kReplyDelay = std::chrono::milliseconds(130);
    static constexpr platform::Duration kFrameGap = kDefaultFrameGap;
    static constexpr std::size_t kMaxBlock = 32;
    // The computer's identity is memory, the two bytes the host reads when it
    // asks who the computer is, which its device record keeps.
    static constexpr std::size_t kIdentityAddress = 36;
    static constexpr std::size_t kIdentityLength = 2;

    explicit Type1Computer(sim::Faults faults = {});

    // A fresh computer's memory: a fixed, recognisable pattern of owner,
    // history and dive data, so that any byte a run changes shows.
    static std::vector<std::uint8_t> FreshMemory();

    // The cable: host bytes reach the computer only while RTS is on; replies
    // reach the host only while RTS is off.
    std::vector<std::uint8_t> Identity() const override;
    bool SetIdentity(const std::vector<std::uint8_t>& identity) override;

    bool PassesToDevice(bool rts, bool /*dtr*/) const override { return rts; }
    bool PassesToHost(bool rts, bool /*dtr*/) const override { return !rts; }

protected:
    std::size_t FrameLength(const std::vector<std::uint8_t>& pending) const override;
    void Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame) override;
    platform::Duration ReplyDelay() const override { return kReplyDelay; }

private:
    bool writeEnabled_ = false;
};

} // namespace sim

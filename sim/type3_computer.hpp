#pragma once
// A simulated type 3 dive computer with its interface cable: 32760 bytes of
// memory; the identify, read, write and reset commands with reads and writes
// of 40 to 120 bytes; no echo; and the cable's direction rule.

#include <array>
#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/simulated_computer.hpp"

namespace sim {

class Type3Computer : public SimulatedComputer {
public:
    static constexpr int kFamily = 3;
    static constexpr std::size_t kMemorySize = 32760;
    // Pause between the end of a request and the start of the reply; longer
    // than the host's 20 ms hold of RTS after sending.
    static constexpr platform::Duration kReplyDelay = std::chrono::milliseconds(60);
    static constexpr std::size_t kMinBlock = 40;
    static constexpr std::size_t kMaxBlock = 120;
    // What the identify command reports, unless the computer is given others.
    static constexpr std::array<std::uint8_t, 4> kIdentity = {0x43, 0x32, 0x56, 0x02};

    explicit Type3Computer(sim::Faults faults = {});

    // A used computer's memory: owner, history and dive data that a reset
    // never writes (no 0x00 or 0xFF), so that every byte a run changes shows.
    static std::vector<std::uint8_t> FreshMemory();

    // Host bytes reach the computer only while RTS is on; replies reach the
    // host only while RTS is off.
    bool PassesToDevice(bool rts, bool /*dtr*/) const override { return rts; }
    bool PassesToHost(bool rts, bool /*dtr*/) const override { return !rts; }

protected:
    std::size_t FrameLength(const std::vector<std::uint8_t>& pending) const override;
    void Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame) override;
    platform::Duration ReplyDelay() const override { return kReplyDelay; }
};

} // namespace sim

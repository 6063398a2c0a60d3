#pragma once
// A simulated type 2 dive computer with its interface cable: 32767 bytes of
// memory (addresses 0 to 0x7FFE), the identify, read, write and reset
// commands, and the cable that sends every host byte back as its echo. Host
// bytes reach the computer only while RTS is low. The echo is the host's own
// bytes on the cable's one wire, and the computer sends on the same wire:
// the host hears whatever the computer sends, whatever RTS says. How an echo
// and a reply in progress share the wire is the behaviour's echo timing.

#include <chrono>
#include <cstdint>
#include <vector>

#include "sim/simulated_computer.hpp"

namespace sim {

class Type2Computer : public SimulatedComputer {
public:
    static constexpr int kFamily = 2;
    static constexpr std::size_t kMemorySize = 32767;
    // From the end of a request to the start of the reply: the host has read
    // the echo and raised RTS by then.
    static constexpr platform::Duration kReplyDelay = std::chrono::milliseconds(20);
    static constexpr std::size_t kMinRead = 40;
    static constexpr std::size_t kMaxBlock = 120;
    // Bytes 3 to 6 of the identify reply, unless the computer is given others.
    static constexpr std::uint8_t kIdentity[4] = {0x02, 0x31, 0x07, 0x52};

    explicit Type2Computer(sim::Faults faults = {});

    // A used computer's memory, in which every byte a reset may touch holds
    // something a reset never writes, so each change shows.
    static std::vector<std::uint8_t> FreshMemory();

    bool PassesToDevice(bool rts, bool /*dtr*/) const override { return !rts; }
    bool PassesToHost(bool /*rts*/, bool /*dtr*/) const override { return true; }
    platform::EchoTiming Echo() const override { return Behaviour().echo; }

protected:
    std::size_t FrameLength(const std::vector<std::uint8_t>& pending) const override;
    void Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame) override;
    platform::Duration ReplyDelay() const override { return kReplyDelay; }
};

} // namespace sim

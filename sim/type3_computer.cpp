#include "sim/type3_computer.hpp"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {
constexpr std::uint8_t kIdentify = 0x0F;
constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::uint8_t kReset = 0x0B;
constexpr std::size_t kHeader = 6; // command, 0, count, address high, address low, length
} // namespace

Type3Computer::Type3Computer(sim::Faults faults)
    : SimulatedComputer(kFamily, FreshMemory(), faults, {kIdentity.begin(), kIdentity.end()})
{
}

std::vector<std::uint8_t> Type3Computer::FreshMemory()
{
    std::vector<std::uint8_t> m(kMemorySize);
    // Dive samples everywhere, kept within 0x20..0x5F.
    for (std::size_t a = 0; a < kMemorySize; ++a) {
        const std::size_t k = a % 96;
        m[a] = static_cast<std::uint8_t>(0x20 + std::min(k, 95 - k) + (a / 96) % 16);
    }
    const char owner[] = "Test Owner, 12 Harbour Row 7, Porthaven 4410."; // 45 characters from 350 on
    std::memcpy(&m[350], owner, sizeof owner - 1);
    // History: deepest dive, dive count, minutes under water, then their check byte.
    const std::uint8_t history[] = {0x01, 0x2C, 0x01, 0x57, 0x0B, 0xB8};
    std::memcpy(&m[390], history, sizeof history);
    m[396] = 0x01 ^ 0x2C ^ 0x01 ^ 0x57 ^ 0x0B ^ 0xB8;
    // Profile pointers of a log that holds dives: 0x1A40, 0x0C12, 0x0280, 0x1A40.
    const std::uint8_t pointers[] = {0x40, 0x1A, 0x12, 0x0C, 0x80, 0x02, 0x40, 0x1A};
    std::memcpy(&m[400], pointers, sizeof pointers);
    return m;
}

std::size_t Type3Computer::FrameLength(const std::vector<std::uint8_t>& pending) const
{
    switch (pending[0]) {
    case kIdentify:
    case kRead:
    case kWrite:
    case kReset:
        // Byte 2 counts the bytes after it, the check byte not included.
        return pending.size() >= 3 ? 3 + std::size_t{pending[2]} + 1 : 0;
    default: return kNotAFrame;
    }
}

void Type3Computer::Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame)
{
    const std::uint8_t cmd = frame[0];
    if (frame[1] != 0x00) return;

    if (cmd == kIdentify) {
        if (frame.size() != 4) return;
        std::vector<std::uint8_t> reply = Head({kIdentify, 0x00, 0x04});
        const std::vector<std::uint8_t> identity = Identity();
        reply.insert(reply.end(), identity.begin(), identity.end());
        Reply(t, std::move(reply));
        return;
    }
    if (cmd == kReset) {
        if (frame.size() != 4) return;
        Note(t, "reset");
        return;
    }

    // A read or a write: address and length must name a block in memory.
    if (frame.size() < kHeader + 1) return;
    const std::uint16_t address = static_cast<std::uint16_t>(frame[3] << 8 | frame[4]);
    const std::size_t length = frame[5];
    if (length < kMinBlock || length > kMaxBlock || address + length > kMemorySize) return;
    std::vector<std::uint8_t> reply = Head({frame.begin(), frame.begin() + kHeader});

    if (cmd == kRead) {
        if (frame.size() != kHeader + 1) return;
        if (BlockFails(address)) return;
        for (std::size_t i = 0; i < length; ++i) reply.push_back(Peek(address + i));
        Reply(t, std::move(reply));
        return;
    }

    if (frame.size() != kHeader + length + 1) return;
    if (BlockFails(address)) return;
    Store(address, frame.data() + kHeader, length);
    Reply(t, std::move(reply));
}

} // namespace sim

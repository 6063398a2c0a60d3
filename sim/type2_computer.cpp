#include "sim/type2_computer.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace sim {

namespace {

constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::uint8_t kReset = 0x0B;
constexpr std::uint8_t kIdentify = 0x0F;
// Bytes before the data in a read reply, and the whole of a write reply
// without its check byte.
constexpr std::size_t kHeader = 6;

} // namespace

Type2Computer::Type2Computer(sim::Faults faults)
    : SimulatedComputer(kFamily, FreshMemory(), faults, {std::begin(kIdentity), std::end(kIdentity)})
{
}

std::vector<std::uint8_t> Type2Computer::FreshMemory()
{
    std::vector<std::uint8_t> m(kMemorySize);
    // Settings and calibration below the owner block.
    for (std::size_t a = 0; a < 350; ++a) m[a] = static_cast<std::uint8_t>(0x30 + a % 0x40);
    const char owner[] = "Test Owner, 12 Harbour Row 7, Portside."; // 39 characters and a full stop
    static_assert(sizeof owner - 1 == 39);
    std::memcpy(&m[350], owner, 39);
    m[389] = '.';
    // History: dives, dive minutes, maximum depth, then their check byte.
    const std::uint8_t history[] = {0x2C, 0x01, 0x57, 0x0B, 0x38, 0x12};
    std::memcpy(&m[390], history, sizeof history);
    m[396] = CheckByte(history, sizeof history);
    for (std::size_t a = 397; a < 400; ++a) m[a] = static_cast<std::uint8_t>(0x41 + a - 397);
    // Profile bookkeeping: the pointer words, low byte first, then other data.
    const std::uint8_t pointers[] = {0x34, 0x12, 0x40, 0x02, 0x78, 0x56, 0x21, 0x43};
    std::memcpy(&m[400], pointers, sizeof pointers);
    for (std::size_t a = 408; a < 576; ++a) m[a] = static_cast<std::uint8_t>(0x50 + a % 0x20);
    // Dive profiles: 64-byte dives of depth samples within 0x20..0x3F.
    for (std::size_t a = 576; a < kMemorySize; ++a) {
        const std::size_t k = (a - 576) % 64;
        const std::size_t dive = (a - 576) / 64;
        m[a] = static_cast<std::uint8_t>(0x20 + (std::min(k, 63 - k) / 2 + dive % 3) % 0x20);
    }
    m[kMemorySize - 1] = 0x5C;
    return m;
}

std::size_t Type2Computer::FrameLength(const std::vector<std::uint8_t>& pending) const
{
    switch (pending[0]) {
    case kIdentify:
    case kRead:
    case kWrite:
    case kReset:
        // Byte 2 counts the request bytes after it; the check byte follows.
        return pending.size() >= 3 ? std::size_t{pending[2]} + 4 : 0;
    default: return kNotAFrame;
    }
}

void Type2Computer::Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame)
{
    if (frame[1] != 0x00) return;
    const std::uint8_t cmd = frame[0];

    if (cmd == kIdentify || cmd == kReset) {
        if (frame[2] != 0) return;
        if (cmd == kReset) {
            Note(t, "reset");
            return;
        }
        std::vector<std::uint8_t> reply = Head({kIdentify, 0x00, 0x04});
        const std::vector<std::uint8_t> identity = Identity();
        reply.insert(reply.end(), identity.begin(), identity.end());
        Reply(t, std::move(reply));
        return;
    }

    // A read or a write: address high, address low, length.
    if (frame.size() < kHeader + 1) return;
    const std::uint16_t address = static_cast<std::uint16_t>(frame[3] << 8 | frame[4]);
    const std::size_t length = frame[5];
    if (std::size_t{address} + length > kMemorySize) return;
    std::vector<std::uint8_t> reply = Head({frame.begin(), frame.begin() + kHeader});

    if (cmd == kRead) {
        if (frame[2] != 3 || length < kMinRead || length > kMaxBlock) return;
        if (BlockFails(address)) return;
        for (std::size_t i = 0; i < length; ++i) reply.push_back(Peek(address + i));
        Reply(t, std::move(reply));
        return;
    }

    if (frame[2] != length + 3 || length < 1 || length > kMaxBlock) return;
    if (BlockFails(address)) return;
    Store(address, frame.data() + kHeader, length);
    Reply(t, std::move(reply));
}

} // namespace sim

#include "sim/type1_computer.hpp"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::uint8_t kPrepare = 0x07;
constexpr std::uint8_t kPrepareKey = 0xA5;

} // namespace

Type1Computer::Type1Computer(sim::Faults faults) : SimulatedComputer(kFamily, FreshMemory(), faults) {}

std::vector<std::uint8_t> Type1Computer::FreshMemory()
{
    std::vector<std::uint8_t> m(kMemorySize);
    // A used computer: every byte a reset touches holds something a reset
    // never writes (no 0x00, no 0xFF, no 0x43 marker, no placeholder dive
    // bytes), so each change is visible.
    for (std::size_t a = 0; a < 30; ++a) m[a] = static_cast<std::uint8_t>(0x10 + a);
    const std::uint8_t history1[] = {0x01, 0x2C, 0x01, 0x57, 0x0B, 0xB8}; // max depth, dives, minutes
    std::memcpy(&m[30], history1, sizeof history1);
    const std::uint8_t identity[] = {0x31, 0x07, 0x52, 0x19, 0x64, 0x0E, 0x23, 0x48};
    std::memcpy(&m[36], identity, sizeof identity);
    const char owner[] = "Test Owner, 12 Harbour Row 7."; // 29 characters, fills 44..72
    static_assert(sizeof owner - 1 == 29);
    std::memcpy(&m[44], owner, 29);
    for (std::size_t a = 73; a < 81; ++a) m[a] = static_cast<std::uint8_t>(0x60 + a - 73);
    m[81] = 0x05; // profile ring pointer 0x053C
    m[82] = 0x3C;
    for (std::size_t a = 83; a < 92; ++a) m[a] = static_cast<std::uint8_t>(0xA0 + a - 83);
    const std::uint8_t history2[] = {0x02, 0x9A, 0x03, 0x11};
    std::memcpy(&m[92], history2, sizeof history2);
    for (std::size_t a = 96; a < 113; ++a) m[a] = static_cast<std::uint8_t>(0xC0 + a - 96);
    // Dive profiles: 64-byte dives, each a descent and ascent of depth
    // samples kept within 0x20..0x3F.
    for (std::size_t a = 113; a < kMemorySize - 1; ++a) {
        const std::size_t k = (a - 113) % 64;
        const std::size_t dive = (a - 113) / 64;
        // Depth climbs to 31 / 2 = 15 at k = 31 and 32, then falls again; dive % 3 shifts
        // neighbouring dives, so their peaks run 0x2F, 0x30, 0x31 and repeat.
        const std::size_t depth = std::min(k, 63 - k) / 2 + dive % 3;
        m[a] = static_cast<std::uint8_t>(0x20 + depth % 0x20);
    }
    m[kMemorySize - 1] = 0x5C;
    return m;
}

// Read from memory, so a host's write to these addresses changes the identity as well.
std::vector<std::uint8_t> Type1Computer::Identity() const
{
    const auto at = Memory().begin() + kIdentityAddress;
    return std::vector<std::uint8_t>(at, at + kIdentityLength);
}

bool Type1Computer::SetIdentity(const std::vector<std::uint8_t>& identity)
{
    if (identity.size() != kIdentityLength) return false;
    // Bypasses Store, so the change does not appear in WriteLog.
    std::copy(identity.begin(), identity.end(), Memory().begin() + kIdentityAddress);
    return true;
}

std::size_t Type1Computer::FrameLength(const std::vector<std::uint8_t>& pending) const
{
    switch (pending[0]) {
    case kRead: return 5;
    case kPrepare: return 3;
    // The length byte is the fourth, so the size is unknown before that. Eight data bytes make 13:
    // command, two address bytes, length, data and check byte.
    case kWrite: return pending.size() >= 4 ? std::size_t{pending[3]} + 5 : 0;
    default: return kNotAFrame;
    }
}

void Type1Computer::Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame)
{
    const std::uint8_t cmd = frame[0];
    if (cmd == kPrepare) {
        if (frame[1] != kPrepareKey) return;
        writeEnabled_ = true;
        Reply(t, {kPrepare, kPrepareKey});
        return;
    }

    const std::uint16_t address = static_cast<std::uint16_t>(frame[1] << 8 | frame[2]);
    const std::size_t length = frame[3];
    if (length == 0 || length > kMaxBlock || std::size_t{address} + length > kMemorySize) return;
    std::vector<std::uint8_t> reply(frame.begin(), frame.begin() + 4);

    if (cmd == kRead) {
        writeEnabled_ = false;
        if (BlockFails(address)) return;
        // A write reply's length byte is read by the host; a read reply's head is not.
        reply = Head(std::move(reply));
        for (std::size_t i = 0; i < length; ++i) reply.push_back(Peek(address + i));
        Reply(t, std::move(reply));
        return;
    }

    // A write.
    if (!writeEnabled_ || BlockFails(address)) return;
    Store(address, frame.data() + 4, length);
    if (Faults().badWriteLengthReplies > 0) {
        --Faults().badWriteLengthReplies;
        ++reply[3];
    }
    Reply(t, std::move(reply));
}

} // namespace sim

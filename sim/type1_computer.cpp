#include "sim/type1_computer.hpp"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kWrite = 0x06;
constexpr std::uint8_t kPrepare = 0x07;
constexpr std::uint8_t kPrepareKey = 0xA5;
// Appended by the extra-byte fault after the check byte.
constexpr std::uint8_t kExtraByte = 0x00;

std::uint8_t Xor(const std::uint8_t* bytes, std::size_t n)
{
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

} // namespace

Type1Computer::Type1Computer(Type1Faults faults) : faults_(faults), memory_(FreshMemory()) {}

std::array<std::uint8_t, Type1Computer::kMemorySize> Type1Computer::FreshMemory()
{
    std::array<std::uint8_t, kMemorySize> m{};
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
        const std::size_t depth = std::min(k, 63 - k) / 2 + dive % 3;
        m[a] = static_cast<std::uint8_t>(0x20 + depth % 0x20);
    }
    m[kMemorySize - 1] = 0x5C;
    return m;
}

void Type1Computer::Attach(platform::HostSink* sink) { sink_ = sink; }

std::size_t Type1Computer::ExpectedLength() const
{
    switch (pending_[0]) {
    case kRead: return 5;
    case kPrepare: return 3;
    case kWrite: return pending_.size() >= 4 ? std::size_t{pending_[3]} + 5 : 0;
    default: return 0;
    }
}

void Type1Computer::HostByte(platform::TimePoint t, std::uint8_t b)
{
    if (!pending_.empty() && t - lastByte_ > kFrameGap) pending_.clear();
    lastByte_ = t;
    // Bytes that cannot start a command are skipped until one can.
    if (pending_.empty() && b != kRead && b != kWrite && b != kPrepare) return;
    pending_.push_back(b);
    if (pending_.size() == ExpectedLength()) {
        HandleFrame(t);
        pending_.clear();
    }
}

void Type1Computer::HandleFrame(platform::TimePoint t)
{
    log_.push_back({t, true, pending_});
    if (faults_.silent) return;
    if (Xor(pending_.data(), pending_.size()) != 0) return;

    const std::uint8_t cmd = pending_[0];
    if (cmd == kPrepare) {
        if (pending_[1] != kPrepareKey) return;
        writeEnabled_ = true;
        Reply(t, {kPrepare, kPrepareKey}, false);
        return;
    }

    const std::size_t address = std::size_t{pending_[1]} << 8 | pending_[2];
    const std::size_t length = pending_[3];
    if (length == 0 || length > kMaxBlock || address + length > kMemorySize) return;
    std::vector<std::uint8_t> reply(pending_.begin(), pending_.begin() + 4);

    if (cmd == kRead) {
        writeEnabled_ = false;
        for (std::size_t i = 0; i < length; ++i) {
            std::uint8_t byte = memory_[address + i];
            if (faults_.readBackDiffersAt && *faults_.readBackDiffersAt == address + i) byte ^= 0x01;
            reply.push_back(byte);
        }
        Reply(t, std::move(reply), false);
        return;
    }

    // A write.
    if (!writeEnabled_) return;
    if (faults_.failBlockAt && *faults_.failBlockAt == address && faults_.failBlockTimes > 0) {
        --faults_.failBlockTimes;
        return;
    }
    std::copy_n(pending_.begin() + 4, length, memory_.begin() + static_cast<std::ptrdiff_t>(address));
    Reply(t, std::move(reply), true);
}

void Type1Computer::Reply(platform::TimePoint t, std::vector<std::uint8_t> reply, bool isWriteReply)
{
    if (faults_.dropReplies > 0) {
        --faults_.dropReplies;
        return;
    }
    if (isWriteReply && faults_.badWriteLengthReplies > 0) {
        --faults_.badWriteLengthReplies;
        ++reply[3];
    }
    reply.push_back(Xor(reply.data(), reply.size()));
    if (faults_.badCheckReplies > 0) {
        --faults_.badCheckReplies;
        reply.back() ^= 0xFF;
    }
    if (faults_.shortReplies > 0) {
        --faults_.shortReplies;
        reply.pop_back();
    }
    if (faults_.extraByteReplies > 0) {
        --faults_.extraByteReplies;
        reply.push_back(kExtraByte);
    }
    const platform::TimePoint start = t + kReplyDelay;
    log_.push_back({start, false, reply});
    if (sink_) sink_->SendToHost(start, reply);
}

} // namespace sim

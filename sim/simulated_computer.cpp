/*
 * Assembles the host's bytes into frames and shapes the replies that go back, with injected faults
 * applied on both paths. HostByte collects bytes until the derived class's FrameLength reports a
 * whole frame, logs it and passes it to Handle unless a fault or a wrong check byte stops it.
 * Reply finishes an answer, logs it and gives it to the attached sink. The fault counters are
 * shared state that each use spends, so the order of the tests decides which reply a fault hits.
 */
#include "sim/simulated_computer.hpp"

#include <algorithm>

namespace sim {

namespace {
// Appended by the extra-byte fault after the check byte.
constexpr std::uint8_t kExtraByte = 0x00;
} // namespace

std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t n)
{
    // A frame that includes its own check byte XORs to zero, which HostByte relies on: 0x12 ^ 0x34
    // = 0x26, and 0x26 ^ 0x26 = 0.
    std::uint8_t x = 0;
    for (std::size_t i = 0; i < n; ++i) x ^= bytes[i];
    return x;
}

SimulatedComputer::SimulatedComputer(int family, std::vector<std::uint8_t> memory, sim::Faults faults,
                                     std::vector<std::uint8_t> identity)
    : family_(family), identity_(std::move(identity)), faults_(faults), memory_(std::move(memory))
{
}

bool SimulatedComputer::SetIdentity(const std::vector<std::uint8_t>& identity)
{
    if (identity.size() != Identity().size()) return false;
    identity_ = identity;
    return true;
}

void SimulatedComputer::HostByte(platform::TimePoint t, std::uint8_t b)
{
    // The silence is measured from the previous byte, not from the start of the frame, and a pause
    // of exactly FrameGap() still continues it.
    if (!pending_.empty() && t - lastByte_ > FrameGap()) pending_.clear();
    lastByte_ = t;
    pending_.push_back(b);
    const std::size_t length = FrameLength(pending_);
    if (length == kNotAFrame) {
        // Bytes that cannot start a command are skipped until one can.
        pending_.clear();
        return;
    }
    if (length == 0 || pending_.size() < length) return;

    std::vector<std::uint8_t> frame;
    frame.swap(pending_);
    // Counted before any test below, so silenced and spoilt frames also advance the 1-based
    // numbers that the strays and stopAnsweringFrom use.
    ++hostFrames_;
    log_.push_back({t, true, frame, {}});
    for (const Faults::Stray& stray : faults_.strays)
        if (stray.afterFrame == static_cast<int>(hostFrames_) && sink_) sink_->NoiseToHost(t + stray.after, stray.value);
    if (faults_.silent) return;
    if (faults_.stopAnsweringFrom > 0 && hostFrames_ >= static_cast<std::size_t>(faults_.stopAnsweringFrom)) return;
    // A frame spoilt on the way is not answered, as a real computer would not.
    if (CheckByte(frame.data(), frame.size()) != 0) return;
    Handle(t, frame);
}

bool SimulatedComputer::BlockFails(std::uint16_t address)
{
    if (!faults_.failBlockAt || *faults_.failBlockAt != address || faults_.failBlockTimes <= 0) return false;
    --faults_.failBlockTimes;
    return true;
}

std::vector<std::uint8_t> SimulatedComputer::Head(std::vector<std::uint8_t> bytes) const
{
    if (behaviour_.header == Behaviour::Header::Other)
        for (std::uint8_t& b : bytes) b ^= 0x5A;
    return bytes;
}

std::uint8_t SimulatedComputer::Peek(std::size_t address) const
{
    const std::uint8_t byte = memory_.at(address);
    return faults_.readBackDiffersAt && *faults_.readBackDiffersAt == address ? byte ^ 0x01 : byte;
}

void SimulatedComputer::Reply(platform::TimePoint t, std::vector<std::uint8_t> reply)
{
    // Returning here leaves the other reply counters unspent for the next reply, and the dropped
    // one is not logged.
    if (faults_.dropReplies > 0) {
        --faults_.dropReplies;
        return;
    }
    reply.push_back(CheckByte(reply.data(), reply.size()));
    // Must come while the check byte is still last: 0x26 becomes 0xD9.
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
    platform::Duration extraDelay{0};
    if (replyHook_) replyHook_(reply, extraDelay);
    const platform::TimePoint start = t + ReplyDelay() + extraDelay;
    if (reply.empty()) {
        Note(start, "reply withheld");
        return;
    }
    log_.push_back({start, false, reply, {}});
    if (sink_) sink_->SendToHost(start, reply);
}

void SimulatedComputer::Store(std::size_t address, const std::uint8_t* bytes, std::size_t n)
{
    std::copy_n(bytes, n, memory_.begin() + static_cast<std::ptrdiff_t>(address));
    writes_.push_back({address, std::vector<std::uint8_t>(bytes, bytes + n)});
}

void SimulatedComputer::Note(platform::TimePoint t, std::string text) { log_.push_back({t, false, {}, std::move(text)}); }

} // namespace sim

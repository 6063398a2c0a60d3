#pragma once
// What every simulated dive computer shares: a memory image, frame assembly
// with the XOR check byte, a frame log, injectable faults and the way a reply
// goes back over the cable. Each family fills in its command set, frame
// lengths, reply timing and its cable's direction rule.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/virtual_line.hpp"

namespace sim {

// Counters count down as the faults they stand for are used.
struct Faults {
    bool silent = false;            // hears and logs frames, but acts on none and answers nothing
    int dropReplies = 0;            // the next N replies are not sent (the command is still carried out)
    int badCheckReplies = 0;        // the next N replies carry a wrong check byte
    int shortReplies = 0;           // the next N replies lack their last byte
    int extraByteReplies = 0;       // the next N replies carry one byte too many, after the check byte
    int badWriteLengthReplies = 0;  // the next N type 1 write replies carry length + 1 (the data is still stored)
    // Reads return the byte at this address altered (memory stays right).
    std::optional<std::uint16_t> readBackDiffersAt = std::nullopt;
    // The next failBlockTimes reads or writes of the block starting here go
    // unanswered (a write stores nothing); after that the block answers again.
    std::optional<std::uint16_t> failBlockAt = std::nullopt;
    int failBlockTimes = 0;
    // From the Nth frame heard from the host on (1-based), nothing is answered; 0: never.
    int stopAnsweringFrom = 0;
    // Single bytes that come from nowhere (noise, a cable waking up): each
    // goes to the host `after` the Nth frame from the host (1-based) was heard.
    struct Stray {
        int afterFrame;
        platform::Duration after;
        std::uint8_t value;
    };
    std::vector<Stray> strays = {};
};

// What the protocol leaves open about a computer and its cable, each
// plausible choice, so that the host can be held to all of them.
struct Behaviour {
    // How the echo of a cable that echoes shares the wire with a reply.
    platform::EchoTiming echo = platform::EchoTiming::Interleaved;
    // What the header bytes of a reply hold, which the host does not examine.
    enum class Header {
        Request, // the request's own bytes
        Other,   // bytes of the computer's own
    };
    Header header = Header::Request;
};

class SimulatedComputer : public platform::FarEnd {
public:
    struct Frame {
        platform::TimePoint time; // host frames: when complete; replies: when sent
        bool fromHost;
        std::vector<std::uint8_t> bytes;
        std::string note; // a remark instead of a frame (bytes empty)
    };
    // A write the computer carried out into its memory.
    struct Stored {
        std::size_t address;
        std::vector<std::uint8_t> bytes;
    };
    // Sees every reply as it is about to go out, after the injected faults,
    // and may change its bytes (empty: nothing is sent) and add to the time
    // before it starts.
    using ReplyHook = std::function<void(std::vector<std::uint8_t>& reply, platform::Duration& extraDelay)>;
    static constexpr std::size_t kNotAFrame = static_cast<std::size_t>(-1);
    static constexpr platform::Duration kDefaultFrameGap = std::chrono::milliseconds(50);

    // `identity`: what the computer says when asked who it is.
    SimulatedComputer(int family, std::vector<std::uint8_t> memory, Faults faults,
                      std::vector<std::uint8_t> identity = {});

    int Family() const { return family_; }
    std::vector<std::uint8_t>& Memory() { return memory_; }
    const std::vector<std::uint8_t>& Memory() const { return memory_; }
    // The identity bytes that land in the host's device record: each family
    // has a fixed number of them, and two computers of a family differ in them.
    virtual std::vector<std::uint8_t> Identity() const { return identity_; }
    // False, and nothing changed, for an identity of another length.
    virtual bool SetIdentity(const std::vector<std::uint8_t>& identity);
    sim::Faults& Faults() { return faults_; }
    sim::Behaviour& Behaviour() { return behaviour_; }
    const sim::Behaviour& Behaviour() const { return behaviour_; }
    const std::vector<Frame>& FrameLog() const { return log_; }
    void ClearLog() { log_.clear(); }
    // Frames heard from the host so far, whether answered or not.
    std::size_t HostFrames() const { return hostFrames_; }
    // Every write into memory, in order.
    const std::vector<Stored>& WriteLog() const { return writes_; }
    void SetReplyHook(ReplyHook hook) { replyHook_ = std::move(hook); }

    void Attach(platform::HostSink* sink) override { sink_ = sink; }
    void HostByte(platform::TimePoint t, std::uint8_t b) final;

protected:
    // The length of the whole frame (check byte included) that starts with
    // `pending`; 0 while that is not known yet; kNotAFrame when pending[0]
    // cannot start a command.
    virtual std::size_t FrameLength(const std::vector<std::uint8_t>& pending) const = 0;
    // A complete frame whose check byte is right.
    virtual void Handle(platform::TimePoint t, const std::vector<std::uint8_t>& frame) = 0;
    // From the end of a request to the start of its reply.
    virtual platform::Duration ReplyDelay() const = 0;
    // Silence after which a partly received frame is thrown away.
    virtual platform::Duration FrameGap() const { return kDefaultFrameGap; }

    // True, and one use of the fault spent, when the failing-block fault
    // takes the exchange of the block starting at `address`.
    bool BlockFails(std::uint16_t address);
    // The head of a reply made from these request bytes, as the header
    // behaviour says.
    std::vector<std::uint8_t> Head(std::vector<std::uint8_t> bytes) const;
    // The memory byte as a read reports it.
    std::uint8_t Peek(std::size_t address) const;
    // Appends the check byte, applies the reply faults, logs the reply and
    // sends it to start ReplyDelay() after t.
    void Reply(platform::TimePoint t, std::vector<std::uint8_t> reply);
    void Note(platform::TimePoint t, std::string text);
    // Carries out a write of `n` bytes into memory at `address` and logs it.
    void Store(std::size_t address, const std::uint8_t* bytes, std::size_t n);

private:
    int family_;
    std::vector<std::uint8_t> identity_;
    platform::HostSink* sink_ = nullptr;
    sim::Faults faults_;
    sim::Behaviour behaviour_;
    std::vector<std::uint8_t> memory_;
    std::vector<std::uint8_t> pending_;
    platform::TimePoint lastByte_{0};
    std::size_t hostFrames_ = 0;
    std::vector<Frame> log_;
    std::vector<Stored> writes_;
    ReplyHook replyHook_;
};

// XOR of the bytes: the check byte every frame ends with.
std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t n);

// A fresh computer of the family with the given faults; none for a family
// that is not simulated.
std::unique_ptr<SimulatedComputer> MakeComputer(int family, Faults faults = {});
// The same with an identity of its own (empty: the family's); none also for
// an identity of the wrong length.
std::unique_ptr<SimulatedComputer> MakeComputer(int family, const std::vector<std::uint8_t>& identity,
                                                Faults faults = {});
// The families MakeComputer knows, in order.
std::vector<int> SimulatedFamilies();

} // namespace sim

/*
 * The tests drive a simulated type 1 computer through a virtual serial line and a virtual clock,
 * so every wait is simulated time and timings can be compared exactly. Most cases are rows of a
 * table: a scenario lists requests with the replies they must get and the bytes that must have
 * changed in memory afterwards. RunScenario plays each row against a newly made computer, sending
 * with RTS on and receiving with RTS off, and then compares the whole memory. The remaining tests
 * use the host fixture directly, where pauses, RTS order or the frame log matter. Replies are
 * computed from fresh memory, so they hold only for addresses not yet written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "erase/erase_type1.hpp"
#include "platform/virtual_line.hpp"
#include "sim/type1_computer.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using sim::Type1Computer;
using sim::Type1Faults;

namespace {

// Must stay above kProbeReply: ReadReply reads this object, and globals in one source file are
// initialized in the order they are written.
const auto kFresh = Type1Computer::FreshMemory();

// The reply to a read of fresh memory; `flip` alters the byte at that address.
Bytes ReadReply(std::uint16_t address, std::uint8_t length, int flip = -1)
{
    // The reply repeats the command, address and length of its request before the data.
    Bytes r = Type1Header(0x05, address, length);
    // The default flip of -1 matches no address, so nothing is altered. With flip 30, a read of 6
    // bytes at 30 has the low bit of its first data byte inverted.
    for (std::size_t a = address; a < std::size_t{address} + length; ++a)
        r.push_back(static_cast<std::uint8_t>(kFresh[a] ^ (static_cast<int>(a) == flip ? 0x01 : 0x00)));
    // The check byte is computed after the flip, so an altered reply is still a valid frame and
    // only its data gives it away.
    return WithCheck(r);
}

// A write is answered with the header and check byte alone; the data is not sent back.
Bytes WriteReply(std::uint16_t address, std::uint8_t length) { return WithCheck(Type1Header(0x06, address, length)); }

// Covers addresses 27 to 53 of fresh memory. A step that probes after writing kOwnerData at 44
// would need another expected reply.
const Bytes kProbeReply = ReadReply(27, 27);
const Bytes kOwnerData = {'a', 'b', 'c'};
// Parentheses give 32 bytes of 0xFF; braces would give a list of two bytes.
const Bytes kFullBlock(32, 0xFF);

// A host on the type 1 line settings, driving RTS the way the link does.
struct Type1Line {
    explicit Type1Line(Type1Faults faults = {}) : computer(faults)
    {
        EXPECT_TRUE(h->Open("x"));
        platform::LineSettings s;
        s.BaudRate = 2400;
        s.ByteSize = 8;
        // Odd parity makes a character 11 bits long: start bit, 8 data bits, parity bit and one
        // stop bit. The times expected in ReplyTimingAndFrameLog rest on this.
        s.Parity = platform::ParityMode::Odd;
        s.StopBits = platform::StopBitsMode::One;
        s.fDtrControl = platform::DtrMode::Enable;
        EXPECT_TRUE(h->SetSettings(s));
        platform::Timeouts to;
        to.ReadTotalTimeoutConstant = 1800;
        EXPECT_TRUE(h->SetTimeouts(to));
        // Send waits for this event, so a test that changes the mask must set it back before it
        // sends again.
        EXPECT_TRUE(h->SetEventMask(platform::CommEvent::TxEmpty));
    }

    // Sends the pieces one after another with RTS on, pausing between them.
    void Send(const std::vector<Bytes>& pieces, platform::Duration pause = 0us)
    {
        EXPECT_TRUE(h->SetRts(true));
        // Puts the first byte 16 ms after RTS goes on; ReplyTimingAndFrameLog counts from that
        // moment.
        clock.sleep(16ms);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            if (i > 0) clock.sleep(pause);
            std::size_t written = 0;
            EXPECT_TRUE(h->Write(pieces[i].data(), pieces[i].size(), written));
            std::uint32_t occurred = 0;
            // Waits until the piece has left the line, so that the pause before the next piece is
            // real silence and Receive counts its hold from the end of the request.
            EXPECT_TRUE(h->WaitEvent(occurred, 2s));
            EXPECT_EQ(occurred, platform::CommEvent::TxEmpty);
        }
    }

    // Holds RTS on for `hold`, then receives for one read time-out.
    Bytes Receive(platform::Duration hold = 100ms)
    {
        // The hold has to end before the computer starts its reply. The default of 100 ms does;
        // CableDirectionRule passes 400 ms to lose the reply on purpose.
        clock.sleep(hold);
        EXPECT_TRUE(h->SetRts(false));
        // Forty bytes is more than any reply expected here, so the read ends by time-out and
        // surplus bytes would show up. Hearing nothing is still a successful read, with a count of
        // 0 and an empty result.
        Bytes buffer(40);
        std::size_t got = 0;
        EXPECT_TRUE(h->Read(buffer.data(), buffer.size(), got));
        buffer.resize(got);
        return buffer;
    }

    Bytes Exchange(const Bytes& request)
    {
        Send({request});
        return Receive();
    }

    // Counts at the computer's end: true gives the frames it heard, false the replies it sent,
    // including those the host never received.
    std::size_t Count(bool fromHost) const
    {
        const auto& log = computer.FrameLog();
        return static_cast<std::size_t>(
            std::count_if(log.begin(), log.end(), [&](const auto& f) { return f.fromHost == fromHost; }));
    }

    // The order of these members matters: the line is built from the clock and the computer, and
    // the handle from the line. Destruction runs the other way, so the handle goes first.
    platform::VirtualClock clock;
    Type1Computer computer;
    platform::VirtualLine line{clock, &computer};
    std::unique_ptr<platform::SerialHandle> h = line.MakeHandle();
};

struct Step {
    Bytes request;
    Bytes reply; // empty: nothing comes back
};

struct Stored {
    std::uint16_t address;
    Bytes data;
};

// All steps of a scenario talk to the same computer, so a preparation or a partly used fault count
// carries over from one step to the next.
struct Scenario {
    const char* name;
    Type1Faults faults;
    std::vector<Step> steps;
    std::vector<Stored> stored; // memory afterwards: fresh memory with these bytes written
};

void RunScenario(const Scenario& sc)
{
    SCOPED_TRACE(sc.name);
    Type1Line line(sc.faults);
    for (std::size_t i = 0; i < sc.steps.size(); ++i)
        EXPECT_EQ(line.Exchange(sc.steps[i].request), sc.steps[i].reply) << "step " << i;
    auto expected = kFresh;
    // Applied in order, so a later entry wins where two overlap: a full block at 8160 reaches
    // 8191, and the entry for 8191 then replaces its last byte.
    for (const Stored& s : sc.stored) std::copy(s.data.begin(), s.data.end(), expected.begin() + s.address);
    const auto& memory = line.computer.Memory();
    // Finding the first difference reports one address instead of printing two whole memories.
    // Both must have the same size, as only the first range's end is given.
    const auto diff = std::mismatch(memory.begin(), memory.end(), expected.begin());
    EXPECT_EQ(diff.first, memory.end()) << "memory differs at address " << (diff.first - memory.begin());
}

} // namespace

TEST(SimType1, CommandRoundTrips)
{
    // The reads and writes at 8160 and 8191 touch the last valid address, since 8160 + 32 = 8192.
    // The last two rows show that a write needs an open preparation: without one, or after a read
    // has ended it, it gets no reply and changes nothing.
    const Scenario scenarios[] = {
        {"probe", {}, {{kType1Probe, kProbeReply}}, {}},
        {"reads up to the last byte", {}, {{Type1ReadRequest(8160, 32), ReadReply(8160, 32)}, {Type1ReadRequest(8191, 1), ReadReply(8191, 1)}}, {}},
        {"preparation, then write", {}, {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(44, kOwnerData), WriteReply(44, 3)}}, {{44, kOwnerData}}},
        {"one preparation serves several blocks",
         {},
         {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(8160, kFullBlock), WriteReply(8160, 32)}, {Type1WriteRequest(8191, {0x43}), WriteReply(8191, 1)}},
         {{8160, kFullBlock}, {8191, {0x43}}}},
        {"write without preparation", {}, {{Type1WriteRequest(44, kOwnerData), {}}}, {}},
        {"a read ends the preparation",
         {},
         {{kType1Prepare, kType1Prepare}, {Type1ReadRequest(44, 3), ReadReply(44, 3)}, {Type1WriteRequest(44, kOwnerData), {}}},
         {}},
    };
    for (const Scenario& sc : scenarios) RunScenario(sc);
}

TEST(SimType1, IgnoresFramesItCannotServe)
{
    Bytes badCheck = kType1Probe;
    badCheck.back() ^= 0x01;
    Bytes junkThenProbe = {0x42, 0x00, 0xFF};
    junkThenProbe.insert(junkThenProbe.end(), kType1Probe.begin(), kType1Probe.end());
    // The refused writes follow a good preparation, so only the write itself can be the cause. The
    // ranges miss by one byte: 8161 + 32 and 8190 + 3 are both 8193, past the 8192 bytes of
    // memory. The probe after the bad check byte shows that a rejected frame does not block the
    // next one.
    const Scenario scenarios[] = {
        {"bad check byte", {}, {{badCheck, {}}, {kType1Probe, kProbeReply}}, {}},
        {"read past the end", {}, {{Type1ReadRequest(8161, 32), {}}}, {}},
        {"read of no bytes", {}, {{Type1ReadRequest(0, 0), {}}}, {}},
        {"read of 33 bytes", {}, {{Type1ReadRequest(0, 33), {}}}, {}},
        {"write past the end", {}, {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(8190, kOwnerData), {}}}, {}},
        {"write of no bytes", {}, {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(44, {}), {}}}, {}},
        {"write of 33 bytes", {}, {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(128, Bytes(33, 0xFF)), {}}}, {}},
        {"preparation with the wrong key", {}, {{WithCheck({0x07, 0x5A}), {}}, {Type1WriteRequest(44, kOwnerData), {}}}, {}},
        {"bytes that start no command are skipped", {}, {{junkThenProbe, kProbeReply}}, {}},
    };
    for (const Scenario& sc : scenarios) RunScenario(sc);
}

TEST(SimType1, SilenceInsideAFrameRestartsTheParser)
{
    // The probe's first three bytes, a pause, then the whole probe.
    const struct {
        platform::Duration pause;
        Bytes reply;
    } cases[] = {
        {40ms, {}},          // one frame 05 00 1B 05 00 with a wrong check byte; the rest is not a frame
        {60ms, kProbeReply}, // the fragment is dropped and the probe stands alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause.count());
        Type1Line line;
        line.Send({{0x05, 0x00, 0x1B}, kType1Probe}, c.pause);
        EXPECT_EQ(line.Receive(), c.reply);
    }
}

TEST(SimType1, CableDirectionRule)
{
    {
        SCOPED_TRACE("sent with RTS off: the computer hears nothing");
        Type1Line line;
        std::size_t written = 0;
        // Writes to the handle directly, because Send would switch RTS on.
        ASSERT_TRUE(line.h->Write(kType1Probe.data(), kType1Probe.size(), written));
        EXPECT_EQ(line.Receive(), Bytes{});
        EXPECT_TRUE(line.computer.FrameLog().empty());
    }
    {
        SCOPED_TRACE("RTS still on when the reply comes: the reply is lost");
        Type1Line line;
        line.Send({kType1Probe});
        EXPECT_EQ(line.Receive(400ms), Bytes{});
        // The log holds one reply, so the computer did answer and the bytes were lost on the
        // cable.
        EXPECT_EQ(line.Count(false), 1u);
    }
}

TEST(SimType1, InjectedFaults)
{
    Bytes badCheck = kProbeReply;
    // Inverts all eight bits, which is the exact wrong value the simulated fault is expected to
    // send.
    badCheck.back() ^= 0xFF;
    const Bytes shortReply(kProbeReply.begin(), kProbeReply.end() - 1);
    Bytes extra = kProbeReply;
    extra.push_back(0x00);
    const Bytes zeros(6, 0x00);

    // The counted faults run out, after which replies are normal again. A silent computer ignores
    // the write, while one that drops replies still stores it. The wrong length, 7 for 6, is not
    // used up by the preparation's reply. The read-back fault alters only replies that include
    // address 30 and leaves memory alone. A failed block keeps the preparation open: the write at
    // 160 and the third try at 128 succeed without a new one.
    const Scenario scenarios[] = {
        {"silent", {.silent = true}, {{kType1Probe, {}}, {kType1Prepare, {}}, {Type1WriteRequest(44, kOwnerData), {}}}, {}},
        {"dropped replies: the commands still take effect",
         {.dropReplies = 2},
         {{kType1Prepare, {}}, {Type1WriteRequest(44, kOwnerData), {}}, {Type1ReadRequest(0, 4), ReadReply(0, 4)}},
         {{44, kOwnerData}}},
        {"bad check byte", {.badCheckReplies = 1}, {{kType1Probe, badCheck}, {kType1Probe, kProbeReply}}, {}},
        {"short reply", {.shortReplies = 1}, {{kType1Probe, shortReply}, {kType1Probe, kProbeReply}}, {}},
        {"extra byte", {.extraByteReplies = 1}, {{kType1Probe, extra}, {kType1Probe, kProbeReply}}, {}},
        {"wrong length in write replies only",
         {.badWriteLengthReplies = 1},
         {{kType1Prepare, kType1Prepare}, {Type1WriteRequest(30, zeros), WithCheck(Type1Header(0x06, 30, 7))}, {Type1WriteRequest(92, {0, 0}), WriteReply(92, 2)}},
         {{30, zeros}, {92, {0, 0}}}},
        {"read-back differs at one address",
         {.readBackDiffersAt = 30},
         {{Type1ReadRequest(30, 6), ReadReply(30, 6, 30)}, {kType1Probe, ReadReply(27, 27, 30)}, {Type1ReadRequest(31, 5), ReadReply(31, 5)}},
         {}},
        {"block fails twice",
         {.failBlockAt = 128, .failBlockTimes = 2},
         {{kType1Prepare, kType1Prepare},
          {Type1WriteRequest(128, kFullBlock), {}},
          {Type1WriteRequest(128, kFullBlock), {}},
          {Type1WriteRequest(160, kFullBlock), WriteReply(160, 32)},
          {Type1WriteRequest(128, kFullBlock), WriteReply(128, 32)}},
         {{160, kFullBlock}, {128, kFullBlock}}},
    };
    for (const Scenario& sc : scenarios) RunScenario(sc);
}

TEST(SimType1, SilentComputerLogsWhatItHears)
{
    // Silence differs from a wrong RTS state: here the requests reach the computer and are logged,
    // though none is answered.
    Type1Line line(Type1Faults{.silent = true});
    line.Exchange(kType1Probe);
    line.Exchange(kType1Prepare);
    EXPECT_EQ(line.Count(true), 2u);
    EXPECT_EQ(line.Count(false), 0u);
}

TEST(SimType1, ReplyTimingAndFrameLog)
{
    Type1Line line;
    line.Send({kType1Probe}); // RTS up at 0, first byte goes out at 16 ms
    line.clock.sleep(100ms);
    ASSERT_TRUE(line.h->SetRts(false));
    // Waiting for the first received character stops the clock right after it, at one character
    // time past the start of the reply.
    ASSERT_TRUE(line.h->SetEventMask(platform::CommEvent::RxChar));
    std::uint32_t occurred = 0;
    ASSERT_TRUE(line.h->WaitEvent(occurred, 1s));
    ASSERT_EQ(occurred, platform::CommEvent::RxChar);

    // 11 bits a character at 2400 baud: 4583.33 us.
    const platform::TimePoint requestEnd = 16000us + 22917us; // five characters
    const platform::TimePoint replyStart = requestEnd + Type1Computer::kReplyDelay;
    EXPECT_EQ(line.clock.now(), replyStart + 4583us);

    Bytes badCheck = kType1Prepare;
    badCheck.back() ^= 0x01;
    ASSERT_TRUE(line.h->SetEventMask(platform::CommEvent::TxEmpty));
    line.Exchange(badCheck);

    const auto& log = line.computer.FrameLog();
    // Probe, reply and the bad frame: a frame with a wrong check byte is logged but adds no reply.
    // Host frames carry the time their last byte ended, replies the time their first byte started.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].fromHost);
    EXPECT_EQ(log[0].time, requestEnd);
    EXPECT_EQ(log[0].bytes, kType1Probe);
    EXPECT_FALSE(log[1].fromHost);
    EXPECT_EQ(log[1].time, replyStart);
    EXPECT_EQ(log[1].bytes, kProbeReply);
    EXPECT_TRUE(log[2].fromHost);
    EXPECT_EQ(log[2].bytes, badCheck);
}

TEST(SimType1, FreshMemoryDiffersFromWhatAResetWrites)
{
    const auto& placeholder = erase_type1::PlaceholderDive();
    const auto& owner = erase_type1::OwnerBlock();

    auto reset = kFresh;
    std::copy(owner.begin(), owner.end(), reset.begin() + 44);
    std::fill(reset.begin() + 30, reset.begin() + 36, 0x00);
    std::fill(reset.begin() + 92, reset.begin() + 96, 0x00);
    reset[81] = 0x00;
    reset[82] = 0x77;
    std::fill(reset.begin() + 128, reset.end() - 1, 0xFF);
    reset.back() = 0x43;
    // Copied after the 0xFF fill, so the placeholder's bytes stand wherever it reaches address 128
    // or beyond.
    std::copy(placeholder.begin(), placeholder.end(), reset.begin() + 113);

    // Half-open ranges: {30, 36} means 30 to 35. If a fresh byte already had its reset value, a
    // reset that failed to write it would go unnoticed in a memory comparison.
    const std::pair<std::size_t, std::size_t> written[] = {{30, 36}, {44, 73}, {81, 83}, {92, 96}, {113, 8192}};
    for (const auto& [from, to] : written)
        for (std::size_t a = from; a < to; ++a) EXPECT_NE(kFresh[a], reset[a]) << "address " << a;
}

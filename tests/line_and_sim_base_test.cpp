// The virtual line's write contract and cable echo, the simulated-computer
// base's faults, and the link's refusal of frames larger than its buffers.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "comm/comm_model1.hpp"
#include "comm/errors.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "sim/simulated_computer.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;

namespace {

// A minimal family: "R a" reads one byte at a, "W a v" writes one; every
// frame ends with its check byte; the reply repeats the command and address.
class ToyComputer : public sim::SimulatedComputer {
public:
    explicit ToyComputer(sim::Faults faults = {}, bool echo = false)
        : SimulatedComputer(9, Bytes(16, 0x11), faults), echo_(echo)
    {
    }
    bool PassesToDevice(bool rts, bool) const override { return rts; }
    bool PassesToHost(bool rts, bool) const override { return !rts; }
    platform::EchoTiming Echo() const override { return echo_ ? Behaviour().echo : platform::EchoTiming::None; }

protected:
    // The length counts the check byte and is settled by the first byte alone: 3 for command,
    // address, check, and 4 when a value is added. Any other first byte cannot start a frame.
    std::size_t FrameLength(const Bytes& p) const override
    {
        return p[0] == 'R' ? 3 : p[0] == 'W' ? 4 : kNotAFrame;
    }
    // A failing block returns first, so it neither stores nor answers. A write stores before the
    // reply is built, so its reply shows the value as read back, not as sent. The check byte is
    // left to the base: for R 3 only R, 3, 0x11 are passed on, and the host sees a check byte
    // after them.
    void Handle(platform::TimePoint t, const Bytes& f) override
    {
        if (BlockFails(f[1])) return;
        if (f[0] == 'W') Memory()[f[1]] = f[2];
        Reply(t, {f[0], f[1], Peek(f[1])});
    }
    platform::Duration ReplyDelay() const override { return 10ms; }

private:
    bool echo_;
};

// The members are declared in the order they depend on each other: the line takes the clock and
// the computer, and the handle comes from the line. Reordering them would build one on another
// that does not exist yet.
struct ToyLine {
    explicit ToyLine(sim::Faults faults = {}, bool echo = false) : computer(faults, echo)
    {
        EXPECT_TRUE(h->Open("toy"));
        platform::LineSettings s;
        s.BaudRate = 9600; // 8N1: 10 bits, 1042 us a byte
        EXPECT_TRUE(h->SetSettings(s));
        platform::Timeouts to;
        // The read time-out leaves ample room for the 10 ms reply delay, and it ends the read when
        // a fault keeps the computer silent.
        to.ReadTotalTimeoutConstant = 500;
        to.WriteTotalTimeoutConstant = 1000;
        EXPECT_TRUE(h->SetTimeouts(to));
    }
    // Sends with RTS up, then reads what comes back with RTS down.
    Bytes Exchange(const Bytes& request, std::size_t replyBytes = 4)
    {
        EXPECT_TRUE(h->SetRts(true));
        std::size_t written = 0;
        EXPECT_TRUE(h->Write(request.data(), request.size(), written));
        EXPECT_TRUE(h->SetRts(false));
        Bytes reply(replyBytes);
        std::size_t got = 0;
        EXPECT_TRUE(h->Read(reply.data(), reply.size(), got));
        reply.resize(got);
        return reply;
    }

    platform::VirtualClock clock;
    ToyComputer computer;
    platform::VirtualLine line{clock, &computer};
    std::unique_ptr<platform::SerialHandle> h = line.MakeHandle();
};

} // namespace

TEST(VirtualLineWrite, ReturnsWhenTheBytesHaveLeftSoRtsCanDropRightAfter)
{
    ToyLine t;
    const Bytes request = WithCheck({'R', 3});
    ASSERT_TRUE(t.h->SetRts(true));
    std::size_t written = 0;
    const auto start = t.clock.now();
    ASSERT_TRUE(t.h->Write(request.data(), request.size(), written));
    EXPECT_EQ(written, request.size());
    // Three characters of 10 bits are 30 bits, and 30 / 9600 s is 3.125 ms.
    EXPECT_EQ(t.clock.now() - start, 3125us) << "three characters at 9600 baud";
    // Dropping RTS at once still lets the whole frame reach the computer.
    ASSERT_TRUE(t.h->SetRts(false));
    EXPECT_EQ(t.computer.HostFrames(), 1u);
}

TEST(VirtualLineWrite, StalledWriteWaitsOutItsTimeOutAndSendsNothing)
{
    ToyLine t;
    // Writes count from 1: the exchange below is the first and goes through, and the write after
    // it stalls.
    t.line.StallWrite(2);
    const Bytes request = WithCheck({'R', 3});
    EXPECT_EQ(t.Exchange(request), WithCheck({'R', 3, 0x11}));

    ASSERT_TRUE(t.h->SetRts(true));
    // Starting from 99 shows that the stalled write itself sets the count to zero.
    std::size_t written = 99;
    const auto start = t.clock.now();
    ASSERT_TRUE(t.h->Write(request.data(), request.size(), written)) << "a stalled write still succeeds";
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(t.clock.now() - start, 1000ms);
    EXPECT_EQ(t.computer.HostFrames(), 1u);
}

TEST(VirtualLineWrite, WriteLongerThanItsTimeOutSendsOnlyWhatFits)
{
    ToyLine t;
    platform::Timeouts to;
    // Two characters end at 2.08 ms, inside the 3 ms; the third would end at 3.125 ms.
    to.WriteTotalTimeoutConstant = 3; // room for two characters of 1.04 ms, not three
    ASSERT_TRUE(t.h->SetTimeouts(to));
    ASSERT_TRUE(t.h->SetRts(true));
    const Bytes request = WithCheck({'R', 3});
    std::size_t written = 0;
    ASSERT_TRUE(t.h->Write(request.data(), request.size(), written));
    EXPECT_EQ(written, 2u);
    EXPECT_EQ(t.line.HostWrites().back().bytes, Bytes(request.begin(), request.begin() + 2));
}

TEST(VirtualLineEcho, CableEchoReachesTheHostWhileRtsIsUpAheadOfTheReply)
{
    const Bytes request = WithCheck({'R', 3});
    for (const bool echo : {false, true}) {
        SCOPED_TRACE(echo ? "echoing cable" : "plain cable");
        ToyLine t({}, echo);
        // An echoed request of 3 bytes and a reply of 4 make 7, so asking for 8 leaves room for a
        // stray byte to show.
        const Bytes got = t.Exchange(request, 8);
        Bytes expected = echo ? request : Bytes{};
        const Bytes reply = WithCheck({'R', 3, 0x11});
        expected.insert(expected.end(), reply.begin(), reply.end());
        EXPECT_EQ(got, expected);
        EXPECT_EQ(t.computer.HostFrames(), 1u) << "the echo is the cable's, not a frame to the computer";
    }
}

TEST(SimulatedComputerBase, FaultsAsTheHostSeesThem)
{
    const Bytes read3 = WithCheck({'R', 3});
    const Bytes reply3 = WithCheck({'R', 3, 0x11});
    struct Row {
        const char* name;
        sim::Faults faults;
        std::vector<Bytes> expected; // the replies to four reads of address 3 in a row
    };
    sim::Faults failTwice;
    failTwice.failBlockAt = 3;
    failTwice.failBlockTimes = 2;
    sim::Faults stopFrom3;
    stopFrom3.stopAnsweringFrom = 3;
    sim::Faults silent;
    silent.silent = true;
    sim::Faults differs;
    // The reply carries 0x10 where the memory holds 0x11, under a check byte that is right for
    // 0x10, so only comparing the value reveals this fault.
    differs.readBackDiffersAt = 3;
    sim::Faults spoilt;
    spoilt.badCheckReplies = 1;
    spoilt.shortReplies = 1;
    spoilt.extraByteReplies = 1;
    spoilt.dropReplies = 1;
    const Row rows[] = {
        {"none", {}, {reply3, reply3, reply3, reply3}},
        {"block fails twice, then answers again", failTwice, {{}, {}, reply3, reply3}},
        {"stops answering from the third frame", stopFrom3, {reply3, reply3, {}, {}}},
        {"silent", silent, {{}, {}, {}, {}}},
        {"read-back differs", differs, {WithCheck({'R', 3, 0x10}), WithCheck({'R', 3, 0x10}), WithCheck({'R', 3, 0x10}), WithCheck({'R', 3, 0x10})}},
        // Dropped first; the next reply carries the other three at once: its
        // spoilt check byte is cut off and a stray byte added.
        {"reply faults count down", spoilt, {{}, {'R', 3, 0x11, 0x00}, reply3, reply3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own computer, because the faults count down and the frame count must
        // start from zero.
        ToyLine t(row.faults);
        for (std::size_t i = 0; i < row.expected.size(); ++i)
            EXPECT_EQ(t.Exchange(read3, 5), row.expected[i]) << "read " << i + 1;
        EXPECT_EQ(t.computer.HostFrames(), 4u) << "every frame is heard and logged";
    }
}

TEST(SimulatedComputerBase, SpoiltRequestsAndStrayBytesAreNotAnswered)
{
    ToyLine t;
    Bytes wrongCheck = WithCheck({'W', 3, 0x55});
    // One flipped bit is enough to make the check byte wrong while the length stays that of a
    // write.
    wrongCheck.back() ^= 0x01;
    EXPECT_EQ(t.Exchange(wrongCheck), Bytes{});
    EXPECT_EQ(t.computer.Memory()[3], 0x11) << "a spoilt write stores nothing";
    // A byte that cannot start a command is skipped; the frame after it counts.
    Bytes stray{'?'};
    const Bytes write = WithCheck({'W', 3, 0x55});
    stray.insert(stray.end(), write.begin(), write.end());
    EXPECT_EQ(t.Exchange(stray), WithCheck({'W', 3, 0x55}));
    EXPECT_EQ(t.computer.Memory()[3], 0x55);
}

TEST(SimulatedComputerBase, EveryFamilyIsMadeByNumberWithItsOwnMemory)
{
    for (const int family : sim::SimulatedFamilies()) {
        SCOPED_TRACE(family);
        const auto computer = sim::MakeComputer(family);
        ASSERT_NE(computer, nullptr);
        EXPECT_EQ(computer->Family(), family);
        EXPECT_FALSE(computer->Memory().empty());
    }
    // Numbers outside the list give null, not an exception, so a caller must test the pointer.
    // Nine is refused too, though the toy above carries it.
    EXPECT_EQ(sim::MakeComputer(0), nullptr);
    EXPECT_EQ(sim::MakeComputer(9), nullptr);
}

TEST(LinkBuffers, FramesLargerThanTheBuffersAreRefusedBeforeAnythingIsTouched)
{
    platform::VirtualClock clock;
    platform::VirtualLine line(clock);
    platform::VirtualPortOpener opener;
    opener.Add("/dev/ttyS0", line);
    platform::Platform platform{clock, opener};
    // The link's buffers hold 40 bytes. A request needs one of them for its check byte, so Talk is
    // refused from 40 on, while Listen is refused only from 41.
    CommModel1 link(platform, L"/dev/ttyS0", nullptr, 6);

    struct Row {
        const char* name;
        std::function<void()> call;
    };
    const Row rows[] = {
        {"request filling the buffer, no room for the check byte", [&] { link.Talk(40); }},
        {"request beyond the buffer", [&] { link.Talk(41); }},
        {"request far beyond the buffer", [&] { link.Talk(100000); }},
        {"negative request", [&] { link.Talk(-1); }},
        {"reply beyond the buffer", [&] { link.Listen(41); }},
        {"negative reply", [&] { link.Listen(-1); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            row.call();
            // Reached only if the call returned normally. An exception of another type is not
            // caught here and ends the test at that row.
            ADD_FAILURE() << "not refused";
        } catch (const oAPI::CriticalError& e) {
            EXPECT_EQ(platform::ToUtf8(e.what()), "Buffer Overrun");
        }
    }
    EXPECT_TRUE(line.HostWrites().empty()) << "nothing went on the wire";
}

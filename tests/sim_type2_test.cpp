/*
 * The tests talk to a simulated type 2 computer over a virtual line that echoes whatever the host
 * sends. A request goes out with RTS low, its echo is read back first, and the next read collects
 * the reply, if there is one. Results are checked in the reply bytes and in the computer's own
 * memory, frame count and log. Sending leaves RTS high, so a test that wants it low during the
 * reply has to say so.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "platform/virtual_line.hpp"
#include "sim/type2_computer.hpp"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using sim::Type2Computer;

namespace {

Bytes WithCheck(Bytes b)
{
    // Running CheckByte over a frame that includes its check byte gives 0, which
    // CommandsEchoAndReplies uses to verify a reply.
    b.push_back(sim::CheckByte(b.data(), b.size()));
    return b;
}

Bytes ReadRequest(std::uint16_t address, std::uint8_t length)
{
    // The 0x03 counts the bytes between it and the check byte: two of address, high byte first,
    // and one of length. Address 32727 with length 40 gives 05 00 03 7F D7 28 and the check byte.
    return WithCheck({0x05, 0x00, 0x03, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), length});
}

// A host on the type 2 line settings that drives RTS itself.
struct Type2Line {
    explicit Type2Line(sim::Faults faults = {}) : computer(faults)
    {
        EXPECT_TRUE(h->Open("x"));
        platform::LineSettings s;
        s.BaudRate = 9600;
        EXPECT_TRUE(h->SetSettings(s));
        platform::Timeouts to;
        to.ReadTotalTimeoutConstant = 1100;
        EXPECT_TRUE(h->SetTimeouts(to));
        // RTS starts high, the state in which the host's bytes do not reach the computer.
        EXPECT_TRUE(h->SetRts(true));
    }

    // Sends with RTS as given; returns the echo.
    Bytes Send(const Bytes& frame, bool rtsLow = true)
    {
        EXPECT_TRUE(h->SetRts(!rtsLow));
        std::size_t written = 0;
        EXPECT_TRUE(h->Write(frame.data(), frame.size(), written));
        // Takes exactly the echo off the line, so the next Read starts at the reply. It also
        // raises RTS, through Read's default argument.
        return Read(frame.size());
    }
    // Reads up to n bytes within the read time-out, with RTS as given.
    Bytes Read(std::size_t n, bool rtsHigh = true)
    {
        EXPECT_TRUE(h->SetRts(rtsHigh));
        Bytes buffer(n);
        std::size_t got = 0;
        EXPECT_TRUE(h->Read(buffer.data(), n, got));
        buffer.resize(got);
        return buffer;
    }

    platform::VirtualClock clock;
    Type2Computer computer;
    platform::VirtualLine line{clock, &computer};
    std::unique_ptr<platform::SerialHandle> h = line.MakeHandle();
};

} // namespace

TEST(SimType2, CommandsEchoAndReplies)
{
    Type2Line l;
    const Bytes identify = WithCheck({0x0F, 0x00, 0x00});
    EXPECT_EQ(l.Send(identify), identify) << "the cable echoes every byte";
    const Bytes reply = l.Read(16);
    // Three header bytes, the four identity bytes and the check byte.
    ASSERT_EQ(reply.size(), 8u);
    EXPECT_EQ(Bytes(reply.begin() + 3, reply.begin() + 7), Bytes(std::begin(Type2Computer::kIdentity), std::end(Type2Computer::kIdentity)));
    EXPECT_EQ(sim::CheckByte(reply.data(), reply.size()), 0);

    // Reads at the very top.
    l.Send(ReadRequest(32727, 40));
    const Bytes data = l.Read(64);
    // Six bytes before the data, 40 of data and the check byte. Index 45 is the last data byte,
    // 32727 + 39 = 32766.
    ASSERT_EQ(data.size(), 47u);
    EXPECT_EQ(data[45], 0x5C) << "the top address 32766";

    // A write stores its bytes and answers with 7 bytes.
    l.Send(WithCheck({0x06, 0x00, 0x05, 0x00, 0x10, 0x02, 0xEE, 0xDD}));
    // The answer to a write has no data: six leading bytes and the check byte. The request's
    // address bytes 00 10 are address 16.
    EXPECT_EQ(l.Read(16).size(), 7u);
    EXPECT_EQ(l.computer.Memory()[16], 0xEE);
    EXPECT_EQ(l.computer.Memory()[17], 0xDD);

    // The reset is noted and not answered.
    l.Send(WithCheck({0x0B, 0x00, 0x00}));
    EXPECT_EQ(l.Read(16), Bytes{});
    // With no reply to look at, the note in the log is what shows that the reset arrived.
    EXPECT_EQ(l.computer.FrameLog().back().note, "reset");
}

TEST(SimType2, FramesItDoesNotAnswer)
{
    Bytes badCheck = ReadRequest(0, 40);
    badCheck.back() ^= 0x01;
    // 32728 + 40 = 32768 is one past the 32767 bytes of memory. In the bad write, the outer length
    // 5 leaves room for two data bytes after address and count, but the count says 3.
    const struct {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"wrong check byte", badCheck},
        {"read of 39 bytes", ReadRequest(0, 39)},
        {"read of 121 bytes", ReadRequest(0, 121)},
        {"read past the top", ReadRequest(32728, 40)},
        {"write whose length bytes disagree", WithCheck({0x06, 0x00, 0x05, 0x00, 0x10, 0x03, 0xEE, 0xDD})},
        {"identify with a length", WithCheck({0x0F, 0x00, 0x01, 0x00})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Type2Line l;
        l.Send(c.frame);
        EXPECT_EQ(l.Read(64), Bytes{});
        // Compares the whole memory, so a refused write that stored even part of its data would
        // fail.
        EXPECT_EQ(l.computer.Memory(), Type2Computer::FreshMemory());
    }
}

TEST(SimType2, CableDirectionRule)
{
    {
        SCOPED_TRACE("sent with RTS high: echoed, but the computer hears nothing");
        Type2Line l;
        const Bytes identify = WithCheck({0x0F, 0x00, 0x00});
        EXPECT_EQ(l.Send(identify, false), identify);
        EXPECT_EQ(l.Read(16), Bytes{});
        // The echo comes from the cable and proves nothing about the computer; its frame count of
        // 0 does.
        EXPECT_EQ(l.computer.HostFrames(), 0u);
    }
    {
        // The echo and the computer's bytes share one wire: RTS decides only
        // whether the host's bytes go out on it.
        SCOPED_TRACE("RTS still low when the reply comes: the host hears it all the same");
        Type2Line l;
        l.Send(WithCheck({0x0F, 0x00, 0x00}));
        // Send has raised RTS, so this read pulls it low again before collecting the reply.
        EXPECT_EQ(l.Read(16, false), WithCheck({0x0F, 0x00, 0x04, 0x02, 0x31, 0x07, 0x52}));
        EXPECT_EQ(l.computer.HostFrames(), 1u);
    }
}

TEST(SimType2, FreshMemoryDiffersFromWhatAResetWrites)
{
    const auto m = Type2Computer::FreshMemory();
    ASSERT_EQ(m.size(), 32767u);
    // From address 350 up no fresh byte is 0x00, 0xFF or 0xAA, so writing one of these values
    // there always shows as a change. ASSERT stops at the first bad address instead of reporting
    // thousands.
    for (std::size_t a = 350; a < m.size(); ++a) {
        ASSERT_NE(m[a], 0x00) << a;
        ASSERT_NE(m[a], 0xFF) << a;
        ASSERT_NE(m[a], 0xAA) << a;
    }
}

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_model3.hpp"
#include "comm/errors.hpp"
#include "platform/virtual_line.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using platform::WireRecord;

namespace {

// A far end that answers the nth frame it hears with the nth scripted reply
// (none when the script has run out), starting a chosen delay after the
// frame ends; it obeys the model 3 cable and does not echo.
class ScriptedComputer : public platform::FarEnd {
public:
    struct Answer {
        platform::Duration after;
        Bytes bytes;
    };
    void Attach(platform::HostSink* sink) override { sink_ = sink; }
    void HostByte(platform::TimePoint t, std::uint8_t b) override
    {
        current.push_back(b);
        if (current.size() < frameSize) return;
        frames.push_back(current);
        frameEnds.push_back(t);
        current.clear();
        if (onFrame) onFrame();
        const std::size_t n = frames.size() - 1;
        if (n < answers.size() && sink_ && !answers[n].bytes.empty()) {
            sink_->SendToHost(t + answers[n].after, answers[n].bytes);
            replyStarts.push_back(t + answers[n].after);
        }
    }
    bool PassesToDevice(bool rts, bool) const override { return rts; }
    bool PassesToHost(bool rts, bool) const override { return !rts; }

    std::size_t frameSize = 0;
    std::vector<Answer> answers;
    std::vector<Bytes> frames;
    std::vector<platform::TimePoint> frameEnds;
    std::vector<platform::TimePoint> replyStarts;
    std::function<void()> onFrame;
    Bytes current;

private:
    platform::HostSink* sink_ = nullptr;
};

class Link : public CommModel3 {
public:
    using CommModel3::CommModel3;
    using CommModel3::ReceiveBuffer;
    using CommModel3::TransmitBuffer;
};

struct CommModel3Test : ::testing::Test {
    platform::VirtualClock clock;
    ScriptedComputer computer;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    CancelFlag cancel{0};
    std::unique_ptr<platform::VirtualLine> line; // outlives the link that uses it
    std::unique_ptr<Link> link;

    void SetUp() override { Fresh(); }
    void Fresh()
    {
        link.reset();
        line.reset();
        computer = ScriptedComputer{};
        line = std::make_unique<platform::VirtualLine>(clock, &computer);
        opener.Add("/dev/ttyS0", *line);
        link = std::make_unique<Link>(platform, L"/dev/ttyS0", &cancel, 3);
    }
    void Request(const Bytes& bytes)
    {
        std::copy(bytes.begin(), bytes.end(), link->TransmitBuffer());
        computer.frameSize = bytes.size() + 1;
    }
    // When the last of n characters sent from `start` has arrived, at 9600
    // baud with 8 data bits, no parity and one stop bit.
    static platform::TimePoint Arrival(platform::TimePoint start, int n)
    {
        return start + platform::Duration(std::llround(n * 10 * 1e6 / 9600));
    }
    // How long n bytes take to go out one write at a time.
    static platform::Duration Sent(int n) { return n * (Arrival({}, 1) - platform::TimePoint{}); }
    std::vector<WireRecord> Records(WireRecord::Kind kind) const
    {
        std::vector<WireRecord> out;
        for (const auto& r : line->Log())
            if (r.kind == kind) out.push_back(r);
        return out;
    }
};

const Bytes kIdentify{0x0F, 0x00, 0x00};
const Bytes kReply8 = WithCheck({0x0F, 0x00, 0x04, 0x43, 0x32, 0x56, 0x02});

} // namespace

TEST_F(CommModel3Test, ExchangeSendsByteWiseUnderRtsAndReadsUntilSilence)
{
    computer.answers = {{60ms, kReply8}};
    Request(kIdentify);
    const platform::TimePoint start = clock.now();
    link->Exchange(3, 8);

    EXPECT_EQ(line->settings.BaudRate, 9600u);
    EXPECT_EQ(line->settings.Parity, platform::ParityMode::None);
    EXPECT_EQ(line->settings.fDtrControl, platform::DtrMode::Enable);
    EXPECT_TRUE(line->settings.fAbortOnError);
    EXPECT_EQ(line->timeouts.ReadIntervalTimeout, 10u);
    EXPECT_EQ(line->timeouts.ReadTotalTimeoutConstant, 4400u);

    // Four writes of one byte each: the request and its XOR.
    const auto writes = line->HostWrites();
    ASSERT_EQ(writes.size(), 4u);
    for (std::size_t i = 0; i < writes.size(); ++i) EXPECT_EQ(writes[i].bytes, Bytes{WithCheck(kIdentify)[i]});
    ASSERT_EQ(computer.frames.size(), 1u);
    EXPECT_EQ(computer.frames[0], WithCheck(kIdentify));

    // RTS up before the first write; down 20 ms after the last write returned.
    const auto rts = Records(WireRecord::Kind::Rts);
    ASSERT_GE(rts.size(), 2u);
    EXPECT_TRUE(rts[0].on);
    EXPECT_EQ(rts[0].time, start);
    EXPECT_FALSE(rts[1].on);
    EXPECT_EQ(rts[1].time, Arrival(writes.back().time, 1) + 20ms);
    for (std::size_t i = 2; i < rts.size(); ++i) EXPECT_FALSE(rts[i].on) << "RTS stays low while the reply is awaited";
    EXPECT_EQ(link->Direction(), 0);

    EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8), kReply8);
    EXPECT_EQ(clock.now(), Arrival(computer.replyStarts[0], 8) + 4400ms);
}

TEST_F(CommModel3Test, ListenOutcomes)
{
    struct Row {
        const char* name;
        std::vector<ScriptedComputer::Answer> answers;
        std::int32_t m;
        std::wstring result;
        // From the end of Talk; replies start 60 ms after the frame, which
        // is 40 ms after Talk has returned.
        platform::Duration listenTime;
    };
    const auto after = [](int bytes) { return Arrival(platform::TimePoint{40ms}, bytes) - platform::TimePoint{0}; };
    const Row rows[] = {
        {"whole reply", {{60ms, kReply8}}, 8, L"none", after(8) + 4400ms},
        {"one byte too many: raised as it arrives", {{60ms, WithCheck({1, 2, 3, 4, 5, 6, 7, 8})}}, 8,
         L"Listen: More bytes recieved than asked for/5", after(9)},
        {"one byte too few: after the silence", {{60ms, WithCheck({1, 2, 3, 4, 5, 6})}}, 8,
         L"Listen: Partial Data Read/15", after(7) + 4400ms},
        {"wrong check byte", {{60ms, Bytes{1, 2, 3, 4, 5, 6, 7, 9}}}, 8, L"Listen: Bad Checksum /8",
         after(8) + 4400ms},
        {"a single byte never checks", {{60ms, Bytes{0x00}}}, 1, L"Listen: Bad Checksum /8", after(1) + 4400ms},
        {"no answer: the wait for the first byte ends", {}, 8, L"Listen: Serial Port Timed Out/18", 4400ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        computer.answers = row.answers;
        Request(kIdentify);
        link->Talk(3);
        const platform::TimePoint talked = clock.now();
        EXPECT_EQ(ErrorOf([&] { link->Listen(row.m); }), row.result);
        EXPECT_EQ(clock.now() - talked, row.listenTime);
    }
}

TEST_F(CommModel3Test, ExtraByteIsRefusedAtOnceAndTheSameFrameGoesAgain100msLater)
{
    computer.answers = {{60ms, WithCheck({1, 2, 3, 4, 5, 6, 7, 8})}, {60ms, kReply8}};
    Request(kIdentify);
    link->Exchange(3, 8);
    ASSERT_EQ(computer.frames.size(), 2u);
    EXPECT_EQ(computer.frames[1], computer.frames[0]);
    const auto writes = line->HostWrites();
    ASSERT_EQ(writes.size(), 8u);
    // The ninth byte of the first reply ends the attempt; the repeat follows 100 ms later.
    EXPECT_EQ(writes[4].time, Arrival(computer.replyStarts[0], 9) + 100ms);
    EXPECT_FALSE(Records(WireRecord::Kind::PurgeTransmit).empty());
    EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8), kReply8);
}

TEST_F(CommModel3Test, SilentComputerGetsFourAttemptsThenTheErrorLeaves)
{
    Request(kIdentify);
    EXPECT_EQ(ErrorOf([&] { link->Exchange(3, 8); }), L"Listen: Serial Port Timed Out/18");
    ASSERT_EQ(computer.frames.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i)
        EXPECT_EQ(computer.frameEnds[i] - computer.frameEnds[i - 1], 20ms + 4400ms + 100ms + Sent(4));
}

TEST_F(CommModel3Test, CancelIsTestedBeforeEachAttemptAndNeverRetried)
{
    // Set while the first attempt is under way: the test before the pause stops the retry.
    computer.onFrame = [&] { cancel = 1; };
    Request(kIdentify);
    EXPECT_EQ(ErrorOf([&] { link->Exchange(3, 8); }), L"Canceled/9999");
    EXPECT_EQ(computer.frames.size(), 1u);

    // Already set: nothing goes out.
    Fresh();
    Request(kIdentify);
    EXPECT_EQ(ErrorOf([&] { link->Exchange(3, 8); }), L"Canceled/9999");
    EXPECT_TRUE(line->HostWrites().empty());
}

TEST_F(CommModel3Test, NothingToSendOrReadTouchesNothing)
{
    Request({0x0B, 0x00, 0x00});
    const platform::TimePoint start = clock.now();
    link->Exchange(3, 0);
    EXPECT_EQ(line->HostWrites().size(), 4u);
    EXPECT_EQ(clock.now(), start + Sent(4) + 20ms) << "no reply is awaited";

    const std::size_t records = line->Log().size();
    link->ReceiveBuffer()[0] = 0xAB;
    link->Talk(0);
    link->Listen(0);
    EXPECT_EQ(line->Log().size(), records);
    EXPECT_EQ(link->ReceiveBuffer()[0], 0xAB);
}

TEST_F(CommModel3Test, StalledWriteStopsTheFrameAndTurnsTheLineRound)
{
    Request(kIdentify);
    line->StallWrite(2);
    EXPECT_EQ(ErrorOf([&] { link->Talk(3); }), L"Talk: Write Serial Port/14");
    EXPECT_EQ(line->HostWrites().size(), 1u) << "no byte after the one that failed";
    EXPECT_FALSE(line->rts);
    EXPECT_EQ(Records(WireRecord::Kind::PurgeTransmit).size(), 1u);
}

TEST_F(CommModel3Test, FramesBeyondTheBuffersAreRefusedBeforeTheLine)
{
    EXPECT_EQ(ErrorOf([&] { link->Talk(256); }), L"Buffer Overrun/2");
    EXPECT_EQ(ErrorOf([&] { link->Listen(256); }), L"Buffer Overrun/2") << "no room for a byte too many";
    EXPECT_EQ(ErrorOf([&] { link->Listen(-1); }), L"Buffer Overrun/2");
    EXPECT_TRUE(line->HostWrites().empty());
}

TEST_F(CommModel3Test, ALateAnswerIsThrownAwayBeforeTheRepeatGoesOut)
{
    // The first answer comes just after the wait for it has ended, during
    // the pause before the repeat; read with the repeat's answer it would
    // make a reply of 16 bytes.
    computer.answers = {{4400ms + 60ms, kReply8}, {60ms, kReply8}};
    Request(kIdentify);
    link->Exchange(3, 8);
    ASSERT_EQ(computer.frames.size(), 2u);
    EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8), kReply8);

    // Each attempt throws away what waits unread with the line turned to
    // transmit, just before its first byte.
    const auto purges = Records(WireRecord::Kind::PurgeReceive);
    const auto rts = Records(WireRecord::Kind::Rts);
    const auto writes = line->HostWrites();
    ASSERT_EQ(purges.size(), 2u);
    ASSERT_EQ(writes.size(), 8u);
    EXPECT_EQ(purges[0].time, writes[0].time);
    EXPECT_EQ(purges[1].time, writes[4].time);
    for (const auto& p : purges) {
        const auto raised = std::find_if(rts.rbegin(), rts.rend(), [&](const auto& r) { return r.time <= p.time; });
        ASSERT_NE(raised, rts.rend());
        EXPECT_TRUE(raised->on);
    }
}

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "comm/comm_model1.hpp"
#include "comm/errors.hpp"
#include "platform/virtual_line.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;

namespace {

// A far end that answers each frame it hears with a scripted reply, sent in
// pieces at chosen delays after the frame ends; it obeys the model 1 cable.
class ScriptedComputer : public platform::FarEnd {
public:
    struct Piece {
        // Counted from the last byte of the frame, not from the end of Talk, which returns 100 ms
        // later.
        platform::Duration after;
        Bytes bytes;
    };
    void Attach(platform::HostSink* sink) override { sink_ = sink; }
    void HostByte(platform::TimePoint t, std::uint8_t b) override
    {
        heard.push_back(b);
        lastHeard = t;
        // Equality makes the script fire once, at the byte that completes the frame. Bytes pile up
        // in heard until it is cleared, so a second frame gets no answer without that; an
        // expectFrame of 0 never matches.
        if (heard.size() == expectFrame && sink_) {
            for (const Piece& p : reply) sink_->SendToHost(t + p.after, p.bytes);
        }
    }
    // The cable is half duplex: RTS up carries host bytes out, RTS down lets replies in, never
    // both at once.
    bool PassesToDevice(bool rts, bool) const override { return rts; }
    bool PassesToHost(bool rts, bool) const override { return !rts; }

    std::size_t expectFrame = 0;
    std::vector<Piece> reply;
    Bytes heard;
    platform::TimePoint lastHeard{0};

private:
    platform::HostSink* sink_ = nullptr;
};

class Link : public CommModel1 {
public:
    using CommModel1::CommModel1;
    using CommModel1::ReceiveBuffer;
    using CommModel1::TransmitBuffer;
};

// Members are destroyed in reverse order, so the link goes first, then the line, and the computer
// and clock they rely on go last.
struct CommModel1Test : ::testing::Test {
    platform::VirtualClock clock;
    ScriptedComputer computer;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    std::unique_ptr<platform::VirtualLine> line; // outlives the link that uses it
    std::unique_ptr<Link> link;

    void SetUp() override { Fresh(); }
    void Fresh()
    {
        link.reset();
        line.reset(); // detaches the computer before the new line attaches it
        line = std::make_unique<platform::VirtualLine>(clock, &computer);
        opener.Add("/dev/ttyS0", *line);
        link = std::make_unique<Link>(platform, L"/dev/ttyS0", nullptr, 6);
        // The script, the expected frame length and the clock carry over, so tests measure time
        // from a reading of their own.
        computer.heard.clear();
    }
    void Request(Bytes bytes)
    {
        std::copy(bytes.begin(), bytes.end(), link->TransmitBuffer());
        // One more than the request, for the check byte that Talk adds.
        computer.expectFrame = bytes.size() + 1;
    }
    std::wstring ListenError(std::int32_t m)
    {
        return ErrorOf([&] { link->Listen(m); });
    }
    // Microseconds of n characters at 2400 baud, 8 data bits, odd parity, one stop bit.
    static platform::Duration LineTime(int n) { return platform::Duration(static_cast<long long>(n * 11 * 1e6 / 2400 + 0.5)); }
};

} // namespace

TEST_F(CommModel1Test, TalkFramesWithCheckByteWhileRtsIsUp)
{
    struct Row {
        const char* name;
        Bytes request;
        Bytes wire;
    };
    // The check byte is the XOR of the bytes before it: 07 ^ A5 = A2, and in the probe the two 1B
    // cancel, leaving 05.
    const Row rows[] = {{"probe", {0x05, 0x00, 0x1B, 0x1B}, {0x05, 0x00, 0x1B, 0x1B, 0x05}},
                        {"write preparation", {0x07, 0xA5}, {0x07, 0xA5, 0xA2}}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        computer.heard.clear();
        Request(row.request);
        const platform::TimePoint start = clock.now();
        link->Talk(static_cast<std::int32_t>(row.request.size()));
        EXPECT_EQ(line->HostWrites().back().bytes, row.wire);
        EXPECT_EQ(computer.heard, row.wire) << "the frame goes out while RTS selects transmit";
        // RTS up, 16 ms, the frame's line time, 100 ms, RTS down.
        EXPECT_EQ(line->HostWrites().back().time, start + 16ms);
        // A character takes 11 bits, so the five-byte probe frame lasts 22,917 us and Talk 138,917
        // us in all.
        EXPECT_EQ(clock.now(), start + 16ms + LineTime(static_cast<int>(row.wire.size())) + 100ms);
        EXPECT_FALSE(line->rts);
        EXPECT_EQ(link->Direction(), 0);
    }
}

TEST_F(CommModel1Test, TalkOfNothingSendsNothing)
{
    try {
        // An empty request is an error here, raised before the line is touched.
        link->Talk(0);
        ADD_FAILURE();
    } catch (const oAPI::CriticalError& e) {
        EXPECT_STREQ(e.what(), L"Attempt to checksum Null buffer");
    }
    EXPECT_TRUE(line->HostWrites().empty());
}

TEST_F(CommModel1Test, TalkFailuresLeaveTheLineReceiving)
{
    using Op = platform::VirtualLine::Op;
    struct Row {
        std::function<void(platform::VirtualLine&)> arrange;
        const wchar_t* text;
        int code;
    };
    const Row rows[] = {
        {[](platform::VirtualLine& l) { l.FailCall(Op::Write); }, L"Talk: Write Serial Port", 14},
        {[](platform::VirtualLine& l) { l.FailCall(Op::WaitEvent); }, L"Talk: Write Serial Timed Out", 18},
        // The write succeeds but nothing went out.
        {[](platform::VirtualLine& l) { l.StallWrite(); }, L"Talk: Data Send", 14},
    };
    // The rows share one line, so each arranged failure must be used up by its own Talk for the
    // next row to show its own error.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Request({0x07, 0xA5});
        row.arrange(*line);
        try {
            link->Talk(2);
            ADD_FAILURE();
        } catch (const oAPI::CommError& e) {
            EXPECT_STREQ(e.what(), row.text);
            EXPECT_EQ(e.code(), row.code);
        }
        // RTS must drop even when Talk throws; while it is up the cable passes nothing to the
        // host.
        EXPECT_FALSE(line->rts);
    }
}

TEST_F(CommModel1Test, ListenOutcomes)
{
    struct Row {
        const char* name;
        std::vector<ScriptedComputer::Piece> reply;
        std::int32_t m;
        std::wstring result;
        platform::Duration listenTime; // from the end of Talk
        int failingRead = 0;           // this read call of the line fails (1-based), 0 none
    };
    const Bytes good{0x06, 0x00, 0x2C, 0x1D, 0x37};
    const Bytes badCheck{0x06, 0x00, 0x2C, 0x1D, 0x36};
    const Bytes twenty(20, 0x00);
    const platform::Duration guard = std::chrono::milliseconds(CommModel1::kQuietGuardMs);
    Bytes goodAndMore = good;
    goodAndMore.push_back(0x00);
    const Row rows[] = {
        {"whole reply", {{200ms, good}}, 5, L"none", 200ms - 100ms + LineTime(5) + guard},
        // The line stays quiet for a short guard after a reply it takes.
        {"a byte at once after the reply", {{200ms, goodAndMore}}, 5, L"Listen: More bytes recieved than asked for/5",
         200ms - 100ms + LineTime(6)},
        {"a byte after the guard", {{200ms, good}, {200ms + LineTime(5) + guard + 5ms, Bytes{0x00}}}, 5, L"none",
         200ms - 100ms + LineTime(5) + guard},
        {"bad check byte", {{200ms, badCheck}}, 5, L"Listen: Bad Checksum /8", 200ms - 100ms + LineTime(5)},
        {"silence", {}, 32, L"Listen: Serial Port Timed Out/18", 1800ms},
        {"twenty of thirty-two", {{200ms, twenty}}, 32, L"Listen: Partial Read Time Out /18", 1800ms + 1800ms},
        {"rest in time for the second read", {{200ms, Bytes(20, 0)}, {2500ms, Bytes(12, 0)}}, 32, L"none",
         2500ms - 100ms + LineTime(12) + guard},
        {"one byte never checks", {{200ms, Bytes{0x00}}}, 1, L"Listen: Bad Checksum /8", 200ms - 100ms + LineTime(1)},
        {"first read fails", {{200ms, good}}, 5, L"Listen: Serial Port Read/15", 0ms, 1},
        {"second read fails", {{200ms, twenty}}, 32, L"Listen: Partial Data Read/15", 1800ms, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Fresh();
        computer.reply = row.reply;
        Request({0x07, 0xA5});
        link->Talk(2);
        if (row.failingRead > 0) line->FailCall(platform::VirtualLine::Op::Read, row.failingRead);
        const platform::TimePoint talked = clock.now();
        EXPECT_EQ(ListenError(row.m), row.result);
        EXPECT_EQ(clock.now() - talked, row.listenTime);
    }
}

TEST_F(CommModel1Test, ReplyWhileRtsStillUpIsLost)
{
    // The reply starts 50 ms after the frame, while the host still holds RTS.
    computer.reply = {{50ms, Bytes{0x06, 0x00, 0x2C, 0x1D, 0x37}}};
    // The five reply bytes last about 23 ms, from 50 to 73 ms after the frame, all within the 100
    // ms that RTS stays up, so none gets through.
    Request({0x07, 0xA5});
    link->Talk(2);
    EXPECT_EQ(ListenError(5), L"Listen: Serial Port Timed Out/18");
}

TEST_F(CommModel1Test, ExchangeWithNoReplyOnlySends)
{
    Request({0x07, 0xA5});
    // The script has no reply, so waiting for one would end in a time-out error and fail the test.
    link->Exchange(2, 0);
    EXPECT_EQ(line->HostWrites().size(), 1u);
    EXPECT_FALSE(line->rts);
}

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/comm_model2.hpp"
#include "comm/errors.hpp"
#include "platform/virtual_line.hpp"
#include "sim/type2_computer.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kIdentify{0x0F, 0x00, 0x00};

// A cable end for cases the simulated computer does not produce: a chosen
// echo (or none) and a fixed reply 20 ms after every request.
class ScriptedEnd : public platform::FarEnd {
public:
    void Attach(platform::HostSink* sink) override { sink_ = sink; }
    void HostByte(platform::TimePoint t, std::uint8_t) override
    {
        if (++heard % frameLength == 0 && sink_ && !reply.empty()) sink_->SendToHost(t + 20ms, reply);
    }
    bool PassesToDevice(bool rts, bool) const override { return !rts; }
    bool PassesToHost(bool rts, bool) const override { return rts; }
    platform::EchoTiming Echo() const override { return echo ? platform::EchoTiming::Interleaved : platform::EchoTiming::None; }

    bool echo = true;
    std::size_t frameLength = 0;
    std::size_t heard = 0;
    Bytes reply;

private:
    platform::HostSink* sink_ = nullptr;
};

// A cable end that makes its own echo of each frame: its first `echoed`
// bytes, with the byte at `spoilAt` altered in the first `spoilt` frames,
// then `reply` 20 ms after the frame. What it sends reaches the host
// whatever RTS says, as on a cable whose echo is the wire itself.
class EchoEnd : public platform::FarEnd {
public:
    void Attach(platform::HostSink* sink) override { sink_ = sink; }
    void HostByte(platform::TimePoint t, std::uint8_t b) override
    {
        const std::size_t at = heard++ % frameLength;
        const bool spoil = frames < spoilt && static_cast<int>(at) == spoilAt;
        if (at < echoed && sink_) sink_->SendToHost(t, {static_cast<std::uint8_t>(spoil ? b ^ 0x5A : b)});
        if (at + 1 < frameLength) return;
        ++frames;
        if (!reply.empty() && sink_) sink_->SendToHost(t + 20ms, reply);
    }
    bool PassesToDevice(bool rts, bool) const override { return !rts; }
    bool PassesToHost(bool, bool) const override { return true; }

    std::size_t frameLength = 4;
    std::size_t echoed = 4;
    int spoilAt = -1;
    int spoilt = 0;
    Bytes reply;

private:
    platform::HostSink* sink_ = nullptr;
    std::size_t heard = 0;
    int frames = 0;
};

// Sets the cancel flag as the first request byte goes out.
struct Canceller : platform::FarEnd {
    ScriptedEnd& inner;
    CancelFlag& flag;
    Canceller(ScriptedEnd& i, CancelFlag& f) : inner(i), flag(f) {}
    void Attach(platform::HostSink* s) override { inner.Attach(s); }
    void HostByte(platform::TimePoint t, std::uint8_t b) override
    {
        flag = 2; // any non-zero value counts in the link
        inner.HostByte(t, b);
    }
    bool PassesToDevice(bool r, bool d) const override { return inner.PassesToDevice(r, d); }
    bool PassesToHost(bool r, bool d) const override { return inner.PassesToHost(r, d); }
    platform::EchoTiming Echo() const override { return inner.Echo(); }
};

class Link : public CommModel2 {
public:
    using CommModel2::CommModel2;
    using CommModel2::ReceiveBuffer;
    using CommModel2::TransmitBuffer;
};

struct CommModel2Test : ::testing::Test {
    platform::VirtualClock clock;
    sim::Type2Computer computer;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    CancelFlag cancel{0};
    ScriptedEnd end;
    Canceller canceller{end, cancel};
    std::unique_ptr<platform::VirtualLine> line; // outlives the link that uses it
    std::unique_ptr<Link> link;

    void Attach(platform::FarEnd* end)
    {
        link.reset();
        line.reset();
        line = std::make_unique<platform::VirtualLine>(clock, end);
        opener.Add("/dev/ttyS0", *line);
        link = std::make_unique<Link>(platform, L"/dev/ttyS0", &cancel, 3);
    }
    void SetUp() override { Attach(&computer); }
    void Request(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), link->TransmitBuffer()); }
    std::wstring ExchangeError(std::int32_t n, std::int32_t m)
    {
        try {
            link->Exchange(n, m);
        } catch (const oAPI::Error& e) {
            return std::wstring(e.what()) + L"/" + std::to_wstring(e.code());
        }
        return L"ok";
    }
    // Microseconds of n characters at 9600 baud, 8 data bits, no parity, one stop bit.
    static platform::Duration LineTime(int n) { return platform::Duration(static_cast<long long>(n * 10 * 1e6 / 9600 + 0.5)); }
};

} // namespace

TEST_F(CommModel2Test, PortSettings)
{
    EXPECT_EQ(line->settings.BaudRate, 9600u);
    EXPECT_EQ(line->settings.Parity, platform::ParityMode::None);
    EXPECT_TRUE(line->settings.fAbortOnError);
    EXPECT_EQ(line->timeouts.ReadTotalTimeoutConstant, 1100u);
    EXPECT_EQ(line->timeouts.ReadIntervalTimeout, 0u);
}

TEST_F(CommModel2Test, ExchangeSendsWithRtsLowReadsEchoThenReplyWithRtsHigh)
{
    Request(kIdentify);
    const platform::TimePoint start = clock.now();
    link->Exchange(3, 8);

    const Bytes wire{0x0F, 0x00, 0x00, 0x0F};
    ASSERT_EQ(line->HostWrites().size(), 1u);
    EXPECT_EQ(line->HostWrites()[0].bytes, wire);
    EXPECT_EQ(computer.FrameLog().front().bytes, wire) << "the computer heard the frame";
    // RTS goes low, 16 ms pass, the frame goes out; RTS rises once the echo is in.
    std::vector<std::pair<bool, platform::TimePoint>> rts;
    for (const auto& r : line->Log())
        if (r.kind == platform::WireRecord::Kind::Rts) rts.emplace_back(r.on, r.time);
    ASSERT_GE(rts.size(), 2u);
    const auto low = rts[rts.size() - 2], high = rts.back();
    EXPECT_FALSE(low.first);
    EXPECT_TRUE(high.first);
    EXPECT_EQ(line->HostWrites()[0].time, low.second + 16ms);
    EXPECT_EQ(high.second, line->HostWrites()[0].time + LineTime(4));

    Bytes reply{0x0F, 0x00, 0x04};
    reply.insert(reply.end(), std::begin(sim::Type2Computer::kIdentity), std::end(sim::Type2Computer::kIdentity));
    std::uint8_t x = 0;
    for (auto b : reply) x ^= b;
    reply.push_back(x);
    EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8), reply);
    // The line stays quiet for the guard after the reply.
    EXPECT_EQ(clock.now(), start + 16ms + LineTime(4) + sim::Type2Computer::kReplyDelay + LineTime(8) +
                               std::chrono::milliseconds(CommModel2::kQuietGuardMs));
    EXPECT_EQ(link->Direction(), 0);
}

TEST_F(CommModel2Test, FailedAttemptsAreRepeatedWithTheSameFrame)
{
    struct Row {
        const char* name;
        sim::Faults faults;
        std::wstring result;
        std::size_t frames;
        platform::Duration failedAfter; // from the end of the frame to the failure
    };
    const platform::Duration answered = sim::Type2Computer::kReplyDelay + LineTime(8);
    const Row rows[] = {
        {"bad check once", {.badCheckReplies = 1}, L"ok", 2, answered},
        {"bad check every time", {.badCheckReplies = 4}, L"Checksum Error/8", 4, answered},
        {"short reply every time", {.shortReplies = 4}, L"Listen: Partial Data Read/15", 4, 1100ms},
        {"never answers", {.silent = true}, L"Listen: Serial Port Timed Out/18", 4, 1100ms},
        {"answers the fourth try", {.dropReplies = 3}, L"ok", 4, 1100ms},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        computer.Faults() = row.faults;
        computer.ClearLog();
        Attach(&computer);
        Request(kIdentify);
        EXPECT_EQ(ExchangeError(3, 8), row.result);
        const auto writes = line->HostWrites();
        ASSERT_EQ(writes.size(), row.frames);
        // Each repeat: 100 ms after the failure, then the 16 ms turn-round.
        for (std::size_t i = 1; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].bytes, writes[0].bytes);
            EXPECT_EQ(writes[i].time - writes[i - 1].time, LineTime(4) + row.failedAfter + 100ms + 16ms);
        }
    }
}

TEST_F(CommModel2Test, CancelIsNeverRetried)
{
    // Set before the exchange: nothing goes out.
    cancel = 1;
    Request(kIdentify);
    EXPECT_EQ(ExchangeError(3, 8), L"Canceled/9999");
    EXPECT_TRUE(line->HostWrites().empty());

    // Set while the request goes out: no reply is awaited and nothing is sent again.
    cancel = 0;
    end.frameLength = 4;
    Attach(&canceller);
    Request(kIdentify);
    EXPECT_EQ(ExchangeError(3, 8), L"Canceled/9999");
    EXPECT_EQ(line->HostWrites().size(), 1u);
}

TEST_F(CommModel2Test, EchoAndEmptyHalves)
{
    end.frameLength = 4;
    Attach(&end);

    // Nothing to send or receive touches neither line nor buffers.
    link->ReceiveBuffer()[0] = 0x77;
    link->Talk(0);
    link->Listen(0);
    EXPECT_TRUE(line->HostWrites().empty());
    EXPECT_EQ(link->ReceiveBuffer()[0], 0x77);

    // Request without reply: the frame and its echo only.
    Request(kIdentify);
    platform::TimePoint start = clock.now();
    link->Exchange(3, 0);
    EXPECT_EQ(line->HostWrites().size(), 1u);
    EXPECT_EQ(clock.now(), start + 16ms + LineTime(4));
    EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 4), (Bytes{0x0F, 0x00, 0x00, 0x0F}));

    // An echo that never comes costs the read time-out and is no error.
    end.echo = false;
    end.heard = 0;
    start = clock.now();
    link->Talk(3);
    EXPECT_EQ(clock.now(), start + 16ms + LineTime(4) + 1100ms);

    // A one-byte reply has nothing to check against.
    end.echo = true;
    end.heard = 0;
    end.reply = {0x00};
    Request(kIdentify);
    EXPECT_EQ(ExchangeError(3, 1), L"Checksum Error/8");
}

TEST_F(CommModel2Test, LineFailuresLeaveTheLineReceiving)
{
    struct Row {
        platform::VirtualLine::Op op;
        std::vector<int> failing; // calls of op that fail, counting from the first attempt
        std::wstring result;
    };
    // Every attempt fails the same way; the last error leaves the exchange.
    // Each attempt writes once and reads twice (echo, reply).
    using Op = platform::VirtualLine::Op;
    const Row rows[] = {{Op::Write, {1, 2, 3, 4}, L"Error on Write/14"},
                        {Op::Read, {1, 2, 3, 4}, L"The Interface Was Not Detected/17"},
                        {Op::Read, {2, 4, 6, 8}, L"Device Timed Out/18"}};
    for (const Row& row : rows) {
        Attach(&computer);
        for (int nth : row.failing) line->FailCall(row.op, nth);
        Request(kIdentify);
        EXPECT_EQ(ExchangeError(3, 8), row.result);
        EXPECT_TRUE(line->rts) << "RTS high: receiving";
    }
}

TEST_F(CommModel2Test, OversizedFramesAreRefusedBeforeTheLine)
{
    EXPECT_THROW(link->Talk(256), oAPI::CriticalError);
    EXPECT_THROW(link->Talk(-1), oAPI::CriticalError);
    EXPECT_THROW(link->Listen(257), oAPI::CriticalError);
    EXPECT_TRUE(line->HostWrites().empty());
}

TEST_F(CommModel2Test, ALateAnswerNeverPassesForTheAnswerToTheRepeat)
{
    struct Row {
        const char* name;
        platform::Duration late; // added to the first answer's start
        std::size_t frames;
    };
    const Row rows[] = {
        // In the pause before the repeat: thrown away as the repeat begins;
        // read as its echo it would shift its reply by four bytes.
        {"comes in the pause", 1100ms, 2},
        // Still coming in as the repeat goes out: it lands ahead of the
        // echo, which shows it, and the exchange goes once more.
        {"straddles the repeat", 1180ms, 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Attach(&computer);
        int replies = 0;
        computer.SetReplyHook([&](Bytes&, platform::Duration& delay) {
            if (replies++ == 0) delay += row.late;
        });
        Request(kIdentify);
        EXPECT_EQ(ExchangeError(3, 8), L"ok");
        const auto writes = line->HostWrites();
        ASSERT_EQ(writes.size(), row.frames);
        EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8),
                  WithCheck({0x0F, 0x00, 0x04, 0x02, 0x31, 0x07, 0x52}));

        // Each attempt throws away what waits unread as it turns to
        // transmit, and keeps what comes after.
        std::vector<platform::WireRecord> purges;
        bool transmitting = false;
        for (const auto& r : line->Log()) {
            if (r.kind == platform::WireRecord::Kind::Rts) transmitting = !r.on;
            if (r.kind == platform::WireRecord::Kind::PurgeReceive) {
                EXPECT_FALSE(transmitting);
                purges.push_back(r);
            }
        }
        ASSERT_EQ(purges.size(), row.frames);
        for (std::size_t i = 0; i < purges.size(); ++i) EXPECT_EQ(purges[i].time, writes[i].time - 16ms);
        computer.SetReplyHook({});
    }
}

TEST_F(CommModel2Test, AnEchoThatDiffersFromTheFrameEndsTheAttempt)
{
    // The echo is read into the receive buffer; an echo that came must be
    // the whole frame, byte for byte. A missing one costs only the read
    // time-out (a reset command has no reply to come after it); a short one,
    // however right as far as it goes, is the line out of step.
    struct Row {
        const char* name;
        int spoilAt;
        std::size_t echoed;
        int spoilt;
        std::int32_t replyBytes;
        std::wstring result;
        std::size_t frames;
    };
    const Row rows[] = {
        {"first byte differs", 0, 4, 1, 8, L"ok", 2},
        {"middle byte differs", 2, 4, 1, 8, L"ok", 2},
        {"check byte differs", 3, 4, 1, 8, L"ok", 2},
        {"differs every time", 1, 4, 4, 8, L"The Interface Was Not Detected/17", 4},
        {"short and differing", 1, 2, 1, 0, L"The Interface Was Not Detected/17", 4},
        {"short every time, right as far as it goes", -1, 2, 0, 0, L"The Interface Was Not Detected/17", 4},
        {"missing", -1, 0, 0, 0, L"ok", 1},
    };
    const Bytes reply = WithCheck({0x0F, 0x00, 0x04, 0x02, 0x31, 0x07, 0x52});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EchoEnd echo;
        echo.echoed = row.echoed;
        echo.spoilAt = row.spoilAt;
        echo.spoilt = row.spoilt;
        if (row.replyBytes > 0) echo.reply = reply;
        Attach(&echo);
        Request(kIdentify);
        const platform::TimePoint start = clock.now();
        EXPECT_EQ(ExchangeError(3, row.replyBytes), row.result);

        const auto writes = line->HostWrites();
        ASSERT_EQ(writes.size(), row.frames);
        for (std::size_t i = 1; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].bytes, writes[0].bytes) << "the same frame goes again";
            // Back to receiving as soon as the echo was found wrong, before the pause.
            bool receiving = false;
            for (const auto& r : line->Log())
                if (r.kind == platform::WireRecord::Kind::Rts && r.on && r.time > writes[i - 1].time &&
                    r.time <= writes[i].time - 116ms)
                    receiving = true;
            EXPECT_TRUE(receiving) << "attempt " << i;
        }
        if (row.result == L"ok" && row.replyBytes > 0) {
            EXPECT_EQ(Bytes(link->ReceiveBuffer(), link->ReceiveBuffer() + 8), reply);
        }
        if (row.frames == 1 && row.echoed < 4) {
            EXPECT_EQ(clock.now(), start + 16ms + LineTime(4) + 1100ms);
        }
        if (row.result != L"ok") {
            EXPECT_TRUE(line->rts) << "RTS high: receiving";
        }
        // The line lets go of its far end as it goes: before this one does.
        link.reset();
        line.reset();
    }
}

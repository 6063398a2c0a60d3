#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "comm/errors.hpp"
#include "device/type1_control.hpp"
#include "test_support.hpp"
#include "type1_bench.hpp"

using namespace std::chrono_literals;

namespace {

// SetCallbacks is given plain function addresses, which cannot carry captures, so OnProgress
// forwards to this replaceable handler. A test can swap it to act in the middle of a transfer.
// OnProgress skips an empty handler because calling an empty std::function throws.
std::function<void(int)> g_onProgress;
void OnProgress(int p)
{
    if (g_onProgress) g_onProgress(p);
}
std::vector<std::wstring> g_status;
void OnStatus(const wchar_t* t) { g_status.emplace_back(t); }
std::vector<int> g_connected;
void OnConnected(int s) { g_connected.push_back(s); }

struct Type1ControlTest : ::testing::Test, Type1Bench {
    std::unique_ptr<Device_Type1_Control> device;
    std::vector<int> gauge;

    void SetUp() override
    {
        g_status.clear();
        g_connected.clear();
        gauge.clear();
        g_onProgress = [this](int p) { gauge.push_back(p); };
        device = std::make_unique<Device_Type1_Control>(platform, L"/dev/ttyS0", &cancel, 6);
        device->SetCallbacks(&OnProgress, &OnStatus, &OnConnected);
    }
    // The handler captures the fixture but lives in a variable that outlasts it. Members are
    // destroyed in reverse order, gauge before device, so the handler has to be gone before either
    // of them is.
    void TearDown() override { g_onProgress = nullptr; }
};

} // namespace

TEST_F(Type1ControlTest, ProbeFrameAndAnsweredConnect)
{
    device->Connect(4);
    ASSERT_EQ(HostFrames().size(), 1u);
    EXPECT_EQ(HostFrames()[0], kType1Probe);
    EXPECT_EQ(g_status, (std::vector<std::wstring>{L"Comm Opened Successfully!"}));
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(g_connected, (std::vector<int>{1}));
}

// The gauge shows the attempts left: one lost reply out of four leaves 3/4, hence 75. The closing
// 0 comes after a success as well as after a failure.
TEST_F(Type1ControlTest, SecondProbeAnswered)
{
    computer.Faults().dropReplies = 1;
    device->Connect(4);
    EXPECT_EQ(HostFrames().size(), 2u);
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 75, 0}));
    EXPECT_EQ(g_connected, (std::vector<int>{1}));
}

TEST_F(Type1ControlTest, SilentComputerFourProbesAboutTwoSecondsApart)
{
    computer.Faults().silent = true;
    EXPECT_EQ(ErrorOf([&] { device->Connect(4); }), L"Device Type1 Not Found/17");
    const auto writes = line.HostWrites();
    ASSERT_EQ(writes.size(), 4u);
    // Each failed probe: its line time, 100 ms holding RTS, 1800 ms waiting
    // for the reply, then 16 ms to turn the line round for the next.
    const platform::Duration gap = 1800ms + 100ms + 16ms + platform::Duration(22917);
    // The odd term in the gap is the line time of the five-byte probe. Three characters take
    // 13750, so one takes 4583.33 and five take 22916.67, rounded to 22917.
    for (std::size_t i = 1; i < writes.size(); ++i) EXPECT_EQ(writes[i].time - writes[i - 1].time, gap);
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 75, 50, 25, 0}));
    EXPECT_EQ(g_status, (std::vector<std::wstring>{L"Comm Open Failure!"}));
    EXPECT_EQ(g_connected, (std::vector<int>{0}));
}

TEST_F(Type1ControlTest, CancelBeforeAProbe)
{
    cancel = 1;
    EXPECT_EQ(ErrorOf([&] { device->Connect(4); }), L"Canceled/9999");
    EXPECT_TRUE(line.HostWrites().empty());
}

TEST_F(Type1ControlTest, WriteSendsOnePreparationThenTheBlock)
{
    Bytes data(29);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i + 1);
    const platform::TimePoint start = clock.now();
    EXPECT_EQ(device->Write(44, 29, data.data(), false), 29);

    ASSERT_EQ(HostFrames().size(), 2u);
    EXPECT_EQ(HostFrames()[0], kType1Prepare);
    EXPECT_EQ(HostFrames()[1], Type1WriteRequest(44, data));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), computer.Memory().begin() + 44));

    // 666 ms before the preparation, 500 ms before the block (each frame
    // starts 16 ms after RTS goes up).
    const auto writes = line.HostWrites();
    EXPECT_EQ(writes[0].time, start + 666ms + 16ms);
    // The preparation's reply ends its 3 characters after the reply delay
    // that follows its own 3 characters; the line then stays quiet for the guard.
    const platform::Duration threeCharacters(13750);
    const platform::TimePoint preparationDone = writes[0].time + threeCharacters + sim::Type1Computer::kReplyDelay +
                                                threeCharacters + std::chrono::milliseconds(CommModel1::kQuietGuardMs);
    EXPECT_EQ(writes[1].time, preparationDone + 500ms + 16ms);
}

// 70 bytes go out as 32 + 32 + 6, at 1000 (0x03E8), 1032 (0x0408) and 1064 (0x0428). Four frames
// in all means that the preparation is not repeated for the later blocks.
TEST_F(Type1ControlTest, LongWriteSplitsIntoBlocksWithOnePreparation)
{
    const Bytes data(70, 0x5A);
    device->Write(1000, 70, data.data(), false);
    const auto frames = HostFrames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0][0], 0x07);
    EXPECT_EQ((Bytes{frames[1][1], frames[1][2], frames[1][3]}), (Bytes{0x03, 0xE8, 32}));
    EXPECT_EQ((Bytes{frames[2][1], frames[2][2], frames[2][3]}), (Bytes{0x04, 0x08, 32}));
    EXPECT_EQ((Bytes{frames[3][1], frames[3][2], frames[3][3]}), (Bytes{0x04, 0x28, 6}));
}

TEST_F(Type1ControlTest, LongReadSplitsAndPollsCancelAfterFullBlocksOnly)
{
    Bytes buffer(70);
    EXPECT_EQ(device->Read(128, 70, buffer.data(), true), 70);
    auto frames = HostFrames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], Type1ReadRequest(128, 32));
    EXPECT_EQ(frames[1], Type1ReadRequest(160, 32));
    EXPECT_EQ(frames[2], Type1ReadRequest(192, 6));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), computer.Memory().begin() + 128));

    // Exit seen after the first block: only one block goes out.
    for (int blocksBeforeExit : {1, 2, 3}) {
        SCOPED_TRACE(blocksBeforeExit);
        computer.ClearLog();
        // The round before left the flag raised, which would end this read too early.
        cancel = 0;
        device->BeginProgress(70);
        int blocks = 0;
        // Each report above zero counts as one finished block. The flag is raised inside the
        // callback, so the read meets it at its next cancel test.
        g_onProgress = [&](int p) {
            if (p > 0 && ++blocks == blocksBeforeExit) cancel = 1;
        };
        const std::wstring error = ErrorOf([&] { device->Read(128, 70, buffer.data(), true); });
        // After block 1 or 2, both full, the raised flag stops the read. Block 3 has only 6 bytes
        // and no cancel test follows it, so the read completes although the flag is up.
        if (blocksBeforeExit < 3) {
            EXPECT_EQ(error, L"Canceled/9999");
            EXPECT_EQ(HostFrames().size(), static_cast<std::size_t>(blocksBeforeExit));
        } else {
            EXPECT_EQ(error, L"none") << "no cancel test after the last, partial block";
            EXPECT_EQ(HostFrames().size(), 3u);
        }
    }
}

TEST_F(Type1ControlTest, ReadBlockPausesHalfASecond)
{
    const platform::TimePoint start = clock.now();
    device->ReadByte(8191, false);
    EXPECT_EQ(line.HostWrites()[0].time, start + 500ms + 16ms);
}

TEST_F(Type1ControlTest, ParameterAndRangeChecks)
{
    std::uint8_t buffer[40] = {};
    struct Row {
        const char* name;
        std::function<void()> call;
        std::wstring error;
    };
    // The memory ends at 8191: 8160 + 32 = 8192 just fits, 8161 + 32 does not. 0xFFFFFFF0 + 32
    // wraps to 0x10 in 32 bits, so a check on the plain sum would let it through. A word at 8191
    // fails because its second byte would lie at 8192.
    const Row rows[] = {
        {"read 32 at 8160", [&] { device->Read(8160, 32, buffer, false); }, L"none"},
        {"read 32 at 8161", [&] { device->Read(8161, 32, buffer, false); }, L"Address Out of Range/23"},
        {"read wrapping 32 bits", [&] { device->Read(0xFFFFFFF0u, 32, buffer, false); }, L"Address Out of Range/23"},
        {"read length 0", [&] { device->Read(0, 0, buffer, false); }, L"Bad Read Parameter/7"},
        {"read no buffer", [&] { device->Read(0, 4, nullptr, false); }, L"Bad Read Parameter/7"},
        {"write length -1", [&] { device->Write(0, -1, buffer, false); }, L"Bad Write Parameter/6"},
        {"write 2 at 8191", [&] { device->Write(8191, 2, buffer, false); }, L"Address Out of Range/23"},
        {"read word 8191", [&] { device->ReadWord(8191, false); }, L"Address Out of Range/23"},
        {"read byte 8192", [&] { device->ReadByte(8192, false); }, L"Address Out of Range/23"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ErrorOf(row.call), row.error);
    }
    EXPECT_EQ(device->ReadWord(8190, false), computer.Memory()[8190] * 256 + computer.Memory()[8191]);
}

// Pins where the null check sits: the transmit purge is already in the log, but the clock has not
// moved, so the 666 ms pause has not begun.
TEST_F(Type1ControlTest, WriteWithoutDataFailsAfterPurgeBeforeAnyPause)
{
    const platform::TimePoint start = clock.now();
    EXPECT_EQ(ErrorOf([&] { device->Write(44, 4, nullptr, false); }), L"Bad Write Parameter/6");
    EXPECT_EQ(clock.now(), start);
    ASSERT_FALSE(line.Log().empty());
    EXPECT_EQ(line.Log().back().kind, platform::WireRecord::Kind::PurgeTransmit);
    EXPECT_TRUE(line.HostWrites().empty());
}

TEST_F(Type1ControlTest, FaultyRepliesRaiseTheirErrors)
{
    struct Row {
        const char* name;
        void (*arrange)(sim::Type1Faults&);
        std::wstring error;
    };
    // One spoiled reply is enough to fail the whole write; no repeat rescues it. The rows share
    // one device, so a failed call must also leave it fit for the next.
    const Row rows[] = {
        {"wrong check byte", [](sim::Type1Faults& f) { f.badCheckReplies = 1; }, L"Listen: Bad Checksum /8"},
        {"short reply", [](sim::Type1Faults& f) { f.shortReplies = 1; }, L"Listen: Partial Read Time Out /18"},
        {"no reply", [](sim::Type1Faults& f) { f.dropReplies = 1; }, L"Listen: Serial Port Timed Out/18"},
        {"wrong length byte", [](sim::Type1Faults& f) { f.badWriteLengthReplies = 1; },
         L"Write: Data returned did not match sent/9"},
    };
    const std::uint8_t value = 0x42;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        computer.Faults() = {};
        row.arrange(computer.Faults());
        EXPECT_EQ(ErrorOf([&] { device->Write(100, 1, &value, false); }), row.error);
        // RTS must be down again however the call failed, or the host would go on holding the
        // line.
        EXPECT_FALSE(line.rts);
    }
}

TEST_F(Type1ControlTest, TransferHandsBackTheWholeReplyFrame)
{
    // Address 0x001B and length 0x1B ask for 27 bytes from address 27. The check byte is left out
    // here because the link appends it. The reply is 4 head bytes, 27 data bytes and a check byte,
    // 32 in all, which puts the data at reply + 4 up to reply + 31.
    const std::uint8_t probe[] = {0x05, 0x00, 0x1B, 0x1B};
    std::uint8_t reply[41];
    std::fill(std::begin(reply), std::end(reply), 0xEE);
    EXPECT_EQ(device->Transfer(4, probe, 32, reply), 32);
    EXPECT_TRUE(std::equal(reply + 4, reply + 31, computer.Memory().begin() + 27));
    EXPECT_EQ(reply[32], 0xEE) << "nothing past the reply is touched";

    // A reply or request larger than the link's 40-byte buffers is refused before anything is sent.
    computer.ClearLog();
    EXPECT_EQ(ErrorOf([&] { device->Transfer(4, probe, 41, reply); }), L"Buffer Overrun/2");
    std::uint8_t big[40] = {0x05};
    // 40 request bytes pass the limit once the check byte makes them 41.
    EXPECT_EQ(ErrorOf([&] { device->Transfer(40, big, 5, reply); }), L"Buffer Overrun/2");
    EXPECT_TRUE(HostFrames().empty());
}

TEST_F(Type1ControlTest, DeviceDataFromMemoryWithWordsInHostOrder)
{
    device->ReadDeviceData();
    const auto& m = computer.Memory();
    const std::uint8_t* record = device->DeviceData().bytes();
    EXPECT_EQ(gauge.back(), 100);
    // Up to here the record runs 16 bytes ahead of the memory: address 52 is at 68, and the word
    // at 30 is at 46. The word at 104 is at 131, a shift of 27, so one fixed offset does not serve
    // the whole record.
    EXPECT_TRUE(std::equal(m.begin() + 52, m.begin() + 76, record + 68)); // addresses 52..75, no words among them
    std::uint16_t word = 0;
    // Copied with memcpy because a record offset need not be aligned for a 16-bit read; 131 is
    // odd. Memory holds the high byte first, so bytes 0x12 0x34 must arrive as the host value
    // 0x1234.
    std::memcpy(&word, record + 46, 2);
    EXPECT_EQ(word, m[30] * 256 + m[31]);
    std::memcpy(&word, record + 131, 2);
    EXPECT_EQ(word, m[104] * 256 + m[105]);
    EXPECT_EQ(record[0], 0);
    EXPECT_EQ(record[100], 0);

    std::uint8_t identity[2] = {};
    device->ReadIdentity(identity, 2);
    EXPECT_EQ(identity[0], m[36]);
    EXPECT_EQ(identity[1], m[37]);
}

namespace {
// A type 1 control whose line is switched the wrong way round.
class BackwardsType1 : public Device_Type1_Control {
public:
    using Device_Type1_Control::Device_Type1_Control;
    // Swaps the two directions and leaves the rest of the control as it is, so the link's own
    // calls drive RTS the wrong way.
    void SetDirection(std::uint8_t d) override { Device_Type1_Control::SetDirection(d == 0 ? 1 : 0); }
};
} // namespace

TEST(Type1Direction, FramesSentWithRtsTheWrongWayAreNotHeard)
{
    Type1Bench bench;
    BackwardsType1 device(bench.platform, L"/dev/ttyS0", &bench.cancel, 6);
    try {
        device.Connect(4);
        ADD_FAILURE() << "connected over a backwards line";
    } catch (const oAPI::Device_Not_Present&) {
    }
    // The two counts come from different ends: the line records four probes written, while the
    // computer has taken in no frame.
    EXPECT_EQ(bench.line.HostWrites().size(), 4u);
    EXPECT_TRUE(bench.HostFrames().empty());
}

/*
 * Runs a Device_TypeC2V2_Control against a simulated type 3 computer and compares whole frames,
 * reply sizes, gauge steps and error texts. A read or write here is a single command of 40 to 120
 * bytes, never split into blocks. Connect first asks for the identity, then reads 40 bytes at
 * address 400 and takes the profile pointers from them. Refused calls are also checked for leaving
 * the line untouched, so the order of the checks and the sending matters. The callbacks write to
 * file-level variables that SetUp resets for each test.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/errors.hpp"
#include "device/typeC2V2_control.hpp"
#include "test_support.hpp"
#include "type3_bench.hpp"

using namespace std::chrono_literals;

namespace {

// Holds the capturing handler that a plain function address cannot carry, and lets a test replace
// it to raise cancel during a call.
std::function<void(int)> g_onProgress;
void OnProgress(int p)
{
    if (g_onProgress) g_onProgress(p);
}
std::vector<std::wstring> g_status;
void OnStatus(const wchar_t* t) { g_status.emplace_back(t); }
std::vector<int> g_connected;
void OnConnected(int s) { g_connected.push_back(s); }

struct TypeC2V2ControlTest : ::testing::Test, Type3Bench {
    std::unique_ptr<Device_TypeC2V2_Control> device;
    std::vector<int> gauge;

    void SetUp() override
    {
        g_status.clear();
        g_connected.clear();
        g_onProgress = [this](int p) { gauge.push_back(p); };
        device = std::make_unique<Device_TypeC2V2_Control>(platform, L"/dev/ttyS0", &cancel, 3);
        device->SetCallbacks(&OnProgress, &OnStatus, &OnConnected);
    }
    void TearDown() override { g_onProgress = nullptr; }

    // The log holds both directions, so host frames are filtered out, as are entries without
    // bytes. Sizes stay in the order of the replies.
    std::vector<std::size_t> ReplySizes() const
    {
        std::vector<std::size_t> sizes;
        for (const auto& f : computer.FrameLog())
            if (!f.fromHost && !f.bytes.empty()) sizes.push_back(f.bytes.size());
        return sizes;
    }
};

} // namespace

TEST_F(TypeC2V2ControlTest, ReadAndWriteAreOneCommandEach)
{
    Bytes buffer(40);
    EXPECT_EQ(device->Read(400, 40, buffer.data(), false), 40);
    ASSERT_EQ(HostFrames().size(), 1u);
    // After the command comes a two-byte length, 0x0003, counting the address and the size byte:
    // 0x0190 is 400 and 0x28 is 40. The write below carries 0x002B, 43, for the same three bytes
    // plus 40 of data.
    EXPECT_EQ(HostFrames()[0], (Bytes{0x05, 0x00, 0x03, 0x01, 0x90, 0x28, 0xBF}));
    EXPECT_TRUE(std::equal(buffer.begin(), buffer.end(), computer.Memory().begin() + 400));

    Bytes data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
    EXPECT_EQ(device->Write(390, 40, data.data(), false), 40);
    Bytes frame{0x06, 0x00, 0x2B, 0x01, 0x86, 0x28};
    frame.insert(frame.end(), data.begin(), data.end());
    ASSERT_EQ(HostFrames().size(), 2u);
    EXPECT_EQ(HostFrames()[1], WithCheck(frame));
    EXPECT_TRUE(std::equal(data.begin(), data.end(), computer.Memory().begin() + 390));
    // A read reply is 6 head bytes, the data and a check byte: 40 + 7 = 47. The write's reply
    // carries no data and has 7.
    EXPECT_EQ(ReplySizes(), (std::vector<std::size_t>{47, 7}));

    // The longest command: 120 bytes, counted on the gauge.
    device->BeginProgress(120);
    // Drops what BeginProgress may have reported, so only the read's own step is left: one
    // command, one jump to 100.
    gauge.clear();
    device->Read(32640, 120, Bytes(120).data(), true);
    EXPECT_EQ(gauge, (std::vector<int>{100}));
    EXPECT_EQ(ReplySizes().back(), 127u);
}

TEST_F(TypeC2V2ControlTest, LengthAndRangeAreCheckedBeforeAnythingIsSent)
{
    Bytes buffer(121);
    // The highest valid address itself, not the size: 40 bytes from top - 39 end exactly on it,
    // and from top - 38 they end one past it.
    const std::uint32_t top = Device_TypeC2V2_Control::kMaxAddress;
    struct Row {
        const char* name;
        std::function<void()> call;
        std::wstring error;
    };
    // Both length limits are inclusive, 0x28 to 0x78. Starting at 0xFFFFFFF0, 40 bytes wrap round
    // to 0x18, which a check on the sum alone would accept.
    const Row rows[] = {
        {"read 12", [&] { device->Read(350, 12, buffer.data(), false); }, L"Read: Bytes to Read 0x28<>0x78/7"},
        {"read 121", [&] { device->Read(0, 121, buffer.data(), false); }, L"Read: Bytes to Read 0x28<>0x78/7"},
        {"read negative", [&] { device->Read(0, -40, buffer.data(), false); }, L"Read: Bytes to Read 0x28<>0x78/7"},
        {"write 39", [&] { device->Write(0, 39, buffer.data(), false); }, L"Device::Write() Bytes to Write 0x28<>0x78/6"},
        {"read 40 ending past the top", [&] { device->Read(top - 38, 40, buffer.data(), false); },
         L"Read: Address out of bounds/7"},
        {"read wrapping 32 bits", [&] { device->Read(0xFFFFFFF0u, 40, buffer.data(), false); },
         L"Read: Address out of bounds/7"},
        {"write 40 ending past the top", [&] { device->Write(top - 38, 40, buffer.data(), false); },
         L"Device::Write() Address out of bounds/6"},
        {"length reported before range", [&] { device->Read(top, 121, buffer.data(), false); },
         L"Read: Bytes to Read 0x28<>0x78/7"},
        {"identity buffer of 7", [&] { device->ReadIdentity(buffer.data(), 7); }, L"Buffer Overrun/2"},
    };
    for (const Row& row : rows) EXPECT_EQ(ErrorOf(row.call), row.error) << row.name;
    EXPECT_TRUE(line.HostWrites().empty());

    // A read that ends on the highest address is allowed.
    EXPECT_EQ(ErrorOf([&] { device->Read(top - 39, 40, buffer.data(), false); }), L"none");
}

TEST_F(TypeC2V2ControlTest, ConnectIdentifiesAndTakesTheProfilePointers)
{
    // Pointer words are stored low byte first, so 0x9A 0x01 is 410. Three of the four are equal
    // and only the zero shows its place, which is why a second connect uses four different words.
    const Bytes pointers{0x9A, 0x01, 0x00, 0x00, 0x9A, 0x01, 0x9A, 0x01};
    std::copy(pointers.begin(), pointers.end(), computer.Memory().begin() + 400);
    device->Connect(4);

    ASSERT_EQ(HostFrames().size(), 2u);
    EXPECT_EQ(HostFrames()[0], (Bytes{0x0F, 0x00, 0x00, 0x0F}));
    EXPECT_EQ(HostFrames()[1], WithCheck({0x05, 0x00, 0x03, 0x01, 0x90, 0x28}));
    const std::uint8_t* record = device->DeviceData().bytes();
    const auto& id = sim::Type3Computer::kIdentity;
    EXPECT_EQ((Bytes{record[52], record[53], record[14], record[15]}), (Bytes{id[0], id[1], id[2], id[3]}));
    const auto& words = device->DeviceData().profile_ptrs.words;
    EXPECT_EQ((std::vector<int>{words[0], words[1], words[2], words[3], words[4]}),
              (std::vector<int>{410, 410, 410, 410, 0}));
    EXPECT_EQ(g_status, (std::vector<std::wstring>{L"Comm Opened Successfully!"}));
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(g_connected, (std::vector<int>{1}));

    // The pointer words in the record's order: the fourth, first, third,
    // fourth and second word read at 400.
    const Bytes distinct{0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00};
    std::copy(distinct.begin(), distinct.end(), computer.Memory().begin() + 400);
    // words is a reference into the device's record, so the comparison below sees what this
    // connect stores.
    device->Connect(4);
    EXPECT_EQ((std::vector<int>{words[0], words[1], words[2], words[3], words[4]}),
              (std::vector<int>{4, 1, 3, 4, 2}));
}

TEST_F(TypeC2V2ControlTest, SilentComputerCountsDownAndIsNotFound)
{
    computer.Faults().silent = true;
    EXPECT_EQ(ErrorOf([&] { device->Connect(4); }), L"Device Type3 Not Found/17");
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 75, 50, 25, 0}));
    EXPECT_EQ(HostFrames().size(), 16u) << "four attempts, each through the link's four tries";
    // Unlike the type 1 control, a failed connect here makes no connected callback at all, not
    // even with 0.
    EXPECT_TRUE(g_connected.empty());
    const std::uint8_t* record = device->DeviceData().bytes();
    EXPECT_EQ((Bytes{record[52], record[53], record[14], record[15]}), (Bytes{0, 0, 0, 0}));

    gauge.clear();
    // With no attempts allowed, the error is the same but nothing is sent: the frame count stays
    // at 16.
    EXPECT_EQ(ErrorOf([&] { device->Connect(0); }), L"Device Type3 Not Found/17");
    EXPECT_EQ(HostFrames().size(), 16u);
}

TEST_F(TypeC2V2ControlTest, ExitDuringConnectEndsAfterTheCurrentAttempt)
{
    computer.Faults().silent = true;
    g_onProgress = [&](int p) {
        gauge.push_back(p);
        // 75 is reported once the first attempt has failed. That attempt's four tries are the only
        // frames, as the flag stops the second from starting.
        if (p == 75) cancel = 1;
    };
    EXPECT_EQ(ErrorOf([&] { device->Connect(4); }), L"Canceled/9999");
    EXPECT_EQ(HostFrames().size(), 4u);
}

TEST_F(TypeC2V2ControlTest, TransferHandsBackTheReplyFromItsDataOn)
{
    Bytes buffer(8, 0xEE);
    device->ReadIdentity(buffer.data(), 8);
    const Bytes reply = computer.FrameLog().back().bytes;
    ASSERT_EQ(reply.size(), 8u);
    // Copying starts at byte 6, where a read's data would begin. This reply has 8 bytes, so two
    // are copied and the 0xEE filling stays in the other six.
    EXPECT_EQ(buffer, (Bytes{reply[6], reply[7], 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}))
        << "only the reply bytes that exist are copied";

    const std::uint8_t reset[] = {0x0B, 0x00, 0x00};
    // A reply size of 0 is valid for a command sent without expecting data, and Transfer then
    // returns 0.
    EXPECT_EQ(device->Transfer(3, reset, 0, buffer.data()), 0);
    EXPECT_EQ(HostFrames().back(), (Bytes{0x0B, 0x00, 0x00, 0x0B}));
    EXPECT_EQ(computer.FrameLog().back().note, "reset");
}

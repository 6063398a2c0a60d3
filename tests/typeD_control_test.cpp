/*
 * Runs Device_TypeD_Control against a simulated computer on a virtual line and clock, and checks
 * the bytes it sends, the data it moves and the errors it raises. Type2Bench supplies the clock,
 * line, computer and cancel flag; the fixture builds the device on them and hands it three plain
 * callbacks that write into file-level variables. A test calls Read, Write or Connect, then
 * compares HostFrames() with requests built by ReadRequest or Framed, and memory with a copy of
 * its fresh contents. SetUp has to reset those variables first, since they outlive a test.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "comm/errors.hpp"
#include "device/typeD_control.hpp"
#include "type2_bench.hpp"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The device takes plain function pointers, which cannot capture a fixture, so OnProgress forwards
// to this replaceable function. A test can swap in another action midway; while it is empty,
// OnProgress does nothing.
std::function<void(int)> g_onProgress;
void OnProgress(int p)
{
    if (g_onProgress) g_onProgress(p);
}
std::vector<std::wstring> g_status;
void OnStatus(const wchar_t* t) { g_status.emplace_back(t); }
std::vector<int> g_connected;
void OnConnected(int s) { g_connected.push_back(s); }

// Appends the XOR of the bytes before it. For 05 00 03 01 90 28 the running value goes 05, 05, 06,
// 07, 97, BF, so BF ends the frame.
Bytes Framed(Bytes b)
{
    std::uint8_t x = 0;
    for (auto v : b) x ^= v;
    b.push_back(x);
    return b;
}

// The address goes high byte first, then the block length: 400 is 0x0190, so 40 bytes from there
// are asked for with 01 90 28.
Bytes ReadRequest(std::uint16_t address, std::uint8_t length)
{
    return Framed({0x05, 0x00, 0x03, static_cast<std::uint8_t>(address >> 8), static_cast<std::uint8_t>(address), length});
}

struct TypeDControlTest : ::testing::Test, Type2Bench {
    std::unique_ptr<Device_TypeD_Control> device;
    std::vector<int> gauge;
    const std::vector<std::uint8_t> fresh = sim::Type2Computer::FreshMemory();

    void SetUp() override
    {
        // The lists at file level carry over between tests; gauge does not, because gtest builds a
        // new fixture for each one.
        g_status.clear();
        g_connected.clear();
        g_onProgress = [this](int p) { gauge.push_back(p); };
        device = std::make_unique<Device_TypeD_Control>(platform, L"/dev/ttyS0", &cancel, 3);
        device->SetCallbacks(&OnProgress, &OnStatus, &OnConnected);
    }
    // The stored lambda points at this fixture, which gtest destroys after the test, so it must
    // not stay behind.
    void TearDown() override { g_onProgress = nullptr; }

    // Turns a thrown oAPI::Error into "text/code", so that one comparison covers both, and gives
    // "none" when f returns normally. Another type of exception passes through and fails the test.
    std::wstring ErrorOf(const std::function<void()>& f)
    {
        try {
            f();
        } catch (const oAPI::Error& e) {
            return std::wstring(e.what()) + L"/" + std::to_wstring(e.code());
        }
        return L"none";
    }
    Bytes Fresh(std::size_t address, std::size_t length) const
    {
        return Bytes(fresh.begin() + static_cast<long>(address), fresh.begin() + static_cast<long>(address + length));
    }
};

} // namespace

TEST_F(TypeDControlTest, ReadAndWriteFramesAndThePauseBeforeEachCommand)
{
    Bytes buffer(40);
    const platform::TimePoint start = clock.now();
    EXPECT_EQ(device->Read(400, 40, buffer.data(), false), 40);
    ASSERT_EQ(HostFrames().size(), 1u);
    EXPECT_EQ(HostFrames()[0], (Bytes{0x05, 0x00, 0x03, 0x01, 0x90, 0x28, 0xBF}));
    EXPECT_EQ(buffer, Fresh(400, 40));
    // 500 ms, then the 16 ms turn-round before the frame goes out.
    EXPECT_EQ(line.HostWrites()[0].time, start + 500ms + 16ms);
    const platform::TimePoint readDone = clock.now();

    Bytes data(40);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0x80 + i);
    EXPECT_EQ(device->Write(390, 40, data.data(), false), 40);
    // The third byte counts what follows it up to the checksum: 2 address bytes, 1 length byte and
    // 40 data bytes make 43, or 0x2B. The address 390 is 0x0186.
    Bytes expected{0x06, 0x00, 0x2B, 0x01, 0x86, 0x28};
    expected.insert(expected.end(), data.begin(), data.end());
    ASSERT_EQ(HostFrames().size(), 2u);
    EXPECT_EQ(HostFrames()[1], Framed(expected));
    EXPECT_EQ(Bytes(computer.Memory().begin() + 390, computer.Memory().begin() + 430), data);
    EXPECT_EQ(line.HostWrites()[1].time, readDone + 500ms + 16ms);
    // The write's reply is 7 bytes.
    EXPECT_EQ(computer.FrameLog().back().bytes.size(), 7u);
}

TEST_F(TypeDControlTest, LongReadSplitsIntoBlocksAndCountsEachOnce)
{
    device->BeginProgress(1000);
    // Drops whatever BeginProgress itself reported, so that gauge holds the reports of the read
    // alone.
    gauge.clear();
    Bytes buffer(250);
    EXPECT_EQ(device->Read(0, 250, buffer.data(), true), 250);
    // 250 bytes split into 120, 120 and 10. The last 10 are fetched as a 40-byte block at 240, but
    // only the 10 asked for are delivered and counted: 250 of 1000 is 25%.
    EXPECT_EQ(HostFrames(), (std::vector<Bytes>{ReadRequest(0, 120), ReadRequest(120, 120), ReadRequest(240, 40)}));
    EXPECT_EQ(buffer, Fresh(0, 250));
    EXPECT_EQ(gauge, (std::vector<int>{12, 24, 25})) << "done grows by 120, 120 and 10";
}

TEST_F(TypeDControlTest, ShortPiecesComeFromWholeBlocks)
{
    struct Row {
        const char* name;
        std::uint32_t address;
        std::int32_t length;
        std::uint16_t blockAt;
    };
    // A block of 40 from 32730 would run past the top address 32766, so it starts at 32726 and
    // still covers the 10 bytes wanted. That block ends at 32765, which is one short for the last
    // row; its block starts at 32727 and ends at 32766 exactly.
    const Row rows[] = {
        {"owner name", 350, 12, 350},
        {"near the top: block moved to end below it", 32730, 10, 32726},
        {"the top address itself", 32760, 7, 32727},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        computer.ClearLog();
        Bytes buffer(static_cast<std::size_t>(row.length));
        EXPECT_EQ(device->Read(row.address, row.length, buffer.data(), false), row.length);
        EXPECT_EQ(buffer, Fresh(row.address, static_cast<std::size_t>(row.length)));
        EXPECT_EQ(HostFrames(), (std::vector<Bytes>{ReadRequest(row.blockAt, 40)}));
    }

    // A short write reads its block first, then sends only its own bytes.
    computer.ClearLog();
    const Bytes data{0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
    EXPECT_EQ(device->Write(100, 5, data.data(), false), 5);
    const auto frames = HostFrames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], ReadRequest(100, 40));
    // The count byte is 8: three bytes of address and length plus five of data.
    EXPECT_EQ(frames[1], Framed({0x06, 0x00, 0x08, 0x00, 0x64, 0x05, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}));
    std::vector<std::uint8_t> expected = fresh;
    std::copy(data.begin(), data.end(), expected.begin() + 100);
    // Comparing the whole memory shows that the neighbours read with the block were left alone.
    EXPECT_EQ(computer.Memory(), expected);
}

TEST_F(TypeDControlTest, ParameterAndRangeErrorsComeBeforeAnythingIsSent)
{
    Bytes buffer(64);
    struct Row {
        const char* name;
        std::function<void()> call;
        std::wstring error;
    };
    // The top address 32766 can itself be read. 41 bytes from 32726 end exactly there, and so do
    // 40 from 32727; 41 from 32727 would need 32767 and are refused. For 0xFFFFFFF0 plus 40, a sum
    // kept in 32 bits would wrap to 24 and look in range, so that row guards the width of the
    // check.
    const Row rows[] = {
        {"41 from 40 below the top", [&] { device->Read(32766 - 40, 41, buffer.data(), false); }, L"none"},
        {"40 from 39 below the top", [&] { device->Read(32766 - 39, 40, buffer.data(), false); }, L"none"},
        {"41 from 39 below the top", [&] { device->Read(32766 - 39, 41, buffer.data(), false); }, L"Address Out of Range/23"},
        {"write past the top", [&] { device->Write(32766, 2, buffer.data(), false); }, L"Address Out of Range/23"},
        {"address far above", [&] { device->Read(0xFFFFFFF0u, 40, buffer.data(), false); }, L"Address Out of Range/23"},
        {"read of nothing", [&] { device->Read(0, 0, buffer.data(), false); }, L"Bad Read Parameter/7"},
        {"read into nowhere", [&] { device->Read(0, 40, nullptr, false); }, L"Bad Read Parameter/7"},
        {"write of nothing", [&] { device->Write(0, 0, buffer.data(), false); }, L"Bad Write Parameter/6"},
        {"identity into 7 bytes", [&] { device->ReadIdentity(buffer.data(), 7); }, L"Buffer Overrun/2"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = line.HostWrites().size();
        EXPECT_EQ(ErrorOf(row.call), row.error);
        // The rows that succeed do send frames, so the count of writes is compared for the refused
        // ones alone.
        if (row.error != L"none") {
            EXPECT_EQ(line.HostWrites().size(), before);
        }
    }
}

TEST_F(TypeDControlTest, ConnectFillsIdentityAndProfilePointers)
{
    // Four words, low byte first: 9A 01 is 0x019A, or 410, and the second word is 0. The zero
    // makes it visible where that word lands in the record, which is the last place.
    const Bytes pointers{0x9A, 0x01, 0x00, 0x00, 0x9A, 0x01, 0x9A, 0x01};
    std::copy(pointers.begin(), pointers.end(), computer.Memory().begin() + 400);
    device->Connect(4);

    const auto& record = device->DeviceData();
    EXPECT_EQ(record.bytes()[52], sim::Type2Computer::kIdentity[0]);
    EXPECT_EQ(record.bytes()[53], sim::Type2Computer::kIdentity[1]);
    EXPECT_EQ(record.bytes()[14], sim::Type2Computer::kIdentity[2]);
    EXPECT_EQ(record.bytes()[15], sim::Type2Computer::kIdentity[3]);
    // This refers into the device's own record, so after the second Connect below it shows the new
    // values without being fetched again.
    const auto& w = record.profile_ptrs.words;
    EXPECT_EQ((std::vector<int>{w[0], w[1], w[2], w[3], w[4]}), (std::vector<int>{410, 410, 410, 410, 0}));

    EXPECT_EQ(HostFrames(), (std::vector<Bytes>{Framed({0x0F, 0x00, 0x00}), ReadRequest(400, 40)}));
    EXPECT_EQ(g_status, (std::vector<std::wstring>{L"Comm Opened Successfully!"}));
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(g_connected, (std::vector<int>{1}));

    // Other words: D, A, C, D, B of the words at 400, 402, 404, 406.
    const Bytes other{0x34, 0x12, 0x40, 0x02, 0x78, 0x56, 0x21, 0x43};
    std::copy(other.begin(), other.end(), computer.Memory().begin() + 400);
    device->Connect(1);
    EXPECT_EQ((std::vector<int>{w[0], w[1], w[2], w[3], w[4]}),
              (std::vector<int>{0x4321, 0x1234, 0x5678, 0x4321, 0x0240}));
}

// Four attempts count the gauge down by a quarter each, from 100 to 0. The 16 frames are four
// sends for each attempt.
TEST_F(TypeDControlTest, ConnectThatNeverIdentifies)
{
    computer.Faults().silent = true;
    EXPECT_EQ(ErrorOf([&] { device->Connect(4); }), L"Device Type2 Not Found/17");
    EXPECT_EQ(gauge, (std::vector<int>{0, 100, 75, 50, 25, 0}));
    EXPECT_EQ(g_connected, (std::vector<int>{0}));
    EXPECT_EQ(HostFrames().size(), 16u) << "each attempt runs through the link's own retries";
    for (int at : {14, 15, 52, 53}) EXPECT_EQ(device->DeviceData().bytes()[at], 0);

    // No attempts: nothing is sent.
    computer.ClearLog();
    EXPECT_EQ(ErrorOf([&] { device->Connect(0); }), L"Device Type2 Not Found/17");
    EXPECT_TRUE(HostFrames().empty());
}

// The cancel flag is raised while the first of three 120-byte blocks is being counted. That block
// is already in the computer and stays there; the second is not sent. Full blocks need no read
// beforehand, hence a single frame.
TEST_F(TypeDControlTest, CancelDuringALongWriteKeepsTheBlocksWritten)
{
    const Bytes data(360, 0x11);
    device->BeginProgress(360);
    // Replaced after BeginProgress, so that a report made by that call cannot cancel the write
    // before it starts.
    g_onProgress = [this](int) { cancel = 1; }; // Exit pressed as the first block is counted
    EXPECT_EQ(ErrorOf([&] { device->Write(1000, 360, data.data(), true); }), L"Canceled/9999");
    ASSERT_EQ(HostFrames().size(), 1u);
    std::vector<std::uint8_t> expected = fresh;
    std::fill_n(expected.begin() + 1000, 120, 0x11);
    EXPECT_EQ(computer.Memory(), expected);
}

TEST_F(TypeDControlTest, LinkErrorInAChunkedReadKeepsWhatWasCounted)
{
    computer.Faults().failBlockAt = 120;
    // Four failures match the four sends the link makes before it gives up; with fewer, a retry
    // could succeed and the read would go on.
    computer.Faults().failBlockTimes = 4;
    device->BeginProgress(360);
    gauge.clear();
    Bytes buffer(360);
    EXPECT_EQ(ErrorOf([&] { device->Read(0, 360, buffer.data(), true); }), L"Listen: Serial Port Timed Out/18");
    // One block of 120 out of 360 was counted, and 33.3 is cut to 33.
    EXPECT_EQ(gauge, (std::vector<int>{33}));
}

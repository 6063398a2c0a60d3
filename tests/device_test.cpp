/*
 * Tests the part of a device that does no communication: its zeroed data record, the callbacks for
 * progress, status and connection, and the cancel flag. A stub device makes the base class usable,
 * and its callbacks append to global lists that each test compares with the expected sequence.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/device.hpp"

namespace {
// The callbacks are plain functions with no context argument, so their records have to be global;
// SetUp empties them because they outlive each test.
std::vector<int> g_progress;
std::vector<int> g_progress2;
std::vector<std::wstring> g_status;
std::vector<int> g_connected;
void Progress(int p) { g_progress.push_back(p); }
void Progress2(int p) { g_progress2.push_back(p); }
void Status(const wchar_t* t) { g_status.emplace_back(t); }
void Connected(int s) { g_connected.push_back(s); }

// The transfer methods just return the requested length, since no test here moves data.
// CountProgress is made public so that tests can drive the gauge directly.
class BareDevice : public oAPI::Device {
public:
    explicit BareDevice(const CancelFlag* cancel) : Device(1, 8191, cancel) {}
    std::int32_t Read(std::uint32_t, std::int32_t l, std::uint8_t*, bool) override { return l; }
    std::int32_t Write(std::uint32_t, std::int32_t l, const std::uint8_t*, bool) override { return l; }
    std::int32_t Transfer(std::int32_t, const std::uint8_t*, std::int32_t r, std::uint8_t*) override { return r; }
    void Connect(std::int32_t) override {}
    void ReadIdentity(std::uint8_t*, std::uint32_t) override {}
    void ReadDeviceData() override {}
    using Device::CountProgress;
};

struct DeviceTest : ::testing::Test {
    CancelFlag cancel{0};
    BareDevice device{&cancel};
    void SetUp() override
    {
        g_progress.clear();
        g_progress2.clear();
        g_status.clear();
        g_connected.clear();
    }
};
} // namespace

TEST_F(DeviceTest, StartsZeroedWithoutCallbacks)
{
    const _DEVICE_DATA& record = device.DeviceData();
    for (int i = 0; i < 140; ++i) EXPECT_EQ(record.bytes()[i], 0) << i;
    EXPECT_EQ(device.GetModel(), 1);
    EXPECT_EQ(device.GetMaxAddress(), 8191u);
    device.NotifyStatus(L"nobody listens");
    device.NotifyConnected(1);
    device.BeginProgress(4);
    device.CountProgress(2);
    EXPECT_TRUE(g_status.empty());
    EXPECT_TRUE(g_progress.empty());
}

TEST_F(DeviceTest, BeginProgressReportsZeroEvenWhenAlreadyZero)
{
    device.SetCallbacks(&Progress, nullptr, nullptr);
    device.BeginProgress(20);
    device.BeginProgress(20);
    device.CountProgress(10);
    device.BeginProgress(58);
    // The second 0 shows that an unchanged value is still reported at the start; 10 of 20 then
    // gives 50, and the new total of 58 starts again from 0.
    EXPECT_EQ(g_progress, (std::vector<int>{0, 0, 50, 0}));
}

TEST_F(DeviceTest, SetCallbacksKeepsProgressWhenNullAndClearsStatus)
{
    device.SetCallbacks(&Progress, &Status, &Connected);
    device.NotifyStatus(L"Comm Opened Successfully!");
    device.NotifyConnected(1);
    // Null leaves the progress callback in place but removes the other two.
    device.SetCallbacks(nullptr, nullptr, nullptr);
    device.NotifyStatus(L"lost");
    device.NotifyConnected(0);
    device.BeginProgress(10);
    EXPECT_EQ(g_status, (std::vector<std::wstring>{L"Comm Opened Successfully!"}));
    EXPECT_EQ(g_connected, (std::vector<int>{1}));
    EXPECT_EQ(g_progress, (std::vector<int>{0}));

    device.SetCallbacks(&Progress2, nullptr, nullptr);
    device.BeginProgress(10);
    EXPECT_EQ(g_progress2, (std::vector<int>{0}));
}

TEST_F(DeviceTest, CancelledOnlyForOne)
{
    EXPECT_FALSE(device.IsCancelled());
    // Any non-zero test would take 2 for a cancel; the flag has to equal 1.
    cancel = 2;
    EXPECT_FALSE(device.IsCancelled());
    cancel = 1;
    EXPECT_TRUE(device.IsCancelled());
    BareDevice noFlag(nullptr);
    EXPECT_FALSE(noFlag.IsCancelled());
}

/*
 * Tests how a serial port object takes over a line, uses it and gives it back, with a simulated
 * line and a virtual clock in place of hardware. The fixture puts distinctive values on the line;
 * constructing a TestPort replaces them with the link's own, and closing or destroying it brings
 * them back. Faults armed on the line make a chosen call fail, so that the error raised and the
 * state left behind can be compared. Every port and handle of a test shares the one line, so the
 * order in which they open and close matters.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "comm/device_comm.hpp"
#include "comm/errors.hpp"
#include "platform/virtual_line.hpp"
#include "test_support.hpp"

namespace {

using Op = platform::VirtualLine::Op;

// A port opened with the type 1 line settings but DTR control off.
class TestPort : public NullLinkPort {
public:
    // DTR control is off here so that a raised DTR can be traced to a separate call made while
    // opening, the one the "raise DTR" row makes fail.
    TestPort(platform::Platform& p, const wchar_t* path)
        : NullLinkPort(p, path, {2400, platform::DtrMode::Disable, false, platform::ParityMode::Odd, 0, 1800, 40, 40},
                       nullptr, 0)
    {
    }
};

struct DeviceCommTest : ::testing::Test {
    platform::VirtualClock clock;
    platform::VirtualLine line{clock};
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    platform::LineSettings original;
    platform::Timeouts originalTimeouts;

    // The values differ from those the link applies (9600 against 2400 baud, XonChar 0x21 against
    // 0x11), so a restore that was left out shows up in PortAsFound.
    void SetUp() override
    {
        opener.Add("/dev/ttyS0", line);
        original.BaudRate = 9600;
        original.Parity = platform::ParityMode::None;
        original.fOutX = true;
        original.XonChar = 0x21;
        line.settings = original;
        originalTimeouts.ReadTotalTimeoutConstant = 77;
        line.timeouts = originalTimeouts;
        line.eventMask = 0x80;
    }
    // Compares settings, time-outs and event mask, but neither the modem lines nor whether the
    // port is open; tests check isOpen separately.
    bool PortAsFound() const
    {
        return line.settings == original && line.timeouts == originalTimeouts && line.eventMask == 0x80;
    }
};

} // namespace

TEST_F(DeviceCommTest, OpensWithLinkSettingsAndRaisesDtr)
{
    {
        // The inner scope ends the port's life before the last two checks, which therefore test
        // the destructor and not Close.
        TestPort port(platform, L"/dev/ttyS0");
        EXPECT_TRUE(line.isOpen);
        EXPECT_TRUE(port.IsPortOpen());
        EXPECT_EQ(line.settings.BaudRate, 2400u);
        EXPECT_EQ(line.settings.Parity, platform::ParityMode::Odd);
        EXPECT_EQ(line.settings.ByteSize, 8);
        EXPECT_EQ(line.settings.StopBits, platform::StopBitsMode::One);
        EXPECT_FALSE(line.settings.fParity);
        EXPECT_FALSE(line.settings.fOutX);
        EXPECT_EQ(line.settings.XonChar, 0x11);
        EXPECT_EQ(line.timeouts.ReadTotalTimeoutConstant, 1800u);
        EXPECT_EQ(line.timeouts.WriteTotalTimeoutConstant, 1000u);
        EXPECT_EQ(line.eventMask, platform::CommEvent::TxEmpty);
        EXPECT_TRUE(line.dtr) << "DTR is raised even when the link asks for DTR control off";
    }
    EXPECT_FALSE(line.isOpen);
    EXPECT_TRUE(PortAsFound());
}

TEST_F(DeviceCommTest, CloseRestoresOnceThenDoesNothing)
{
    TestPort port(platform, L"/dev/ttyS0");
    port.Close();
    EXPECT_TRUE(PortAsFound());
    EXPECT_FALSE(line.isOpen);
    EXPECT_FALSE(port.IsPortOpen());

    // Someone else opens and changes the port; a second Close must not touch it.
    auto other = line.MakeHandle();
    ASSERT_TRUE(other->Open("/dev/ttyS0"));
    // If the second Close restored again, it would put 9600 back over this 115200.
    platform::LineSettings theirs = original;
    theirs.BaudRate = 115200;
    ASSERT_TRUE(other->SetSettings(theirs));
    port.Close();
    EXPECT_EQ(line.settings.BaudRate, 115200u);
    EXPECT_TRUE(line.isOpen);
}

TEST_F(DeviceCommTest, EveryFailedOpeningStepLeavesThePortClosedAndAsFound)
{
    struct Row {
        const char* step;
        std::function<void()> arrange;
        const wchar_t* path;
        std::string errorClass;
        int code;
        const wchar_t* text;
    };
    // Returns an action instead of arming the fault at once, since the table is built before the
    // first row runs. The count picks the call within one opening: the first GetSettings reads the
    // copy to be restored (code 12), the second the working copy (code 2).
    auto fail = [this](Op op, int nth) { return [this, op, nth] { line.FailCall(op, nth); }; };
    // Lives outside the table because the "held by another" row must keep its handle open after
    // its arrange action has returned.
    std::unique_ptr<platform::SerialHandle> holder;
    const Row rows[] = {
        {"no path", nullptr, nullptr, "CriticalError", 2, L"No Comm Port Specified"},
        {"missing port", nullptr, L"/dev/ttyS9", "CommError", 12, L"Comm Port Not Found"},
        {"open refused", fail(Op::Open, 1), L"/dev/ttyS0", "CommError", 12, L"Comm Port Not Found"},
        {"held by another", [&] { holder = line.MakeHandle(); holder->Open("/dev/ttyS0"); }, L"/dev/ttyS0",
         "CommError", 12, L"Comm Port Not Found"},
        {"saved settings", fail(Op::GetSettings, 1), L"/dev/ttyS0", "CommError", 12, L"Invalid Port Specified"},
        {"saved time-outs", fail(Op::GetTimeouts, 1), L"/dev/ttyS0", "CommError", 12, L"Invalid Port Specified"},
        {"working settings", fail(Op::GetSettings, 2), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"apply settings", fail(Op::SetSettings, 1), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"working time-outs", fail(Op::GetTimeouts, 2), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"apply time-outs", fail(Op::SetTimeouts, 1), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"event mask", fail(Op::SetEventMask, 1), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"queues", fail(Op::SetupQueues, 1), L"/dev/ttyS0", "CriticalError", 2, L"Error Setting Comm Port"},
        {"raise DTR", fail(Op::SetDtr, 1), L"/dev/ttyS0", "UnknownError", 1, L"SetDTR"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.step);
        if (row.arrange) row.arrange();
        // When the constructor throws, the optional stays empty and ~TestPort does not run, so the
        // clean-up checked below has to come from the failed opening itself.
        std::optional<TestPort> port;
        try {
            port.emplace(platform, row.path);
            ADD_FAILURE() << "opened";
        } catch (const oAPI::Error& e) {
            EXPECT_STREQ(e.what(), row.text);
            EXPECT_EQ(e.code(), row.code);
            const bool classMatches = (row.errorClass == "CommError" && dynamic_cast<const oAPI::CommError*>(&e)) ||
                                      (row.errorClass == "CriticalError" && dynamic_cast<const oAPI::CriticalError*>(&e)) ||
                                      (row.errorClass == "UnknownError" && dynamic_cast<const oAPI::UnknownError*>(&e));
            EXPECT_TRUE(classMatches) << row.errorClass;
        }
        // Here the line is still open through the holder, so the checks below do not apply;
        // releasing it frees the port for the next row.
        if (holder) {
            holder.reset();
            continue;
        }
        EXPECT_FALSE(line.isOpen) << "the port is closed again";
        EXPECT_TRUE(PortAsFound()) << "settings, time-outs and event mask are as they were found";
    }
    // A normal opening at the end shows that no armed fault is left over and that the failures
    // have not blocked the port.
    TestPort works(platform, L"/dev/ttyS0");
    EXPECT_TRUE(line.isOpen);
}

TEST_F(DeviceCommTest, ChecksumAndItsVerification)
{
    TestPort port(platform, L"/dev/ttyS0");
    const std::uint8_t probe[] = {0x05, 0x00, 0x1B, 0x1B};
    const std::uint8_t prepare[] = {0x07, 0xA5};
    // The checksum is the XOR of the bytes: 05^00^1B^1B = 05, as the equal pair cancels out, and
    // 07^A5 = A2.
    EXPECT_EQ(port.Checksum(probe, 4), 0x05);
    EXPECT_EQ(port.Checksum(prepare, 2), 0xA2);
    try {
        port.Checksum(probe, 0);
        ADD_FAILURE();
    } catch (const oAPI::CriticalError& e) {
        EXPECT_STREQ(e.what(), L"Attempt to checksum Null buffer");
        EXPECT_EQ(e.code(), 2);
    }
    const std::uint8_t good[] = {0x06, 0x00, 0x2C, 0x1D, 0x37};
    const std::uint8_t bad[] = {0x06, 0x00, 0x2C, 0x1D, 0x36};
    // The length leaves out the check byte, which is read just after it: 06^00^2C^1D = 37 matches
    // good[4]. A length of zero gives -1 here, whereas Checksum throws.
    EXPECT_EQ(port.VerifyChecksum(good, 4), 0);
    EXPECT_EQ(port.VerifyChecksum(bad, 4), 1);
    EXPECT_EQ(port.VerifyChecksum(good, 0), -1);
}

TEST_F(DeviceCommTest, ModemLineFailuresRaiseTheirErrors)
{
    TestPort port(platform, L"/dev/ttyS0");
    port.SetRts(true);
    EXPECT_TRUE(line.rts);
    line.FailCall(Op::SetRts);
    try {
        port.SetRts(false);
        ADD_FAILURE();
    } catch (const oAPI::UnknownError& e) {
        EXPECT_STREQ(e.what(), L"SetRTS");
        EXPECT_EQ(e.code(), 1);
    }
    // The failed call must leave RTS as it was, still high from the first SetRts.
    EXPECT_TRUE(line.rts);
    // Unlike SetRts, a purge reports failure through its return value, zero meaning success, and
    // does not throw.
    EXPECT_EQ(port.PurgeTransmit(), 0u);
    line.FailCall(Op::PurgeTransmit);
    EXPECT_NE(port.PurgeTransmit(), 0u);
}

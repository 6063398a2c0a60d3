// The line settings record in termios and back, on plain records: every
// parity, byte size and stop bits setting, which a pseudo-terminal (no parity
// generator, no modem lines) cannot show.

#include <gtest/gtest.h>

#include <termios.h>

#include <cstring>

#include "platform/termios_settings_posix.hpp"

using platform::LineSettings;
namespace ParityMode = platform::ParityMode;
namespace StopBitsMode = platform::StopBitsMode;

namespace {

// A terminal as a shell leaves it: canonical, echoing, translating, with
// modem control on and a stray flag the mapping has no business touching.
termios Cooked()
{
    // Starts from all zero bytes and then sets values that differ from what the mapping should
    // produce, so a flag it forgets to clear or a field it forgets to set shows up.
    termios t{};
    t.c_iflag = ICRNL | IXON | IXANY | BRKINT | ISTRIP | INPCK | IMAXBEL;
    t.c_oflag = OPOST | ONLCR;
    t.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    t.c_cflag = CS7 | PARENB | HUPCL;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 5;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    return t;
}

LineSettings Line(std::uint32_t baud, std::uint8_t size, std::uint8_t parity, std::uint8_t stop)
{
    // Fields not passed in keep the defaults of LineSettings.
    LineSettings s;
    s.BaudRate = baud;
    s.ByteSize = size;
    s.Parity = parity;
    s.StopBits = stop;
    return s;
}

} // namespace

TEST(TermiosSettings, EverySettingTermiosCanSayComesBackAsItWasSet)
{
    // Even parity together with fParity is the one case here in which input parity checking must
    // stay on.
    LineSettings checked = Line(19200, 7, ParityMode::Even, StopBitsMode::One);
    checked.fParity = true;
    LineSettings flow = Line(115200, 8, ParityMode::None, StopBitsMode::Two);
    flow.fOutxCtsFlow = true;
    flow.fOutX = flow.fInX = true;
    flow.XonChar = 0x01;
    flow.XoffChar = 0x02;
    // Collects values termios cannot hold, such as one and a half stop bits and the XON limit.
    // They can return only by way of the second argument of LineSettingsOf.
    LineSettings kept = Line(9600, 8, ParityMode::None, StopBitsMode::OneAndHalf);
    kept.fDtrControl = platform::DtrMode::Enable;
    kept.fRtsControl = platform::RtsMode::Toggle;
    kept.fAbortOnError = true;
    kept.XonLim = 2048;
    const LineSettings cases[] = {
        Line(9600, 8, ParityMode::None, StopBitsMode::One), // what every family uses
        checked,
        Line(2400, 8, ParityMode::Odd, StopBitsMode::Two),
        Line(1200, 5, ParityMode::Mark, StopBitsMode::One),
        Line(4800, 6, ParityMode::Space, StopBitsMode::Two),
        flow,
        kept,
    };
    for (const LineSettings& in : cases) {
        SCOPED_TRACE(testing::Message() << in.BaudRate << " baud, " << int(in.ByteSize) << " bits, parity "
                                        << int(in.Parity) << ", stop " << int(in.StopBits));
        termios t = Cooked();
        ASSERT_TRUE(platform::ApplyLineSettings(in, t));
        // The input also serves as the kept settings, so this checks two things: what termios
        // stores is read back correctly, and the rest is passed through.
        EXPECT_EQ(platform::LineSettingsOf(t, in), in);

        // Raw, receiving, no modem control, reads that never wait in the driver.
        EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(t.c_oflag & OPOST, 0u);
        EXPECT_EQ(t.c_iflag & (ICRNL | IXANY | ISTRIP | BRKINT), 0u);
        EXPECT_EQ(t.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
        // With both at 0, a termios read returns at once with whatever has arrived, even nothing.
        // Cooked starts them at 1 and 5.
        EXPECT_EQ(t.c_cc[VMIN], 0);
        EXPECT_EQ(t.c_cc[VTIME], 0);
        EXPECT_TRUE(t.c_cflag & HUPCL) << "a flag the settings do not speak of is left alone";
        // Cooked has INPCK set, so every case without checked parity proves that it is cleared.
        EXPECT_EQ((t.c_iflag & INPCK) != 0, in.fParity && in.Parity != ParityMode::None);
        // The start character is written only when output flow control is on: the flow case gets
        // 0x01, the others keep Cooked's 0x11.
        EXPECT_EQ(t.c_cc[VSTART], in.fOutX ? in.XonChar : 0x11);
    }
}

TEST(TermiosSettings, FramingReachesTheDriverAsItsOwnFlags)
{
    struct Case {
        LineSettings in;
        tcflag_t framing;
    };
    // Mark and space parity both use CMSPAR and differ in PARODD, which is set for mark. One and a
    // half stop bits sets CSTOPB, the same as two.
    const Case cases[] = {
        {Line(9600, 8, ParityMode::None, StopBitsMode::One), CS8},
        {Line(9600, 7, ParityMode::Even, StopBitsMode::One), CS7 | PARENB},
        {Line(9600, 6, ParityMode::Odd, StopBitsMode::Two), CS6 | PARENB | PARODD | CSTOPB},
        {Line(9600, 5, ParityMode::Mark, StopBitsMode::OneAndHalf), CS5 | PARENB | CMSPAR | PARODD | CSTOPB},
        {Line(9600, 8, ParityMode::Space, StopBitsMode::One), CS8 | PARENB | CMSPAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.in.ByteSize) << " bits, parity " << int(c.in.Parity) << ", stop "
                                        << int(c.in.StopBits));
        termios t = Cooked();
        ASSERT_TRUE(platform::ApplyLineSettings(c.in, t));
        // The mask covers every framing bit plus CRTSCTS, so the 7 bits and parity left by Cooked
        // must be gone in the first row, and hardware flow control must be off in all of them.
        EXPECT_EQ(t.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS), c.framing);
    }
}

TEST(TermiosSettings, WhatTermiosHasNoPlaceForComesFromTheKeptSettings)
{
    termios t = Cooked();
    ASSERT_TRUE(platform::ApplyLineSettings(Line(9600, 8, ParityMode::None, StopBitsMode::Two), t));

    LineSettings kept;
    kept.StopBits = StopBitsMode::OneAndHalf;
    kept.XonChar = 'q';
    kept.fDtrControl = platform::DtrMode::Handshake;
    // The record says two stop bits and has a start character of 0x11, yet the kept values win:
    // output flow control is off, so the stored character is not taken as a setting.
    const LineSettings out = platform::LineSettingsOf(t, kept);
    EXPECT_EQ(out.StopBits, StopBitsMode::OneAndHalf) << "termios keeps one and a half as two";
    EXPECT_EQ(out.XonChar, 'q');
    EXPECT_EQ(out.fDtrControl, platform::DtrMode::Handshake);
    // With default kept settings nothing asks for one and a half, so the same flag reads as two.
    EXPECT_EQ(platform::LineSettingsOf(t, LineSettings{}).StopBits, StopBitsMode::Two);
}

TEST(TermiosSettings, WhatTermiosCannotSayIsRefusedAndLeavesTheRecordAsItWas)
{
    // Each row has one bad field and is otherwise valid, so the refusal can be traced to that
    // field. Sizes 4 and 9 are just outside the 5 to 8 bits termios offers.
    const LineSettings cases[] = {
        Line(9601, 8, ParityMode::None, StopBitsMode::One),
        Line(0, 8, ParityMode::None, StopBitsMode::One),
        Line(9600, 4, ParityMode::None, StopBitsMode::One),
        Line(9600, 9, ParityMode::None, StopBitsMode::One),
        Line(9600, 8, ParityMode::Space + 1, StopBitsMode::One),
        Line(9600, 8, ParityMode::None, StopBitsMode::Two + 1),
    };
    for (const LineSettings& in : cases) {
        SCOPED_TRACE(testing::Message() << in.BaudRate << " baud, " << int(in.ByteSize) << " bits, parity "
                                        << int(in.Parity) << ", stop " << int(in.StopBits));
        const termios before = Cooked();
        termios t = before;
        EXPECT_FALSE(platform::ApplyLineSettings(in, t));
        // Compares the record byte by byte: a refused call must not leave some settings applied
        // and others not.
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
    }
}

TEST(TermiosSettings, StandardRatesMapBothWaysAndOthersAreNone)
{
    for (const std::uint32_t baud : {50u, 300u, 1200u, 9600u, 19200u, 38400u, 115200u}) {
        speed_t speed{};
        // ASSERT ends the test on failure, so BaudOf is not asked about a speed that was never
        // filled in.
        ASSERT_TRUE(platform::SpeedOf(baud, speed)) << baud;
        EXPECT_EQ(platform::BaudOf(speed), baud);
    }
    speed_t speed{};
    // 14400 has no speed constant in standard termios. In the other direction, an unknown speed
    // code gives 0 as its baud rate.
    EXPECT_FALSE(platform::SpeedOf(14400, speed));
    EXPECT_EQ(platform::BaudOf(static_cast<speed_t>(0xFFFF)), 0u);
}

/*
 * Translates line settings to termios flags and back, touching no port. One rate table serves both
 * directions, so a rate that can be applied also reads back. Applying checks the values first,
 * then clears the flags it governs and sets them anew; reading starts from a caller's record and
 * overwrites what the flags can tell.
 */
#include "platform/termios_settings_posix.hpp"

namespace platform {

namespace {

struct Rate {
    std::uint32_t baud;
    speed_t speed;
};

// The rates up to 38400 are in POSIX; the faster ones are extensions, each listed only where the
// system defines its constant.
constexpr Rate kRates[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},       {200, B200},
    {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},   {2400, B2400},     {4800, B4800},
    {9600, B9600},   {19200, B19200}, {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

} // namespace

bool SpeedOf(std::uint32_t baud, speed_t& speed)
{
    for (const Rate& r : kRates) {
        if (r.baud == baud) {
            speed = r.speed;
            return true;
        }
    }
    return false;
}

// B0 is not in the table either, so it reads as 0, a rate that SpeedOf refuses in turn.
std::uint32_t BaudOf(speed_t speed)
{
    for (const Rate& r : kRates) {
        if (r.speed == speed) return r.baud;
    }
    return 0;
}

LineSettings LineSettingsOf(const termios& t, const LineSettings& kept)
{
    // Whatever is not assigned below, the XON and XOFF characters among them, keeps its value from
    // `kept`.
    LineSettings out = kept;
    out.fBinary = true;
    out.BaudRate = BaudOf(::cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5: out.ByteSize = 5; break;
    case CS6: out.ByteSize = 6; break;
    case CS7: out.ByteSize = 7; break;
    default: out.ByteSize = 8; break;
    }
    // PARENB is tested first because PARODD and CMSPAR mean nothing without it: PARODD alone still
    // reads as no parity.
    if (!(t.c_cflag & PARENB)) {
        out.Parity = ParityMode::None;
    }
#ifdef CMSPAR
    else if (t.c_cflag & CMSPAR) {
        out.Parity = (t.c_cflag & PARODD) ? ParityMode::Mark : ParityMode::Space;
    }
#endif
    else {
        out.Parity = (t.c_cflag & PARODD) ? ParityMode::Odd : ParityMode::Even;
    }
    if (t.c_cflag & CSTOPB) {
        // CSTOPB says only "more than one", so one and a half survives if `kept` had it; any other
        // `kept` gives two.
        out.StopBits = kept.StopBits == StopBitsMode::OneAndHalf ? StopBitsMode::OneAndHalf : StopBitsMode::Two;
    } else {
        out.StopBits = StopBitsMode::One;
    }
    out.fParity = (t.c_iflag & INPCK) != 0;
#ifdef CRTSCTS
    // Without CRTSCTS the value from `kept` stands.
    out.fOutxCtsFlow = (t.c_cflag & CRTSCTS) != 0;
#endif
    out.fOutX = (t.c_iflag & IXON) != 0;
    out.fInX = (t.c_iflag & IXOFF) != 0;
    return out;
}

bool ApplyLineSettings(const LineSettings& in, termios& t)
{
    speed_t speed{};
    // These checks come before the first write to `t`, so a refused value leaves it untouched.
    if (!SpeedOf(in.BaudRate, speed)) return false;
    if (in.ByteSize < 5 || in.ByteSize > 8) return false;
    if (in.StopBits > StopBitsMode::Two) return false;
    if (in.Parity > ParityMode::Space) return false;
#ifndef CMSPAR
    if (in.Parity == ParityMode::Mark || in.Parity == ParityMode::Space) return false;
#endif

    // Raw, as cfmakeraw does, with the receiver on and modem control off.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                                        IXANY | INPCK);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CSIZE is a field of several bits, not a flag, so the old size must go before the new one is
    // or-ed in: on Linux CS6 over a leftover CS7 would make CS8.
    tcflag_t clear = CSIZE | PARENB | PARODD | CSTOPB;
#ifdef CMSPAR
    clear |= CMSPAR;
#endif
#ifdef CRTSCTS
    clear |= CRTSCTS;
#endif
    t.c_cflag &= ~clear;
    t.c_cflag |= CLOCAL | CREAD;

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    // The range check above keeps the index within 0 to 3; 7 bits picks entry 2, CS7.
    t.c_cflag |= kSizes[in.ByteSize - 5];

    switch (in.Parity) {
    case ParityMode::Odd: t.c_cflag |= PARENB | PARODD; break;
    case ParityMode::Even: t.c_cflag |= PARENB; break;
#ifdef CMSPAR
    // Mark and space reuse the odd flag: with CMSPAR set, PARODD means mark and its absence space,
    // as LineSettingsOf reads them.
    case ParityMode::Mark: t.c_cflag |= PARENB | CMSPAR | PARODD; break;
    case ParityMode::Space: t.c_cflag |= PARENB | CMSPAR; break;
#endif
    default: break;
    }
    // Parity is checked on receipt only when asked; otherwise only sent.
    if (in.fParity && in.Parity != ParityMode::None) t.c_iflag |= INPCK;
    if (in.StopBits != StopBitsMode::One) t.c_cflag |= CSTOPB;
#ifdef CRTSCTS
    if (in.fOutxCtsFlow) t.c_cflag |= CRTSCTS;
#endif
    if (in.fOutX) t.c_iflag |= IXON;
    if (in.fInX) t.c_iflag |= IXOFF;
    if (in.fOutX || in.fInX) {
        // With both directions of software flow control off, the characters already in `t` stay.
        t.c_cc[VSTART] = static_cast<cc_t>(in.XonChar);
        t.c_cc[VSTOP] = static_cast<cc_t>(in.XoffChar);
    }
    // Reads never block in the driver: time-outs are done with poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;

    // Both directions get the same rate, which is why LineSettingsOf need read only the output
    // speed.
    return ::cfsetispeed(&t, speed) == 0 && ::cfsetospeed(&t, speed) == 0;
}

} // namespace platform

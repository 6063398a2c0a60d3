// The termios backend on real pseudo-terminals: the test holds the master end
// and plays the far side of the line. Real-time waits are kept short.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "comm/device_comm.hpp"
#include "comm/errors.hpp"
#include "platform/clock.hpp"
#include "platform/port_restore_posix.hpp"
#include "platform/serial_posix.hpp"
#include "platform/text.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;
using platform::PosixSerialHandle;

namespace {

using Ms = std::chrono::milliseconds;

// Owns the master descriptor but knows the slave just by its path: a test opens that side itself,
// through a handle or a plain open. Copying is off because the destructor closes the descriptor,
// and two owners would close it twice.
class Pty {
public:
    // Failure is not thrown. Any step that fails leaves slave_ empty, so ok() turns false and the
    // test must check it before going on. The slave cannot be opened until unlockpt has run.
    Pty()
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
        const char* name = ::ptsname(master_);
        if (name) slave_ = name;
    }
    ~Pty() { CloseMaster(); }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool ok() const { return master_ >= 0 && !slave_.empty(); }
    const std::string& slave() const { return slave_; }
    int master() const { return master_; }

    // A fatal assertion in a void helper leaves just the helper. After a short write the failure
    // is on record, but the calling test carries on.
    void Send(const std::string& bytes) const
    {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // What has reached the master so far (non-blocking).
    std::string Drain() const
    {
        std::string out;
        // The old flags are put back after the loop, so the master blocks again for later calls.
        // The loop ends on the first result of zero or less, which means that an error looks the
        // same as an empty line.
        const int flags = ::fcntl(master_, F_GETFL);
        ::fcntl(master_, F_SETFL, flags | O_NONBLOCK);
        char buf[256];
        ssize_t r;
        while ((r = ::read(master_, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(r));
        ::fcntl(master_, F_SETFL, flags);
        return out;
    }
    void CloseMaster()
    {
        // Resetting master_ to -1 makes a second call do nothing. Tests that close the master
        // early rely on this, since the destructor calls it again and the number may by then
        // belong to another descriptor.
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    std::string slave_;
};

// The values go in by position, so the order must follow the fields of LinkSettings. The first is
// the speed that shows up on the line as B2400; one test below copies this and replaces speed and
// parity.
const Device_Comm::LinkSettings kLink{2400, platform::DtrMode::Enable, false, platform::ParityMode::None, 0, 1100, 64, 64};

// Upper limits leave room for the sanitizer build on a loaded two-core
// machine, and each stays clearly below the time that would mean the wrong
// rule ended the wait.
struct Stopwatch {
    // Timing starts at construction, and assigning a fresh Stopwatch restarts it. The steady clock
    // keeps changes of the system time out of the result.
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    long long ms() const
    {
        // The cast cuts off fractions, so 149.9 ms reads as 149. The lower limits in the tests sit
        // a few milliseconds under the nominal wait.
        return std::chrono::duration_cast<Ms>(std::chrono::steady_clock::now() - start).count();
    }
};

// Termios belongs to the line and not to a descriptor, so any descriptor on the slave shows what
// another opener has set.
termios TermiosOf(int fd)
{
    // Zeroed first, so that a failed tcgetattr hands back defined contents along with the recorded
    // failure.
    termios t{};
    EXPECT_EQ(::tcgetattr(fd, &t), 0);
    return t;
}

// 1 when the line is exclusive (TIOCEXCL), 0 when not, -1 when it cannot tell.
int Exclusive(int fd)
{
    int on = -1;
    if (::ioctl(fd, TIOCGEXCL, &on) != 0) return -1;
    return on != 0 ? 1 : 0;
}

// Compares field by field with non-fatal checks, so one run reports each field listed here that
// differs. The speeds go through the accessors because where termios keeps them depends on the
// platform.
void ExpectSameTermios(const termios& a, const termios& b)
{
    EXPECT_EQ(a.c_iflag, b.c_iflag);
    EXPECT_EQ(a.c_oflag, b.c_oflag);
    EXPECT_EQ(a.c_cflag, b.c_cflag);
    EXPECT_EQ(a.c_lflag, b.c_lflag);
    EXPECT_EQ(::cfgetispeed(&a), ::cfgetispeed(&b));
    EXPECT_EQ(::cfgetospeed(&a), ::cfgetospeed(&b));
    EXPECT_EQ(0, std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc));
}

// A handle opened on the pty's slave, raw at 9600 baud, with the given read
// time-outs (interval, total constant).
class OpenHandle : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can take an open,
    // configured handle for granted.
    void SetUp() override
    {
        ASSERT_TRUE(pty.ok());
        ASSERT_TRUE(handle.Open(pty.slave())) << handle.LastError();
        // Read, change, write back: the fields not named here keep what the line reported instead
        // of falling back to the defaults of LineSettings.
        platform::LineSettings s;
        ASSERT_TRUE(handle.GetSettings(s));
        s.BaudRate = 9600;
        s.ByteSize = 8;
        s.Parity = platform::ParityMode::None;
        s.fOutX = s.fInX = false; // derived from the cooked pty's IXON
        ASSERT_TRUE(handle.SetSettings(s)) << handle.LastError();
    }
    // Replaces the whole set of time-outs. Fields not named here take the defaults of Timeouts,
    // and writes get a limit of 1000 ms whatever the read values are.
    void ReadTimeouts(std::uint32_t interval, std::uint32_t total)
    {
        platform::Timeouts t;
        t.ReadIntervalTimeout = interval;
        t.ReadTotalTimeoutConstant = total;
        t.WriteTotalTimeoutConstant = 1000;
        ASSERT_TRUE(handle.SetTimeouts(t));
    }

    // Order matters. Members are destroyed from the last to the first, so the handle goes while
    // the clock it was built on and the master end still exist.
    Pty pty;
    platform::RealClock clock;
    PosixSerialHandle handle{clock};
};

} // namespace

TEST(PosixSerial, DeviceCommPutsTheTermiosBackAndHoldsThePortAgainstRoot)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // The test's own view of the slave, open throughout, so the pty keeps its
    // termios between openers; it asks for no lock and so does not stand in
    // the way.
    const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Taken before any port touches the line; both later comparisons against the untouched state
    // use it.
    const termios before = TermiosOf(watch);
    ASSERT_TRUE(before.c_lflag & ICANON); // a fresh pty is cooked

    platform::RealClock clock;
    platform::PosixPortOpener opener(clock);
    platform::Platform plat{clock, opener};
    CancelFlag cancel{0};
    const std::wstring path = platform::FromUtf8(pty.slave());
    {
        // The block sets the port's lifetime: its destructor runs at the closing brace, and the
        // check after it sees the result. The watch descriptor was opened earlier because TIOCEXCL
        // turns away later opens, not descriptors already held.
        NullLinkPort first(plat, path.c_str(), kLink, &cancel, 0);
        const termios during = TermiosOf(watch);
        EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
        EXPECT_FALSE(during.c_oflag & OPOST);
        EXPECT_TRUE(during.c_cflag & CLOCAL);
        EXPECT_TRUE(during.c_cflag & CREAD);
        EXPECT_EQ(during.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(::cfgetospeed(&during), static_cast<speed_t>(B2400));
        // With VMIN and VTIME both 0 the kernel's read returns at once with whatever is there, so
        // read time-outs have to be kept in user space.
        EXPECT_EQ(during.c_cc[VMIN], 0);
        EXPECT_EQ(during.c_cc[VTIME], 0);
#ifdef TIOCGEXCL
        // Starts at the opposite of the expected value, so an ioctl that wrote nothing could not
        // pass. The check after the block starts at 1 for the same reason.
        int exclusive = 0;
        ASSERT_EQ(::ioctl(watch, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
#endif
        // The kernel lets a privileged process open a line in spite of TIOCEXCL. A run as root
        // therefore shows that something besides that flag refuses the second port.
        if (::geteuid() != 0) std::fprintf(stderr, "note: not root, the second opener meets TIOCEXCL first\n");
        try {
            NullLinkPort second(plat, path.c_str(), kLink, &cancel, 0);
            ADD_FAILURE() << "a second port opened the same path";
        } catch (const oAPI::CommError& e) {
            EXPECT_STREQ(e.what(), L"Comm Port Not Found");
            EXPECT_EQ(e.code(), 12);
        }
        // The failed opener changed nothing.
        ExpectSameTermios(TermiosOf(watch), during);
    }
    ExpectSameTermios(TermiosOf(watch), before);
#ifdef TIOCGEXCL
    int exclusive = 1;
    ASSERT_EQ(::ioctl(watch, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
#endif
    // The temporary port is opened and closed within the braces, which shows that the first one
    // left nothing behind that blocks a later open.
    EXPECT_NO_THROW({ NullLinkPort again(plat, path.c_str(), kLink, &cancel, 0); });
    ExpectSameTermios(TermiosOf(watch), before);
    ::close(watch);
}

TEST(PosixSerial, SecondHandleIsBusyUntilTheFirstCloses)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    platform::RealClock clock;
    // The same second object is refused and later succeeds, so a failed Open must leave it closed
    // and fit for another try.
    PosixSerialHandle first(clock), second(clock);
    ASSERT_TRUE(first.Open(pty.slave()));
    EXPECT_FALSE(second.Open(pty.slave()));
    EXPECT_EQ(second.LastError(), EBUSY);
    EXPECT_FALSE(second.IsOpen());
    first.Close();
    first.Close(); // idempotent
    EXPECT_TRUE(second.Open(pty.slave())) << second.LastError();
}

TEST(PosixSerial, OpenFailuresKeepTheirErrno)
{
    platform::RealClock clock;
    PosixSerialHandle h(clock);
    EXPECT_FALSE(h.Open("/dev/kelvaro-no-such-port"));
    // The system's own error number has to come through unchanged, not a general failure code.
    EXPECT_EQ(h.LastError(), ENOENT);
    EXPECT_FALSE(h.IsOpen());

}

TEST(PosixSerial, NotASerialPortIsAnInvalidPortAndIsLeftAlone)
{
    // A writable array, since mkstemp replaces the X characters in place. From then on name holds
    // the real path.
    char name[] = "/tmp/kelvaro-not-a-tty-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "keep", 4), 4);
    ::close(fd);

    platform::RealClock clock;
    platform::PosixPortOpener opener(clock);
    platform::Platform plat{clock, opener};
    for (const std::string& path : {std::string(name), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        PosixSerialHandle h(clock);
        // Open accepts a path that is no terminal. The refusal comes with the first termios call,
        // here GetSettings, and shows as ENOTTY.
        ASSERT_TRUE(h.Open(path));
        platform::LineSettings s;
        EXPECT_FALSE(h.GetSettings(s));
        EXPECT_EQ(h.LastError(), ENOTTY);
        h.Close();

        const std::wstring wide = platform::FromUtf8(path);
        try {
            // The port turns the same situation into an error of its own, with a different text
            // from the one for a port that is busy.
            NullLinkPort port(plat, wide.c_str(), kLink, nullptr, 0);
            ADD_FAILURE() << "opened as a port";
        } catch (const oAPI::CommError& e) {
            EXPECT_STREQ(e.what(), L"Invalid Port Specified");
            EXPECT_EQ(e.code(), oAPI::Code::CantOpenPort);
        }
    }
    std::FILE* f = std::fopen(name, "rb");
    ASSERT_NE(f, nullptr);
    // Room for more than the four bytes written, so appended data would show in the count. The
    // zero fill also leaves the text terminated for the comparison.
    char back[8] = {};
    EXPECT_EQ(std::fread(back, 1, sizeof back, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(back, "keep");
    ::unlink(name);
}

TEST(PosixSerial, OwnTerminalIsRefusedAndLeftAlone)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // The child reports through its exit status, because gtest failures recorded there would stay
    // in its own copy of memory. It leaves by _exit so that it does not run the parent's exit
    // handlers.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A session whose controlling terminal is the pseudo-terminal, as a
        // user's shell has one.
        if (::setsid() < 0) ::_exit(10);
        // O_NOCTTY is left out on purpose: opening the terminal as a session leader is what makes
        // it the controlling one. The tcgetsid check confirms that it did.
        const int own = ::open(pty.slave().c_str(), O_RDWR | O_CLOEXEC);
        if (own < 0 || ::tcgetsid(own) != ::getsid(0)) ::_exit(11);
        termios before{};
        ::tcgetattr(own, &before);

        platform::RealClock clock;
        platform::PosixPortOpener opener(clock);
        platform::Platform plat{clock, opener};
        // One bit for each kind of failure, gathered over both paths. A status of 5, for instance,
        // is 1 + 4: the handle check failed and the port gave the wrong text.
        int code = 0;
        for (const std::string& path : {std::string("/dev/tty"), pty.slave()}) {
            PosixSerialHandle h(clock);
            // The path is a real terminal, yet Open itself must refuse it with ENOTTY. That
            // differs from a plain file, where Open succeeds and the settings call fails.
            if (h.Open(path) || h.LastError() != ENOTTY) code |= 1;
            const std::wstring wide = platform::FromUtf8(path);
            try {
                NullLinkPort port(plat, wide.c_str(), kLink, nullptr, 0);
                code |= 2;
            } catch (const oAPI::CommError& e) {
                if (std::wstring(e.what()) != L"Comm Port Not Found") code |= 4;
            }
        }
        termios after{};
        ::tcgetattr(own, &after);
        // Comparing whole structures works here because both were zeroed and then filled by the
        // same call on the same descriptor.
        if (std::memcmp(&before, &after, sizeof before) != 0) code |= 8;
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a handle opened it, 2: a port opened it, 4: wrong error, "
                                         "8: its settings changed, 10/11: no session";
    // The refused attempts must not have sent anything down the line either.
    EXPECT_EQ(pty.Drain(), "");
}

TEST(PosixSerial, InputWaitingBeforeTheOpenIsDiscarded)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    // Hold the slave so what the master sends is kept for the next opener.
    const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    // A cooked line would hold back text without a newline and echo it to the master. In raw mode
    // the bytes count as waiting input straight away.
    termios raw = TermiosOf(watch);
    ::cfmakeraw(&raw);
    ASSERT_EQ(::tcsetattr(watch, TCSANOW, &raw), 0);
    pty.Send("stale");
    // Gives the bytes time to reach the slave's input queue, so they are there before Open runs.
    std::this_thread::sleep_for(20ms);

    platform::RealClock clock;
    PosixSerialHandle h(clock);
    ASSERT_TRUE(h.Open(pty.slave()));
    platform::Timeouts t;
    // Three bytes cannot fill the 16 asked for, so the read ends by time-out. Without the discard
    // in Open it would return "stalenew".
    t.ReadTotalTimeoutConstant = 50;
    ASSERT_TRUE(h.SetTimeouts(t));
    pty.Send("new");
    std::uint8_t buf[16];
    std::size_t got = 0;
    ASSERT_TRUE(h.Read(buf, sizeof buf, got));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "new");
    ::close(watch);
}

TEST(PosixSerial, EveryOperationOnAClosedHandleFailsWithEbadf)
{
    platform::RealClock clock;
    PosixSerialHandle h(clock);
    platform::LineSettings s;
    platform::Timeouts t;
    std::uint32_t mask = 0;
    std::uint8_t buf[4] = {};
    std::size_t n = 0;
    // Braces evaluate the calls in the order written, so the results are stored before the loop
    // looks at them. LastError is read after the last call, Write.
    const std::vector<std::pair<const char*, bool>> calls = {
        {"GetSettings", h.GetSettings(s)},   {"SetSettings", h.SetSettings(s)},
        {"GetTimeouts", h.GetTimeouts(t)},   {"SetTimeouts", h.SetTimeouts(t)},
        {"GetEventMask", h.GetEventMask(mask)}, {"SetEventMask", h.SetEventMask(1)},
        {"WaitEvent", h.WaitEvent(mask, 1ms)}, {"SetupQueues", h.SetupQueues(1, 1)},
        {"SetRts", h.SetRts(true)},          {"SetDtr", h.SetDtr(true)},
        {"ClearErrors", h.ClearErrors()},    {"PurgeTransmit", h.PurgeTransmit()},
        {"PurgeReceive", h.PurgeReceive()},
        {"Read", h.Read(buf, 4, n)},         {"Write", h.Write(buf, 4, n)},
    };
    for (const auto& [name, ok] : calls) EXPECT_FALSE(ok) << name;
    EXPECT_EQ(h.LastError(), EBADF);
    // Close must also cope with a handle that was not opened at all.
    h.Close();
}

TEST_F(OpenHandle, SettingsMapToTermiosAndKeepWhatTermiosHasNoPlaceFor)
{
    platform::LineSettings s;
    ASSERT_TRUE(handle.GetSettings(s));
    s.BaudRate = 19200;
    s.StopBits = platform::StopBitsMode::Two;
    s.fDtrControl = platform::DtrMode::Enable;
    // Termios has no field for this flag or for the two limits below, so the handle must remember
    // them itself for the comparison with back to hold.
    s.fAbortOnError = true;
    s.XonLim = 2048;
    s.XoffLim = 512;
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    ASSERT_TRUE(handle.SetSettings(s));
    platform::LineSettings back;
    ASSERT_TRUE(handle.GetSettings(back));
    EXPECT_EQ(back, s);

    const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    const termios t = TermiosOf(watch);
    ::close(watch);
    EXPECT_EQ(::cfgetospeed(&t), static_cast<speed_t>(B19200));
    EXPECT_EQ(::cfgetispeed(&t), static_cast<speed_t>(B19200));
    EXPECT_TRUE(t.c_cflag & CSTOPB);
    EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | INPCK | ICRNL));
#ifdef CRTSCTS
    EXPECT_FALSE(t.c_cflag & CRTSCTS);
#endif

    // Software flow control maps to IXON/IXOFF with the XON/XOFF characters.
    s.fOutX = s.fInX = true;
    ASSERT_TRUE(handle.SetSettings(s));
    ASSERT_TRUE(handle.GetSettings(back));
    EXPECT_TRUE(back.fOutX && back.fInX);
    const int watch2 = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch2, 0);
    const termios x = TermiosOf(watch2);
    ::close(watch2);
    EXPECT_EQ(x.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(x.c_cc[VSTART], 0x11);
    EXPECT_EQ(x.c_cc[VSTOP], 0x13);
    // Flow control goes off again and the line stays at 19200, the known state from which the
    // refusals below start.
    s.fOutX = s.fInX = false;
    ASSERT_TRUE(handle.SetSettings(s));

    s.BaudRate = 12345;
    EXPECT_FALSE(handle.SetSettings(s));
    EXPECT_EQ(handle.LastError(), EINVAL);
    // The speed is valid again, so the byte size of 9 is the one reason left to refuse. It also
    // tightens the last check: had the speed been applied before the refusal, the line would read
    // 9600 and not 19200.
    s.BaudRate = 9600;
    s.ByteSize = 9;
    EXPECT_FALSE(handle.SetSettings(s));
    EXPECT_EQ(handle.LastError(), EINVAL);
    ASSERT_TRUE(handle.GetSettings(back));
    EXPECT_EQ(back.BaudRate, 19200u); // a refused change leaves the line as it was
}

TEST_F(OpenHandle, TimeoutsAndEventMaskAreKept)
{
    // Five different values, so two swapped fields would show in the comparison.
    platform::Timeouts t{7, 1, 100, 2, 1000};
    ASSERT_TRUE(handle.SetTimeouts(t));
    platform::Timeouts back;
    ASSERT_TRUE(handle.GetTimeouts(back));
    EXPECT_EQ(back, t);
    ASSERT_TRUE(handle.SetEventMask(platform::CommEvent::RxChar));
    std::uint32_t mask = 0;
    ASSERT_TRUE(handle.GetEventMask(mask));
    EXPECT_EQ(mask, platform::CommEvent::RxChar);
    EXPECT_TRUE(handle.SetupQueues(32640, 1280));
    EXPECT_TRUE(handle.ClearErrors());
    EXPECT_TRUE(handle.PurgeTransmit());
}

TEST_F(OpenHandle, ModemLinesOnAPtyAreAcceptedAsNoOps)
{
    // A pseudo-terminal has no RTS or DTR line whose level could be checked, so the calls are just
    // required to report success.
    EXPECT_TRUE(handle.SetRts(true));
    EXPECT_TRUE(handle.SetRts(false));
    EXPECT_TRUE(handle.SetDtr(true));
    EXPECT_TRUE(handle.SetDtr(false));
}

TEST_F(OpenHandle, SilentLineEndsAtTheTotalTimeoutWithNothing)
{
    ReadTimeouts(0, 150);
    int idles = 0;
    clock.setIdleHook([&] { ++idles; });
    std::uint8_t buf[10];
    // A non-zero start shows that Read writes the count even when nothing arrives.
    std::size_t got = 99;
    const Stopwatch sw;
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    const auto ms = sw.ms();
    EXPECT_EQ(got, 0u);
    EXPECT_GE(ms, 145);
    EXPECT_LT(ms, 1000);
    // Waited in slices of at most 20 ms with the idle hook between them.
    EXPECT_GE(idles, 150 / 20 - 1);
}

TEST_F(OpenHandle, PartialReplyComesBackPartial)
{
    ReadTimeouts(0, 150);
    pty.Send("\x01\x02\x03");
    std::uint8_t buf[10];
    std::size_t got = 0;
    const Stopwatch sw;
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    EXPECT_EQ(got, 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "\x01\x02\x03");
    EXPECT_GE(sw.ms(), 145); // with no interval, the whole total is waited for
}

TEST_F(OpenHandle, ReadOfEverythingAskedEndsAtOnce)
{
    // The total is long so that the cause is clear: ending under 1500 ms means the full count
    // ended the read, not the time-out.
    ReadTimeouts(0, 2000);
    pty.Send("abcd");
    std::uint8_t buf[4];
    std::size_t got = 0;
    const Stopwatch sw;
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    EXPECT_EQ(got, 4u);
    EXPECT_LT(sw.ms(), 1500);
}

TEST_F(OpenHandle, IntervalEndsAReplyOnceTheLineFallsSilent)
{
    ReadTimeouts(30, 2000);
    std::thread far([&] {
        std::this_thread::sleep_for(60ms); // longer than the interval: no byte has come yet
        pty.Send("xy");
        std::this_thread::sleep_for(5ms);
        // This gap of 5 ms is well inside the interval of 30, so "z" still belongs to the same
        // reply.
        pty.Send("z");
    });
    std::uint8_t buf[10];
    std::size_t got = 0;
    const Stopwatch sw;
    // The result is kept and asserted after the join. A fatal assertion before it would destroy a
    // joinable thread, which ends the whole program.
    const bool ok = handle.Read(buf, sizeof buf, got);
    const auto ms = sw.ms();
    far.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "xyz");
    EXPECT_GE(ms, 85);  // 60 before the first byte, then at least 30 of silence
    EXPECT_LT(ms, 1500); // before the 2000 ms total
}

TEST_F(OpenHandle, ImmediateReadReturnsWhatIsThere)
{
    // The largest interval together with a total of 0 asks for no waiting at all: the read takes
    // what has already arrived, even if that is nothing.
    ReadTimeouts(platform::kTimeoutMax, 0);
    std::uint8_t buf[10];
    std::size_t got = 9;
    Stopwatch sw;
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    EXPECT_EQ(got, 0u);
    pty.Send("q");
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    EXPECT_EQ(got, 1u);
    EXPECT_LT(sw.ms(), 1000);
}

TEST_F(OpenHandle, PurgeReceiveThrowsAwayWhatWaitsUnread)
{
    ReadTimeouts(platform::kTimeoutMax, 0);
    pty.Send("stale");
    // The purge can discard only what has arrived. Without the pause "stale" might come in after
    // it and turn up in the read.
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(handle.PurgeReceive());
    pty.Send("new");
    std::this_thread::sleep_for(10ms);
    std::uint8_t buf[10];
    std::size_t got = 0;
    ASSERT_TRUE(handle.Read(buf, sizeof buf, got));
    EXPECT_EQ(std::string(buf, buf + got), "new");
}

TEST_F(OpenHandle, NoTimeoutsWaitForEveryByte)
{
    // With both values 0 no time limit applies, so Read returns when all five bytes are in: two
    // from the first send, three from the second.
    ReadTimeouts(0, 0);
    std::thread far([&] {
        std::this_thread::sleep_for(20ms);
        pty.Send("12");
        std::this_thread::sleep_for(40ms);
        pty.Send("345");
    });
    std::uint8_t buf[5];
    std::size_t got = 0;
    const bool ok = handle.Read(buf, sizeof buf, got);
    far.join();
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "12345");
}

TEST_F(OpenHandle, ReadFailsOnceTheFarEndIsGone)
{
    ReadTimeouts(0, 3000);
    pty.Send("ab");
    std::this_thread::sleep_for(10ms);
    // Closing the master hangs up the line. Whether the two bytes still come through first is left
    // open, which is why a successful first read is allowed below.
    pty.CloseMaster();
    std::uint8_t buf[10];
    std::size_t got = 0;
    const Stopwatch sw;
    bool ok = handle.Read(buf, sizeof buf, got);
    if (ok) {
        // What was buffered may come first; the next read must fail.
        EXPECT_LE(got, 2u);
        ok = handle.Read(buf, sizeof buf, got);
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(handle.LastError(), EIO);
    EXPECT_LT(sw.ms(), 1500) << "failed at once, not at the time-out";
}

TEST_F(OpenHandle, ReadWaitingOnTheLineFailsWhenTheFarEndGoesAway)
{
    ReadTimeouts(0, 2000);
    // The thread changes the pty while the main thread is inside Read. The main thread keeps off
    // the pty until the join, so master_ is not used from both at once.
    std::thread far([&] {
        std::this_thread::sleep_for(40ms);
        pty.CloseMaster();
    });
    std::uint8_t buf[10];
    std::size_t got = 0;
    const Stopwatch sw;
    const bool ok = handle.Read(buf, sizeof buf, got);
    const auto ms = sw.ms();
    far.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(handle.LastError(), EIO);
    EXPECT_LT(ms, 1500);
}

TEST_F(OpenHandle, WriteReachesTheFarEnd)
{
    // Called for the write limit of 1000 ms that it sets along with the read values.
    ReadTimeouts(0, 100);
    // The frame holds a zero byte, so the comparison builds its string with an explicit length.
    // The five bytes must come out unaltered.
    const std::uint8_t frame[] = {0x05, 0x00, 0x1B, 0x1B, 0x05};
    std::size_t written = 0;
    ASSERT_TRUE(handle.Write(frame, sizeof frame, written));
    EXPECT_EQ(written, sizeof frame);
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(pty.Drain(), std::string(reinterpret_cast<const char*>(frame), sizeof frame));
}

TEST_F(OpenHandle, WriteThatCannotFinishInTimeReturnsPartial)
{
    platform::Timeouts t;
    t.WriteTotalTimeoutConstant = 100;
    ASSERT_TRUE(handle.SetTimeouts(t));
    // Nobody reads the master, so the pty's buffer fills up.
    const std::vector<std::uint8_t> big(4 << 20, 0x55);
    std::size_t written = 0;
    const Stopwatch sw;
    // Running out of time counts as success with a smaller count. A caller must compare written
    // with the size it asked for.
    ASSERT_TRUE(handle.Write(big.data(), big.size(), written)) << handle.LastError();
    const auto ms = sw.ms();
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, big.size());
    EXPECT_GE(ms, 95);
    EXPECT_LT(ms, 1500);
}

TEST_F(OpenHandle, WaitEventForTransmitEmptyAndForAReceivedCharacter)
{
    std::uint32_t occurred = 0;
    ASSERT_TRUE(handle.SetEventMask(platform::CommEvent::TxEmpty));
    const std::uint8_t b = 0x42;
    std::size_t written = 0;
    ASSERT_TRUE(handle.Write(&b, 1, written));
    ASSERT_TRUE(handle.WaitEvent(occurred, 500ms));
    EXPECT_EQ(occurred, platform::CommEvent::TxEmpty);

    ASSERT_TRUE(handle.SetEventMask(platform::CommEvent::RxChar));
    Stopwatch sw;
    ASSERT_TRUE(handle.WaitEvent(occurred, 60ms));
    // The bound passing without an event is no failure: the call succeeds and sets the mask to 0,
    // overwriting the TxEmpty left from the wait before.
    EXPECT_EQ(occurred, 0u);
    EXPECT_GE(sw.ms(), 55);
    EXPECT_LT(sw.ms(), 1000);

    pty.Send("r");
    sw = Stopwatch{};
    ASSERT_TRUE(handle.WaitEvent(occurred, 3000ms));
    EXPECT_EQ(occurred, platform::CommEvent::RxChar);
    EXPECT_LT(sw.ms(), 1500) << "woke for the character, not at the bound";
}

TEST(PosixSerial, PortOpensWhateverStateAnEarlierProgramLeftItIn)
{
    // What a killed run leaves behind: the link's own settings, raw, with
    // parity asked for (which a pseudo-terminal silently drops).
    struct Row {
        const char* name;
        speed_t speed;
        // The parity left on the line; linkParity is what the new port asks for, and the two need
        // not agree.
        tcflag_t parity;
        std::uint8_t linkParity;
    };
    const Row rows[] = {
        {"type 1 settings left, odd parity asked again", B2400, PARENB | PARODD, platform::ParityMode::Odd},
        {"the same, no parity asked", B2400, PARENB | PARODD, platform::ParityMode::None},
        {"9600 left, even parity asked", B9600, PARENB, platform::ParityMode::Even},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watch, 0);
        termios left = TermiosOf(watch);
        ::cfmakeraw(&left);
        left.c_cflag |= CLOCAL | row.parity;
        left.c_cc[VMIN] = 0;
        left.c_cc[VTIME] = 0;
        ::cfsetspeed(&left, row.speed);
        ::tcsetattr(watch, TCSANOW, &left); // the pty may refuse the parity bit; what stays is what counts
        // Read back instead of reusing left, because the pty may have kept less than it was asked
        // for.
        const termios before = TermiosOf(watch);

        platform::RealClock clock;
        platform::PosixPortOpener opener(clock);
        platform::Platform plat{clock, opener};
        Device_Comm::LinkSettings link = kLink;
        // The link asks for the speed the line already has, so a parity bit that the pty drops may
        // be the one change requested. The open must not take that for a failure.
        link.baudRate = row.speed == B2400 ? 2400 : 9600;
        link.parity = row.linkParity;
        const std::wstring path = platform::FromUtf8(pty.slave());
        EXPECT_NO_THROW({ NullLinkPort port(plat, path.c_str(), link, nullptr, 0); });
        ExpectSameTermios(TermiosOf(watch), before);
        ::close(watch);
    }
}

TEST(PosixSerial, OpenPortsCanBePutBackFromASignalHandler)
{
    Pty pty;
    ASSERT_TRUE(pty.ok());
    const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(watch, 0);
    const termios before = TermiosOf(watch);

    platform::RealClock clock;
    PosixSerialHandle h(clock);
    ASSERT_TRUE(h.Open(pty.slave()));
    platform::LineSettings s;
    ASSERT_TRUE(h.GetSettings(s));
    s.BaudRate = 2400;
    s.Parity = platform::ParityMode::Odd;
    ASSERT_TRUE(h.SetSettings(s));
    const termios during = TermiosOf(watch);
    // Makes sure the line really changed; otherwise the comparison after the restore would prove
    // nothing.
    ASSERT_NE(::cfgetospeed(&during), ::cfgetospeed(&before));

    ASSERT_EQ(Exclusive(watch), 1);

    // What the signal handlers call before the program dies: the settings go
    // back and the port is no longer exclusive, as after Close.
    platform::RestoreOpenPortsNow();
    // The handle is still open here, so this is the work of the restore call and not of Close.
    ExpectSameTermios(TermiosOf(watch), before);
    EXPECT_EQ(Exclusive(watch), 0);

    // A closed port is forgotten: its descriptor number may belong to
    // something else by the time a signal comes.
    h.Close();
    // 4800 differs from the handle's 2400 and stands for a later user's setting. If the closed
    // port were still on record, the second restore would overwrite it.
    termios changed = TermiosOf(watch);
    ::cfsetspeed(&changed, B4800);
    ASSERT_EQ(::tcsetattr(watch, TCSANOW, &changed), 0);
    platform::RestoreOpenPortsNow();
    const termios after = TermiosOf(watch);
    EXPECT_EQ(::cfgetospeed(&after), static_cast<speed_t>(B4800));
    ::close(watch);
}

// A program that ends without closing its port, by a fatal signal or by
// exit() with the handle never destroyed (as exit() skips a window's stack),
// still leaves the line as it found it and not exclusive: the line outlives
// the program (this test holds both ends), and left exclusive it would
// refuse every ordinary user's next open.
TEST(PosixSerial, AProgramThatDiesWithThePortOpenGivesItBack)
{
    struct Row {
        const char* name;
        // Runs in the child and is expected not to return. The lambdas below capture nothing, so
        // they convert to a plain function pointer.
        void (*end)();
        bool bySignal;
        int code; // the signal, or the exit status
    };
    const Row rows[] = {
        {"fatal signal",
         [] {
             static const int kFatal[] = {SIGHUP};
             // Putting the line back must not swallow the signal: the parent checks that the child
             // really died of SIGHUP.
             platform::RestorePortsOnSignals(kFatal, 1);
             ::raise(SIGHUP);
         },
         true, SIGHUP},
        {"exit()",
         [] {
             // Registered before exit() so that it runs during it; the status 7 must still reach
             // the parent.
             platform::RestorePortsAtExit();
             std::exit(7);
         },
         false, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Pty pty;
        ASSERT_TRUE(pty.ok());
        // The parent keeps this descriptor through the child's death, so the line stays alive and
        // its state can be read afterwards.
        const int watch = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(watch, 0);
        const termios before = TermiosOf(watch);

        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            platform::RealClock clock;
            // Allocated and left alone, so no destructor can close the port and hide a restore
            // that failed to happen.
            auto* h = new PosixSerialHandle(clock); // never destroyed
            platform::LineSettings s;
            // The statuses 3, 4 and 5 tell a failed open or read of settings, a failed change and
            // an ending that returned from the expected outcomes.
            if (!h->Open(pty.slave()) || !h->GetSettings(s)) ::_exit(3);
            s.BaudRate = 2400;
            if (!h->SetSettings(s)) ::_exit(4);
            row.end();
            ::_exit(5); // not reached
        }
        int status = 0;
        // The wait comes before any look at the line, so the child has ended and whatever it
        // restores on the way out is done.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (row.bySignal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
            EXPECT_EQ(WTERMSIG(status), row.code);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), row.code);
        }
        ExpectSameTermios(TermiosOf(watch), before);
        EXPECT_EQ(Exclusive(watch), 0);
        ::close(watch);
    }
}

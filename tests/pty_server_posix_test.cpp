/*
 * Tests the simulated computers over real pseudo-terminals, reached in three ways: a server inside
 * the test process, the port opener's built-in computers, and the kelvaro-sim program run as a
 * child. The host side is the same throughout: open the port, set the type 1 line settings, then
 * exchange whole frames and compare them byte for byte. Everything runs in real time, so the time
 * limits leave a margin. Tests with a child read its port from its standard output, signal it, and
 * wait for it to end before they look at the memory image or log it leaves.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/clock.hpp"
#include "platform/serial_posix.hpp"
#include "sim/pty_server_posix.hpp"
#include "sim/pty_lines_posix.hpp"
#include "sim/type1_computer.hpp"
#include "test_support.hpp"

using namespace std::chrono_literals;

namespace {

const auto kFresh = sim::Type1Computer::FreshMemory();

// The last byte is the check, the exclusive or of those before it: 0x07 ^ 0xA5 = 0xA2.
const Bytes kPrepareReply = {0x07, 0xA5, 0xA2};

// Four header bytes, the 27 memory bytes at addresses 27 to 53 and the check byte make 32. So the
// byte at address a stands at index 4 + a - 27, which the tests below use to find single bytes in
// the reply.
Bytes ProbeReply()
{
    Bytes r = {0x05, 0x00, 0x1B, 0x1B};
    r.insert(r.end(), kFresh.begin() + 27, kFresh.begin() + 54);
    return WithCheck(r);
}

// Puts a host handle on the type 1 line settings and read time-out.
void SetUpType1Host(platform::SerialHandle& h, std::uint32_t readTimeoutMs = 1800)
{
    platform::LineSettings s;
    s.BaudRate = 2400;
    s.Parity = platform::ParityMode::Odd;
    ASSERT_TRUE(h.SetSettings(s));
    platform::Timeouts to;
    to.ReadTotalTimeoutConstant = readTimeoutMs;
    ASSERT_TRUE(h.SetTimeouts(to));
}

// Writes the request and reads up to `expect` bytes of reply.
Bytes Exchange(platform::SerialHandle& h, const Bytes& request, std::size_t expect)
{
    std::size_t written = 0;
    EXPECT_TRUE(h.Write(request.data(), request.size(), written));
    EXPECT_EQ(written, request.size());
    Bytes reply(expect);
    std::size_t got = 0;
    EXPECT_TRUE(h.Read(reply.data(), reply.size(), got));
    // A reply cut short by the time-out is trimmed to what came and returned, so the caller's
    // comparison shows which bytes are missing.
    reply.resize(got);
    return reply;
}

// A type 1 computer served on a pty in the background, with a host on its slave.
struct ServedType1 : ::testing::Test {
    // The server opens first because the slave's path exists only from then on. Tests wrap the
    // call in ASSERT_NO_FATAL_FAILURE, since a failed ASSERT in here would not stop them by
    // itself.
    void Open()
    {
        ASSERT_TRUE(server.Open()) << server.LastError();
        server.Start();
        ASSERT_TRUE(host.Open(server.SlavePath())) << host.LastError();
        SetUpType1Host(host);
    }

    // The order of the members matters: server refers to computer and host to clock, and
    // destruction runs backwards, so the host goes first and the computer outlives the server that
    // uses it.
    platform::RealClock clock;
    sim::Type1Computer computer;
    sim::PtyServer server{computer};
    platform::PosixSerialHandle host{clock};
};

TEST_F(ServedType1, ProbeGetsItsReplyAtLineSpeed)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    // Taken before the request is written, so the time spent sending it counts too. The bound
    // comes to 130 + 31 * 4.16 = about 259 ms; it is a lower bound only, so a slow machine does
    // not break it.
    const auto start = clock.now();
    EXPECT_EQ(Exchange(host, kType1Probe, 32), ProbeReply());
    // 130 ms before the reply, then 32 bytes at 2400 baud (a pty keeps the
    // speed but drops parity: 10 bits a byte).
    EXPECT_GE(clock.now() - start, 130ms + 31 * 4160us);
}

TEST_F(ServedType1, WriteChangesMemory)
{
    ASSERT_NO_FATAL_FAILURE(Open());
    EXPECT_EQ(Exchange(host, kType1Prepare, 3), kPrepareReply);
    const Bytes data = {'a', 'b', 'c'};
    EXPECT_EQ(Exchange(host, Type1WriteRequest(44, data), 5), WithCheck({0x06, 0x00, 44, 3}));
    // The server works on the computer in the background, so it is stopped before the test reads
    // the memory and the log. Two requests and their two replies make the four frames.
    server.Stop();
    EXPECT_TRUE(std::equal(data.begin(), data.end(), computer.Memory().begin() + 44));
    EXPECT_EQ(computer.FrameLog().size(), 4u);
}

TEST_F(ServedType1, LineThatGoesAwayFailsTheHostsReadsAndWrites)
{
    // Set before Open starts the server, so the condition is in place when the first frame
    // arrives. The probe itself fills the log, and the line goes away in place of a reply.
    server.HangUpWhen([this] { return !computer.FrameLog().empty(); });
    ASSERT_NO_FATAL_FAILURE(Open());
    std::size_t written = 0;
    ASSERT_TRUE(host.Write(kType1Probe.data(), kType1Probe.size(), written));
    Bytes reply(40);
    std::size_t got = 0;
    const auto start = clock.now();
    // A line that is gone makes Read return false, whereas a line that is merely quiet returns
    // true with no bytes, as the closed-port test below expects.
    EXPECT_FALSE(host.Read(reply.data(), reply.size(), got));
    EXPECT_EQ(host.LastError(), EIO);
    EXPECT_LT(clock.now() - start, 1000ms); // well before the read time-out
    EXPECT_FALSE(host.Write(kType1Probe.data(), kType1Probe.size(), written));
    EXPECT_TRUE(server.HungUp());
}

// A fallback that only records what it was asked for.
struct RecordingOpener : platform::PortOpener {
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        asked.push_back(path);
        // With no handle ever coming from here, one that is not null can only be from a built-in
        // computer.
        return nullptr;
    }
    std::vector<std::string> asked;
};

TEST(SimulatedPortOpener, HandsOutBuiltInComputersAndPassesOtherPathsOn)
{
    // handle and toFallback are both false for a path that is refused outright: no handle comes
    // back, and the fallback is not asked either.
    struct Case {
        std::string path;
        bool handle;
        bool toFallback;
    };
    const Case cases[] = {
        {"sim:type1", true, false},    {"sim:type2", true, false}, {"sim:type3", true, false},
        {"sim:type4", false, true},    {"/dev/ttyS0", false, true},
        // An identity of the family's length makes a computer of its own;
        // one of another length names no computer and is no system port either.
        {"sim:type1:0A1B", true, false}, {"sim:type1:0A1B2C3D", false, false}, {"sim:type2:zz", false, true},
    };
    platform::RealClock clock;
    RecordingOpener fallback;
    sim::SimulatedPortOpener opener(fallback, sim::PseudoTerminalLines(clock));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        fallback.asked.clear();
        EXPECT_EQ(opener.MakeHandle(c.path) != nullptr, c.handle);
        // Compares the whole list, so a path passed on must arrive once and unchanged.
        EXPECT_EQ(fallback.asked, c.toFallback ? std::vector<std::string>{c.path} : std::vector<std::string>{});
    }
}

TEST(SimulatedPortOpener, LaterRunsTalkToTheSameComputer)
{
    platform::RealClock clock;
    RecordingOpener fallback;
    sim::SimulatedPortOpener opener(fallback, sim::PseudoTerminalLines(clock));

    auto first = opener.MakeHandle("sim:type1");
    ASSERT_TRUE(first->Open("sim:type1")) << first->LastError();
    SetUpType1Host(*first);
    EXPECT_EQ(Exchange(*first, kType1Probe, 32), ProbeReply());
    // The refused open must also leave the first handle working, which the two exchanges after it
    // show.
    auto rival = opener.MakeHandle("sim:type1");
    EXPECT_FALSE(rival->Open("sim:type1")); // exclusive, as a real port
    EXPECT_EQ(Exchange(*first, kType1Prepare, 3), kPrepareReply);
    EXPECT_EQ(Exchange(*first, Type1WriteRequest(27, {0xEE}), 5), WithCheck({0x06, 0x00, 27, 1}));
    first->Close();

    auto second = opener.MakeHandle("sim:type1");
    ASSERT_TRUE(second->Open("sim:type1")) << second->LastError();
    SetUpType1Host(*second);
    const Bytes reply = Exchange(*second, kType1Probe, 32);
    ASSERT_EQ(reply.size(), 32u);
    // Index 4 is address 27, where the first handle wrote 0xEE before it closed. A new computer
    // behind the second handle would send the fresh byte.
    EXPECT_EQ(reply[4], 0xEE);
}

TEST(SimulatedPortOpener, ReplyToAClosedPortIsNotReadByTheNextRun)
{
    platform::RealClock clock;
    RecordingOpener fallback;
    sim::SimulatedPortOpener opener(fallback, sim::PseudoTerminalLines(clock));

    auto first = opener.MakeHandle("sim:type1");
    ASSERT_TRUE(first->Open("sim:type1"));
    SetUpType1Host(*first);
    std::size_t written = 0;
    ASSERT_TRUE(first->Write(kType1Probe.data(), kType1Probe.size(), written));
    first->Close(); // before the reply comes
    // The reply is complete about 130 ms plus 32 bytes of 4.17 ms, or 263 ms, after the request,
    // so 400 ms lets all of it arrive while no host has the port open.
    clock.sleep(400ms); // the reply comes while the port is closed

    auto second = opener.MakeHandle("sim:type1");
    ASSERT_TRUE(second->Open("sim:type1"));
    // A short time-out is enough, as nothing should come; the read has to run into it and still
    // succeed with 0 bytes.
    SetUpType1Host(*second, 100);
    Bytes buffer(40);
    std::size_t got = 0;
    EXPECT_TRUE(second->Read(buffer.data(), buffer.size(), got));
    EXPECT_EQ(got, 0u);
}

// Runs kelvaro-sim with the arguments; its exit status and standard error.
struct Outcome {
    int status;
    std::string errors;
};

Outcome RunSim(const std::string& arguments)
{
    // The order of the redirections matters: standard error is sent to the pipe first, and only
    // then is standard output thrown away. The other way round both would be lost. The shell also
    // turns '' into an empty argument.
    const std::string command = std::string(KELVARO_SIM_PATH) + " " + arguments + " 2>&1 >/dev/null";
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {-1, ""};
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
    // Returns once the program has ended, so RunSim suits only command lines that are refused. An
    // end by a signal gives -1, which no expected status matches.
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(KelvaroSim, RefusesBadCommandLinesNamingTheCulprit)
{
    struct Case {
        const char* arguments;
        const char* named;
    };
    // Several values sit just past a limit: 0x2000 and 8192 are the first address beyond an
    // 8192-byte memory, and 0A1 is one digit short of a type 1 identity.
    const Case cases[] = {
        {"--type 1 --frobnicate", "--frobnicate"},
        {"--type 1 --drop-replies", "--drop-replies"},
        {"--type 1 --bad-check x", "--bad-check"},
        {"--type 1 --fail-block 0x2000", "--fail-block"},
        {"--type 1 --fail-block 0x40:y", "--fail-block"},
        {"--type 1 --silent=3", "--silent"},
        {"--type 1 --stop-answering-from 0", "--stop-answering-from"},
        {"--type 1 --read-back-differs 8192", "--read-back-differs"},
        {"--type 4", "--type"},
        {"", "--type"},
        {"--type 2 --identity 0A1B", "--identity"},
        {"--type 1 --identity 0A1", "--identity"},
        {"--type 1 --memory /dev/null", "--memory"},
        {"--type 3 --memory ''", "--memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Outcome o = RunSim(c.arguments);
        EXPECT_EQ(o.status, 2);
        EXPECT_NE(o.errors.find(c.named), std::string::npos) << o.errors;
    }
}

// A file that cannot be opened gives an empty string, so callers check the size or emptiness first
// where that matters.
std::string WholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts kelvaro-sim with the arguments; its process and the port it serves.
pid_t StartSim(std::vector<std::string> arguments, std::string& port)
{
    int out[2];
    if (::pipe(out) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        // execv wants pointers to writable characters and a null at the end; the strings live in
        // this function's own copy of the arguments.
        std::vector<char*> argv{const_cast<char*>(KELVARO_SIM_PATH)};
        for (std::string& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(KELVARO_SIM_PATH, argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its write end, so a child that dies early ends the loop with end of
    // file instead of leaving it waiting.
    char c = 0;
    while (pid > 0 && ::read(out[0], &c, 1) == 1 && c != '\n') port += c;
    ::close(out[0]);
    return pid;
}

// Stops kelvaro-sim as a terminal's Ctrl-C does; its exit status.
int StopSim(pid_t pid)
{
    ::kill(pid, SIGINT);
    // Waiting also ensures that whatever the program writes on its way out is there when the
    // caller reads it. A program killed by the signal, not ending by itself, gives -1.
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The probe's reply holds the bytes at 27..53: the identity at 36 and 37.
TEST(KelvaroSim, GivenAnIdentityAndAMemoryFileItIsTheSameComputerNextTime)
{
    // The process id keeps test processes running side by side apart, and the unlink makes sure
    // the first start finds no image.
    const std::string image = "/tmp/kelvaro-sim-memory-" + std::to_string(::getpid()) + ".bin";
    ::unlink(image.c_str());
    // 4 + 36 - 27 = 13, so the identity is at indexes 13 and 14 of the reply.
    constexpr std::size_t kIdentityInProbe = 4 + 36 - 27;
    platform::RealClock clock;
    {
        std::string port;
        const pid_t pid = StartSim({"--type", "1", "--identity", "0a1B", "--memory", image}, port);
        ASSERT_GT(pid, 0);
        platform::PosixSerialHandle host(clock);
        ASSERT_TRUE(host.Open(port)) << port;
        SetUpType1Host(host);
        const Bytes reply = Exchange(host, kType1Probe, 32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(Bytes(reply.begin() + kIdentityInProbe, reply.begin() + kIdentityInProbe + 2), (Bytes{0x0A, 0x1B}));
        EXPECT_EQ(Exchange(host, kType1Prepare, 3), kPrepareReply);
        EXPECT_EQ(Exchange(host, Type1WriteRequest(27, {0xEE}), 5), WithCheck({0x06, 0x00, 27, 1}));
        host.Close();
        EXPECT_EQ(StopSim(pid), 0);
    }
    const std::string saved = WholeFile(image);
    // The image is the bare memory, so an offset in the file is an address.
    ASSERT_EQ(saved.size(), kFresh.size());
    EXPECT_EQ(static_cast<std::uint8_t>(saved[27]), 0xEE);
    EXPECT_EQ(saved.substr(36, 2), "\x0A\x1B");
    {
        std::string port;
        // No identity is given this time, so 0A 1B in the reply can only come from the image.
        const pid_t pid = StartSim({"--type", "1", "--memory", image}, port);
        ASSERT_GT(pid, 0);
        platform::PosixSerialHandle host(clock);
        ASSERT_TRUE(host.Open(port)) << port;
        SetUpType1Host(host);
        const Bytes reply = Exchange(host, kType1Probe, 32);
        ASSERT_EQ(reply.size(), 32u);
        EXPECT_EQ(reply[4], 0xEE);
        EXPECT_EQ(Bytes(reply.begin() + kIdentityInProbe, reply.begin() + kIdentityInProbe + 2), (Bytes{0x0A, 0x1B}));
        host.Close();
        EXPECT_EQ(StopSim(pid), 0);
    }
    // An image of another family's size is refused, and left as it was.
    const Outcome wrong = RunSim("--type 2 --memory " + image);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_NE(wrong.errors.find("is not a type 2 memory image"), std::string::npos) << wrong.errors;
    EXPECT_EQ(WholeFile(image), saved);
    ::unlink(image.c_str());
}

// A Ctrl-C followed at once by the terminal closing (its window or session
// shut) still leaves the whole log under its name, ending with a newline.
TEST(KelvaroSim, HangUpRightAfterCtrlCStillWritesTheWholeLog)
{
    const std::string logPath = "/tmp/kelvaro-sim-hup-" + std::to_string(::getpid()) + ".log";
    ::unlink(logPath.c_str());
    std::string port;
    const pid_t pid = StartSim({"--type", "3", "--log", logPath}, port);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(port.rfind("/dev/", 0), 0u) << port;

    ::kill(pid, SIGINT);
    ::kill(pid, SIGHUP);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process that SIGHUP had killed would fail WIFEXITED, so this tells a proper end from a
    // lucky one.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    // The last dump line starts at 0x7FF0 = 32752 and holds the final 8 bytes, as 32760 is no
    // multiple of 16. The file is removed before the checks, so a failure leaves nothing behind.
    const std::string log = WholeFile(logPath);
    ::unlink(logPath.c_str());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), '\n');
    EXPECT_NE(log.find("# memory\n"), std::string::npos);
    EXPECT_NE(log.find("\n7FF0: "), std::string::npos) << "the last line of the 32760-byte memory";
}

TEST(KelvaroSim, ServesUntilTerminatedThenWritesTheLog)
{
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the
    // X's.
    char logPath[] = "/tmp/kelvaro-sim-log-XXXXXX";
    const int logFd = ::mkstemp(logPath);
    ASSERT_GE(logFd, 0);
    ::close(logFd);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        ::close(out[1]);
        ::execl(KELVARO_SIM_PATH, KELVARO_SIM_PATH, "--type", "1", "--read-back-differs", "0x1c", "--log", logPath,
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string slave;
    char c = 0;
    while (::read(out[0], &c, 1) == 1 && c != '\n') slave += c;
    ::close(out[0]);

    {
        platform::RealClock clock;
        platform::PosixSerialHandle host(clock);
        ASSERT_TRUE(host.Open(slave)) << slave;
        SetUpType1Host(host);
        // The byte at 0x1C is read with its lowest bit turned over, so memory's 0x2C reaches the
        // host as 0x2D at index 5. The check is an exclusive or, so the same bit turns over there.
        Bytes expected = ProbeReply();
        expected[4 + 1] ^= 0x01; // address 0x1C
        expected.back() ^= 0x01;
        EXPECT_EQ(Exchange(host, kType1Probe, 32), expected);
    }

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    EXPECT_EQ(WholeFile(logPath).back(), '\n');
    std::ifstream in(logPath);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ::unlink(logPath);
    std::vector<std::string> frames;
    // Only the lines for frames name a sender, and one probe with its reply makes two.
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(frames),
                 [](const std::string& l) { return l.find(" host ") != std::string::npos || l.find(" computer ") != std::string::npos; });
    ASSERT_EQ(frames.size(), 2u);
    // Time in milliseconds with three decimals first.
    const auto point = frames[0].find('.');
    ASSERT_NE(point, std::string::npos) << frames[0];
    EXPECT_GT(point, 0u);
    EXPECT_TRUE(std::all_of(frames[0].begin(), frames[0].begin() + static_cast<std::ptrdiff_t>(point), ::isdigit));
    // Skips the point and three decimals: in "12.345 host" the point is at 2 and the blank before
    // the sender at 6.
    EXPECT_EQ(frames[0].substr(point + 4, 6), " host ") << frames[0];
    EXPECT_NE(frames[0].find(" host 05 00 1B 1B 05"), std::string::npos) << frames[0];
    EXPECT_NE(frames[1].find(" computer 05 00 1B 1B "), std::string::npos) << frames[1];
    // Memory: 512 lines of 16 bytes; it stays right where reads differ.
    ASSERT_NE(std::find(lines.begin(), lines.end(),
                        "0010: 20 21 22 23 24 25 26 27 28 29 2A 2B 2C 2D 01 2C"),
              lines.end());
    // A full dump line is 4 address digits, a colon and 16 times a blank with two digits: 5 + 48 =
    // 53 characters. 512 such lines cover the 8192 bytes.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.size() == 53; }), 512);
}

} // namespace

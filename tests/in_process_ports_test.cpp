// The built-in simulated computers on an in-memory line in the program's own
// process, as Windows serves them: whole runs against each family, the same
// computer from run to run, and other paths left to the system.

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "recording_reporter.hpp"
#include "run/default_kit.hpp"
#include "run/families.hpp"
#include "run/run_controller.hpp"
#include "sim/simulated_ports.hpp"
#include "sim/simulated_computer.hpp"

namespace {

class RecordingOpener : public platform::PortOpener {
public:
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        asked.push_back(path);
        return nullptr;
    }
    std::vector<std::string> asked;
};

RunResult HistoryRun(platform::Clock& clock, platform::PortOpener& ports, const Family& family,
                     RecordingReporter& reporter, const std::string& port = {})
{
    platform::Platform platform{clock, ports};
    CancelFlag cancel{0};
    RunController controller(clock, MakeDefaultKit(platform));
    EraseOptions options;
    options.clearHistory = true;
    RunRequest request{platform::FromUtf8(port.empty() ? family.SimulatedPort() : port), family.typeIndex,
                       [options] { return options; }, &cancel};
    return controller.Run(request, reporter);
}

// "sim:typeN:" and the identity in hex.
std::string Named(const Family& family, const std::vector<std::uint8_t>& identity, bool lowerCase = false)
{
    const char* digits = lowerCase ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string name = family.SimulatedPort() + ":";
    for (std::uint8_t b : identity) {
        name += digits[b >> 4];
        name += digits[b & 0x0F];
    }
    return name;
}

RunResult CheckRun(platform::Clock& clock, platform::PortOpener& ports, const Family& family, const std::string& port)
{
    platform::Platform platform{clock, ports};
    CancelFlag cancel{0};
    RunController controller(clock, MakeDefaultKit(platform));
    RecordingReporter reporter;
    RunRequest request{platform::FromUtf8(port), family.typeIndex, [] { return EraseOptions{}; }, &cancel};
    return controller.Check(request, reporter);
}

} // namespace

TEST(InProcessPorts, EachFamilyIsClearedAndKeepsItsMemoryFromRunToRun)
{
    platform::VirtualClock clock;
    RecordingOpener system;
    sim::SimulatedPortOpener ports(system, sim::InProcessLines(clock));
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.SimulatedPort());
        EXPECT_EQ(ports.Computer(family.number), nullptr) << "made before it was asked for";
        RecordingReporter first;
        EXPECT_EQ(HistoryRun(clock, ports, family, first), RunOutcome::Cleared);
        EXPECT_EQ(first.statuses.back(), L"Memory Cleared Successfully");
        sim::SimulatedComputer* computer = ports.Computer(family.number);
        ASSERT_NE(computer, nullptr);
        const std::size_t writes = computer->WriteLog().size();
        EXPECT_GT(writes, 0u);

        RecordingReporter second;
        EXPECT_EQ(HistoryRun(clock, ports, family, second), RunOutcome::Cleared);
        EXPECT_EQ(ports.Computer(family.number), computer);
        EXPECT_GT(computer->WriteLog().size(), writes);
    }
    EXPECT_TRUE(system.asked.empty());
}

// A computer given an identity in its name is a computer of its own: a
// connect reads that identity, an erase of it leaves the family's own
// computer as it was, and a later run finds what the erase left.
TEST(InProcessPorts, EachIdentityIsAComputerOfItsOwnThatKeepsItsMemory)
{
    platform::VirtualClock clock;
    RecordingOpener system;
    sim::SimulatedPortOpener ports(system, sim::InProcessLines(clock));
    for (const Family& family : Families()) {
        SCOPED_TRACE(family.SimulatedPort());
        const std::vector<std::uint8_t> own = sim::MakeComputer(family.number)->Identity();
        std::vector<std::uint8_t> given = {0xA1, 0xB2, 0xC3, 0xD4};
        given.resize(own.size());
        ASSERT_NE(given, own);
        const std::string named = Named(family, given);

        RecordingReporter erase;
        const RunResult erased = HistoryRun(clock, ports, family, erase, named);
        EXPECT_EQ(erased, RunOutcome::Cleared);
        if (family.identityAfterConnect) {
            ASSERT_TRUE(erased.identity);
            EXPECT_EQ(erased.identity->bytes, given) << "read by the connect";
        }

        const RunResult again = CheckRun(clock, ports, family, named);
        ASSERT_TRUE(again.findings && again.findings->identity);
        EXPECT_EQ(again.findings->identity->bytes, given);
        EXPECT_EQ((*again.findings)[CheckPart::History], PartState::Cleared) << "the erase of the run before stays";

        const RunResult other = CheckRun(clock, ports, family, family.SimulatedPort());
        ASSERT_TRUE(other.findings && other.findings->identity);
        EXPECT_EQ(other.findings->identity->bytes, own);
        EXPECT_EQ((*other.findings)[CheckPart::History], PartState::HoldsData) << "another computer";

        // The family's own identity spelt out is the family's own computer,
        // and hex digits may be of either case.
        EXPECT_EQ(ports.Computer(Named(family, own)), ports.Computer(family.number));
        EXPECT_EQ(ports.Computer(Named(family, given, true)), ports.Computer(named));
        EXPECT_NE(ports.Computer(named), ports.Computer(family.number));
    }
    EXPECT_TRUE(system.asked.empty());

    // An identity of another length than the family's is no computer: the
    // run says the port is not found, and the hint says what the names are.
    RecordingReporter reporter;
    const RunResult refused = HistoryRun(clock, ports, Families()[0], reporter, "sim:type1:A1B2C3D4");
    EXPECT_EQ(refused, RunOutcome::PortNotFound);
    const std::string hint = platform::OpenFailureHint(refused.cause.error, refused.portPath);
    EXPECT_EQ(hint.rfind("sim:type1:A1B2C3D4: no such simulated computer", 0), 0u) << hint;
}

TEST(InProcessPorts, OtherPathsGoToTheSystemAndAHandleAnswersOnlyToItsOwnPath)
{
    platform::VirtualClock clock;
    RecordingOpener system;
    sim::SimulatedPortOpener ports(system, sim::InProcessLines(clock));
    for (const std::string path : {"sim:type4", "COM3", "/dev/ttyS0"}) EXPECT_EQ(ports.MakeHandle(path), nullptr);
    EXPECT_EQ(system.asked, (std::vector<std::string>{"sim:type4", "COM3", "/dev/ttyS0"}));

    auto handle = ports.MakeHandle("sim:type2");
    ASSERT_NE(handle, nullptr);
    EXPECT_FALSE(handle->Open("sim:type3"));
    EXPECT_EQ(handle->LastError(), ENOENT);
    ASSERT_TRUE(handle->Open("sim:type2"));
    EXPECT_FALSE(ports.MakeHandle("sim:type2")->Open("sim:type2")) << "a port is opened by one run at a time";
}

// On the real clock the line is paced by real time: a run takes the time the
// protocol's pauses and the line time take, and no more CPU than waiting.
TEST(InProcessPorts, OnTheRealClockARunTakesTheLineTime)
{
    platform::RealClock clock;
    RecordingOpener system;
    sim::SimulatedPortOpener ports(system, sim::InProcessLines(clock));
    const Family& family = Families()[0];
    RecordingReporter reporter;
    const auto wall = std::chrono::steady_clock::now();
    const std::clock_t cpu = std::clock();
    EXPECT_EQ(HistoryRun(clock, ports, family, reporter), RunOutcome::Cleared);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count();
    const double cpuSeconds = static_cast<double>(std::clock() - cpu) / CLOCKS_PER_SEC;
    std::printf("type 1 history run in process on the real clock: %.2f s wall, %.2f s CPU\n", seconds, cpuSeconds);

    platform::VirtualClock virtualClock;
    sim::SimulatedPortOpener timed(system, sim::InProcessLines(virtualClock));
    RecordingReporter same;
    EXPECT_EQ(HistoryRun(virtualClock, timed, family, same), RunOutcome::Cleared);
    const double lineTime = static_cast<double>(virtualClock.now().count()) / 1e6;
    EXPECT_GE(seconds, lineTime * 0.99) << "the run went faster than the line";
}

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
                     RecordingReporter& reporter)
{
    platform::Platform platform{clock, ports};
    CancelFlag cancel{0};
    RunController controller(clock, MakeDefaultKit(platform));
    EraseOptions options;
    options.clearHistory = true;
    RunRequest request{platform::FromUtf8(family.SimulatedPort()), family.typeIndex, [options] { return options; },
                       &cancel};
    return controller.Run(request, reporter);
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

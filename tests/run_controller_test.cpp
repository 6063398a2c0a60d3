/*
 * Runs RunController from start to finish against a scripted device and a scripted procedure on
 * virtual time, and checks statuses, dialogs, timing and outcomes. A test sets the fixture's hooks
 * first, then calls the fixture's Run, which builds a kit and a new controller. The kit's maker
 * notes the path and retry count and hands out a ScriptedDevice, which the controller connects
 * before it calls the procedure. Reporter, device and procedure all append to reporter.events, so
 * one list shows the order of steps across all three. Fixture state lasts from one run to the next
 * within a test, so table-driven tests reset what their rows change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include "comm/errors.hpp"
#include "platform/port_path.hpp"
#include "recording_reporter.hpp"
#include "run/run_controller.hpp"

using namespace std::chrono_literals;
using Lines = std::vector<std::wstring>;

namespace {

// A device whose connection outcome and model are set by the test.
class ScriptedDevice : public oAPI::Device {
public:
    // What a test decides about a device. An empty connect means that the connection succeeds at
    // once; one that throws stands for a failed connection.
    struct Script {
        std::uint8_t model = 1;
        std::function<void(std::int32_t attempts, ScriptedDevice&)> connect;
    };
    // The base class is initialised before script_, so the model code is read before the script is
    // moved from. The device keeps a reference to the event list, which therefore has to outlive
    // it.
    ScriptedDevice(const CancelFlag* cancel, Script script, std::vector<std::wstring>& events)
        : Device(script.model, 8191, cancel), script_(std::move(script)), events_(events)
    {
    }
    // Leaves a mark when the controller lets go of the device, so tests can check that this comes
    // after the dialog, and also when an exception ends the run.
    ~ScriptedDevice() override { events_.push_back(L"destroyed"); }

    // Read and Write report the full requested length without touching the buffer, so a procedure
    // would see success but no data.
    std::int32_t Read(std::uint32_t, std::int32_t l, std::uint8_t*, bool) override { return l; }
    std::int32_t Write(std::uint32_t, std::int32_t l, const std::uint8_t*, bool) override { return l; }
    std::int32_t Transfer(std::int32_t, const std::uint8_t*, std::int32_t r, std::uint8_t*) override { return r; }
    // The attempt count is logged before the script runs, so the entry is there even when the
    // script throws.
    void Connect(std::int32_t attempts) override
    {
        events_.push_back(L"connect:" + std::to_wstring(attempts));
        if (script_.connect) script_.connect(attempts, *this);
    }
    void ReadIdentity(std::uint8_t*, std::uint32_t) override {}
    void ReadDeviceData() override {}

private:
    Script script_;
    std::vector<std::wstring>& events_;
};

// The framework builds a new fixture for each test, so the clock starts at zero and the cancel
// flag is down at the start of each.
struct RunControllerTest : ::testing::Test {
    platform::VirtualClock clock;
    RecordingReporter reporter;
    CancelFlag cancel{0};
    ScriptedDevice::Script script;
    std::vector<std::pair<std::wstring, int>> made; // path and retry count per construction
    // Called after the construction is noted in made but before a device exists, so a throw here
    // leaves an entry in made and no destroyed event.
    std::function<void()> constructorThrows;
    std::function<void(RunContext&)> procedure;
    bool procedureCompletes = true; // what the procedure returns
    int procedureCalls = 0;

    // The lambda captures the fixture, not its values: hooks and script are read when the
    // controller asks for a device. The device gets its own copy of the script, so later changes
    // to the fixture's script reach only devices made afterwards.
    DeviceKit::Maker Maker()
    {
        return [this](const wchar_t* path, const CancelFlag* c, int retries) -> std::unique_ptr<oAPI::Device> {
            made.emplace_back(path, retries);
            if (constructorThrows) constructorThrows();
            return std::make_unique<ScriptedDevice>(c, script, reporter.events);
        };
    }

    DeviceKit Kit()
    {
        DeviceKit kit;
        // The call is counted and logged before the test's hook runs, so a hook that throws still
        // counts as one call. With no hook set, the procedure just returns procedureCompletes.
        auto proc = [this](RunContext& ctx) {
            ++procedureCalls;
            reporter.events.push_back(L"procedure");
            if (procedure) procedure(ctx);
            return procedureCompletes;
        };
        // The families share one maker and one procedure, so any difference in retry count comes
        // from the controller and not from the kit.
        for (DeviceKit::Entry& entry : kit.families) entry = {Maker(), proc};
        return kit;
    }

    // Each call builds its own controller, but cancel, made and the reporter are left as the
    // previous run left them.
    RunOutcome Run(int typeIndex, std::wstring port = L"COM1")
    {
        RunController controller(clock, Kit());
        RunRequest request{std::move(port), typeIndex, [] { return EraseOptions{true, true, true, false}; }, &cancel};
        return controller.Run(request, reporter).outcome;
    }
};

} // namespace

TEST_F(RunControllerTest, UnknownTypeEndsBeforeAnyPort)
{
    // 0 to 2 are the known types, so 3 is the first index past the end and -1 the one just below
    // the start.
    for (int index : {3, -1}) {
        SCOPED_TRACE(index);
        reporter = RecordingReporter{};
        Run(index);
        EXPECT_EQ(reporter.statuses, (Lines{L"Beginning Reset Procedure", L"Searching for Device", L"Unknown Device Specified"}));
        EXPECT_TRUE(made.empty());
        EXPECT_EQ(reporter.dialogs, 0);
    }
}

// The three runs add to made in turn, so a single comparison covers the order, the paths and the
// retry counts: 6 for index 0, 3 for the other two.
TEST_F(RunControllerTest, CreatesDeviceByTypeWithItsRetryCountAndPortPath)
{
    Run(0, L"COM3");
    Run(1, L"/dev/ttyUSB0");
    Run(2, L"");
    using platform::PortPathFromText;
    // The expected paths go through the same mapping that the controller should apply, so the test
    // does not depend on how a platform spells its port paths. Empty port text is mapped and
    // passed on like any other.
    const std::vector<std::pair<std::wstring, int>> expected{
        {PortPathFromText(L"COM3"), 6}, {PortPathFromText(L"/dev/ttyUSB0"), 3}, {PortPathFromText(L""), 3}};
    EXPECT_EQ(made, expected);
}

TEST_F(RunControllerTest, SuccessfulRunPausesAndEndsWithProcedureStatus)
{
    procedure = [](RunContext& ctx) { ctx.reporter.ReportStatus(L"Memory Cleared Successfully"); };
    // The clock counts microseconds, so dividing by 1000 logs milliseconds: one second after the
    // start gives t=1000, right behind the status it belongs to.
    reporter.onStatus = [this](const std::wstring&) { reporter.events.push_back(L"t=" + std::to_wstring(clock.now().count() / 1000)); };
    Run(0);
    EXPECT_EQ(reporter.statuses,
              (Lines{L"Beginning Reset Procedure", L"Searching for Device", L"Device Found", L"Memory Cleared Successfully"}));
    // Two fixed pauses of one second: after the first status and after "Device Found".
    EXPECT_EQ(clock.now(), platform::TimePoint(2000ms));
    // Searching and Device Found share t=1000 because connecting takes no virtual time here. The
    // second pause lies between Device Found and the procedure, which is why the procedure's own
    // status carries t=2000.
    const Lines expected{L"status:Beginning Reset Procedure", L"t=0", L"status:Searching for Device", L"t=1000",
                         L"connect:4", L"status:Device Found", L"t=1000", L"procedure",
                         L"status:Memory Cleared Successfully", L"t=2000", L"destroyed"};
    EXPECT_EQ(reporter.events, expected);
    EXPECT_EQ(reporter.dialogs, 0);
}

TEST_F(RunControllerTest, ConnectionFailuresShowMessageAndReleaseDevice)
{
    // A row fails either in the constructor or in Connect. Only the second kind has a device to
    // release, which deviceMade tells the check at the end.
    struct Row {
        std::function<void()> ctor;
        std::function<void(std::int32_t, ScriptedDevice&)> connect;
        const wchar_t* status;
        bool deviceMade;
    };
    const Row rows[] = {
        {[] { throw oAPI::CommError(L"Comm Port Not Found", 12); }, nullptr, L"Comm Port Not Found", false},
        {[] { throw oAPI::UnknownError(L"SetDTR", 1); }, nullptr, L"SetDTR", false},
        {nullptr, [](std::int32_t, ScriptedDevice&) { throw oAPI::Device_Not_Present(L"Device Type1 Not Found", 17); },
         L"Device Type1 Not Found", true},
        {nullptr, [](std::int32_t, ScriptedDevice&) { throw oAPI::User_Cancel(); }, L"Canceled", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        reporter = RecordingReporter{};
        reporter.errors.AddError(L"left from an earlier run"); // a failed connection never shows the dialog
        constructorThrows = row.ctor;
        script.connect = row.connect;
        procedureCalls = 0;
        Run(0);
        EXPECT_EQ(reporter.statuses.back(), row.status);
        EXPECT_EQ(reporter.statuses.size(), 3u) << "no further step after a failed connection";
        EXPECT_EQ(procedureCalls, 0);
        EXPECT_EQ(reporter.dialogs, 0);
        // The one message counted is the one put in before the run; the failure itself appears as
        // a status only.
        EXPECT_EQ(reporter.errors.Count(), 1u) << "the error is not collected";
        // When the constructor throws, the last event is the failure's status and not a destroyed
        // entry, so the comparison gives false, as deviceMade expects.
        const bool destroyed = !reporter.events.empty() && reporter.events.back() == L"destroyed";
        EXPECT_EQ(destroyed, row.deviceMade);
    }
}

TEST_F(RunControllerTest, DialogOnceAfterProcedureAndBeforeDeviceDestroyed)
{
    procedure = [](RunContext& ctx) {
        ctx.reporter.AddError(L"Error Clearing Personal Data");
        ctx.reporter.AddError(L"Error Clearing History Data");
        ctx.reporter.ReportStatus(L"Memory Cleared Successfully");
    };
    Run(0);
    ASSERT_EQ(reporter.dialogs, 1);
    EXPECT_EQ(reporter.dialogListings[0], (Lines{L"Error Clearing Personal Data", L"Error Clearing History Data"}));
    const Lines tail(reporter.events.end() - 4, reporter.events.end());
    EXPECT_EQ(tail, (Lines{L"procedure", L"status:Memory Cleared Successfully", L"dialog", L"destroyed"}));

    // The next run adds nothing, yet the earlier messages bring the dialog up again.
    procedure = nullptr;
    Run(0);
    EXPECT_EQ(reporter.dialogs, 2);
    EXPECT_EQ(reporter.dialogListings[1], reporter.dialogListings[0]);
}

// The procedure lists the error itself and then throws it. The listed message brings the dialog up
// once, and the thrown one becomes the last status.
TEST_F(RunControllerTest, ErrorEscapingProcedureEndsPhaseWithItsMessage)
{
    procedure = [](RunContext& ctx) {
        ctx.reporter.AddError(L"Listen: Serial Port Timed Out");
        throw oAPI::CommError(L"Listen: Serial Port Timed Out", 18);
    };
    Run(0);
    EXPECT_EQ(reporter.statuses.back(), L"Listen: Serial Port Timed Out");
    EXPECT_EQ(reporter.dialogs, 1);
    EXPECT_EQ(reporter.events.back(), L"destroyed");
}

TEST_F(RunControllerTest, UnknownModelRunsNoProcedure)
{
    // Type index 0 is valid, so the device is made and connected; the run stops only when model
    // code 3 matches no procedure, and the device must still be released.
    script.model = 3;
    Run(0);
    EXPECT_EQ(reporter.statuses.back(), L"Unknown Computer Model");
    EXPECT_EQ(procedureCalls, 0);
    EXPECT_EQ(reporter.events.back(), L"destroyed");
}

// The type index stays 0 throughout while the device's model code changes, so reaching the
// procedure with 1, 2 and 4 depends on the code the device reports.
TEST_F(RunControllerTest, DispatchesByModelCode)
{
    std::vector<int> seen;
    for (std::uint8_t model : {1, 2, 4}) {
        script.model = model;
        procedure = [&seen](RunContext& ctx) { seen.push_back(ctx.device.GetModel()); };
        Run(0);
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 4}));
}

TEST_F(RunControllerTest, ExitDuringEitherPauseEndsTheRunThere)
{
    struct Row {
        const char* name;
        std::wstring pauseAfter;
        Lines statuses;
        bool deviceMade;
    };
    const Row rows[] = {
        {"first pause", L"Beginning Reset Procedure", {L"Beginning Reset Procedure", L"Canceled"}, false},
        {"after Device Found", L"Device Found",
         {L"Beginning Reset Procedure", L"Searching for Device", L"Device Found", L"Canceled"}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reporter = RecordingReporter{};
        reporter.AddError(L"left from an earlier run");
        cancel = 0;
        made.clear();
        procedureCalls = 0;
        platform::TimePoint exitAt{};
        // Set after the reporter is replaced, since the new reporter would drop it. Exit comes 300
        // ms into a pause of 1000 ms, and the clock must stand exactly there afterwards: a pause
        // that ran to its end would show 700 ms more. The clock carries on between rows, so the
        // first ends at 300 ms and the second, with its Device Found at 1300 ms, at 1600 ms.
        reporter.onStatus = [&](const std::wstring& s) {
            if (s != row.pauseAfter) return;
            exitAt = clock.now() + std::chrono::milliseconds(300);
            clock.at(exitAt, [this] { cancel = 1; });
        };
        EXPECT_EQ(Run(0), RunOutcome::Cancelled);
        EXPECT_EQ(clock.now(), exitAt);
        EXPECT_EQ(reporter.statuses, row.statuses);
        EXPECT_EQ(procedureCalls, 0);
        EXPECT_EQ(made.size(), row.deviceMade ? 1u : 0u);
        if (row.deviceMade) {
            // The erase phase ends as usual: the dialog for what is listed, then the port goes back.
            EXPECT_EQ(reporter.dialogs, 1);
            EXPECT_EQ(reporter.events.back(), L"destroyed");
        }
    }
}

TEST_F(RunControllerTest, DeviceCallbacksReachTheReporter)
{
    script.connect = [](std::int32_t, ScriptedDevice& d) {
        d.BeginProgress(4);
        d.NotifyStatus(L"Comm Opened Successfully!");
    };
    Run(0);
    EXPECT_EQ(reporter.progress, (std::vector<int>{0}));
    // Index 2 because the two statuses before the connection come first; the device speaks while
    // Connect is still running.
    EXPECT_EQ(reporter.statuses[2], L"Comm Opened Successfully!");
}

TEST_F(RunControllerTest, SecondRunIsRefusedWhileOneIsActive)
{
    // Starts as a value the test does not expect, so a procedure that never ran could not pass.
    // The inner run uses another controller object, so the refusal has to come from state shared
    // between controllers; without it the procedure would call itself without end.
    RunOutcome inner = RunOutcome::Failed;
    procedure = [this, &inner](RunContext&) { inner = Run(0); };
    EXPECT_EQ(Run(0), RunOutcome::Cleared);
    EXPECT_EQ(inner, RunOutcome::AlreadyRunning);
    EXPECT_EQ(procedureCalls, 1);
    EXPECT_FALSE(RunController::RunInProgress());
    EXPECT_EQ(Run(0), RunOutcome::Cleared) << "a finished run frees the controller";
}

TEST_F(RunControllerTest, ForeignErrorReleasesDeviceAndPassesOn)
{
    // This exception is not one of the device errors, so the controller does not turn it into an
    // outcome. Unwinding must still destroy the device and clear the running mark, or later runs
    // would be refused.
    procedure = [](RunContext&) { throw std::bad_alloc(); };
    EXPECT_THROW(Run(0), std::bad_alloc);
    EXPECT_EQ(reporter.events.back(), L"destroyed");
    EXPECT_FALSE(RunController::RunInProgress());
}

TEST_F(RunControllerTest, OutcomeSaysHowTheRunEnded)
{
    struct Row {
        const char* name;
        std::function<void()> ctor;
        std::function<void(std::int32_t, ScriptedDevice&)> connect;
        std::function<void(RunContext&)> procedure;
        bool completes;
        std::uint8_t model;
        RunOutcome expected;
    };
    // Only raises the flag; its row also sets completes to false. The same false without the flag
    // gives Failed, as the row after it shows.
    const auto cancelled = [this](RunContext&) { cancel = 1; };
    const Row rows[] = {
        {"clean run", nullptr, nullptr, nullptr, true, 1, RunOutcome::Cleared},
        {"messages", nullptr, nullptr, [](RunContext& c) { c.reporter.AddError(L"Error Clearing History Data"); }, true,
         1, RunOutcome::ClearedWithMessages},
        {"port missing", [] { throw oAPI::CommError(L"Comm Port Not Found", oAPI::Code::CantOpenPort); }, nullptr,
         nullptr, true, 1, RunOutcome::PortNotFound},
        {"not a port", [] { throw oAPI::CommError(L"Invalid Port Specified", oAPI::Code::CantOpenPort); }, nullptr,
         nullptr, true, 1, RunOutcome::PortNotFound},
        {"settings refused", [] { throw oAPI::CriticalError(L"Error Setting Comm Port", oAPI::Code::Critical); },
         nullptr, nullptr, true, 1, RunOutcome::Failed},
        {"no answer", nullptr,
         [](std::int32_t, ScriptedDevice&) { throw oAPI::Device_Not_Present(L"Device Type1 Not Found", 17); }, nullptr,
         true, 1, RunOutcome::DeviceNotFound},
        {"exit while connecting", nullptr, [](std::int32_t, ScriptedDevice&) { throw oAPI::User_Cancel(); }, nullptr,
         true, 1, RunOutcome::Cancelled},
        {"procedure stopped by exit", nullptr, nullptr, cancelled, false, 1, RunOutcome::Cancelled},
        {"procedure gave up", nullptr, nullptr, nullptr, false, 1, RunOutcome::Failed},
        {"device error escapes", nullptr, nullptr,
         [](RunContext&) { throw oAPI::CommError(L"Listen: Serial Port Timed Out", oAPI::Code::DeviceTimedOut); },
         true, 1, RunOutcome::Failed},
        {"cancel escapes", nullptr, nullptr, [](RunContext&) { throw oAPI::User_Cancel(); }, true, 1,
         RunOutcome::Cancelled},
        {"exit turned into a step's error", nullptr, nullptr,
         [this](RunContext&) {
             // The flag is up before the error is thrown, and the flag decides: the same kind of
             // error with the flag down gives Failed in the settings row.
             cancel = 1;
             throw oAPI::CriticalError(L"Error Restoring Factory Settings", oAPI::Code::Critical);
         },
         true, 1, RunOutcome::Cancelled},
        {"unknown model", nullptr, nullptr, nullptr, true, 3, RunOutcome::Failed},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        reporter = RecordingReporter{};
        // Some rows leave the flag raised, which would cancel the next row's run in its first
        // pause.
        cancel = 0;
        constructorThrows = row.ctor;
        script.connect = row.connect;
        script.model = row.model;
        procedure = row.procedure;
        procedureCompletes = row.completes;
        EXPECT_EQ(Run(0), row.expected) << ToString(row.expected);
    }
}

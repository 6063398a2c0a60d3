// What a failed run tells the user, and how the run learns the cause.

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "comm/errors.hpp"
#include "run/failure_hint.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"

namespace {

RunResult Result(RunOutcome outcome, platform::PortFailure cause = {}, std::int16_t code = 0, int typeIndex = 0)
{
    RunResult r;
    r.outcome = outcome;
    r.cause = cause;
    r.errorCode = code;
    r.portPath = "/dev/ttyUSB0";
    r.typeIndex = typeIndex;
    return r;
}

} // namespace

TEST(FailureHint, OneTableForBothFrontEnds)
{
    struct Row {
        const char* name;
        RunResult result;
        std::string terminal; // found in the terminal's hint; empty: no hint at all
        std::string window;   // found in the window's
    };
    const Row rows[] = {
        {"permission", Result(RunOutcome::PortNotFound, {"open", EACCES}), "usermod -aG dialout", "usermod -aG dialout"},
        {"busy", Result(RunOutcome::PortNotFound, {"open", EBUSY}), "held by another program", "held by another program"},
        {"no such port", Result(RunOutcome::PortNotFound, {"open", ENOENT}), "'kelvaro-cli --list-ports' shows the ports",
         "the Comm Port Select list shows the ports"},
        {"not a serial port", Result(RunOutcome::PortNotFound, {"read the line settings", ENOTTY}), "not a serial port",
         "not a serial port"},
        {"cable pulled", Result(RunOutcome::PortLost, {"read", EIO}), "went away during the run", "went away during the run"},
        {"wrong type", Result(RunOutcome::DeviceNotFound, {}, 17, 1), "(--type 2)", "(Type2)"},
        {"wrong type, how to find the right one", Result(RunOutcome::DeviceNotFound, {}, 17, 1),
         "need another --type, which --detect finds.", "which Detect Computer finds and selects."},
        {"a port call failed", Result(RunOutcome::Failed, {"switch RTS", EIO}), "could not switch RTS on the port",
         "could not switch RTS on the port"},
        {"link timed out", Result(RunOutcome::Failed, {}, oAPI::Code::DeviceTimedOut), "stopped answering",
         "stopped answering"},
        {"nothing known", Result(RunOutcome::Failed, {}, oAPI::Code::Critical), "", ""},
        {"cleared", Result(RunOutcome::Cleared), "", ""},
        {"stopped by the user", Result(RunOutcome::Cancelled), "", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string terminal = FailureHint(row.result, "/dev/ttyUSB0", HintFor::Terminal);
        const std::string window = FailureHint(row.result, "/dev/ttyUSB0", HintFor::Window);
        if (row.terminal.empty()) {
            EXPECT_EQ(terminal, "");
        } else {
            EXPECT_NE(terminal.find(row.terminal), std::string::npos) << terminal;
        }
        if (row.window.empty()) {
            EXPECT_EQ(window, "");
        } else {
            EXPECT_NE(window.find(row.window), std::string::npos) << window;
            EXPECT_EQ(window.find("kelvaro-cli"), std::string::npos) << "no terminal commands in the window: " << window;
            EXPECT_EQ(window.find("--"), std::string::npos) << window;
        }
    }
}

// A check that fails is told in the same words, except where they send the
// user back: the window's check is started again with Check Computer, not Do
// It; the terminal program's text stays its own.
TEST(FailureHint, ACheckSendsTheWindowsUserBackToCheckComputer)
{
    auto checked = [](RunResult r) {
        r.check = true;
        return r;
    };
    const RunResult notFound = Result(RunOutcome::DeviceNotFound, {}, 17, 1);
    const RunResult lost = Result(RunOutcome::PortLost, {"read", EIO});
    const RunResult gaveUp = Result(RunOutcome::Failed, {}, oAPI::Code::DeviceTimedOut);

    for (const RunResult& r : {checked(notFound), checked(lost), checked(gaveUp)}) {
        SCOPED_TRACE(ToString(r.outcome));
        const std::string window = FailureHint(r, "/dev/ttyUSB0", HintFor::Window);
        EXPECT_NE(window.find("choose Check Computer again"), std::string::npos) << window;
        EXPECT_EQ(window.find("Do It"), std::string::npos) << window;
        EXPECT_EQ(window.find("cleared"), std::string::npos) << "a check clears nothing: " << window;
        const std::string terminal = FailureHint(r, "/dev/ttyUSB0", HintFor::Terminal);
        EXPECT_EQ(terminal.find("Check Computer"), std::string::npos) << terminal;
        EXPECT_NE(terminal.find("again"), std::string::npos) << terminal;
    }
    EXPECT_EQ(FailureHint(checked(notFound), "/dev/ttyUSB0", HintFor::Window),
              NotFoundHint(1, "/dev/ttyUSB0", HintFor::Window, true));
    EXPECT_NE(NotFoundHint(1, "/dev/ttyUSB0", HintFor::Window, true).find("(Type2)"), std::string::npos);
    // The terminal's not-found text is the same for a check and a run.
    EXPECT_EQ(FailureHint(checked(notFound), "/dev/ttyUSB0", HintFor::Terminal),
              FailureHint(notFound, "/dev/ttyUSB0", HintFor::Terminal));
    EXPECT_NE(FailureHint(checked(lost), "/dev/ttyUSB0", HintFor::Terminal).find("went away during the check"),
              std::string::npos);

    // A run's hints still send the window's user to Do It.
    EXPECT_NE(FailureHint(notFound, "/dev/ttyUSB0", HintFor::Window).find("Then press Do It again."),
              std::string::npos);
    EXPECT_NE(FailureHint(lost, "/dev/ttyUSB0", HintFor::Window).find("went away during the run"), std::string::npos);
    EXPECT_NE(FailureHint(gaveUp, "/dev/ttyUSB0", HintFor::Window).find("run again; what was cleared before"),
              std::string::npos);
}

// A restore's family is the backup's and the window starts it again with
// Restore Backup: its hints never send the user to Do It, which erases, nor
// to another device type.
TEST(FailureHint, ARestoreSendsTheWindowsUserBackToRestoreBackup)
{
    const RunResult notFound = Result(RunOutcome::DeviceNotFound, {}, 17, 1);
    const RunResult lost = Result(RunOutcome::PortLost, {"read", EIO});
    const RunResult gaveUp = Result(RunOutcome::Failed, {}, oAPI::Code::DeviceTimedOut);
    for (const RunResult& r : {notFound, lost, gaveUp}) {
        SCOPED_TRACE(ToString(r.outcome));
        const std::string window = FailureHint(r, "/dev/ttyUSB0", HintFor::Window, true);
        EXPECT_NE(window.find("choose Restore Backup\u2026 again"), std::string::npos) << window;
        EXPECT_EQ(window.find("Do It"), std::string::npos) << window;
        EXPECT_EQ(window.find("device type"), std::string::npos) << window;
        EXPECT_EQ(window.find("cleared"), std::string::npos) << window;
        const std::string terminal = FailureHint(r, "/dev/ttyUSB0", HintFor::Terminal, true);
        EXPECT_EQ(terminal.find("Restore Backup"), std::string::npos) << terminal;
        EXPECT_EQ(terminal.find("--type"), std::string::npos) << terminal;
    }
    EXPECT_NE(FailureHint(notFound, "/dev/ttyUSB0", HintFor::Window, true)
                  .find("it is the computer the backup was taken from, of family 2"),
              std::string::npos);
    EXPECT_NE(FailureHint(lost, "/dev/ttyUSB0", HintFor::Window, true).find("went away during the restore"),
              std::string::npos);
}

TEST(RunResult, CarriesTheCallThatFailedAndThePath)
{
    Type1Bench refused;
    refused.line.FailCall(platform::VirtualLine::Op::Open);
    RunController controller(refused.clock, MakeDefaultKit(refused.platform));
    RunRequest request{L"/dev/ttyS0", 0, [] { return EraseOptions{true, false, false, false}; }, &refused.cancel};
    const RunResult open = controller.Run(request, refused.reporter);
    EXPECT_EQ(open.outcome, RunOutcome::PortNotFound);
    EXPECT_STREQ(open.cause.operation, "open");
    EXPECT_EQ(open.cause.error, ENOENT);
    EXPECT_EQ(open.portPath, "/dev/ttyS0");
    EXPECT_EQ(open.errorCode, oAPI::Code::CantOpenPort);

    Type1Bench settings;
    settings.line.FailCall(platform::VirtualLine::Op::SetSettings);
    RunController again(settings.clock, MakeDefaultKit(settings.platform));
    const RunResult set = again.Run(request, settings.reporter);
    EXPECT_STREQ(set.cause.operation, "set the line settings") << "not what failed while putting the port back";
    EXPECT_EQ(set.cause.error, EIO);

    // The procedure catches the link's error and ends with its own status;
    // the result still says the link gave up.
    Type1Bench silent;
    silent.computer.Faults().stopAnsweringFrom = 4;
    RunController quiet(silent.clock, MakeDefaultKit(silent.platform));
    const RunResult stopped = quiet.Run(request, silent.reporter);
    EXPECT_EQ(stopped.outcome, RunOutcome::Failed);
    EXPECT_EQ(stopped.errorCode, oAPI::Code::DeviceTimedOut);
    EXPECT_NE(FailureHint(stopped, "/dev/ttyS0", HintFor::Window).find("stopped answering"), std::string::npos);

    Type1Bench clean;
    RunController fine(clean.clock, MakeDefaultKit(clean.platform));
    const RunResult cleared = fine.Run(request, clean.reporter);
    EXPECT_EQ(cleared.outcome, RunOutcome::Cleared);
    EXPECT_FALSE(cleared.cause);
    EXPECT_EQ(cleared.errorCode, 0);
}

// The cause is the call whose failure ended the run. A call that failed and
// was got past, or one whose failure nothing acts on (a purge the driver
// refuses), is not blamed for what ends the run later.
TEST(RunResult, BlamesOnlyTheCallThatEndedTheRun)
{
    using Op = platform::VirtualLine::Op;
    // Calls counted from the run's start: a type 2 history run sends the
    // identify, the pointer read, then the history read; each exchange
    // writes once and reads three times (echo, reply, the quiet after it),
    // and an attempt whose echo read fails reads no more.
    const auto refuse = [](Op op, int from, int count) {
        return [=](Type2Bench& b) {
            for (int n = from; n < from + count; ++n) b.line.FailCall(op, n);
        };
    };
    const auto refusedPurges = refuse(Op::PurgeReceive, 1, 40);
    struct Row {
        const char* name;
        std::function<void(Type2Bench&)> arrange;
        std::string cause; // empty: none
        std::int16_t code;
        std::string hint; // part of the hint
    };
    const Row rows[] = {
        {"refused purges, then a time-out",
         [&](Type2Bench& b) {
             refusedPurges(b);
             b.computer.Faults().stopAnsweringFrom = 3;
         },
         "", oAPI::Code::DeviceTimedOut, "stopped answering"},
        {"a write refused once, then time-outs",
         [&](Type2Bench& b) {
             refuse(Op::Write, 3, 1)(b);
             b.computer.Faults().stopAnsweringFrom = 3;
         },
         "", oAPI::Code::DeviceTimedOut, "stopped answering"},
        {"refused purges and every write refused",
         [&](Type2Bench& b) {
             refusedPurges(b);
             refuse(Op::Write, 3, 4)(b);
         },
         "write", oAPI::Code::WriteError, "could not write on the port"},
        {"every echo read refused", refuse(Op::Read, 7, 4), "read", oAPI::Code::InterfaceNotDetected,
         "could not read on the port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Type2Bench bench;
        row.arrange(bench);
        RunController controller(bench.clock, MakeDefaultKit(bench.platform));
        RunRequest request{L"/dev/ttyS0", Type2Bench::kTypeIndex, [] { return EraseOptions{true, false, false, false}; },
                           &bench.cancel};
        const RunResult r = controller.Run(request, bench.reporter);
        EXPECT_EQ(r.outcome, RunOutcome::Failed);
        EXPECT_EQ(r.cause.operation ? std::string(r.cause.operation) : std::string(), row.cause);
        EXPECT_EQ(r.errorCode, row.code);
        EXPECT_NE(FailureHint(r, "/dev/ttyS0", HintFor::Terminal).find(row.hint), std::string::npos)
            << FailureHint(r, "/dev/ttyS0", HintFor::Terminal);
    }
}

// Whole runs through the window: on virtual time against a simulated type 1
// computer on a virtual line, and in real time against the built-in
// simulated computer on a pseudo-terminal.

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <cerrno>
#include <future>
#include <mutex>

#include "app/check_group.hpp"
#include "app/error_dialog.hpp"
#include "app/gauge.hpp"
#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "erase/write_plan.hpp"
#include "platform/forwarding_handle.hpp"
#include "platform/serial_posix.hpp"
#include "platform/virtual_line.hpp"
#include "sim/pty_lines_posix.hpp"
#include "sim/type1_computer.hpp"
#include "virtual_type1.hpp"

namespace {

// What the port was given back with: the settings found when it was opened,
// the last ones set, and whether it was closed.
struct PortRecord {
    std::mutex mutex;
    std::optional<platform::LineSettings> found, lastSet;
    bool opened = false, closed = false;
};

class RecordingHandle : public platform::ForwardingHandle {
public:
    RecordingHandle(std::unique_ptr<platform::SerialHandle> inner, std::shared_ptr<PortRecord> record)
        : ForwardingHandle(std::move(inner)), record_(std::move(record))
    {
    }
    bool Open(const std::string& path) override
    {
        const bool ok = ForwardingHandle::Open(path);
        std::lock_guard lock(record_->mutex);
        record_->opened = record_->opened || ok;
        return ok;
    }
    bool GetSettings(platform::LineSettings& out) override
    {
        const bool ok = ForwardingHandle::GetSettings(out);
        std::lock_guard lock(record_->mutex);
        if (ok && !record_->found) record_->found = out;
        return ok;
    }
    bool SetSettings(const platform::LineSettings& in) override
    {
        std::lock_guard lock(record_->mutex);
        record_->lastSet = in;
        return ForwardingHandle::SetSettings(in);
    }
    void Close() override
    {
        ForwardingHandle::Close();
        std::lock_guard lock(record_->mutex);
        record_->closed = record_->opened;
    }

private:
    std::shared_ptr<PortRecord> record_;
};

class RecordingOpener : public platform::PortOpener {
public:
    explicit RecordingOpener(platform::PortOpener& inner) : inner_(inner) {}
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        auto handle = inner_.MakeHandle(path);
        if (!handle) return handle;
        return std::make_unique<RecordingHandle>(std::move(handle), record);
    }
    std::shared_ptr<PortRecord> record = std::make_shared<PortRecord>();

private:
    platform::PortOpener& inner_;
};

// Holds the run at the opening of its port until the test lets it go on.
class GatedOpener : public platform::PortOpener {
public:
    explicit GatedOpener(platform::PortOpener& inner) : inner_(inner) {}
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        reached_.set_value();
        released_.wait();
        return inner_.MakeHandle(path);
    }
    bool Reached() { return reachedFuture_.wait_for(std::chrono::seconds(10)) == std::future_status::ready; }
    void Release() { release_.set_value(); }

private:
    platform::PortOpener& inner_;
    std::promise<void> reached_;
    std::future<void> reachedFuture_ = reached_.get_future();
    std::promise<void> release_;
    std::shared_future<void> released_ = release_.get_future().share();
};

// Refuses every open with the given error, as the system does for a port the
// user may not use.
class RefusingOpener : public platform::PortOpener {
public:
    RefusingOpener(platform::PortOpener& inner, int error) : inner_(inner), error_(error) {}
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        class Refused : public platform::ForwardingHandle {
        public:
            Refused(std::unique_ptr<platform::SerialHandle> inner, int error)
                : ForwardingHandle(std::move(inner)), error_(error)
            {
            }
            bool Open(const std::string&) override { return false; }
            int LastError() const override { return error_; }

        private:
            int error_;
        };
        return std::make_unique<Refused>(inner_.MakeHandle(path), error_);
    }

private:
    platform::PortOpener& inner_;
    int error_;
};

// The built-in simulated computers in real time, as the program runs them.
struct RealTimeSim {
    platform::RealClock clock;
    platform::PosixPortOpener posix{clock};
    sim::SimulatedPortOpener simulated{posix, sim::PseudoTerminalLines(clock)};
    RecordingOpener recording{simulated};
    platform::Platform platform{clock, recording};
};

// Everything the window showed during one run.
struct Watch {
    QStringList statuses;
    QList<int> progress;
    QList<bool> doItEnabledAtStatus;
    QStringList dialogLines;
    bool doItEnabledAtDialog = true;
    int dialogs = 0;

    explicit Watch(TForm1& window)
    {
        QObject::connect(&window, &TForm1::StatusShown, &window, [this, &window](const QString& s) {
            statuses << s;
            doItEnabledAtStatus << window.DoItButton()->isEnabled();
        });
        QObject::connect(&window, &TForm1::ProgressShown, &window, [this](int p) { progress << p; });
        // The error dialog runs its own loop; close it from inside once it is up.
        auto* poll = new QTimer(&window);
        QObject::connect(poll, &QTimer::timeout, &window, [this, &window] {
            TErrorDialog* dialog = window.ErrorDialog();
            if (!dialog->isVisible()) return;
            ++dialogs;
            dialogLines = dialog->Errors()->toPlainText().split('\n');
            doItEnabledAtDialog = window.DoItButton()->isEnabled();
            dialog->CloseBtn()->click();
        });
        poll->start(5);
    }
};

// The runs here erase without a backup unless a test ticks it.
void Choose(TForm1& window, const QString& port, const QString& states)
{
    window.ComSelect()->setEditText(port);
    for (int i = 0; i < 4; ++i) window.Options()->SetItemState(i, states[i].digitValue());
    window.SetDeviceIndex(0);
    window.BackUpAction()->setChecked(false);
}

} // namespace

class RunTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }

    void wholeRunWithAMisreadOwnerBlock()
    {
        VirtualType1 bench;
        const std::uint32_t owner = FullWritePlan(1).Of(Block::Owner).address;
        bench.computer.Faults().readBackDiffersAt = static_cast<std::uint16_t>(owner + 3);
        TForm1 window(bench.platform);
        window.show();
        Choose(window, "/dev/ttyS0", "1110");
        Watch watch(window);
        QSignalSpy ended(&window, &TForm1::RunEnded);

        // Clicked, "Do It" has the focus, and held off it passes it on to
        // the port box: without selecting the box's text.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.DoItButton()->setFocus(Qt::MouseFocusReason);
        QTest::mouseClick(window.DoItButton(), Qt::LeftButton);
        QVERIFY(!window.DoItButton()->isEnabled());
        QVERIFY(!window.ComSelect()->lineEdit()->hasSelectedText());
        QVERIFY(ended.wait(20000));
        QVERIFY(!window.ComSelect()->lineEdit()->hasSelectedText());

        const QStringList expected{"Beginning Reset Procedure", "Searching for Device", "Comm Opened Successfully!",
                                   "Device Found",       "Clearing Personal Information",
                                   "Clearing History",   "Clearing Dive Profiles",
                                   "Resetting Pointer",  "Memory Cleared Successfully"};
        QCOMPARE(watch.statuses, expected);
        // Once the messages are read, the line gives the verdict, which is no success.
        const QRegularExpression verdict(
            "^Finished in \\d+\\.\\d s with 1 error \\(listed in Errors Produced\\): history, owner information and "
            "dive profiles may not all be cleared\\.$");
        QVERIFY2(verdict.match(window.StatusText()).hasMatch(), qPrintable(window.StatusText()));
        QVERIFY(window.VerdictFailed());
        QCOMPARE(window.StatusLabel()->accessibleName(), window.StatusText());
        QVERIFY(!watch.doItEnabledAtStatus.contains(true));
        QVERIFY(window.DoItButton()->isEnabled());
        QVERIFY(*std::max_element(watch.progress.begin(), watch.progress.end()) > 0);
        QVERIFY(watch.progress.contains(100));

        QCOMPARE(watch.dialogs, 1);
        QCOMPARE(watch.dialogLines, QStringList{"Error Clearing Personal Data"});
        QVERIFY(!watch.doItEnabledAtDialog);
        QCOMPARE(static_cast<RunOutcome>(ended.at(0).at(0).toInt()), RunOutcome::ClearedWithMessages);

        // A clean run after it starts from an empty list: no dialog this time.
        bench.computer.Faults().readBackDiffersAt.reset();
        QTest::mouseClick(window.DoItButton(), Qt::LeftButton);
        QVERIFY(ended.wait(20000));
        QCOMPARE(watch.dialogs, 1);
        QCOMPARE(window.LastOutcome(), RunOutcome::Cleared);
        QVERIFY2(window.StatusText().startsWith("Cleared history, owner information and dive profiles in "),
                 qPrintable(window.StatusText()));
        QVERIFY(!window.VerdictFailed());
        window.hide();
    }

    // The run reads each option when it reaches that option's step: a box
    // ticked after "Do It", while the run is still opening the port, counts.
    // A refused port gets a message that says why and what to do: for
    // permission, how to join dialout; for a missing port, where the ports
    // are listed in the window; for a busy one, that another program holds it.
    void refusedPortTellsHowToGetAccess_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("advice");
        QTest::newRow("EACCES") << EACCES << QStringLiteral("sudo usermod -aG dialout $USER");
        QTest::newRow("EPERM") << EPERM << QStringLiteral("sudo usermod -aG dialout $USER");
        QTest::newRow("ENOENT") << ENOENT << QStringLiteral("the Comm Port Select list shows the ports");
        QTest::newRow("EBUSY") << EBUSY << QStringLiteral("held by another program");
    }
    void refusedPortTellsHowToGetAccess()
    {
        QFETCH(int, error);
        QFETCH(QString, advice);
        VirtualType1 bench;
        RefusingOpener refusing(bench.opener, error);
        platform::Platform platform{bench.clock, refusing};
        TForm1 window(platform);
        QStringList messages;
        window.SetMessageSink([&](const QString& text) { messages << text; });
        window.show();
        Choose(window, "/dev/ttyS0", "1000");
        Watch watch(window);
        QSignalSpy ended(&window, &TForm1::RunEnded);
        window.DoItButton()->click();
        QVERIFY(ended.wait(20000));

        QCOMPARE(window.LastOutcome(), RunOutcome::PortNotFound);
        QCOMPARE(watch.statuses.last(), QStringLiteral("Comm Port Not Found"));
        QCOMPARE(window.StatusText(), QStringLiteral("Nothing cleared: the port could not be opened."));
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].contains("/dev/ttyS0"));
        QVERIFY2(messages[0].contains(advice), qPrintable(messages[0]));
        QVERIFY(!messages[0].contains("kelvaro-cli"));
        window.hide();
    }

    void optionsAreReadWhenTheirStepComes()
    {
        VirtualType1 bench;
        GatedOpener gated(bench.opener);
        platform::Platform platform{bench.clock, gated};
        TForm1 window(platform);
        window.show();
        Choose(window, "/dev/ttyS0", "0100");
        Watch watch(window);
        QSignalSpy ended(&window, &TForm1::RunEnded);
        window.DoItButton()->click();
        QVERIFY(gated.Reached());
        window.Options()->Item(0)->click();
        gated.Release();
        QVERIFY(ended.wait(20000));
        QVERIFY(watch.statuses.contains("Clearing Personal Information"));
        QVERIFY(watch.statuses.contains("Clearing History"));
        QVERIFY(!watch.statuses.contains("Resetting Pointer"));
        window.hide();
    }

    void windowStaysResponsiveThroughARealTimeRun()
    {
        RealTimeSim sim;
        TForm1 window(sim.platform);
        window.show();
        Choose(window, "sim:type1", "1000");
        QSignalSpy ended(&window, &TForm1::RunEnded);

        QElapsedTimer clock;
        qint64 last = 0, longest = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &window, [&] {
            const qint64 now = clock.elapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        clock.start();
        tick.start(5);
        window.DoItButton()->click();
        QVERIFY(ended.wait(60000));
        tick.stop();
        qInfo("history run against sim:type1 took %lld ms; longest event-loop stall %lld ms", clock.elapsed(),
              longest);
        QCOMPARE(window.LastOutcome(), RunOutcome::Cleared);
        QVERIFY2(window.StatusText().startsWith("Cleared history in "), qPrintable(window.StatusText()));
        // One frame is the aim, which scripts/bench judges on a quiet machine
        // (KELVARO_STALL_LIMIT_MS=100); here only a window that froze
        // through one of the run's pauses fails.
        const qint64 limit = qEnvironmentVariableIsSet("KELVARO_STALL_LIMIT_MS")
                                 ? qEnvironmentVariableIntValue("KELVARO_STALL_LIMIT_MS")
                                 : 1000;
        QVERIFY2(longest < limit, qPrintable(QString::number(longest)));
        window.hide();
    }

    void exitDuringARunStopsItAndGivesThePortBack()
    {
        RealTimeSim sim;
        TForm1 window(sim.platform);
        window.show();
        Choose(window, "sim:type1", "1110");
        QSignalSpy ended(&window, &TForm1::RunEnded);
        window.DoItButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.StatusText() == "Clearing Personal Information", 30000);

        QElapsedTimer sinceExit;
        sinceExit.start();
        window.ExitButton()->click();
        QCOMPARE(window.StatusText(), QStringLiteral("Stopping the run..."));
        QVERIFY(window.isVisible()); // until the port is given back
        QVERIFY(window.RunActive());
        QVERIFY(ended.wait(30000));
        qInfo("the run stopped %lld ms after Exit", sinceExit.elapsed());
        QCOMPARE(window.LastOutcome(), RunOutcome::Cancelled);
        QVERIFY(!window.isVisible());
        QVERIFY(sinceExit.elapsed() < 5000); // not the end of the run; ExitTimingTest times it closely

        std::lock_guard lock(sim.recording.record->mutex);
        const PortRecord& port = *sim.recording.record;
        QVERIFY(port.closed);
        QVERIFY(port.found && port.lastSet);
        QVERIFY(*port.found == *port.lastSet);

        QSettings settings;
        QCOMPARE(settings.value("Port").toString(), QStringLiteral("sim:type1"));
        QCOMPARE(settings.value("Profile").toInt(), 1);
        QCOMPARE(settings.value("FormState/Saved").toString(), QStringLiteral("1"));
    }
};

// Exit in every step of each family against the built-in simulated
// computers in real time, and during a detection: the time from the click
// to the end of the run, with the port given back, as a table. Long (every row waits for its step
// to come), so it runs as a test of its own.
class ExitTimingTest : public QObject {
    Q_OBJECT

    static qint64 CancelLimitMs()
    {
        return qEnvironmentVariableIsSet("KELVARO_CANCEL_LIMIT_MS")
                   ? qEnvironmentVariableIntValue("KELVARO_CANCEL_LIMIT_MS")
                   : 500;
    }

    // Presses Exit and times it to the end of what runs, in ms, as a row of
    // the table; -1 when it did not end within 30 s.
    qint64 TimeExit(TForm1& window, QSignalSpy& ended)
    {
        QElapsedTimer sinceExit;
        sinceExit.start();
        window.ExitButton()->click();
        if (!ended.wait(30000)) return -1;
        const qint64 ms = sinceExit.elapsed();
        table_ << QString("%1  %2").arg(QString::fromLatin1(QTest::currentDataTag()), -50).arg(ms, 6);
        return ms;
    }

private slots:
    void init() { FreshSettings(); }

    void exitEndsTheRunWithinHalfASecond_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<QString>("step");
        QTest::addColumn<QString>("options"); // item states: history, personal, profile, factory new
        QTest::addColumn<int>("delayMs");     // from the step's status line to Exit
        const QString history = "1000", personal = "0100", profile = "0010", all = "1111";
        auto row = [](int family, const QString& step, const QString& options, int delayMs = 300) {
            const QString name = QString("type %1, %2%3")
                                     .arg(family)
                                     .arg(step)
                                     .arg(delayMs == 300 ? QString() : QString(" +%1 ms").arg(delayMs));
            QTest::newRow(qPrintable(name)) << family << step << options << delayMs;
        };
        for (int family : {1, 2, 3}) {
            row(family, "Beginning Reset Procedure", history);
            row(family, "Searching for Device", history, 50); // type 1 finds its computer within 0.3 s
            row(family, "Device Found", history);
            row(family, "Clearing Personal Information", personal);
            row(family, "Clearing History", history);
            if (family == 1) {
                row(family, "Resetting Pointer", profile);
                row(family, "Resetting Pointer", profile, 4000); // the placeholder dive, which has no line of its own
                row(family, "Restoring Factory Settings", all);
            } else {
                row(family, "Restoring Factory Settings", all);
                row(family, "Clearing Profile", profile);
                row(family, "Performing Final Reset", profile);
            }
        }
    }

    void exitEndsTheRunWithinHalfASecond()
    {
        QFETCH(int, family);
        QFETCH(QString, step);
        QFETCH(QString, options);
        QFETCH(int, delayMs);
        const qint64 limitMs = CancelLimitMs();

        RealTimeSim sim;
        TForm1 window(sim.platform);
        window.show();
        window.ComSelect()->setEditText(QString("sim:type%1").arg(family));
        for (int i = 0; i < 4; ++i) window.Options()->SetItemState(i, options[i].digitValue());
        window.SetDeviceIndex(family - 1);
        window.BackUpAction()->setChecked(false); // the erase's own steps are timed, not a backup's reads
        Watch watch(window);
        QSignalSpy ended(&window, &TForm1::RunEnded);
        window.DoItButton()->click();
        QTRY_VERIFY_WITH_TIMEOUT(window.StatusText() == step, 90000);
        QTest::qWait(delayMs);
        QVERIFY2(window.RunActive(), "the run ended before Exit");

        const qint64 ms = TimeExit(window, ended);
        QVERIFY2(ms >= 0, "the run did not end within 30 s of Exit");
        qInfo("type %d, Exit during \"%s\" (+%d ms): the run ended %lld ms after Exit", family, qPrintable(step),
              delayMs, ms);

        QCOMPARE(window.LastOutcome(), RunOutcome::Cancelled);
        QVERIFY(!window.isVisible());
        QCOMPARE(watch.dialogs, 0);
        QVERIFY2(ms <= limitMs, qPrintable(QString("%1 ms after Exit (limit %2)").arg(ms).arg(limitMs)));
        // Exit in the first pause comes before the port is opened.
        std::lock_guard lock(sim.recording.record->mutex);
        const PortRecord& port = *sim.recording.record;
        QCOMPARE(port.opened, step != "Beginning Reset Procedure");
        if (port.opened) {
            QVERIFY(port.closed);
            QVERIFY(port.found && port.lastSet);
            QVERIFY(*port.found == *port.lastSet);
        }
    }

    // Exit during Detect Computer, Type1 chosen and the built-in type 3
    // computer on the port: in type 1's wait, type 2's tries and type 3's
    // silence, the search ends as a run does, the port given back.
    void exitEndsADetectionWithinHalfASecond_data()
    {
        QTest::addColumn<int>("delayMs"); // from "Searching for Device" to Exit
        for (int delay : {50, 1000, 3000, 8000})
            QTest::newRow(qPrintable(QString("detection +%1 ms").arg(delay))) << delay;
    }

    void exitEndsADetectionWithinHalfASecond()
    {
        QFETCH(int, delayMs);
        const qint64 limitMs = CancelLimitMs();
        RealTimeSim sim;
        TForm1 window(sim.platform);
        window.show();
        window.ComSelect()->setEditText("sim:type3");
        window.SetDeviceIndex(0);
        QSignalSpy ended(&window, &TForm1::RunEnded);
        window.DetectComputerAction()->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(window.StatusText() == "Searching for Device", 10000);
        QTest::qWait(delayMs);
        QVERIFY2(window.RunActive(), "the search ended before Exit");

        const qint64 ms = TimeExit(window, ended);
        QVERIFY2(ms >= 0, "the run did not end within 30 s of Exit");
        QCOMPARE(window.LastOutcome(), RunOutcome::Cancelled);
        QVERIFY(!window.isVisible());
        QVERIFY2(ms <= limitMs, qPrintable(QString("%1 ms after Exit (limit %2)").arg(ms).arg(limitMs)));
        std::lock_guard lock(sim.recording.record->mutex);
        const PortRecord& port = *sim.recording.record;
        QVERIFY(port.opened && port.closed);
        QVERIFY(port.found && port.lastSet);
        QVERIFY(*port.found == *port.lastSet);
    }

    void cleanupTestCase()
    {
        qInfo("step (Exit 300 ms after its status line unless said)            ms to end");
        for (const QString& line : table_) qInfo("%s", qPrintable(line));
    }

private:
    QStringList table_;
};

std::unique_ptr<QObject> MakeRunTest() { return std::make_unique<RunTest>(); }
std::unique_ptr<QObject> MakeExitTimingTest() { return std::make_unique<ExitTimingTest>(); }

#include "run_test.moc"

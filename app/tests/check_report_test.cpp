// The window's context menu: "Check Computer" against a simulated type 1
// computer on virtual time, and "Save Report..." of the last run or check,
// with the file dialog and the result box bypassed through the window's
// seams (and once each shown for real).

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include <functional>

#include "app/check_group.hpp"
#include "app/gauge.hpp"
#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "platform/virtual_line.hpp"
#include "sim/simulated_computer.hpp"
#include "sim/type1_computer.hpp"
#include "virtual_type1.hpp"
#include "window/texts.hpp"

namespace {

// The window's message box, read from a timer while the command that
// shows it runs: its title and its text as plain lines, then OK pressed.
// `whileShown` runs as it is read.
struct BoxReader {
    QString title, text;
    std::function<void()> whileShown;
    QTimer poll;
    BoxReader()
    {
        QObject::connect(&poll, &QTimer::timeout, &poll, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            title = box->windowTitle();
            text = QTextDocumentFragment::fromHtml(box->text()).toPlainText();
            text.replace(QChar::LineSeparator, '\n').replace(QChar::ParagraphSeparator, '\n');
            if (whileShown) whileShown();
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
    }
};

// A window on the bench with type 1, history, personal and profile chosen,
// its messages, check results and report paths taken by the test.
struct Window {
    VirtualType1 bench;
    TForm1 form{bench.platform};
    QStringList messages;
    QStringList verdicts;
    QList<QStringList> findings;
    QStringList suggested;
    QString reportPath;
    QStringList statuses;
    QList<int> progress;
    QList<bool> doItEnabledAtStatus;
    QSignalSpy ended{&form, &TForm1::RunEnded};

    Window()
    {
        form.SetMessageSink([this](const QString& text) { messages << text; });
        form.SetCheckResultSink([this](const QString& verdict, const QStringList& lines) {
            verdicts << verdict;
            findings << lines;
        });
        form.SetReportPathPicker([this](const QString& path) {
            suggested << path;
            return reportPath;
        });
        QObject::connect(&form, &TForm1::StatusShown, &form, [this](const QString& s) {
            statuses << s;
            doItEnabledAtStatus << form.DoItButton()->isEnabled();
        });
        QObject::connect(&form, &TForm1::ProgressShown, &form, [this](int p) { progress << p; });
        form.show();
        form.ComSelect()->setEditText("/dev/ttyS0");
        for (int i = 0; i < 4; ++i) form.Options()->SetItemState(i, i < 3 ? 1 : 0);
        form.SetDeviceIndex(0);
        form.BackUpAction()->setChecked(false);
    }
    ~Window() { form.hide(); }

    bool WaitForEnd()
    {
        const int before = ended.size();
        return ended.size() > before || ended.wait(20000);
    }
};

// A right click as the system gives it, through the window: the window
// turns it into the context menu event of the control under it.
void RightClick(QWidget* place, QPoint pos)
{
    QTest::mouseClick(place->window()->windowHandle(), Qt::RightButton, {}, place->mapTo(place->window(), pos));
}
void RightClick(QWidget* place) { RightClick(place, place->rect().center()); }

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The menu's commands as shown (mnemonics and all), with their states.
QStringList Commands(const QMenu* menu)
{
    QStringList commands;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator()) commands << action->text() + (action->isEnabled() ? "" : " (off)");
    return commands;
}

// Closes the open menus, lets the event loop run as it would between one
// click and the next, and makes `window` the active one again (the offscreen
// platform leaves a closed menu active, unlike a desktop).
void CloseMenu(QWidget* window = nullptr)
{
    while (QMenu* menu = OpenMenu()) menu->close();
    QCoreApplication::processEvents();
    if (window) {
        window->activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), window);
    }
}

} // namespace

class CheckReportTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }
    void cleanup() { CloseMenu(); }

    // Right click anywhere on the form, or Shift+F10, opens the menu with
    // its commands; in the port box they come below its edit commands.
    void menuOnTheWholeForm()
    {
        Window w;
        TForm1& form = w.form;
        const QStringList backups{"&Back Up Before Erasing", "Open Backups &Folder"};
        const QStringList restore{QStringLiteral("Rest&ore Backup\u2026")};
        const QStringList restoreOff{QStringLiteral("Rest&ore Backup\u2026 (off)")};
        const QStringList fresh =
            QStringList{"D&etect Computer", "Chec&k Computer", "Sa&ve Report\u2026 (off)"} + backups + restore;
        QCOMPARE(Commands(form.ContextMenu()), fresh);

        const QList<QWidget*> places{&form, form.ProgressBar(), form.DoItButton(), form.Options()->Item(2),
                                     form.CopyRightLabel()};
        for (QWidget* place : places) {
            RightClick(place);
            QMenu* menu = OpenMenu();
            QVERIFY2(menu == form.ContextMenu(), qPrintable(place->objectName()));
            QCOMPARE(Commands(menu), fresh);
            CloseMenu(&form);
        }

        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.DoItButton()->setFocus();
        QTest::keyClick(form.DoItButton(), Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(OpenMenu(), form.ContextMenu());
        CloseMenu(&form);

        // The port box: its own edit menu, then the form's commands.
        form.ComSelect()->setFocus();
        QTest::keyClick(form.ComSelect()->lineEdit(), Qt::Key_F10, Qt::ShiftModifier);
        QMenu* portMenu = OpenMenu();
        QVERIFY(portMenu && portMenu != form.ContextMenu());
        const QStringList commands = Commands(portMenu);
        QVERIFY2(commands.value(3).startsWith("&Copy"), qPrintable(commands.join(", ")));
        QCOMPARE(commands.mid(commands.size() - fresh.size()), fresh);
        QVERIFY(portMenu->actions().at(portMenu->actions().size() - fresh.size() - 2)->isSeparator());
        CloseMenu(&form);
        // Right clicks on its text and on its arrow give the same menu.
        for (QPoint at : {form.ComSelect()->lineEdit()->mapTo(form.ComSelect(), QPoint(4, 4)),
                          QPoint(form.ComSelect()->width() - 4, form.ComSelect()->height() / 2)}) {
            RightClick(form.ComSelect(), at);
            QMenu* menu = OpenMenu();
            QVERIFY(menu && menu != form.ContextMenu());
            QCOMPARE(Commands(menu).mid(Commands(menu).size() - fresh.size()), fresh);
            CloseMenu(&form);
        }

        // Held off while a run is going, as "Do It" is, and so is Restore
        // Backup; all three once it has ended. The backups' two are never
        // held off.
        form.DoItButton()->click();
        QVERIFY(form.RunActive());
        QCOMPARE(Commands(form.ContextMenu()),
                 QStringList({"D&etect Computer (off)", "Chec&k Computer (off)", "Sa&ve Report\u2026 (off)"}) + backups + restoreOff);
        form.CheckComputerClick(); // from a menu opened before the run: nothing
        QVERIFY(w.WaitForEnd());
        QCOMPARE(w.ended.size(), 1);
        QCOMPARE(form.LastOutcome(), RunOutcome::Cleared);
        QCOMPARE(Commands(form.ContextMenu()),
                 QStringList({"D&etect Computer", "Chec&k Computer", "Sa&ve Report\u2026"}) + backups + restore);

        // And while a check is going.
        form.CheckComputerAction()->trigger();
        QVERIFY(form.RunActive());
        QVERIFY(!form.DoItButton()->isEnabled());
        QCOMPARE(Commands(form.ContextMenu()),
                 QStringList({"D&etect Computer (off)", "Chec&k Computer (off)", "Sa&ve Report\u2026 (off)"}) + backups + restoreOff);
        form.SaveReportClick();
        QVERIFY(w.suggested.isEmpty());
        QVERIFY(w.WaitForEnd());
        QCOMPARE(Commands(form.ContextMenu()),
                 QStringList({"D&etect Computer", "Chec&k Computer", "Sa&ve Report\u2026"}) + backups + restore);
        QVERIFY(form.DoItButton()->isEnabled());
    }

    // A fresh computer holds data; after an erase it is already cleared. The
    // status line and the gauge follow the check, and nothing is written.
    void checkFindsDataThenAfterAnEraseFindsItCleared()
    {
        Window w;
        TForm1& form = w.form;
        RightClick(form.ProgressBar());
        QMenu* menu = OpenMenu();
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_K); // the mnemonic
        QVERIFY(!OpenMenu());
        QVERIFY(form.RunActive());
        QVERIFY(!form.DoItButton()->isEnabled());
        QVERIFY(w.WaitForEnd());

        QCOMPARE(form.LastOutcome(), RunOutcome::Checked);
        QCOMPARE(w.statuses.value(0), QStringLiteral("Beginning Check"));
        QVERIFY(w.statuses.contains("Checking Personal Information"));
        QCOMPARE(w.statuses.last(), QStringLiteral("Memory Holds Data"));
        // A check that finds data ends as the terminal program's does, with status 3: no success.
        QVERIFY2(QRegularExpression("^Holds data: owner information, history counters and profile bookkeeping "
                                    "\\(\\d+\\.\\d s\\)\\.$")
                     .match(form.StatusText())
                     .hasMatch(),
                 qPrintable(form.StatusText()));
        QVERIFY(form.VerdictFailed());
        QVERIFY(!w.doItEnabledAtStatus.contains(true));
        QVERIFY(*std::max_element(w.progress.begin(), w.progress.end()) > 0);
        QVERIFY(w.bench.computer.WriteLog().empty());
        QCOMPARE(w.messages, QStringList{});
        QCOMPARE(w.verdicts,
                 QStringList{"Holds data: owner information, history counters and profile bookkeeping."});
        const QStringList lines = w.findings.value(0);
        QVERIFY2(lines.contains("Identity bytes: 31 07"), qPrintable(lines.join('\n')));
        QVERIFY(lines.contains("Owner information: holds data (\"Test Owner, 12 Harbour Row 7.\")"));
        QVERIFY(lines.contains("History counters: holds data"));
        // In the window's own words: no terminal option.
        QVERIFY(lines.contains("Profile memory: not checked (tick Factory New to check it too; it takes long)"));
        QVERIFY(!lines.join('\n').contains("--"));

        form.DoItButton()->click();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(form.LastOutcome(), RunOutcome::Cleared);
        const std::size_t writes = w.bench.computer.WriteLog().size();
        QVERIFY(writes > 0);
        w.statuses.clear();
        form.CheckComputerAction()->trigger();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(w.verdicts.value(1), QStringLiteral("Already cleared."));
        QVERIFY(w.findings.value(1).contains("Owner information: cleared (\"Orvane Diver\")"));
        QCOMPARE(w.statuses.last(), QStringLiteral("Memory Already Cleared"));
        QVERIFY2(form.StatusText().startsWith("Already cleared ("), qPrintable(form.StatusText()));
        QVERIFY(!form.VerdictFailed());
        QCOMPARE(w.bench.computer.WriteLog().size(), writes);
        QCOMPARE(w.messages, QStringList{});
    }

    // No computer answers: the status and the hint of a failed run, with the
    // hint sending the user back to Check Computer; no result box.
    void checkThatFindsNoComputer()
    {
        Window w;
        TForm1& form = w.form;
        w.bench.computer.Faults().silent = true;
        form.CheckComputerAction()->trigger();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(form.LastOutcome(), RunOutcome::DeviceNotFound);
        QCOMPARE(w.statuses.last(), QStringLiteral("Device Type1 Not Found"));
        QVERIFY2(QRegularExpression("^Nothing checked: no computer answered \\(\\d+\\.\\d s\\)\\.$")
                     .match(form.StatusText())
                     .hasMatch(),
                 qPrintable(form.StatusText()));
        QCOMPARE(w.verdicts, QStringList{});
        QCOMPARE(w.messages.size(), 1);
        const QString hint = w.messages[0];
        QVERIFY2(hint.startsWith("No type 1 computer answered on /dev/ttyS0. Check that:\n"), qPrintable(hint));
        QVERIFY2(hint.endsWith("Then choose Check Computer again."), qPrintable(hint));
        QVERIFY(!hint.contains("Do It"));
        QVERIFY(!hint.contains("--"));
        const QLabel* status = form.findChild<QLabel*>("StatusText");
        const QString whole = status->text() == form.StatusText() ? QString() : form.StatusText() + "\n\n";
        QCOMPARE(status->toolTip(), whole + hint + "\n\n" + QString::fromWCharArray(window::kCommandsTip));
        // A check that found nothing has ended all the same: its report can be saved.
        QVERIFY(form.SaveReportAction()->isEnabled());
    }

    // A check cut short: what it read before the computer went quiet, with a
    // verdict that says not all of it was read, then what to do about it.
    void checkCutShortShowsWhatItReadThenTheHint()
    {
        Window w;
        TForm1& form = w.form;
        form.CheckComputerAction()->trigger();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(w.messages, QStringList{});
        // The same check again, with no answer from its last request on.
        const auto frames = static_cast<int>(w.bench.computer.HostFrames());
        w.bench.computer.Faults().stopAnsweringFrom = 2 * frames;
        form.CheckComputerAction()->trigger();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(form.LastOutcome(), RunOutcome::Failed);
        QCOMPARE(w.verdicts.size(), 2);
        QVERIFY2(w.verdicts[1].endsWith("Not every part was read."), qPrintable(w.verdicts[1]));
        QVERIFY(w.findings[1].contains("Owner information: holds data (\"Test Owner, 12 Harbour Row 7.\")"));
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages[0].startsWith("The computer stopped answering on /dev/ttyS0 part-way through."),
                 qPrintable(w.messages[0]));
        QVERIFY(w.messages[0].endsWith("then choose Check Computer again."));
    }

    // The report of the last run, as JSON or as text, where the user says;
    // the suggested name carries the run's start time.
    void saveReportWritesTheLastRun()
    {
        Window w;
        TForm1& form = w.form;
        form.SaveReportClick(); // before any run: off, and nothing asked
        QVERIFY(w.suggested.isEmpty());
        form.DoItButton()->click();
        QVERIFY(w.WaitForEnd());
        QCOMPARE(form.LastOutcome(), RunOutcome::Cleared);

        QTemporaryDir dir;
        w.reportPath = dir.filePath("run.json");
        form.SaveReportAction()->trigger();
        QCOMPARE(w.suggested.size(), 1);
        static const QRegularExpression name("/kelvaro-report-\\d{8}-\\d{6}\\.json$");
        QVERIFY2(name.match(w.suggested[0]).hasMatch(), qPrintable(w.suggested[0]));
        QVERIFY(QFileInfo(w.suggested[0]).isAbsolute());
        QCOMPARE(w.messages, QStringList{});

        QFile json(w.reportPath);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(json.readAll(), &error);
        QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
        const QJsonObject report = doc.object();
        QCOMPARE(report["schema"].toString(), QStringLiteral("kelvaro-run-report"));
        QCOMPARE(report["kind"].toString(), QStringLiteral("erase"));
        QCOMPARE(report["program"].toObject()["name"].toString(), QStringLiteral("kelvaro"));
        QCOMPARE(report["program"].toObject()["version"].toString(), form.VersionLabel()->text());
        QCOMPARE(report["outcome"].toObject()["result"].toString(), QStringLiteral("cleared"));
        QCOMPARE(report["outcome"].toObject()["final_status"].toString(), QStringLiteral("Memory Cleared Successfully"));
        QCOMPARE(report["port"].toObject()["text"].toString(), QStringLiteral("/dev/ttyS0"));

        // The next one is suggested in the folder saved to last; a .txt name gives text.
        w.reportPath = dir.filePath("run.txt");
        form.SaveReportAction()->trigger();
        QCOMPARE(QFileInfo(w.suggested.value(1)).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        QFile text(w.reportPath);
        QVERIFY(text.open(QIODevice::ReadOnly));
        QVERIFY(text.readAll().startsWith("Kelvaro run report (kelvaro " + form.VersionLabel()->text().toUtf8() + ")\n"));

        // After a check, the check's report.
        form.CheckComputerAction()->trigger();
        QVERIFY(w.WaitForEnd());
        w.reportPath = dir.filePath("check.json");
        form.SaveReportAction()->trigger();
        QFile check(w.reportPath);
        QVERIFY(check.open(QIODevice::ReadOnly));
        const QJsonObject checked = QJsonDocument::fromJson(check.readAll()).object();
        QCOMPARE(checked["kind"].toString(), QStringLiteral("check"));
        QCOMPARE(checked["outcome"].toObject()["result"].toString(), QStringLiteral("checked"));
        QCOMPARE(checked["check"].toObject()["verdict"].toString(), QStringLiteral("Already cleared."));

        // Cancelled: nothing written, nothing said.
        w.reportPath.clear();
        form.SaveReportAction()->trigger();
        QCOMPARE(w.messages, QStringList{});
    }

    // A folder named with characters of every length, one outside the basic
    // plane among them: the report is written there, under its own name.
    void saveReportIntoAFolderNamedBeyondTheBasicPlane()
    {
        Window w;
        w.form.DoItButton()->click();
        QVERIFY(w.WaitForEnd());
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("f\u00E9t\u00E9-\u6E2C-\U0001F420"));
        QVERIFY(QDir().mkdir(folder));
        w.reportPath = folder + QStringLiteral("/\U0001F420.json");
        w.form.SaveReportAction()->trigger();
        QCOMPARE(w.messages, QStringList{});
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("\U0001F420.json")});
        QFile json(w.reportPath);
        QVERIFY(json.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(json.readAll()).object()["kind"].toString(), QStringLiteral("erase"));
    }

    // A report that cannot be written is said in a box; nothing else changes.
    void unwritableReportShowsTheError()
    {
        Window w;
        TForm1& form = w.form;
        form.DoItButton()->click();
        QVERIFY(w.WaitForEnd());
        const QString status = form.StatusText();
        const int progress = form.ProgressBar()->Progress();
        const int shownStatuses = w.statuses.size();

        w.reportPath = "/nonexistent-folder/report.json";
        form.SaveReportAction()->trigger();
        QCOMPARE(w.messages.size(), 1);
        QVERIFY2(w.messages[0].startsWith("Cannot write the report to /nonexistent-folder/report.json: "),
                 qPrintable(w.messages[0]));
        QVERIFY(w.messages[0].endsWith('.'));
        QCOMPARE(form.StatusText(), status);
        QCOMPARE(w.statuses.size(), shownStatuses);
        QCOMPARE(form.ProgressBar()->Progress(), progress);
        QCOMPARE(form.LastOutcome(), RunOutcome::Cleared);
        QVERIFY(form.DoItButton()->isEnabled());
        QVERIFY(form.CheckComputerAction()->isEnabled());
        QVERIFY(form.SaveReportAction()->isEnabled());
        QVERIFY(!QFile::exists(w.reportPath));
        // Nor is the failed folder offered next time.
        w.reportPath.clear();
        form.SaveReportAction()->trigger();
        QVERIFY(!w.suggested.last().startsWith("/nonexistent-folder"));
    }

    // "Detect Computer" from the menu (its letter) with Type1 chosen and a
    // type 3 computer on the port: the status line and the gauge follow it,
    // Do It waits, Type3 is selected and the box (shown for real) names it.
    void detectComputerSelectsTheFamilyFound()
    {
        platform::VirtualClock clock;
        const std::unique_ptr<sim::SimulatedComputer> computer = sim::MakeComputer(3);
        platform::VirtualLine line{clock, computer.get()};
        platform::VirtualPortOpener opener;
        opener.Add("/dev/ttyS0", line);
        platform::Platform platform{clock, opener};
        TForm1 form(platform);
        form.show();
        form.ComSelect()->setEditText("/dev/ttyS0");
        form.SetDeviceIndex(0);
        QSignalSpy ended(&form, &TForm1::RunEnded);
        QStringList statuses;
        QList<bool> doItEnabled;
        connect(&form, &TForm1::StatusShown, &form, [&](const QString& status) {
            statuses << status;
            doItEnabled << form.DoItButton()->isEnabled();
        });
        int highest = 0;
        connect(&form, &TForm1::ProgressShown, &form, [&](int p) { highest = std::max(highest, p); });
        int selectedWhileShown = -1;
        BoxReader box;
        box.whileShown = [&] { selectedWhileShown = form.DeviceIndex(); };

        RightClick(form.ProgressBar());
        QMenu* menu = OpenMenu();
        QVERIFY(menu);
        QTest::keyClick(menu, Qt::Key_E); // the mnemonic
        QVERIFY(form.RunActive());
        QVERIFY(!form.DetectComputerAction()->isEnabled()); // held off, as Do It is
        QVERIFY(ended.wait(20000));
        box.poll.stop();

        QCOMPARE(form.LastOutcome(), RunOutcome::Detected);
        QCOMPARE(statuses.value(0), QStringLiteral("Searching for Device"));
        QCOMPARE(statuses.last(), QStringLiteral("Device Found"));
        QVERIFY2(QRegularExpression("^Found in \\d+\\.\\d s; Type3 is now selected under Device Type\\.$")
                     .match(form.StatusText())
                     .hasMatch(),
                 qPrintable(form.StatusText()));
        QVERIFY(!form.VerdictFailed());
        QVERIFY(!doItEnabled.contains(true));
        QCOMPARE(highest, 100);
        QCOMPARE(form.DeviceIndex(), 2);
        QCOMPARE(selectedWhileShown, 2);
        QCOMPARE(box.title, QStringLiteral("Kelvaro V3.0"));
        QVERIFY2(box.text.startsWith("Found a Type3 computer: model code 4, identity bytes "), qPrintable(box.text));
        QVERIFY2(box.text.contains("\nType3 is the family of Abyssal, Abyssal Tec.\n"), qPrintable(box.text));
        QVERIFY2(box.text.endsWith("Type3 is now selected under Device Type."), qPrintable(box.text));
        QVERIFY(computer->WriteLog().empty());
        QVERIFY(form.DoItButton()->isEnabled());
        QVERIFY(form.SaveReportAction()->isEnabled());
        form.hide();
    }

    // Without the seams: the result in a message box with the application's
    // title, and the file dialog with its two kinds and the suggested name.
    void theRealBoxAndDialog()
    {
        VirtualType1 bench;
        TForm1 form(bench.platform);
        form.show();
        form.ComSelect()->setEditText("/dev/ttyS0");
        form.SetDeviceIndex(0);
        QSignalSpy ended(&form, &TForm1::RunEnded);

        BoxReader box;
        form.CheckComputerAction()->trigger();
        QVERIFY(ended.wait(20000));
        box.poll.stop();
        QCOMPARE(box.title, QStringLiteral("Kelvaro V3.0"));
        QVERIFY2(box.text.startsWith("Holds data: owner information, history counters and profile bookkeeping.\n"
                                 "Identity bytes: 31 07\n"),
                 qPrintable(box.text));
        QVERIFY(box.text.contains("\nOwner information: holds data (\"Test Owner, 12 Harbour Row 7.\")\n"));
        QVERIFY(box.text.contains("\nHistory counters: holds data\n"));

        QTemporaryDir dir;
        QStringList filters, selected;
        QString suffix;
        QTimer dialogPoll;
        connect(&dialogPoll, &QTimer::timeout, &form, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            dialogPoll.stop();
            filters = dialog->nameFilters();
            selected = dialog->selectedFiles();
            suffix = dialog->defaultSuffix();
            // A name typed without an ending gets the JSON one.
            dialog->setDirectory(dir.path());
            dialog->selectFile("typed");
            QMetaObject::invokeMethod(dialog, "accept"); // as the Save button does
        });
        dialogPoll.start(5);
        form.SaveReportAction()->trigger();
        QCOMPARE(filters, (QStringList{"JSON report (*.json)", "Plain text report (*.txt)"}));
        QCOMPARE(selected.size(), 1);
        QVERIFY2(QRegularExpression("/kelvaro-report-\\d{8}-\\d{6}\\.json$").match(selected[0]).hasMatch(),
                 qPrintable(selected[0]));
        QCOMPARE(suffix, QStringLiteral("json"));
        QVERIFY(QFile::exists(dir.filePath("typed.json")));
        form.hide();
    }
};

std::unique_ptr<QObject> MakeCheckReportTest() { return std::make_unique<CheckReportTest>(); }

#include "check_report_test.moc"

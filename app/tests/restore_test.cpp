// "Back Up Before Erasing" and "Restore Backup..." through the window, on
// virtual time against a simulated type 1 computer: Do It keeps its backup
// in the backups folder, and the restore puts it back, with the file dialog
// and the questions answered through the window's seams; the restore's
// question also in its real box, answered by keys.

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <chrono>
#include <functional>
#include <string_view>

#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "run/backup_file.hpp"
#include "sim/type1_computer.hpp"
#include "virtual_type1.hpp"

namespace {

// A window on a type 1 computer on virtual time, history and owner
// information ticked, its backups in a scratch data folder, and its file
// dialog and (unless the window's own boxes ask) questions answered by the
// test.
struct Bench : VirtualType1 {
    QTemporaryDir scratch;
    QByteArray oldXdg = qgetenv("XDG_DATA_HOME");
    std::unique_ptr<TForm1> form;
    QString folder;
    QStringList pickedIn;  // the folders the file dialog opened in
    QString pick;          // the file it returns
    QStringList questions; // every question asked, in order
    QList<bool> answers;   // the answers, in order; No once they run out
    QStringList messages;
    std::unique_ptr<QSignalSpy> ended;

    explicit Bench(bool realQuestions = false)
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(scratch.filePath("data")));
        folder = scratch.filePath("data") + "/kelvaro/backups";
        form = std::make_unique<TForm1>(platform);
        form->SetBackupPathPicker([this](const QString& in) {
            pickedIn << in;
            return pick;
        });
        if (!realQuestions)
            form->SetQuestionSink([this](const QString& text) {
                questions << text;
                return !answers.isEmpty() && answers.takeFirst();
            });
        form->SetMessageSink([this](const QString& text) { messages << text; });
        ended = std::make_unique<QSignalSpy>(form.get(), &TForm1::RunEnded);
        form->show();
        form->ComSelect()->setEditText("/dev/ttyS0");
        form->SetDeviceIndex(0);
        form->OptionsChange(0, 1);
        form->OptionsChange(1, 1);
    }
    ~Bench()
    {
        form.reset();
        qputenv("XDG_DATA_HOME", oldXdg);
    }

    // Until `runs` runs have ended since the window opened.
    bool WaitForEnds(qsizetype runs)
    {
        return QTest::qWaitFor([&] { return ended->size() >= runs; }, 20000);
    }
    // Do It with Back Up Before Erasing ticked, as the first run; the one
    // backup it left is what the file dialog returns from then on.
    bool EraseWithBackup()
    {
        form->BackUpAction()->setChecked(true);
        form->DoItButton()->click();
        if (!WaitForEnds(1)) return false;
        const QStringList files = QDir(folder).entryList({"*.json"}, QDir::Files);
        if (files.size() != 1) {
            qWarning("%lld backups, not one", static_cast<long long>(files.size()));
            return false;
        }
        pick = folder + "/" + files[0];
        return true;
    }
    RunOutcome Outcome(qsizetype run) const { return static_cast<RunOutcome>(ended->at(run).at(0).toInt()); }
};

} // namespace

class RestoreTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }

    // Ticked, Do It keeps the backup in the backups folder first, under its
    // own name; Restore Backup opens there, asks (No changes nothing), and
    // Yes puts the memory back as it was.
    void backUpEraseThenRestoreBackup()
    {
        Bench bench;
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        bench.form->BackUpAction()->setChecked(true);
        bench.form->DoItButton()->click();
        QVERIFY(bench.WaitForEnds(1));
        QCOMPARE(bench.Outcome(0), RunOutcome::Cleared);
        QVERIFY(bench.computer.Memory() != before);
        const QStringList files = QDir(bench.folder).entryList({"*.json"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        QVERIFY2(files[0].startsWith("kelvaro-backup-") && files[0].contains("-type1-"), qPrintable(files[0]));
        const QString path = bench.folder + "/" + files[0];
        const BackupReading reading = ReadBackupFile(path.toStdString());
        QVERIFY(reading.file);

        // No: nothing goes out on the line.
        bench.pick = path;
        const auto erased = bench.computer.Memory();
        const std::size_t lineLog = bench.line.Log().size();
        bench.form->RestoreBackupAction()->trigger();
        QCOMPARE(bench.pickedIn, QStringList{bench.folder});
        QCOMPARE(bench.questions.size(), 1);
        QVERIFY(!bench.form->RunActive());
        QVERIFY(bench.form->DoItButton()->isEnabled());
        QCOMPARE(bench.line.Log().size(), lineLog);
        QCOMPARE(bench.computer.Memory(), erased);
        QCOMPARE(bench.ended->size(), 1);

        // The question names the computer, when the backup was taken (local
        // time), what it holds and the port.
        const QString question = bench.questions[0];
        const QString taken = QDateTime::fromSecsSinceEpoch(std::chrono::duration_cast<std::chrono::seconds>(
                                                                reading.file->created.time_since_epoch())
                                                                .count())
                                  .toString("yyyy-MM-dd HH:mm:ss");
        const std::vector<std::uint8_t> id = bench.computer.Identity();
        for (const QString& part : {QStringLiteral("Computer: Type1, model code "),
                                    "identity bytes " + QString::fromStdString(platform::HexBytes(id.data(), id.size())),
                                    "Taken: " + taken + " (local time)",
                                    QStringLiteral("Holds: history counters and owner information"),
                                    QStringLiteral("Port: /dev/ttyS0")})
            QVERIFY2(question.contains(part), qPrintable(part + "\n" + question));

        // Yes: the restore runs as a run goes and ends restored.
        bench.answers = {true};
        bench.form->RestoreBackupAction()->trigger();
        QVERIFY(bench.form->RunActive());
        QVERIFY(!bench.form->DoItButton()->isEnabled());
        QVERIFY(!bench.form->RestoreBackupAction()->isEnabled());
        QVERIFY(bench.WaitForEnds(2));
        QCOMPARE(bench.Outcome(1), RunOutcome::Restored);
        QVERIFY2(bench.form->StatusText().startsWith("Restored in ") &&
                     bench.form->StatusText().endsWith(" s: Every range of the backup is back."),
                 qPrintable(bench.form->StatusText()));
        QVERIFY(!bench.form->VerdictFailed());
        QCOMPARE(bench.computer.Memory(), before);
        QCOMPARE(bench.messages, QStringList{});
        QVERIFY(bench.form->DoItButton()->isEnabled());
        QVERIFY(bench.form->SaveReportAction()->isEnabled());
        QVERIFY(!bench.line.isOpen);
    }

    // The window's own file dialog lists a backup's long name whole, not
    // cut in its middle: the name column is as wide as the name.
    void theFileDialogShowsABackupsWholeName()
    {
        Bench bench;
        const QString name = QStringLiteral("kelvaro-backup-20261215-170508Z-type2-02310752.json");
        QVERIFY(QDir().mkpath(bench.folder));
        QFile file(bench.folder + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("{}");
        file.close();
        bench.form->SetBackupPathPicker({});
        int nameWidth = -1, wanted = 0;
        bool seen = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, bench.form.get(), [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            auto* view = dialog->findChild<QTreeView*>("treeView");
            if (!view || !view->model()) return;
            const QModelIndex root = view->rootIndex();
            if (view->model()->rowCount(root) < 1) return;
            QTest::qWait(100); // the columns take their widths
            seen = true;
            nameWidth = view->header()->sectionSize(0);
            wanted = view->fontMetrics().horizontalAdvance(name) + view->iconSize().width();
            dialog->reject();
        });
        poll.start(20);
        bench.form->RestoreBackupClick();
        poll.stop();
        QVERIFY(seen);
        QVERIFY2(nameWidth >= wanted, qPrintable(QStringLiteral("%1 < %2").arg(nameWidth).arg(wanted)));
        QVERIFY(bench.messages.isEmpty());
    }

    // The question in its real box: No is its default button and its
    // Escape button, so Enter or Escape writes nothing; Yes restores.
    void theRestoreQuestionsBoxDefaultsToNo()
    {
        Bench bench(true);
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        QVERIFY(bench.EraseWithBackup());
        const auto erased = bench.computer.Memory();
        const std::size_t lineLog = bench.line.Log().size();

        struct Answer {
            const char* what;
            std::function<void(QMessageBox&)> give;
        };
        const Answer answers[] = {
            {"Enter", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); }},
            {"Escape", [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); }},
            {"Yes", [](QMessageBox& box) { box.button(QMessageBox::Yes)->click(); }},
        };
        for (const Answer& answer : answers) {
            QString shown; // the box's name; the box goes once answered
            bool noIsDefault = false, noIsEscape = false;
            // Looks for the box once it is up (its exec() runs the events),
            // then answers it.
            QTimer look;
            look.setInterval(10);
            QObject::connect(&look, &QTimer::timeout, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !box->isVisible()) return;
                look.stop();
                shown = box->objectName();
                noIsDefault = box->defaultButton() == box->button(QMessageBox::No);
                noIsEscape = box->escapeButton() == box->button(QMessageBox::No);
                answer.give(*box);
            });
            look.start();
            bench.form->RestoreBackupAction()->trigger();
            look.stop();
            QCOMPARE(shown, QStringLiteral("RestoreQuestion"));
            QVERIFY2(noIsDefault, answer.what);
            QVERIFY2(noIsEscape, answer.what);
            if (std::string_view(answer.what) != "Yes") {
                QVERIFY2(!bench.form->RunActive(), answer.what);
                QCOMPARE(bench.line.Log().size(), lineLog);
                QCOMPARE(bench.computer.Memory(), erased);
            }
        }
        QVERIFY(bench.WaitForEnds(2));
        QCOMPARE(bench.Outcome(1), RunOutcome::Restored);
        QCOMPARE(bench.computer.Memory(), before);
    }

    // A spoilt file is refused in a message with the reason; nothing is asked.
    void aSpoiltBackupIsRefused()
    {
        Bench bench;
        QFile spoilt(bench.scratch.filePath("spoilt.json"));
        QVERIFY(spoilt.open(QIODevice::WriteOnly));
        spoilt.write("{\"format\": 1}");
        spoilt.close();
        bench.pick = spoilt.fileName();
        bench.form->RestoreBackupAction()->trigger();
        QCOMPARE(bench.pickedIn, QStringList{QDir::homePath()}); // no backups folder yet
        QCOMPARE(bench.questions, QStringList{});
        QCOMPARE(bench.messages.size(), 1);
        QVERIFY2(bench.messages[0].contains(spoilt.fileName()), qPrintable(bench.messages[0]));
        QVERIFY(!bench.form->RunActive());

        // A cancelled dialog: nothing at all.
        bench.pick.clear();
        bench.form->RestoreBackupAction()->trigger();
        QCOMPARE(bench.messages.size(), 1);
        QCOMPARE(bench.questions, QStringList{});
    }

    // The computer logged a dive since the erase: the restore is refused,
    // the second question says what changed, and Yes restores over it.
    void aChangedComputerIsAskedTwice()
    {
        Bench bench;
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        QVERIFY(bench.EraseWithBackup());
        std::uint8_t& counter = bench.computer.Memory().at(31); // a history counter
        counter = static_cast<std::uint8_t>(before.at(31) == 1 ? 2 : 1);

        bench.answers = {true, true};
        bench.form->RestoreBackupAction()->trigger();
        // Refused, asked again, and Yes starts the restore over what changed.
        QVERIFY(bench.WaitForEnds(3));
        QCOMPARE(bench.Outcome(1), RunOutcome::RestoreRefused);
        QCOMPARE(bench.questions.size(), 2);
        QVERIFY2(bench.questions[1].contains("History counters (addresses 30 to 35) changed since the erase"),
                 qPrintable(bench.questions[1]));
        QCOMPARE(bench.Outcome(2), RunOutcome::Restored);
        QCOMPARE(bench.computer.Memory(), before);
        QCOMPARE(bench.messages, QStringList{});
    }
};

std::unique_ptr<QObject> MakeRestoreTest() { return std::make_unique<RestoreTest>(); }

#include "restore_test.moc"

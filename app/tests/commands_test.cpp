// How a new user finds the window's commands (the status line at start-up
// and the tooltips), and the backups' two: "Back Up Before Erasing", which
// the saved settings keep, and "Open Backups Folder", which makes the folder
// in the user's data folder and shows it (here through the window's seam,
// so that nothing is opened).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>

#include <optional>

#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "platform/virtual_line.hpp"
#include "window/texts.hpp"

namespace {

struct NoPorts {
    platform::VirtualClock clock;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
};

QString Text(const wchar_t* text) { return QString::fromWCharArray(text); }

QLabel* StatusLabel(const TForm1& form) { return form.findChild<QLabel*>(QStringLiteral("StatusText")); }

// The tooltip shown when the mouse rests on `place` at `pos`; empty when none.
QString TipAt(QWidget* place, QPoint pos)
{
    QToolTip::hideText(); // goes a moment later
    for (int waited = 0; QToolTip::isVisible() && waited < 5000; waited += 10) QTest::qWait(10);
    if (QToolTip::isVisible()) return QStringLiteral("(the last tooltip would not go)");
    QHelpEvent event(QEvent::ToolTip, pos, place->mapToGlobal(pos));
    QApplication::sendEvent(place, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The letters a menu's items choose, in order.
QString Mnemonics(const QMenu* menu)
{
    QString letters;
    for (const QAction* action : menu->actions()) {
        const QString text = action->text();
        const qsizetype at = text.indexOf(QLatin1Char('&'));
        if (at >= 0 && at + 1 < text.size()) letters += text[at + 1].toLower();
    }
    return letters;
}

void ExpectNoRepeats(const QString& letters)
{
    for (qsizetype i = 0; i < letters.size(); ++i)
        QVERIFY2(letters.indexOf(letters[i], i + 1) < 0, qPrintable(letters + ": '" + letters[i] + "' twice"));
}

// An environment variable set (or unset, with nothing) for a test, and put
// back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<QByteArray>& value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
        Set(value);
    }
    ~ScopedEnv() { Set(old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(name_, *value);
        else
            qunsetenv(name_);
    }
    const char* name_;
    std::optional<QByteArray> old_;
};

void WriteSettingsFile(const QString& body)
{
    const QString path = FreshSettings();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(body.toUtf8());
}

} // namespace

class CommandsTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }

    // The status line says where the commands are until a run speaks, in
    // words that fit it; the tooltips of the free area and of the line say
    // it in full. Buttons keep the form's tooltip to themselves.
    void theWindowSaysWhereItsCommandsAre()
    {
        NoPorts ports;
        TForm1 form(ports.platform);
        QSignalSpy shown(&form, &TForm1::StatusShown);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QLabel* status = StatusLabel(form);
        QCOMPARE(form.StatusText(), Text(window::kCommandsStatus));
        QVERIFY2(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width(),
                 qPrintable(QStringLiteral("%1 pixels of text in %2")
                                .arg(status->fontMetrics().horizontalAdvance(status->text()))
                                .arg(status->contentsRect().width())));
        QCOMPARE(shown.size(), 0); // not a status of a run

        const QString tip = Text(window::kCommandsTip);
        QCOMPARE(status->toolTip(), tip);
        // Between the options and Do It, and between Do It and Help.
        QWidget* free = form.Form();
        for (QPoint place : {QPoint(125, 100), QPoint(150, 112)}) {
            const QPoint at(qRound(place.x() * form.Scale()), qRound(place.y() * form.Scale()));
            QVERIFY2(!free->childAt(at), qPrintable(free->childAt(at) ? free->childAt(at)->objectName() : QString()));
            QCOMPARE(TipAt(free, at), tip);
        }
        // The tooltip is one short line after another, not one across the screen.
        for (const QString& line : tip.split('\n'))
            QVERIFY2(status->fontMetrics().horizontalAdvance(line) < 400, qPrintable(line));
        QVERIFY(!tip.contains(QStringLiteral("\u2026.")));
        QCOMPARE(TipAt(form.MenuBar(), QPoint(form.MenuBar()->width() - 2, form.MenuBar()->height() / 2)), QString());
        QCOMPARE(TipAt(status, status->rect().center()), tip);
        QCOMPARE(TipAt(form.DoItButton(), form.DoItButton()->rect().center()), QString());
        QCOMPARE(TipAt(form.ComSelect(), form.ComSelect()->rect().center()), QString());
        QToolTip::hideText();

        // The first run's status takes the line, and then its verdict;
        // after a failure the hint comes first in its tooltip, after the
        // verdict itself when the line shows it cut short.
        form.ComSelect()->setEditText("/dev/nowhere");
        form.BackUpAction()->setChecked(false);
        QSignalSpy ended(&form, &TForm1::RunEnded);
        QStringList messages;
        form.SetMessageSink([&](const QString& text) { messages << text; });
        form.DoItButton()->click();
        QVERIFY(ended.wait(20000));
        QCOMPARE(form.StatusText(), QStringLiteral("Nothing cleared: the port could not be opened."));
        QVERIFY(form.VerdictFailed());
        QCOMPARE(messages.size(), 1);
        const QString whole = status->text() == form.StatusText() ? QString() : form.StatusText() + "\n\n";
        QCOMPARE(status->toolTip(), whole + messages[0] + "\n\n" + tip);
        form.hide();
    }

    // Both menus: the backups' three below a separator, every letter chosen
    // once per menu, and the port box's edit commands above them.
    void menusHoldTheBackupsCommandsWithLettersOfTheirOwn()
    {
        NoPorts ports;
        TForm1 form(ports.platform);
        form.show();
        QStringList texts;
        for (const QAction* action : form.ContextMenu()->actions())
            texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
        QCOMPARE(texts, (QStringList{"D&etect Computer", "Chec&k Computer", "Sa&ve Report\u2026", "-",
                                     "&Back Up Before Erasing", "Open Backups &Folder", "Rest&ore Backup\u2026"}));
        QVERIFY(form.BackUpAction()->isCheckable());
        QVERIFY2(form.BackUpAction()->isChecked(), "a first start backs up");
        QVERIFY(form.OpenBackupsFolderAction()->isEnabled());
        ExpectNoRepeats(Mnemonics(form.ContextMenu()));

        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        form.ComSelect()->setFocus();
        QTest::keyClick(form.ComSelect()->lineEdit(), Qt::Key_F10, Qt::ShiftModifier);
        auto* portMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        QVERIFY(portMenu && portMenu != form.ContextMenu());
        const QList<QAction*> actions = portMenu->actions();
        QVERIFY(actions.size() > 7);
        QCOMPARE(actions.mid(actions.size() - 7),
                 (QList<QAction*>{form.DetectComputerAction(), form.CheckComputerAction(), form.SaveReportAction(),
                                  actions[actions.size() - 4], form.BackUpAction(), form.OpenBackupsFolderAction(),
                                  form.RestoreBackupAction()}));
        QVERIFY(actions[actions.size() - 4]->isSeparator());
        ExpectNoRepeats(Mnemonics(portMenu));
        portMenu->close();
        form.hide();
    }

    // On at a first start; ticked from the menu (its letter), kept by the
    // model for the run, saved as "Backup" beside the other values and back
    // at the next start; a value that makes no sense reads as off.
    void backUpBeforeErasingIsRemembered()
    {
        NoPorts ports;
        {
            TForm1 form(ports.platform);
            form.show();
            QVERIFY(form.BackupForRun().wanted);
            QVERIFY(form.MenuAction(window::Command::BackUpBeforeErasing)->isChecked());
            form.BackUpAction()->setChecked(false);
            QVERIFY2(!form.MenuAction(window::Command::BackUpBeforeErasing)->isChecked(), "both menus show it");
            QVERIFY(!form.BackupForRun().wanted);
            form.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&form));
            QTest::mouseClick(form.windowHandle(), Qt::RightButton, {},
                              QPoint(qRound(125 * form.Scale()), qRound(100 * form.Scale())));
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QCOMPARE(menu, form.ContextMenu());
            QTest::keyClick(menu, Qt::Key_B);
            QVERIFY(form.BackUpAction()->isChecked());
            QVERIFY(form.BackupForRun().wanted);
            form.ExitButton()->click();
        }
        QSettings saved;
        QCOMPARE(saved.value("Backup").toInt(), 1);
        QCOMPARE(saved.value("Device").toInt(), 0); // written with the others
        {
            TForm1 next(ports.platform);
            next.show();
            QVERIFY(next.BackUpAction()->isChecked());
            QVERIFY(next.BackupForRun().wanted);
            next.BackUpAction()->trigger();
            QVERIFY(!next.BackupForRun().wanted);
            next.ExitButton()->click();
        }
        QCOMPARE(QSettings().value("Backup").toInt(), 0);

        for (const char* garbled : {"yes", "2", "-1", "1x", ""}) {
            WriteSettingsFile(QStringLiteral("[General]\nBackup=%1\n").arg(QLatin1String(garbled)));
            TForm1 form(ports.platform);
            form.show();
            QVERIFY2(!form.BackUpAction()->isChecked(), garbled);
            QVERIFY2(!form.BackupForRun().wanted, garbled);
            form.hide();
        }
    }

    // The folder under XDG_DATA_HOME, made (with the folders above it) only
    // the user can enter, then handed to the opener; and what is said when
    // it cannot be made or shown.
    void openBackupsFolderMakesItThenShowsIt()
    {
        QTemporaryDir scratch;
        const QString data = scratch.filePath("data");
        const ScopedEnv xdg("XDG_DATA_HOME", QFile::encodeName(data));
        const QString folder = data + "/kelvaro/backups";
        NoPorts ports;
        TForm1 form(ports.platform);
        QStringList opened, messages;
        bool opens = true;
        form.SetFolderOpener([&](const QString& path) {
            opened << path;
            return opens;
        });
        form.SetMessageSink([&](const QString& text) { messages << text; });
        QCOMPARE(QString::fromStdString(form.BackupForRun().folder), folder);

        form.OpenBackupsFolderAction()->trigger();
        QCOMPARE(opened, QStringList{folder});
        QCOMPARE(messages, QStringList{});
        QVERIFY(QFileInfo(folder).isDir());
        for (const QString& made : {data, data + "/kelvaro", folder})
            QCOMPARE(QFileInfo(made).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::ExeOther),
                     QFile::Permissions());
        form.OpenBackupsFolderAction()->trigger(); // already there
        QCOMPARE(opened.size(), 2);
        QCOMPARE(messages, QStringList{});

        opens = false;
        form.OpenBackupsFolderAction()->trigger();
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("The backups folder is " + folder + ", but it cannot be shown: "),
                 qPrintable(messages[0]));

        // A file where a folder must go: said, and nothing opened.
        QFile blocker(scratch.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const ScopedEnv blocked("XDG_DATA_HOME", QFile::encodeName(blocker.fileName()));
        messages.clear();
        opened.clear();
        form.OpenBackupsFolderAction()->trigger();
        QCOMPARE(opened, QStringList{});
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].startsWith("Cannot make the backups folder " + blocker.fileName() + "/kelvaro/backups: "),
                 qPrintable(messages[0]));
        QVERIFY(messages[0].endsWith('.'));
    }

    // XDG_DATA_HOME counts only as an absolute path; otherwise the data
    // folder is ~/.local/share.
    void theDataFolderFollowsXdgDataHome_data()
    {
        QTest::addColumn<QByteArray>("xdg"); // "-": unset
        QTest::addColumn<QString>("under");  // of the test's home; "/" for XDG_DATA_HOME itself
        QTest::newRow("unset") << QByteArray("-") << "/.local/share";
        QTest::newRow("empty") << QByteArray("") << "/.local/share";
        QTest::newRow("relative") << QByteArray("share") << "/.local/share";
        QTest::newRow("absolute") << QByteArray("/") << "/";
    }
    void theDataFolderFollowsXdgDataHome()
    {
        QFETCH(QByteArray, xdg);
        QFETCH(QString, under);
        QTemporaryDir home;
        const ScopedEnv homeEnv("HOME", QFile::encodeName(home.path()));
        const QString own = home.filePath("own-data");
        const ScopedEnv xdgEnv("XDG_DATA_HOME", xdg == "-"   ? std::nullopt
                                                : xdg == "/" ? std::optional(QFile::encodeName(own + "/"))
                                                             : std::optional(xdg));
        const QString expected = (under == "/" ? own : home.path() + under) + "/kelvaro/backups";
        NoPorts ports;
        TForm1 form(ports.platform);
        QStringList opened;
        form.SetFolderOpener([&](const QString& path) {
            opened << path;
            return true;
        });
        form.OpenBackupsFolderAction()->trigger();
        QCOMPARE(opened, QStringList{expected});
        QVERIFY(QFileInfo(expected).isDir());
    }
};

std::unique_ptr<QObject> MakeCommandsTest() { return std::make_unique<CommandsTest>(); }

#include "commands_test.moc"

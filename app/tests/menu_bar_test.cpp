// The menu bar above the form and the keyboard: every command reached with
// Alt and a letter, F10 and the arrows, F1 for Help; the About box; where
// the focus goes after a run started from the keyboard, and Shift+Tab into
// Device Type. On virtual time against a simulated type 1 computer.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include "app/check_group.hpp"
#include "app/help_dialog.hpp"
#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app_tests.hpp"
#include "platform/virtual_line.hpp"
#include "sim/type1_computer.hpp"
#include "virtual_type1.hpp"
#include "window/texts.hpp"

namespace {

QString Text(const wchar_t* text) { return QString::fromWCharArray(text); }

struct Bench : VirtualType1 {
    TForm1 form{platform};
    QSignalSpy ended{&form, &TForm1::RunEnded};
    QStringList messages;
    QStringList checks;
    QStringList detections;
    QStringList questions;

    Bench()
    {
        form.SetMessageSink([this](const QString& text) { messages << text; });
        form.SetCheckResultSink([this](const QString& verdict, const QStringList&) { checks << verdict; });
        form.SetDetectionResultSink([this](const QString& text) { detections << text; });
        form.SetQuestionSink([this](const QString& text) {
            questions << text;
            return false;
        });
        form.SetBackupPathPicker([](const QString&) { return QString(); });
        form.SetReportPathPicker([](const QString&) { return QString(); });
        form.show();
        form.ComSelect()->setEditText("/dev/ttyS0");
        form.BackUpAction()->setChecked(false);
        form.activateWindow();
    }
    ~Bench() { form.hide(); }

    // The offscreen platform leaves a closed menu the active window: the
    // form is made active again before the next key, as a real one is.
    bool Active()
    {
        form.activateWindow();
        if (!QTest::qWaitForWindowActive(&form)) return false;
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        if (QApplication::activeWindow() != &form) QApplication::setActiveWindow(&form);
        QT_WARNING_POP
        return QApplication::activeWindow() == &form;
    }
    bool WaitForEnd(int runs) { return QTest::qWaitFor([&] { return ended.size() >= runs; }, 20000); }
};

QMenu* OpenMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// The texts of a menu's entries, "-" for a separator, "(checkable)" added.
QStringList Entries(const QMenu* menu)
{
    QStringList texts;
    for (const QAction* action : menu->actions())
        texts << (action->isSeparator() ? QStringLiteral("-")
                                        : action->text() + (action->isCheckable() ? " (checkable)" : ""));
    return texts;
}

} // namespace

class MenuBarTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }

    // Above the form, which keeps its design size; the window is as large as
    // both. The menus and their entries, F1 beside Help.
    void theMenuBarIsAboveTheForm()
    {
        Bench bench;
        TForm1& form = bench.form;
        QMenuBar* bar = form.MenuBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->geometry().top(), 0);
        QCOMPARE(form.Form()->geometry().topLeft(), QPoint(0, bar->height()));
        QCOMPARE(form.Form()->size(), QSize(qRound(240 * form.Scale()), qRound(257 * form.Scale())));
        QCOMPARE(form.size(), QSize(form.Form()->width(), bar->height() + form.Form()->height()));
        QCOMPARE(form.minimumSize(), form.maximumSize());

        QStringList titles;
        for (const QAction* menu : bar->actions()) titles << menu->text();
        QCOMPARE(titles, (QStringList{"&File", "&Computer", "&Help"}));
        const QList<QAction*> menus = bar->actions();
        QCOMPARE(Entries(menus[0]->menu()),
                 (QStringList{"&Save Report\u2026", "&Restore Backup\u2026", "&Open Backups Folder", "-", "E&xit"}));
        QCOMPARE(Entries(menus[1]->menu()), (QStringList{"&Detect Computer", "&Check Computer", "-",
                                                         "&Back Up Before Erasing (checkable)"}));
        QCOMPARE(Entries(menus[2]->menu()), (QStringList{"&Help", "-", "&About Kelvaro"}));
        QCOMPARE(form.MenuAction(window::Command::Help)->shortcut(), QKeySequence(Qt::Key_F1));
        // Nothing to report yet; the rest can be given.
        QVERIFY(!form.MenuAction(window::Command::SaveReport)->isEnabled());
        QVERIFY(form.MenuAction(window::Command::DetectComputer)->isEnabled());
    }

    // Alt and the menu's letter, then the entry's letter: Detect and Check;
    // F10, the arrows and Enter: Restore Backup, Back Up Before Erasing.
    void everyCommandIsReachedByKeyboardAlone()
    {
        Bench bench;
        TForm1& form = bench.form;
        QVERIFY(bench.Active());
        form.DoItButton()->setFocus();

        QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
        QMenu* menu = OpenMenu();
        QVERIFY(menu);
        QCOMPARE(menu, qobject_cast<QMenu*>(form.MenuAction(window::Command::DetectComputer)->parent()));
        QTest::keyClick(menu, Qt::Key_D);
        QVERIFY(!OpenMenu());
        QVERIFY(form.RunActive());
        QVERIFY(bench.WaitForEnd(1));
        QCOMPARE(form.LastOutcome(), RunOutcome::Detected);
        QCOMPARE(bench.detections.size(), 1);

        QVERIFY(bench.Active());
        QTest::keyClick(&form, Qt::Key_C, Qt::AltModifier);
        QVERIFY(OpenMenu());
        QTest::keyClick(OpenMenu(), Qt::Key_C);
        QVERIFY(bench.WaitForEnd(2));
        QCOMPARE(form.LastOutcome(), RunOutcome::Checked);
        QCOMPARE(bench.checks.size(), 1);

        // F10 opens File; Down to Restore Backup, Enter: the picker is asked.
        bool picked = false;
        form.SetBackupPathPicker([&](const QString&) {
            picked = true;
            return QString();
        });
        QVERIFY(bench.Active());
        QTest::keyClick(&form, Qt::Key_F10);
        menu = OpenMenu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("FileMenu"));
        QCOMPARE(menu->activeAction(), form.MenuAction(window::Command::SaveReport));
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), form.MenuAction(window::Command::RestoreBackup));
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(!OpenMenu());
        QVERIFY(picked);

        // F10, Right to Computer, Up to Back Up Before Erasing (the last), Enter: ticked.
        QVERIFY(!form.BackupForRun().wanted);
        QVERIFY(bench.Active());
        QTest::keyClick(&form, Qt::Key_F10);
        QVERIFY(OpenMenu());
        QTest::keyClick(OpenMenu(), Qt::Key_Right);
        menu = OpenMenu();
        QVERIFY(menu);
        QCOMPARE(menu->objectName(), QStringLiteral("ComputerMenu"));
        QTest::keyClick(menu, Qt::Key_Up);
        QCOMPARE(menu->activeAction(), form.MenuAction(window::Command::BackUpBeforeErasing));
        QTest::keyClick(menu, Qt::Key_Return);
        QVERIFY(form.BackupForRun().wanted);
        QVERIFY(form.BackUpAction()->isChecked());
        QVERIFY(bench.messages.isEmpty());
    }

    // F1 opens Help from anywhere in the window; Help, About Kelvaro from
    // the menu shows the version, the copyright and the web page.
    void f1OpensHelpAndAboutSaysWhatAndWhose()
    {
        Bench bench;
        TForm1& form = bench.form;
        QVERIFY(bench.Active());
        form.ComSelect()->setFocus();
        QVERIFY(!form.HelpDlg()->isVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F1);
        QVERIFY(form.HelpDlg()->isVisible());
        form.HelpDlg()->hide();

        QStringList about;
        form.SetAboutSink([&](const QString& text) { about << text; });
        QVERIFY(bench.Active());
        QTest::keyClick(&form, Qt::Key_H, Qt::AltModifier);
        QVERIFY(OpenMenu());
        QTest::keyClick(OpenMenu(), Qt::Key_A);
        QCOMPARE(about.size(), 1);
        QVERIFY2(about[0].startsWith("Kelvaro version 3.3.0\n"), qPrintable(about[0]));
        QVERIFY2(about[0].contains("WEDRA"), qPrintable(about[0]));
        QVERIFY2(about[0].endsWith("\n" + Text(window::HomePage().c_str())), qPrintable(about[0]));
    }

    // The About box itself: its title, the web page a link, OK closes it.
    void theAboutBoxLinksTheWebPage()
    {
        Bench bench;
        QString title, text, html;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &bench.form, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->objectName() != "AboutBox") return;
            title = box->windowTitle();
            html = box->text();
            text = QTextDocumentFragment::fromHtml(html).toPlainText();
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(5);
        bench.form.AboutClick();
        poll.stop();
        QCOMPARE(title, QStringLiteral("About Kelvaro"));
        QVERIFY2(text.contains("Kelvaro version 3.3.0"), qPrintable(text));
        const QString page = Text(window::HomePage().c_str());
        QVERIFY2(html.contains("<a href=\"" + page + "\">"), qPrintable(html));
    }

    // A run started with Space on "Do It" gives the focus back to it when it
    // ends (held off meanwhile, "Do It" passes it on), so that the next
    // Space starts another run and never lands on Exit.
    void theFocusGoesBackToDoItAfterARunFromTheKeyboard()
    {
        Bench bench;
        TForm1& form = bench.form;
        QVERIFY(bench.Active());
        form.DoItButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(form.DoItButton(), Qt::Key_Space);
        QVERIFY(form.RunActive());
        QVERIFY(!form.DoItButton()->hasFocus());
        QVERIFY(bench.WaitForEnd(1));
        QVERIFY(form.DoItButton()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(form.RunActive());
        QVERIFY(bench.WaitForEnd(2));
        QVERIFY(form.DoItButton()->hasFocus());
        QVERIFY(!form.Cancel().load());
    }

    // Tab and Shift+Tab into Device Type land on its checked button; the
    // arrows move within the group and change the family.
    void tabIntoDeviceTypeLandsOnTheCheckedButton()
    {
        Bench bench;
        TForm1& form = bench.form;
        QVERIFY(bench.Active());
        auto* type1 = form.findChild<QRadioButton*>("Type1");
        auto* type2 = form.findChild<QRadioButton*>("Type2");
        QVERIFY(type1 && type2);
        for (int index : {0, 1}) {
            form.SetDeviceIndex(index);
            QRadioButton* checked = index == 0 ? type1 : type2;
            form.HelpButton()->setFocus(Qt::TabFocusReason);
            QTest::keyClick(form.HelpButton(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(QApplication::focusWidget(), checked);
            // Forward from the last option, too.
            form.Options()->Item(3)->setFocus(Qt::TabFocusReason);
            QTest::keyClick(form.Options()->Item(3), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), checked);
        }
        QTest::keyClick(type2, Qt::Key_Right);
        QCOMPARE(form.DeviceIndex(), 2);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), form.HelpButton());
        QTest::keyClick(form.HelpButton(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Type3"));
    }
};

std::unique_ptr<QObject> MakeMenuBarTest() { return std::make_unique<MenuBarTest>(); }

#include "menu_bar_test.moc"

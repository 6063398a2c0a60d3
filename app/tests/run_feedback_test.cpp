// What the window tells of a run: the verdict in the status line once it has
// ended, the time spent and left in the title and the gauge's description
// while it goes, the question before a factory-new erase's long backup, a
// request for attention when it ends behind another window, and what
// assistive technology reads and hears of the gauge, the status line and the
// menus. On virtual time against a simulated type 1 computer.

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "app/error_dialog.hpp"
#include "app/gauge.hpp"
#include "app/main_window.hpp"
#include "app/port_combo.hpp"
#include "app/check_group.hpp"
#include "app_tests.hpp"
#include "platform/virtual_line.hpp"
#include "run/run_estimate.hpp"
#include "sim/type1_computer.hpp"
#include "virtual_type1.hpp"
#include "window/texts.hpp"

namespace {

struct Bench : VirtualType1 {
    TForm1 form{platform};
    QSignalSpy ended{&form, &TForm1::RunEnded};
    QStringList titles;
    QStringList descriptions; // the gauge's, at each title
    QList<window::Question> questions;
    std::size_t answer = 0;

    // `realQuestions`: the window's own box asks, not the bench.
    explicit Bench(const QString& options = "1110", bool realQuestions = false)
    {
        form.SetMessageSink([](const QString&) {});
        if (!realQuestions)
            form.SetChoiceSink([this](const window::Question& question) {
                questions << question;
                return answer;
            });
        QObject::connect(&form, &QWidget::windowTitleChanged, &form, [this](const QString& title) {
            titles << title;
            descriptions << form.ProgressBar()->accessibleDescription();
        });
        form.show();
        form.ComSelect()->setEditText("/dev/ttyS0");
        for (int i = 0; i < 4; ++i) form.Options()->SetItemState(i, options[i].digitValue());
        form.BackUpAction()->setChecked(false);
        // The error dialog closes itself as soon as it is up.
        auto* poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [this] {
            if (form.ErrorDialog()->isVisible()) form.ErrorDialog()->reject();
        });
        poll->start(5);
    }
    ~Bench() { form.hide(); }
    bool WaitForEnd(int runs) { return QTest::qWaitFor([&] { return ended.size() >= runs; }, 30000); }
};

QStringList ChildNames(QAccessibleInterface* parent)
{
    QStringList names;
    for (int i = 0; i < parent->childCount(); ++i) names << parent->child(i)->text(QAccessible::Name);
    return names;
}

} // namespace

class RunFeedbackTest : public QObject {
    Q_OBJECT
private slots:
    void init() { FreshSettings(); }

    // No part ticked: the computer answered and nothing was done, which the
    // line says in the terminal program's words and does not pass off as
    // success. The text is cut to fit the line; the tooltip and a screen
    // reader have it whole.
    void anEmptyRunDoesNotReadAsSuccess()
    {
        Bench bench("0000");
        QSignalSpy verdicts(&bench.form, &TForm1::VerdictShown);
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(1));
        QCOMPARE(bench.form.LastOutcome(), RunOutcome::Cleared);
        QCOMPARE(verdicts.size(), 1);
        QCOMPARE(verdicts[0][1].toBool(), false);
        const QString whole = bench.form.StatusText();
        QVERIFY2(QRegularExpression("^Nothing was chosen to clear: the computer answered and was left as it was "
                                    "\\(\\d+\\.\\d s\\)\\.$")
                     .match(whole)
                     .hasMatch(),
                 qPrintable(whole));
        QVERIFY(bench.form.VerdictFailed());
        QVERIFY(bench.form.findChild<QLabel*>("StatusIcon")->isVisible());
        const QLabel* line = bench.form.StatusLabel();
        QVERIFY2(line->text().endsWith(QChar(0x2026)), qPrintable(line->text()));
        QVERIFY(line->fontMetrics().horizontalAdvance(line->text()) <= line->contentsRect().width());
        QCOMPARE(line->accessibleName(), whole);
        QVERIFY2(line->toolTip().startsWith(whole + "\n\n"), qPrintable(line->toolTip()));

        // A run that clears something reads as success again.
        bench.form.Options()->SetItemState(0, 1);
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(2));
        QVERIFY2(bench.form.StatusText().startsWith("Cleared history in "), qPrintable(bench.form.StatusText()));
        QVERIFY(!bench.form.VerdictFailed());
        QVERIFY(!bench.form.findChild<QLabel*>("StatusIcon")->isVisible());
    }

    // A factory-new run that backs up first asks once, naming the backup's
    // time; the title then says that a backup is being read and about how
    // long is left, then about how long the erase has left, and goes back to
    // the caption at the end. The gauge's description says the time spent
    // and left in the terminal program's words.
    void theTitleShowsTheTimeLeftOfALongRun()
    {
        Bench bench("1111");
        bench.form.BackUpAction()->setChecked(true);
        const EraseOptions all{true, true, true, true};
        const std::optional<platform::Duration> backup = EstimateBackup(0, all);
        const std::optional<RunEstimate> run = EstimateRun(0, all, false, true);
        QVERIFY(backup && run);
        bench.answer = static_cast<std::size_t>(window::BackupAnswer::BackUp);
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(1));
        QCOMPARE(bench.form.LastOutcome(), RunOutcome::Cleared);
        QCOMPARE(bench.questions.size(), 1);
        QCOMPARE(bench.questions[0].text, window::BackupQuestion(1, backup));
        QVERIFY(QString::fromStdWString(bench.questions[0].text).contains("about 4 minutes on a type 1 computer"));

        QVERIFY(!bench.titles.isEmpty());
        const QString first = QString::fromStdWString(window::RunTitle({{}, run->total, false}));
        QCOMPARE(bench.titles.first(), first);
        const qsizetype backingUp = bench.titles.indexOf(QRegularExpression("^Kelvaro \u2014 backing up, about \\d+ min left$"));
        QVERIFY2(backingUp >= 0, qPrintable(bench.titles.join('\n')));
        QVERIFY2(bench.descriptions[backingUp].startsWith("Backing up: "), qPrintable(bench.descriptions[backingUp]));
        const qsizetype erasing =
            bench.titles.indexOf(QRegularExpression("^Kelvaro \u2014 (about \\d+ min|less than a minute) left$"), backingUp);
        QVERIFY2(erasing > backingUp, qPrintable(bench.titles.join('\n')));
        QVERIFY2(QRegularExpression("^\\d+:\\d\\d elapsed, about \\d+:\\d\\d left$")
                     .match(bench.descriptions[erasing])
                     .hasMatch(),
                 qPrintable(bench.descriptions[erasing]));
        // The minutes only count down.
        int last = INT_MAX;
        for (const QString& title : bench.titles) {
            const QRegularExpressionMatch m = QRegularExpression("about (\\d+) min left").match(title);
            if (!m.hasMatch()) continue;
            QVERIFY2(m.captured(1).toInt() <= last, qPrintable(bench.titles.join('\n')));
            last = m.captured(1).toInt();
        }
        QCOMPARE(bench.form.windowTitle(), QStringLiteral("Kelvaro"));
        QCOMPARE(bench.form.ProgressBar()->accessibleDescription(), QString());
    }

    // The question in its real box: Back Up is the default, Escape cancels
    // and nothing goes out; the other button erases without a backup.
    void theBackupQuestionsBoxDefaultsToBackingUp()
    {
        Bench bench("1111", true);
        bench.form.BackUpAction()->setChecked(true);
        QString defaultText, asked;
        QStringList buttons;
        int key = Qt::Key_Escape;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &bench.form, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked = box->text();
            buttons.clear();
            for (QAbstractButton* b : box->buttons()) buttons << b->text();
            defaultText = box->defaultButton() ? box->defaultButton()->text() : QString();
            if (key == Qt::Key_Escape) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == "Erase &Without Backup") b->click();
            }
        });
        poll.start(5);
        bench.form.DoItButton()->click();
        QCOMPARE(defaultText, QStringLiteral("&Back Up"));
        QVERIFY2(asked.contains("about 4 minutes on a type 1 computer"), qPrintable(asked));
        QVERIFY(buttons.contains("Erase &Without Backup") && buttons.contains("Cancel"));
        QVERIFY(!bench.form.RunActive());
        QVERIFY(bench.line.Log().empty());

        key = Qt::Key_W;
        bench.form.DoItButton()->click();
        QVERIFY(bench.form.RunActive());
        QVERIFY(bench.WaitForEnd(1));
        poll.stop();
        QCOMPARE(bench.form.LastOutcome(), RunOutcome::Cleared);
        QVERIFY(!bench.form.LastResult().backup);
        QVERIFY(bench.form.BackupForRun().wanted);
    }

    // Ended behind another window, a run asks for attention; in front, not.
    void aRunThatEndsInTheBackgroundAsksForAttention()
    {
        Bench bench;
        int alerts = 0;
        bench.form.SetAlertSink([&] { ++alerts; });
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(1));
        QCOMPARE(alerts, 1);

        bench.form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&bench.form));
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(&bench.form);
        QT_WARNING_POP
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(2));
        QCOMPARE(alerts, 1);
    }

    // The gauge is a progress bar with a name, a value in its range and the
    // time as its description; the status line's name is its whole text.
    // The menu bar holds the three menus, the context menu its commands.
    // (That their changes are announced takes a desktop's accessibility
    // bus, which the offscreen platform has not: the AT-SPI test of the
    // window on Xvfb listens for them.)
    void assistiveTechnologyReadsTheRun()
    {
        Bench bench;
        TxGauge* gauge = bench.form.ProgressBar();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(gauge);
        QVERIFY(bar);
        QCOMPARE(bar->role(), QAccessible::ProgressBar);
        QCOMPARE(bar->text(QAccessible::Name), QStringLiteral("Progress"));
        QAccessibleValueInterface* value = bar->valueInterface();
        QVERIFY(value);
        QCOMPARE(value->minimumValue().toInt(), 0);
        QCOMPARE(value->maximumValue().toInt(), 100);

        QList<int> seen;
        QStringList describedDuringRun;
        connect(&bench.form, &TForm1::ProgressShown, &bench.form, [&](int percent) {
            QCOMPARE(value->currentValue().toInt(), percent);
            QCOMPARE(bar->text(QAccessible::Value), QStringLiteral("%1%").arg(percent));
            seen << percent;
            describedDuringRun << bar->text(QAccessible::Description);
        });
        bench.form.DoItButton()->click();
        QVERIFY(bench.WaitForEnd(1));
        QVERIFY(seen.size() > 2);
        QVERIFY(seen.contains(100));
        QVERIFY2(describedDuringRun.indexOf(QRegularExpression("^\\d+:\\d\\d elapsed, about \\d+:\\d\\d left$")) >= 0,
                 qPrintable(describedDuringRun.join('\n')));
        QCOMPARE(bar->text(QAccessible::Description), QString()); // no time once the run has ended
        QAccessibleInterface* status = QAccessible::queryAccessibleInterface(bench.form.StatusLabel());
        QCOMPARE(status->text(QAccessible::Name), bench.form.StatusText());

        // The menus, by their names, and the context menu's commands.
        QAccessibleInterface* menuBar = QAccessible::queryAccessibleInterface(bench.form.MenuBar());
        QCOMPARE(menuBar->role(), QAccessible::MenuBar);
        QCOMPARE(ChildNames(menuBar), (QStringList{"File", "Computer", "Help"}));
        QAccessibleInterface* context = QAccessible::queryAccessibleInterface(bench.form.ContextMenu());
        QCOMPARE(context->role(), QAccessible::PopupMenu);
        QVERIFY2(ChildNames(context).contains("Detect Computer"), qPrintable(ChildNames(context).join(", ")));
    }
};

std::unique_ptr<QObject> MakeRunFeedbackTest() { return std::make_unique<RunFeedbackTest>(); }

#include "run_feedback_test.moc"

// The error dialog's listing and the help dialog's text and behaviour.

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QApplication>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include "app/error_dialog.hpp"
#include "app/help_dialog.hpp"
#include "app_tests.hpp"
#include "run/error_list.hpp"

namespace {

QStringList Lines(const QTextEdit* edit)
{
    // An empty text gives an empty list here, because splitting an empty string would give a list
    // holding one empty string, and an empty box would then count as one line.
    const QString text = edit->toPlainText();
    return text.isEmpty() ? QStringList{} : text.split(QLatin1Char('\n'));
}

// Shows the dialog modally; `whileOpen` runs once it is up and must close it.
// Returns the lines it showed.
QStringList ShowModal(TErrorDialog& dialog, std::function<void()> whileOpen)
{
    QStringList shown;
    // The timer is set before exec(), which blocks; it fires once the dialog's own event loop
    // runs. The lines are copied before `whileOpen`, since closing the dialog empties its box.
    // Capturing locals by reference works because exec() has not returned by then.
    QTimer::singleShot(0, &dialog, [&] {
        shown = Lines(dialog.Errors());
        whileOpen();
    });
    dialog.exec();
    return shown;
}

} // namespace

class DialogTest : public QObject {
    Q_OBJECT
private slots:
    void listsReshowsAndEmpties()
    {
        ErrorList errors;
        for (const wchar_t* m : {L"Error Clearing Personal Data", L"Comm Timeout", L"Error Clearing History Data"})
            errors.AddError(m);
        // The dialog gets its messages through this callback, which refers to `errors`, so the
        // list is declared first and outlives the dialog.
        TErrorDialog dialog([&](bool restart) { return errors.NextError(restart); });
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Errors Produced"));
        const QStringList expected{"Error Clearing Personal Data", "Comm Timeout", "Error Clearing History Data"};

        QCOMPARE(ShowModal(dialog, [&] { dialog.CloseBtn()->click(); }), expected);
        QVERIFY(!dialog.isVisible());
        QVERIFY(dialog.Errors()->toPlainText().isEmpty());
        // Shown again: the same three lines once, not six; Esc closes it too.
        QCOMPARE(ShowModal(dialog, [&] { QTest::keyClick(&dialog, Qt::Key_Escape); }), expected);
        QVERIFY(!dialog.isVisible());
        // Listing the messages does not use them up: after two showings the list still holds all
        // three.
        QCOMPARE(errors.Count(), std::size_t{3});
    }

    // Scroll bars appear only when the messages outgrow the box.
    void scrollBarsOnlyWhenNeeded()
    {
        ErrorList errors;
        errors.AddError(L"Error Clearing Personal Data");
        TErrorDialog dialog([&](bool restart) { return errors.NextError(restart); });
        // Both start as true, so the first two checks fail if `look` never runs. That run leaves
        // them false, so the later checks for true depend on the second showing.
        bool vertical = true, horizontal = true;
        auto look = [&] {
            // Layout and the showing or hiding of scroll bars may still be queued, so pending
            // events are handled before the bars are looked at. The reading also has to come
            // before reject(), as the children of a hidden dialog are never visible.
            QCoreApplication::processEvents();
            vertical = dialog.Errors()->verticalScrollBar()->isVisible();
            horizontal = dialog.Errors()->horizontalScrollBar()->isVisible();
            dialog.reject();
        };
        ShowModal(dialog, look);
        QVERIFY(!vertical);
        QVERIFY(!horizontal);

        // Forty lines outgrow the box's height and their length outgrows its width. They are added
        // after the dialog was made, so it must fetch the list anew at each showing.
        for (int i = 0; i < 40; ++i)
            errors.AddError(L"Error Clearing Personal Data, and a line far too long to fit the box across " +
                            std::to_wstring(i));
        ShowModal(dialog, look);
        QVERIFY(vertical);
        QVERIFY(horizontal);
    }

    void emptyMessageEndsTheListing()
    {
        ErrorList errors;
        errors.AddError(L"first");
        // The empty message acts as the end mark: "first" is listed, the listing stops here, and
        // the third message is not reached although it is in the list.
        errors.AddError(L"");
        errors.AddError(L"after the empty one");
        TErrorDialog dialog([&](bool restart) { return errors.NextError(restart); });
        QCOMPARE(ShowModal(dialog, [&] { dialog.reject(); }), QStringList{"first"});
    }

    void helpTextLineByLine()
    {
        const QStringList lines = HelpText();
        // Compared character by character, so the tabs, the runs of blanks and the blanks at line
        // ends all count.
        const QStringList head{
            "Usage -  ",
            "\tSelect CommPort to use",
            "\tSelect Erase Options",
            "\tSelect Device Type",
            "\tClick Do It!",
            "",
            "Erase Options -",
            "\tHistory -",
            "\t       Clear : Total Dives, Dive Time, Max Depth,",
            "\t\t  Freedive Time, Freedive Max Depth.\t",
            "\tPersonal - ",
            "\t       Rewrite Personal Info to \"Orvane Diver\"",
            "\tProfile - ",
            "\t       Clear Dive Profiles from Memory.",
            "\tFactory New -",
            "\t      All The Above  and",
            "\t      Rewrite Profile Memory to Factory New state.",
            "\t      This option may not work on all computers! ",
            "",
            "Device Type -",
        };
        QCOMPARE(lines.mid(0, head.size()), head);
        const QStringList models = lines.mid(head.size());
        // The count is checked first because a failed QCOMPARE leaves the method, which keeps the
        // indexes 0, 2 and 3 below within the list.
        QCOMPARE(models.size(), 4);
        for (const QString& line : models) QVERIFY2(line.startsWith('\t'), qPrintable(line));
        QVERIFY(models[0].contains("Type 1") && models[2].contains("Type 2") && models[3].contains("Type 3"));

        THelpDlg dialog;
        QCOMPARE(dialog.Memo()->toPlainText(), lines.join('\n'));
    }

    void helpDialogHasNoCloseBoxAndHidesOnClose()
    {
        THelpDlg dialog;
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Kelvaro Help"));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(dialog.windowFlags() & Qt::WindowSystemMenuHint));
        QVERIFY(!dialog.isModal());
        dialog.ShowBeside();
        dialog.ShowBeside(); // twice: still the one dialog
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.OKBtn()->isDefault());
        dialog.OKBtn()->click();
        QVERIFY(!dialog.isVisible());

        // Opened from the keyboard (F1), Enter closes it: the focus is on
        // Close, not in the memo, where Enter would start a new line.
        dialog.ShowBeside();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QVERIFY(dialog.OKBtn()->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
        QCOMPARE(dialog.Memo()->toPlainText(), HelpText().join('\n'));
    }
};

std::unique_ptr<QObject> MakeDialogTest() { return std::make_unique<DialogTest>(); }

#include "dialog_test.moc"

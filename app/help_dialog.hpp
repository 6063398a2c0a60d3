#pragma once
// "Kelvaro Help": the usage text in a memo, beside the main window and not
// modal; it has no close box, only its Close button (or Enter), which hides it.

#include <QDialog>
#include <QStringList>

class QPlainTextEdit;
class QPushButton;

// The help text, one entry per line.
QStringList HelpText();

class THelpDlg : public QDialog {
    Q_OBJECT
public:
    explicit THelpDlg(double scale = 1.0, QWidget* parent = nullptr);

    QPlainTextEdit* Memo() const { return memo_; }
    QPushButton* OKBtn() const { return okBtn_; }

    // Shows the dialog, or brings it to the front when it is open already.
    void ShowBeside();

private:
    QPlainTextEdit* memo_;
    QPushButton* okBtn_;
};

#pragma once
// "Errors Produced": lists the messages a run collected, one per line, read
// through a NextError-style source each time it is shown, and is emptied
// again when it closes. Close and Esc close it.

#include <QDialog>
#include <functional>
#include <string>

class QFrame;
class QPushButton;
class QTextEdit;

class TErrorDialog : public QDialog {
    Q_OBJECT
public:
    // next(restart) gives the next message, or an empty text when there is none.
    using Source = std::function<std::wstring(bool restart)>;

    explicit TErrorDialog(Source next, double scale = 1.0, QWidget* parent = nullptr);

    QTextEdit* Errors() const { return errors_; }
    QPushButton* CloseBtn() const { return closeBtn_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    Source next_;
    QFrame* panel_;
    QTextEdit* errors_;
    QPushButton* closeBtn_;
};

#pragma once
// The application object: an error that escapes an event handler is shown in
// the standard error box and the event loop goes on.

#include <QApplication>
#include <QString>
#include <exception>

// The error box's text: the message with a full stop added after a letter,
// a digit or any other character that sorts after the full stop.
QString ErrorBoxText(const QString& message);

// The message of the exception in flight, for the error box: the error's own
// text, or "Unknown Exception" for anything that is not an error we know.
QString CurrentExceptionMessage(std::exception_ptr error);

// Shows the error box with the application's title as its caption.
void ShowErrorBox(const QString& message);

class KelvaroApplication : public QApplication {
public:
    KelvaroApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

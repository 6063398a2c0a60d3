/*
 * Keeps an exception thrown by an event handler from unwinding through Qt's event loop: notify()
 * catches it, CurrentExceptionMessage() extracts its text and ShowErrorBox() displays it.
 */
#include "app/application.hpp"

#include <QMessageBox>

#include "app/main_window.hpp"
#include "comm/errors.hpp"

QString ErrorBoxText(const QString& message)
{
    // "Port busy" gains a full stop; "(COM1)" and "Stop!" stay as they are, since ')' and '!' sort
    // before it.
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

QString CurrentExceptionMessage(std::exception_ptr error)
{
    try {
        // Rethrowing lets the handlers below sort the error by type. The pointer must not be null.
        std::rethrow_exception(error);
    } catch (const w_std::runtime_error& e) {
        return QString::fromWCharArray(e.what());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown Exception");
    }
}

void ShowErrorBox(const QString& message)
{
    QMessageBox::critical(nullptr, QString::fromLatin1(kApplicationTitle), ErrorBoxText(message));
}

KelvaroApplication::KelvaroApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KelvaroApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowErrorBox(CurrentExceptionMessage(std::current_exception()));
        return false;
    }
}

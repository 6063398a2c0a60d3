/*
 * Shows a list of messages that it pulls from a source function rather than being handed them. The
 * constructor only builds the controls; showEvent() empties the box and reads the source from its
 * start, and hideEvent() empties it again. The dialog can therefore be kept and shown repeatedly,
 * with the list read afresh each time.
 */
#include "app/error_dialog.hpp"

#include <QFrame>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTextEdit>

#include <cmath>

TErrorDialog::TErrorDialog(Source next, double scale, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), next_(std::move(next))
{
    // Scales a design size to whole pixels, halves rounding away from zero: at 1.25 the height 286
    // gives 357.5, so 358.
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    setObjectName(QStringLiteral("ErrorDialog"));
    setWindowTitle(QStringLiteral("Errors Produced"));
    setFixedSize(px(384), px(286));

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameShape(QFrame::NoFrame);
    panel_->setGeometry(0, 0, px(384), px(247));

    errors_ = new QTextEdit(panel_);
    errors_->setObjectName(QStringLiteral("Errors"));
    errors_->setGeometry(px(1), px(1), px(378), px(241));
    errors_->setReadOnly(true);
    errors_->setLineWrapMode(QTextEdit::NoWrap);
    // Scroll bars only once the messages outgrow the box: a single line
    // needs none.
    errors_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    errors_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    errors_->setAcceptRichText(false);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    errors_->setFont(font);

    closeBtn_ = new QPushButton(QStringLiteral("Close"), this);
    closeBtn_->setObjectName(QStringLiteral("CloseBtn"));
    closeBtn_->setGeometry(px(300), px(253), px(75), px(25));
    connect(closeBtn_, &QPushButton::clicked, this, &QDialog::reject);
    // Esc rejects the dialog as well, as its cancel button would.
}

void TErrorDialog::showEvent(QShowEvent* event)
{
    // Centres the dialog on each show; without a primary screen it stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    errors_->clear();
    // True restarts the source and false asks for the next message. An empty text ends the loop,
    // so a source must return one eventually or the show never finishes. The source must be
    // callable, or std::function throws here.
    for (std::wstring message = next_(true); !message.empty(); message = next_(false))
        errors_->append(QString::fromStdWString(message));
    QDialog::showEvent(event);
}

void TErrorDialog::hideEvent(QHideEvent* event)
{
    errors_->clear();
    QDialog::hideEvent(event);
}

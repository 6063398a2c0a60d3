#include "app/help_dialog.hpp"

#include <QFrame>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include <cmath>

#include "window/texts.hpp"

QStringList HelpText()
{
    QStringList lines;
    for (const std::wstring& line : window::HelpText()) lines << QString::fromStdWString(line);
    return lines;
}

THelpDlg::THelpDlg(double scale, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint)
{
    auto px = [scale](int v) { return static_cast<int>(std::lround(v * scale)); };
    setObjectName(QStringLiteral("HelpDlg"));
    setWindowTitle(QString::fromWCharArray(window::kHelpCaption));
    setModal(false);
    setFixedSize(px(368), px(383));

    // Made before the memo, which therefore lies on top of it; the memo's smaller rectangle leaves
    // the frame visible around the text.
    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameShape(QFrame::Box);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setGeometry(px(8), px(8), px(352), px(330));

    memo_ = new QPlainTextEdit(this);
    memo_->setObjectName(QStringLiteral("RzMemo1"));
    memo_->setGeometry(px(12), px(12), px(343), px(322));
    memo_->setLineWrapMode(QPlainTextEdit::NoWrap);
    QPalette colors = memo_->palette();
    colors.setColor(QPalette::Base, QColor(255, 251, 240)); // cream
    colors.setColor(QPalette::Text, Qt::black);
    memo_->setPalette(colors);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    font.setBold(true);
    memo_->setFont(font);
    // Tab stops every eight spaces, measured in the bold font just set, so a change of font
    // belongs above this line.
    memo_->setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * 8);
    memo_->setPlainText(HelpText().join(QLatin1Char('\n')));

    okBtn_ = new QPushButton(QStringLiteral("Close"), this);
    okBtn_->setObjectName(QStringLiteral("OKBtn"));
    okBtn_->setGeometry(px(137), px(350), px(75), px(25));
    okBtn_->setDefault(true);
    connect(okBtn_, &QPushButton::clicked, this, &QDialog::hide);
}

void THelpDlg::ShowBeside()
{
    if (!isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            move(screen->availableGeometry().center() - rect().center());
        // Enter closes it, as its Close button is the default; in the memo,
        // which can be edited, Enter would start a new line instead.
        okBtn_->setFocus(Qt::OtherFocusReason);
    }
    show();
    raise();
    activateWindow();
}

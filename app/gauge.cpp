#include "app/gauge.hpp"

#include <QAccessible>
#include <QPainter>
#include <QPalette>


TxGauge::TxGauge(QWidget* parent) : QWidget(parent)
{
    // The gauge covers its whole area itself; nothing needs erasing beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // These four colours are copied once, so a later palette change does not alter them; the
    // border reads the palette at each paint.
    const QPalette& colors = palette();
    barFore_ = colors.color(QPalette::Highlight);
    barBack_ = colors.color(QPalette::Button);
    textFore_ = colors.color(QPalette::Highlight);
    textBack_ = colors.color(QPalette::Button);
    resize(150, 20);
}

void TxGauge::SetShowText(bool show)
{
    if (show == showText_) return;
    showText_ = show;
    repaint();
}

// Shared by the four colour setters, which pass their own field as `stored`; setting the same
// colour again costs no repaint.
void TxGauge::SetColor(QColor& stored, const QColor& color)
{
    if (color == stored) return;
    stored = color;
    repaint();
}

void TxGauge::SetBarForeColor(const QColor& color) { SetColor(barFore_, color); }
void TxGauge::SetBarBackColor(const QColor& color) { SetColor(barBack_, color); }
void TxGauge::SetTextForeColor(const QColor& color) { SetColor(textFore_, color); }
void TxGauge::SetTextBackColor(const QColor& color) { SetColor(textBack_, color); }

void TxGauge::SetBorderStyle(TGaugeBorders border)
{
    if (border == border_) return;
    border_ = border;
    repaint();
}

void TxGauge::SetMinValue(int value)
{
    // SetMin() and SetMax() return whether a repaint is due.
    if (range_.SetMin(value)) repaint();
}

void TxGauge::SetMaxValue(int value)
{
    if (range_.SetMax(value)) repaint();
}

void TxGauge::SetProgress(int value)
{
    const int before = range_.Progress();
    range_.SetProgress(value);
    repaint(); // also when unchanged, so a caller in a loop sees every call
    if (range_.Progress() != before && isVisible()) {
        // Assistive technology hears each new value.
        QAccessibleValueChangeEvent changed(this, range_.Progress());
        QAccessible::updateAccessibility(&changed);
    }
}

double TxGauge::PercentDone() const { return range_.PercentDone(); }

int TxGauge::PixelWidth() const { return range_.FilledWidth(width()); }

QString TxGauge::PercentText() const { return QString::fromStdWString(range_.PercentText()); }

QImage TxGauge::Render() const
{
    const int w = width(), h = height();
    // A gauge without area gives a null image, which paintEvent() skips.
    if (w <= 0 || h <= 0) return QImage();
    const int filled = PixelWidth();
    // The image is sized in device pixels and then told its ratio, so the painters below keep
    // using widget coordinates: a 150 x 20 gauge at ratio 2 gets 300 x 40 pixels.
    QImage image(size() * devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatioF());
    const QRect bar(0, 0, filled, h);
    // Starts where the bar ends, so the two areas neither overlap nor leave a gap: with 63 of 150
    // filled, the bar has columns 0 to 62 and this has 63 to 149.
    const QRect back(filled, 0, w - filled, h);
    PaintBar(image, bar, back);
    PaintText(image, bar, back);
    // Comes last because it is drawn over the outer pixels of the bar.
    PaintBorder(image);
    return image;
}

void TxGauge::paintEvent(QPaintEvent*)
{
    const QImage image = Render();
    if (image.isNull()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void TxGauge::PaintBar(QImage& image, const QRect& bar, const QRect& back) const
{
    QPainter painter(&image);
    painter.fillRect(bar, barFore_);
    painter.fillRect(back, barBack_);
}

void TxGauge::PaintText(QImage& image, const QRect& bar, const QRect& back) const
{
    if (!showText_) return;
    QPainter painter(&image);
    painter.setFont(font());
    const QString text = PercentText();
    const QFontMetrics metrics(font());
    const int textWidth = metrics.horizontalAdvance(text), textHeight = metrics.height();
    // Both passes below draw the whole text at this one place, so the halves of a split letter
    // meet exactly. In a gauge 150 wide, text 25 wide starts at (150 - 25) / 2 = 62; with 75
    // filled, columns 62 to 74 take textBack_ and 75 to 86 take textFore_.
    const QRect place((width() - textWidth) / 2, (height() - textHeight) / 2, textWidth, textHeight);
    // Each part of the text takes the colour of the area across the bar's edge.
    painter.setClipRect(bar);
    painter.setPen(textBack_);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    painter.setClipRect(back);
    painter.setPen(textFore_);
    painter.drawText(place, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

void TxGauge::PaintBorder(QImage& image) const
{
    if (border_ == gbNone) return;
    const int w = width(), h = height();
    const QPalette& colors = palette();
    QPainter painter(&image);
    painter.setBrush(Qt::NoBrush);
    // Width 0 gives a cosmetic pen, one device pixel wide whatever the image's ratio.
    auto pen = [&](QPalette::ColorRole role) { painter.setPen(QPen(colors.color(role), 0)); };
    // Outline of columns 0..w-1 and rows 0..h-1.
    auto outline = [&](int inset) { painter.drawRect(inset, inset, w - 1 - 2 * inset, h - 1 - 2 * inset); };
    // The left and the top edge at an inset, meeting in its corner.
    auto leftTop = [&](int inset) {
        painter.drawLine(inset, h - 1 - inset, inset, inset);
        painter.drawLine(inset, inset, w - 1 - inset, inset);
    };
    switch (border_) {
    case gbNone: break;
    case gbSingle:
        pen(QPalette::WindowText);
        outline(0);
        break;
    case gbSunken:
    case gbDeepSunken:
        // The full outline goes first and the left and top edges are painted over it, so Light
        // remains on the right and bottom only. The other order would wipe out the dark edges.
        pen(QPalette::Light);
        outline(0);
        pen(QPalette::Dark);
        leftTop(0);
        // The deep style adds a second ring one pixel further in: for 150 x 20 it covers columns 1
        // to 148 and rows 1 to 18.
        if (border_ == gbDeepSunken) {
            pen(QPalette::Button);
            outline(1);
            pen(QPalette::Shadow);
            leftTop(1);
        }
        break;
    // The sunken scheme with its two colours exchanged, so the gauge seems to stand out.
    case gbRaised:
        pen(QPalette::Dark);
        outline(0);
        pen(QPalette::Light);
        leftTop(0);
        break;
    }
}

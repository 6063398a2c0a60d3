#pragma once
// The progress gauge: a bar filling from the left in proportion to a
// position within a range, the percentage in the middle in two colours split
// at the bar's edge, and one of five borders. Composed off-screen and put on
// the screen in one step.

#include <QColor>
#include <QImage>
#include <QRect>
#include <QWidget>

#include "window/gauge_range.hpp"

enum TGaugeBorders { gbNone, gbSingle, gbSunken, gbDeepSunken, gbRaised };

class TxGauge : public QWidget {
    Q_OBJECT
public:
    explicit TxGauge(QWidget* parent = nullptr);

    bool ShowText() const { return showText_; }
    QColor BarForeColor() const { return barFore_; }
    QColor BarBackColor() const { return barBack_; }
    QColor TextForeColor() const { return textFore_; }
    QColor TextBackColor() const { return textBack_; }
    TGaugeBorders Border() const { return border_; }
    int MinValue() const { return range_.Min(); }
    int MaxValue() const { return range_.Max(); }
    int Progress() const { return range_.Progress(); }

    void SetShowText(bool show);
    void SetBarForeColor(const QColor& color);
    void SetBarBackColor(const QColor& color);
    void SetTextForeColor(const QColor& color);
    void SetTextBackColor(const QColor& color);
    void SetBorderStyle(TGaugeBorders border);
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);

    // The filled share in percent and the filled width for the current size.
    double PercentDone() const;
    int PixelWidth() const;
    // The text drawn in the middle, such as "42%".
    QString PercentText() const;

    // The control as it is painted, composed at the current size.
    QImage Render() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void SetColor(QColor& stored, const QColor& color);
    void PaintBar(QImage& image, const QRect& bar, const QRect& back) const;
    void PaintText(QImage& image, const QRect& bar, const QRect& back) const;
    void PaintBorder(QImage& image) const;

    bool showText_ = true;
    QColor barFore_, barBack_, textFore_, textBack_;
    TGaugeBorders border_ = gbSunken;
    window::GaugeRange range_;
};

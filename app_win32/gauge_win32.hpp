#pragma once
// The progress gauge as a control of its own: a bar filling from the left in
// proportion to a position within a range, the percentage in the middle in
// two colours split at the bar's edge, and one of five borders. Composed in
// an off-screen bitmap and put on the screen in one step. The control's
// window text is the percentage shown, for test drivers; a screen reader
// finds a progress bar with its name, the percentage as its value and the
// time of the run as its description, and hears each change of the value.

#include <windows.h>

#include <memory>
#include <string>

#include "app_win32/accessible_win32.hpp"

#include "window/gauge_range.hpp"

enum TGaugeBorders { gbNone, gbSingle, gbSunken, gbDeepSunken, gbRaised };

class Gauge {
public:
    static constexpr const wchar_t* kClassName = L"KelvaroGauge";
    static void Register(HINSTANCE instance);
    // The gauge of a window made with kClassName.
    static Gauge* Of(HWND window);

    bool ShowText() const { return showText_; }
    COLORREF BarForeColor() const { return barFore_; }
    COLORREF BarBackColor() const { return barBack_; }
    COLORREF TextForeColor() const { return textFore_; }
    COLORREF TextBackColor() const { return textBack_; }
    TGaugeBorders Border() const { return border_; }
    int MinValue() const { return range_.Min(); }
    int MaxValue() const { return range_.Max(); }
    int Progress() const { return range_.Progress(); }

    void SetShowText(bool show);
    void SetBarForeColor(COLORREF color);
    void SetBarBackColor(COLORREF color);
    void SetTextForeColor(COLORREF color);
    void SetTextBackColor(COLORREF color);
    void SetBorderStyle(TGaugeBorders border);
    void SetMinValue(int value);
    void SetMaxValue(int value);
    void SetProgress(int value);

    double PercentDone() const;
    int PixelWidth() const;
    std::wstring PercentText() const;

    // Draws the whole control, at its current size, into `dc`.
    void Render(HDC dc) const;

    // What a screen reader reads besides the value.
    void SetAccessibleName(std::wstring name) { accessibleName_ = std::move(name); }
    void SetAccessibleDescription(std::wstring description);
    const std::wstring& AccessibleDescription() const { return accessibleDescription_; }

private:
    explicit Gauge(HWND window);
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Repaint();
    void SetColor(COLORREF& stored, COLORREF color);
    void Paint(HDC dc) const;
    void PaintBar(HDC dc, const RECT& bar, const RECT& back) const;
    void PaintText(HDC dc, const RECT& bar, const RECT& back) const;
    void PaintBorder(HDC dc) const;
    SIZE ClientSize() const;

    HWND window_;
    std::wstring shownText_; // the percentage last shown
    std::wstring accessibleName_;
    std::wstring accessibleDescription_;
    HFONT font_ = nullptr;
    bool showText_ = true;
    COLORREF barFore_, barBack_, textFore_, textBack_;
    TGaugeBorders border_ = gbSunken;
    window::GaugeRange range_;
    ui::AccessibleAnnotation accessible_; // last: it reads the rest
};

#include "app_win32/gauge_win32.hpp"

#include <oleacc.h>

#include <memory>

void Gauge::Register(HINSTANCE instance)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &Gauge::Proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.lpszClassName = kClassName;
    // No background brush: the gauge covers its whole area itself.
    RegisterClassExW(&wc);
}

// Null before WM_NCCREATE and after WM_NCDESTROY, so callers need a live gauge window to get an
// object.
Gauge* Gauge::Of(HWND window) { return reinterpret_cast<Gauge*>(GetWindowLongPtrW(window, GWLP_USERDATA)); }

Gauge::Gauge(HWND window)
    : window_(window), barFore_(GetSysColor(COLOR_HIGHLIGHT)), barBack_(GetSysColor(COLOR_BTNFACE)),
      textFore_(GetSysColor(COLOR_HIGHLIGHT)), textBack_(GetSysColor(COLOR_BTNFACE)),
      accessible_(window, [this] {
          return ui::AccessibleFacts{ROLE_SYSTEM_PROGRESSBAR, accessibleName_, PercentText(), accessibleDescription_};
      })
{
}

LRESULT CALLBACK Gauge::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Gauge* gauge = Of(window);
    switch (message) {
    case WM_NCCREATE: {
        gauge = new Gauge(window);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(gauge));
        const BOOL made = static_cast<BOOL>(DefWindowProcW(window, message, wParam, lParam));
        gauge->shownText_ = gauge->PercentText();
        SetWindowTextW(window, gauge->shownText_.c_str());
        return made;
    }
    case WM_GETOBJECT:
        if (gauge)
            if (const auto answer = gauge->accessible_.Answer(wParam, lParam)) return *answer;
        break;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        delete gauge;
        return 0;
    case WM_SETFONT:
        if (gauge) {
            gauge->font_ = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam)) gauge->Repaint();
        }
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(gauge ? gauge->font_ : nullptr);
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        if (gauge) gauge->Paint(dc);
        EndPaint(window, &ps);
        return 0;
    }
    default: break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void Gauge::Repaint()
{
    if (std::wstring shown = PercentText(); shown != shownText_) {
        shownText_ = std::move(shown);
        SetWindowTextW(window_, shownText_.c_str());
        accessible_.Announce(EVENT_OBJECT_VALUECHANGE);
    }
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
}

void Gauge::SetAccessibleDescription(std::wstring description)
{
    if (description == accessibleDescription_) return;
    accessibleDescription_ = std::move(description);
    accessible_.Announce(EVENT_OBJECT_DESCRIPTIONCHANGE);
}

void Gauge::SetShowText(bool show)
{
    if (show == showText_) return;
    showText_ = show;
    Repaint();
}

void Gauge::SetColor(COLORREF& stored, COLORREF color)
{
    if (color == stored) return;
    stored = color;
    Repaint();
}

void Gauge::SetBarForeColor(COLORREF color) { SetColor(barFore_, color); }
void Gauge::SetBarBackColor(COLORREF color) { SetColor(barBack_, color); }
void Gauge::SetTextForeColor(COLORREF color) { SetColor(textFore_, color); }
void Gauge::SetTextBackColor(COLORREF color) { SetColor(textBack_, color); }

void Gauge::SetBorderStyle(TGaugeBorders border)
{
    if (border == border_) return;
    border_ = border;
    Repaint();
}

void Gauge::SetMinValue(int value)
{
    if (range_.SetMin(value)) Repaint();
}

void Gauge::SetMaxValue(int value)
{
    if (range_.SetMax(value)) Repaint();
}

void Gauge::SetProgress(int value)
{
    range_.SetProgress(value);
    Repaint(); // also when unchanged, so a caller in a loop sees every call
}

double Gauge::PercentDone() const { return range_.PercentDone(); }

SIZE Gauge::ClientSize() const
{
    RECT client{};
    GetClientRect(window_, &client);
    return {client.right, client.bottom};
}

int Gauge::PixelWidth() const { return range_.FilledWidth(ClientSize().cx); }

std::wstring Gauge::PercentText() const { return range_.PercentText(); }

void Gauge::Paint(HDC dc) const
{
    const SIZE size = ClientSize();
    if (size.cx <= 0 || size.cy <= 0) return;
    HDC memory = CreateCompatibleDC(dc);
    // Made from the window's DC, because a new memory DC holds a one-pixel monochrome bitmap and a
    // match for that would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, size.cx, size.cy);
    HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
    Render(memory);
    BitBlt(dc, 0, 0, size.cx, size.cy, memory, 0, 0, SRCCOPY);
    SelectObject(memory, oldBitmap);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

void Gauge::Render(HDC dc) const
{
    const SIZE size = ClientSize();
    const int filled = PixelWidth();
    const RECT bar{0, 0, filled, size.cy};
    // Both rectangles use the same edge; FillRect leaves out the right column, so they neither
    // overlap nor leave a gap.
    const RECT back{filled, 0, size.cx, size.cy};
    PaintBar(dc, bar, back);
    PaintText(dc, bar, back);
    PaintBorder(dc);
}

void Gauge::PaintBar(HDC dc, const RECT& bar, const RECT& back) const
{
    HBRUSH fore = CreateSolidBrush(barFore_);
    HBRUSH backBrush = CreateSolidBrush(barBack_);
    FillRect(dc, &bar, fore);
    FillRect(dc, &back, backBrush);
    DeleteObject(fore);
    DeleteObject(backBrush);
}

void Gauge::PaintText(HDC dc, const RECT& bar, const RECT& back) const
{
    if (!showText_) return;
    HGDIOBJ oldFont = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(DEFAULT_GUI_FONT));
    const std::wstring text = PercentText();
    SIZE extent{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
    const SIZE size = ClientSize();
    const int x = (size.cx - extent.cx) / 2, y = (size.cy - extent.cy) / 2;
    SetBkMode(dc, TRANSPARENT);
    // Each part of the text takes the colour of the area across the bar's edge.
    auto drawClipped = [&](const RECT& area, COLORREF color) {
        // IntersectClipRect can only shrink the clip region, so it is saved and restored;
        // otherwise the second pass would be limited to the first one's area.
        const int saved = SaveDC(dc);
        IntersectClipRect(dc, area.left, area.top, area.right, area.bottom);
        SetTextColor(dc, color);
        TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()));
        RestoreDC(dc, saved);
    };
    // The whole text is drawn twice at the same place, each pass clipped to one side. A text 30
    // wide in a 232 wide gauge starts at 101; at 50 percent the edge is at 116, so its first 15
    // pixels take textBack_ and the rest textFore_.
    drawClipped(bar, textBack_);
    drawClipped(back, textFore_);
    SelectObject(dc, oldFont);
}

void Gauge::PaintBorder(HDC dc) const
{
    if (border_ == gbNone) return;
    const SIZE size = ClientSize();
    const int w = size.cx, h = size.cy;
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    std::unique_ptr<void, void (*)(void*)> pen(nullptr, [](void* p) { DeleteObject(static_cast<HGDIOBJ>(p)); });
    auto use = [&](int colorIndex) {
        HPEN next = CreatePen(PS_SOLID, 0, GetSysColor(colorIndex));
        SelectObject(dc, next);
        pen.reset(next); // the one it replaces is no longer selected
    };
    // Outline of columns inset..w-1-inset and rows inset..h-1-inset.
    auto outline = [&](int inset) { Rectangle(dc, inset, inset, w - inset, h - inset); };
    // The left and the top edge at an inset; a line stops short of its end point.
    auto leftTop = [&](int inset) {
        // For a height of 18, inset 1 starts at row 16, the last row of the inner outline; without
        // the subtraction it would start on row 17 and paint over the outer border.
        MoveToEx(dc, inset, h - inset - (inset ? 1 : 0), nullptr);
        LineTo(dc, inset, inset);
        LineTo(dc, w - inset, inset);
    };
    switch (border_) {
    case gbNone: break;
    case gbSingle:
        use(COLOR_WINDOWFRAME);
        outline(0);
        break;
    case gbSunken:
    case gbDeepSunken:
        // The full outline comes first and its left and top are then painted over, which leaves
        // this colour on the right and bottom only.
        use(COLOR_BTNHIGHLIGHT);
        outline(0);
        use(COLOR_BTNSHADOW);
        leftTop(0);
        if (border_ == gbDeepSunken) {
            use(COLOR_BTNFACE);
            outline(1);
            use(COLOR_3DDKSHADOW);
            leftTop(1);
        }
        break;
    case gbRaised:
        use(COLOR_BTNSHADOW);
        outline(0);
        use(COLOR_BTNHIGHLIGHT);
        leftTop(0);
        break;
    }
    // Deselects the last pen before the unique_ptr deletes it at the end of the function.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
}

#include "app_win32/status_line_win32.hpp"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>

#include "app_win32/controls_win32.hpp"

StatusLine::StatusLine(HWND parent, int id, HFONT font)
{
    bar_ = CreateWindowExW(0, STATUSCLASSNAMEW, L"",
                           WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER, 0, 0, 0, 0,
                           parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (!bar_) return;
    SendMessageW(bar_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SetWindowSubclass(bar_, &StatusLine::Proc, 2, reinterpret_cast<DWORD_PTR>(this));
    accessible_ = std::make_unique<ui::AnnotatedControl>(
        bar_, [this] { return ui::AccessibleFacts{ROLE_SYSTEM_STATUSBAR, text_, {}, {}}; });
}

StatusLine::~StatusLine()
{
    accessible_.reset();
    if (bar_ && IsWindow(bar_)) RemoveWindowSubclass(bar_, &StatusLine::Proc, 2);
}

LRESULT CALLBACK StatusLine::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<StatusLine*>(data);
    switch (message) {
    // The window text is the whole line, whatever the panel shows of it.
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(self->text_.size());
    case WM_GETTEXT: {
        if (wParam == 0 || !lParam) return 0;
        auto* buffer = reinterpret_cast<wchar_t*>(lParam);
        const std::size_t n = std::min(self->text_.size(), static_cast<std::size_t>(wParam) - 1);
        self->text_.copy(buffer, n);
        buffer[n] = L'\0';
        return static_cast<LRESULT>(n);
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, &StatusLine::Proc, 2);
        self->bar_ = nullptr;
        break;
    default: break;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

std::wstring StatusLine::Shown() const
{
    const auto length = LOWORD(SendMessageW(bar_, SB_GETTEXTLENGTHW, 0, 0));
    std::wstring shown(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(bar_, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(shown.data()));
    shown.resize(length);
    return shown;
}

void StatusLine::Show(const std::wstring& text, Mark mark)
{
    if (!bar_) return;
    const bool changed = text != text_;
    text_ = text;
    if (mark != mark_) {
        mark_ = mark;
        const int size = GetSystemMetrics(SM_CXSMICON);
        icon_ = mark == Mark::None ? nullptr
                                   : static_cast<HICON>(LoadImageW(nullptr,
                                                                   mark == Mark::Error ? MAKEINTRESOURCEW(32513)  // IDI_ERROR
                                                                                       : MAKEINTRESOURCEW(32515), // IDI_WARNING
                                                                   IMAGE_ICON, size, size, LR_SHARED));
        SendMessageW(bar_, SB_SETICON, 0, reinterpret_cast<LPARAM>(icon_));
    }
    Refit();
    UpdateWindow(bar_);
    if (changed && accessible_) accessible_->Announce(EVENT_OBJECT_NAMECHANGE);
}

void StatusLine::Refit()
{
    if (!bar_) return;
    // The one panel spans the line: its bounds are worked out anew for the
    // line's size now (a line that is not resized with its parent does not
    // do it by itself). What the text has of it is less the panel's
    // margins, and the icon's place when it has one.
    int whole = -1;
    SendMessageW(bar_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(&whole));
    RECT part{};
    GetClientRect(bar_, &part);
    const ui::Scale scale{ui::DpiOf(bar_)};
    int room = static_cast<int>(part.right - part.left) - scale.Px(8);
    if (icon_) room -= GetSystemMetrics(SM_CXSMICON) + scale.Px(2);
    HDC dc = GetDC(bar_);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(bar_, WM_GETFONT, 0, 0)));
    std::wstring shown = text_;
    SIZE extent{};
    GetTextExtentPoint32W(dc, text_.c_str(), static_cast<int>(text_.size()), &extent);
    if (extent.cx > room) {
        // As much as fits before an ellipsis, cut at a character.
        constexpr wchar_t kEllipsis = L'\u2026';
        SIZE ellipsis{};
        GetTextExtentPoint32W(dc, &kEllipsis, 1, &ellipsis);
        int fits = 0;
        GetTextExtentExPointW(dc, text_.c_str(), static_cast<int>(text_.size()), std::max(room - ellipsis.cx, 0L),
                              &fits, nullptr, &extent);
        shown = text_.substr(0, static_cast<std::size_t>(std::max(fits, 0)));
        while (!shown.empty() && shown.back() == L' ') shown.pop_back();
        shown += kEllipsis;
    }
    SelectObject(dc, old);
    ReleaseDC(bar_, dc);
    SendMessageW(bar_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(shown.c_str()));
}

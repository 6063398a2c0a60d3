#include "app_win32/dialogs_win32.hpp"

#include <algorithm>

#include "app_win32/control_ids_win32.hpp"
#include "window/texts.hpp"

namespace {

void RegisterDialogClass(HINSTANCE instance, WNDPROC proc)
{
    WNDCLASSEXW wc{};
    if (GetClassInfoExW(instance, kDialogClass, &wc)) return;
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    // A class background may be a system colour's index plus one instead of a brush; nothing has
    // to be freed.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kDialogClass;
    RegisterClassExW(&wc);
}

std::wstring Joined(const std::vector<std::wstring>& lines)
{
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An edit control breaks lines only at \r\n; none follows the last line.
        if (i) text += L"\r\n";
        text += lines[i];
    }
    return text;
}

} // namespace

DialogWindow::~DialogWindow()
{
    // ErrorDialog and HelpDialog destroy the window in their own destructors, and Proc has then
    // set window_ to null, so it is not destroyed twice.
    if (window_) DestroyWindow(window_);
    if (font_) DeleteObject(font_);
}

void DialogWindow::Create(HWND owner, const wchar_t* caption, DWORD style, int width, int height,
                          const ui::Scale& scale)
{
    auto* instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(owner, GWLP_HINSTANCE));
    RegisterDialogClass(instance, &DialogWindow::Proc);
    constexpr DWORD exStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
    const RECT frame = ui::FrameFor({0, 0, scale.Px(width), scale.Px(height)}, style, exStyle, scale.dpi);
    font_ = ui::MakeFont(L"MS Sans Serif", 11, false, scale);
    // Kept unscaled, as Rescale starts from the design size.
    width_ = width;
    height_ = height;
    window_ = CreateWindowExW(exStyle, kDialogClass, caption, style, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, owner, nullptr, instance, this);
}

HWND DialogWindow::MakeChild(const Child& child, const wchar_t* className, const wchar_t* text, DWORD style,
                             DWORD exStyle, const ui::Scale& scale)
{
    // Remembered with its design position, from which Rescale places it again.
    children_.push_back(child);
    return ui::MakeChild(window_, className, text, style, child.id, child.ownFont ? font_ : ChildFont(), scale,
                         child.left, child.top, child.width, child.height, exStyle);
}

void DialogWindow::Rescale(const ui::Scale& scale)
{
    if (font_) DeleteObject(font_);
    font_ = ui::MakeFont(L"MS Sans Serif", 11, false, scale);
    MakeFonts(scale);
    ui::SetClientSize(window_, scale.Px(width_), scale.Px(height_));
    for (const Child& child : children_) {
        HWND control = GetDlgItem(window_, child.id);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(child.ownFont ? font_ : ChildFont()), TRUE);
        ui::Place(control, scale, child.left, child.top, child.width, child.height);
    }
    Arranged(scale);
}

LRESULT CALLBACK DialogWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<DialogWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Messages arrive before CreateWindowExW returns, and OnMessage needs window_ for them, so
        // it is set here already.
        self->window_ = window;
    }
    auto* self = reinterpret_cast<DialogWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // The last message a window gets. Destroying the owner destroys its dialogs too, and clearing
    // window_ keeps the destructor from using a dead handle.
    if (message == WM_NCDESTROY && self) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
    }
    // Messages that come before WM_NCCREATE find no object and get the default handling.
    return self ? self->OnMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT DialogWindow::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window_, message, wParam, lParam);
}

ErrorDialog::ErrorDialog(HWND owner, Source next, const ui::Scale& scale) : next_(std::move(next))
{
    Create(owner, window::kErrorsCaption, WS_POPUP | WS_CAPTION | WS_SYSMENU, 384, 286, scale);
    MakeFonts(scale);
    // Panel1 is flat and holds only the list: the list is placed where it shows.
    errors_ = MakeChild({kErrorsId, 1, 1, 378, 241, false}, L"EDIT", L"",
                        WS_TABSTOP | WS_HSCROLL | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL |
                            ES_AUTOVSCROLL,
                        WS_EX_CLIENTEDGE, scale);
    // With the id IDCANCEL the button also answers Esc, which IsDialogMessageW turns into that
    // command.
    MakeChild({IDCANCEL, 300, 253, 75, 25, true}, L"BUTTON", L"Close", WS_TABSTOP | BS_PUSHBUTTON, 0, scale);
}

void ErrorDialog::MakeFonts(const ui::Scale& scale)
{
    // Runs in the constructor and again at each Rescale, so the font made before is freed first.
    if (listFont_) DeleteObject(listFont_);
    listFont_ = ui::MakeFont(L"Tahoma", 11, false, scale);
}

ErrorDialog::~ErrorDialog()
{
    // The window goes before the font its list uses, and while this class's OnMessage can still be
    // called.
    if (window_) DestroyWindow(window_);
    if (listFont_) DeleteObject(listFont_);
}

void ErrorDialog::ShowModal()
{
    std::wstring text;
    // True asks for the first message and false for the next; an empty string ends the list, so an
    // empty message would cut it short.
    for (std::wstring message = next_(true); !message.empty(); message = next_(false)) {
        if (!text.empty()) text += L"\r\n";
        text += message;
    }
    SetWindowTextW(errors_, text.c_str());
    ui::CentreOnScreen(window_);
    HWND owner = GetWindow(window_, GW_OWNER);
    // The disabled owner is what makes the dialog modal.
    if (owner) EnableWindow(owner, FALSE);
    open_ = true;
    ShowWindow(window_, SW_SHOW);
    SetFocus(GetDlgItem(window_, IDCANCEL));
    MSG msg;
    while (open_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // GetMessageW has taken the quit message out of the queue; without posting it again
            // the outer loop would never end.
            PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside
            break;
        }
        if (got < 0) break;
        // Handles Tab, Enter and Esc. A message it has taken is already dispatched and must not be
        // dispatched twice.
        if (IsDialogMessageW(window_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    // The breaks above leave the loop with the flag still set.
    open_ = false;
    // The owner takes input again before this one goes, so that it gets the focus back.
    if (owner) EnableWindow(owner, TRUE);
    ShowWindow(window_, SW_HIDE);
    SetWindowTextW(errors_, L"");
}

// Only ends the loop in ShowModal, which then enables the owner and hides the window.
void ErrorDialog::Close() { open_ = false; }

LRESULT ErrorDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        if (LOWORD(wParam) == IDCANCEL) {
            Close();
            return 0;
        }
        break;
    // Returns without the default handling, which would destroy the window; it is kept for the
    // next ShowModal.
    case WM_CLOSE: Close(); return 0;
    default: break;
    }
    return DialogWindow::OnMessage(message, wParam, lParam);
}

HelpDialog::HelpDialog(HWND owner, const ui::Scale& scale)
{
    // No system menu: no close box; Close or Enter hides it.
    Create(owner, window::kHelpCaption, WS_POPUP | WS_CAPTION, 368, 383, scale);
    MakeFonts(scale);
    cream_ = CreateSolidBrush(RGB(255, 251, 240));
    MakeChild({kBevelId, 8, 8, 352, 330, true}, L"STATIC", L"", SS_ETCHEDFRAME, 0, scale);
    // No scroll bars: the dialog is made large enough for the whole text.
    memo_ = MakeChild({kMemoId, 12, 12, 343, 322, false}, L"EDIT", Joined(window::HelpText()).c_str(),
                      WS_TABSTOP | ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL, WS_EX_CLIENTEDGE, scale);
    MakeChild({IDOK, 137, 350, 75, 25, true}, L"BUTTON", L"Close", WS_TABSTOP | BS_DEFPUSHBUTTON, 0, scale);
    Arranged(scale);
}

SIZE HelpDialog::TextOverflow() const
{
    // Where the edit control itself puts each line's last character, so
    // that its tab stops and margins count as it draws them.
    RECT shown{};
    SendMessageW(memo_, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&shown));
    const std::wstring text = ui::TextOf(memo_);
    HDC dc = GetDC(memo_);
    HGDIOBJ old = SelectObject(dc, memoFont_);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    LONG right = shown.right, bottom = shown.bottom;
    const auto lines = static_cast<int>(SendMessageW(memo_, EM_GETLINECOUNT, 0, 0));
    for (int line = 0; line < lines; ++line) {
        const auto start = static_cast<std::size_t>(SendMessageW(memo_, EM_LINEINDEX, line, 0));
        std::size_t end = start + static_cast<std::size_t>(SendMessageW(memo_, EM_LINELENGTH, start, 0));
        while (end > start && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end; // blanks show nothing
        const auto at = static_cast<DWORD>(SendMessageW(memo_, EM_POSFROMCHAR, end > start ? end - 1 : start, 0));
        const int x = static_cast<short>(LOWORD(at)), y = static_cast<short>(HIWORD(at));
        SIZE last{};
        if (end > start) GetTextExtentPoint32W(dc, &text[end - 1], 1, &last);
        right = std::max(right, static_cast<LONG>(x + last.cx));
        bottom = std::max(bottom, static_cast<LONG>(y + metrics.tmHeight));
    }
    SelectObject(dc, old);
    ReleaseDC(memo_, dc);
    return {right - shown.right, bottom - shown.bottom};
}

void HelpDialog::Arranged(const ui::Scale& scale)
{
    if (!memo_) return;
    const SIZE over = TextOverflow();
    if (over.cx <= 0 && over.cy <= 0) return;
    // A character's width to spare on the right, as the design has it.
    const int dx = over.cx > 0 ? over.cx + scale.Px(4) : 0, dy = over.cy > 0 ? over.cy + scale.Px(2) : 0;
    ui::SetClientSize(window_, scale.Px(width_) + dx, scale.Px(height_) + dy);
    // The bevel and the memo are anchored to all four sides, Close to the right and the bottom.
    for (const int id : {static_cast<int>(kBevelId), static_cast<int>(kMemoId)}) {
        RECT r{};
        HWND control = GetDlgItem(window_, id);
        GetWindowRect(control, &r);
        MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&r), 2);
        SetWindowPos(control, nullptr, 0, 0, r.right - r.left + dx, r.bottom - r.top + dy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    RECT close{};
    HWND button = GetDlgItem(window_, IDOK);
    GetWindowRect(button, &close);
    MapWindowPoints(nullptr, window_, reinterpret_cast<POINT*>(&close), 2);
    SetWindowPos(button, nullptr, close.left + dx, close.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void HelpDialog::MakeFonts(const ui::Scale& scale)
{
    if (memoFont_) DeleteObject(memoFont_);
    memoFont_ = ui::MakeFont(L"Tahoma", 11, true, scale);
}

HelpDialog::~HelpDialog()
{
    if (window_) DestroyWindow(window_);
    if (memoFont_) DeleteObject(memoFont_);
    if (cream_) DeleteObject(cream_);
}

void HelpDialog::ShowBeside()
{
    // Centred only when hidden, so a dialog the user has moved stays where it is.
    if (!Visible()) ui::CentreOnScreen(window_);
    ShowWindow(window_, SW_SHOW);
    SetForegroundWindow(window_);
    BringWindowToTop(window_);
}

LRESULT HelpDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_COMMAND:
        // IDOK is the Close button. No button has IDCANCEL; it is what Esc sends in a loop that
        // uses IsDialogMessageW.
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            ShowWindow(window_, SW_HIDE);
            return 0;
        }
        break;
    case WM_CTLCOLOREDIT:
        if (reinterpret_cast<HWND>(lParam) == memo_) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, RGB(0, 0, 0));
            // The text's background must match the returned brush, which fills the rest of the
            // memo, or the lines would show as stripes.
            SetBkColor(dc, RGB(255, 251, 240));
            return reinterpret_cast<LRESULT>(cream_);
        }
        break;
    // Hidden, not destroyed, so that ShowBeside can bring the same window back.
    case WM_CLOSE: ShowWindow(window_, SW_HIDE); return 0;
    default: break;
    }
    return DialogWindow::OnMessage(message, wParam, lParam);
}

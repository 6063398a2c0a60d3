/*
 * Turns a layout given in 96 DPI design pixels into windows, fonts and controls that fit the
 * monitor. DpiOf finds the DPI, a Scale carries it, and MakeFont, MakeChild and Place multiply by
 * it: at 144 DPI a width of 75 becomes 113. FrameFor and SetClientSize take sizes that are already
 * scaled. The only state kept is the two looked-up system functions.
 */
#include "app_win32/controls_win32.hpp"

#include "window/texts.hpp"

namespace ui {

namespace {

// Found at run time: older systems have no per-monitor DPI.
template <typename F> F User32(const char* name)
{
    // Gives null where the system lacks the function, so test the result before calling it.
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

} // namespace

int DpiOf(HWND window)
{
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    if (window && getDpiForWindow) {
        // A DPI of 0 means the handle was not valid; the screen's value is used then.
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : kDesignDpi;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : kDesignDpi;
}

RECT FrameFor(RECT client, DWORD style, DWORD exStyle, int dpi)
{
    using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjustForDpi = User32<AdjustForDpiFn>("AdjustWindowRectExForDpi");
    // Also falls back when the call itself fails. The result's left and top are usually negative,
    // so take differences for the size.
    if (!adjustForDpi || !adjustForDpi(&client, style, FALSE, exStyle, static_cast<UINT>(dpi)))
        AdjustWindowRectEx(&client, style, FALSE, exStyle);
    return client;
}

HFONT MakeFont(const wchar_t* face, int pixels, bool bold, const Scale& scale)
{
    LOGFONTW font{};
    font.lfHeight = -scale.Px(pixels);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    lstrcpynW(font.lfFaceName, face, LF_FACESIZE);
    // The caller owns the font and must delete it; WM_SETFONT does not pass ownership to the
    // control.
    return CreateFontIndirectW(&font);
}

HWND MakeChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, HFONT font,
               const Scale& scale, int left, int top, int width, int height, DWORD exStyle)
{
    HWND control = CreateWindowExW(exStyle, className, text, WS_CHILD | WS_VISIBLE | style, scale.Px(left),
                                   scale.Px(top), scale.Px(width), scale.Px(height), parent,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                                   reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE)), nullptr);
    if (control && font) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    return control;
}

void Place(HWND control, const Scale& scale, int left, int top, int width, int height)
{
    SetWindowPos(control, nullptr, scale.Px(left), scale.Px(top), scale.Px(width), scale.Px(height),
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void SetClientSize(HWND window, int width, int height)
{
    RECT frame{}, client{};
    GetWindowRect(window, &frame);
    GetClientRect(window, &client);
    // A client rectangle starts at 0, 0, so its right and bottom are its width and height.
    const int extraWidth = (frame.right - frame.left) - client.right;
    const int extraHeight = (frame.bottom - frame.top) - client.bottom;
    SetWindowPos(window, nullptr, 0, 0, width + extraWidth, height + extraHeight,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::wstring TextOf(HWND window)
{
    // One more for the closing null. The length can be an overestimate, so the text is then cut to
    // what was really copied.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void CentreOnScreen(HWND window)
{
    RECT area{}, frame{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    GetWindowRect(window, &frame);
    const int w = frame.right - frame.left, h = frame.bottom - frame.top;
    // Adding the area's left and top matters when a taskbar takes up that side.
    SetWindowPos(window, nullptr, area.left + (area.right - area.left - w) / 2,
                 area.top + (area.bottom - area.top - h) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ShowMessage(HWND owner, const std::wstring& text, UINT icon)
{
    MessageBoxW(owner, text.c_str(), window::kApplicationTitle, MB_OK | icon);
}

} // namespace ui

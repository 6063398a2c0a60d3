#pragma once
// What the window and its dialogs share: the design layout at 96 DPI scaled
// for the monitor, fonts made for that scale, and child controls made from
// one table row each.

#include <windows.h>

#include <string>

namespace ui {

inline constexpr int kDesignDpi = 96;

// The DPI of the monitor a window is on (or, before it has one, of the
// primary monitor); 96 on systems that do not tell.
int DpiOf(HWND window);
// The size of the frame around a client area at a DPI.
RECT FrameFor(RECT client, DWORD style, DWORD exStyle, int dpi);

struct Scale {
    int dpi = kDesignDpi;
    int Px(int designPixels) const { return MulDiv(designPixels, dpi, kDesignDpi); }
};

// A font of `pixels` character height (as a negative LOGFONT height) at 96 DPI.
HFONT MakeFont(const wchar_t* face, int pixels, bool bold, const Scale& scale);

HWND MakeChild(HWND parent, const wchar_t* className, const wchar_t* text, DWORD style, int id, HFONT font,
               const Scale& scale, int left, int top, int width, int height, DWORD exStyle = 0);
void Place(HWND control, const Scale& scale, int left, int top, int width, int height);
// Gives a window the client size asked for, around whatever frame it has.
void SetClientSize(HWND window, int width, int height);

std::wstring TextOf(HWND window);

// Centred on the primary monitor's work area.
void CentreOnScreen(HWND window);

// A modal message box with the application's title.
void ShowMessage(HWND owner, const std::wstring& text, UINT icon = MB_ICONERROR);

} // namespace ui

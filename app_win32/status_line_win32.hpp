#pragma once
// The status line: one simple panel that shows the last text reported, cut
// with an ellipsis where it is wider than the line. Its window text stays
// the whole text, for screen readers (a status bar named by it, each change
// announced) and for test drivers; a run's verdict that is not a success
// is set apart with an icon.

#include <windows.h>

#include <memory>
#include <string>

#include "app_win32/accessible_win32.hpp"

class StatusLine {
public:
    enum class Mark { None, Warning, Error };

    // Made as a child of `parent` with the control id given.
    StatusLine(HWND parent, int id, HFONT font);
    ~StatusLine();
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    HWND Handle() const { return bar_; }
    const std::wstring& Text() const { return text_; }
    // What the line shows, cut to its width.
    std::wstring Shown() const;
    Mark Marked() const { return mark_; }

    void Show(const std::wstring& text, Mark mark = Mark::None);
    // After the line's size or font changed.
    void Refit();

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR data);

    HWND bar_ = nullptr;
    std::wstring text_;
    Mark mark_ = Mark::None;
    HICON icon_ = nullptr;
    std::unique_ptr<ui::AnnotatedControl> accessible_;
};

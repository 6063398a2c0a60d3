#pragma once
// The two dialogs of the window: "Errors Produced", shown modally at the end
// of a run that collected messages, and the non-modal "Kelvaro Help". Both
// are made once with the window and only hidden when closed.

#include <windows.h>

#include <functional>
#include <string>

#include "app_win32/control_ids_win32.hpp"
#include "app_win32/controls_win32.hpp"

class DialogWindow {
public:
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    HWND Handle() const { return window_; }
    bool Visible() const { return window_ && IsWindowVisible(window_); }

protected:
    DialogWindow() = default;
    // A popup owned by `owner` with a client area of the design size.
    void Create(HWND owner, const wchar_t* caption, DWORD style, int width, int height, const ui::Scale& scale);
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

class ErrorDialog : public DialogWindow {
public:
    // Gives the collected messages one by one, restarting on true; an empty
    // text ends the list.
    using Source = std::function<std::wstring(bool restart)>;
    static constexpr int kErrorsId = kErrorListId;

    ErrorDialog(HWND owner, Source next, const ui::Scale& scale);
    ~ErrorDialog() override;

    // Fills the list, shows the dialog and returns when it is closed (Close,
    // Esc or the close box); the owner takes no input meanwhile.
    void ShowModal();
    // Closes the dialog as its Close button does.
    void Close();

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    Source next_;
    HWND errors_ = nullptr;
    HFONT listFont_ = nullptr;
    bool open_ = false;
};

class HelpDialog : public DialogWindow {
public:
    enum { kMemoId = 201 };

    HelpDialog(HWND owner, const ui::Scale& scale);
    ~HelpDialog() override;

    // Shown, centred on the screen the first time, and brought to the front.
    void ShowBeside();
    void Hide() { ShowWindow(window_, SW_HIDE); }

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    HWND memo_ = nullptr;
    HFONT memoFont_ = nullptr;
    HBRUSH cream_ = nullptr;
};

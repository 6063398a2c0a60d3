#pragma once
// The two dialogs of the window: "Errors Produced", shown modally at the end
// of a run that collected messages, and the non-modal "Kelvaro Help". Both
// are made once with the window and only hidden when closed.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "app_win32/control_ids_win32.hpp"
#include "app_win32/controls_win32.hpp"

class DialogWindow {
public:
    virtual ~DialogWindow();
    DialogWindow(const DialogWindow&) = delete;
    DialogWindow& operator=(const DialogWindow&) = delete;

    HWND Handle() const { return window_; }
    bool Visible() const { return window_ && IsWindowVisible(window_); }
    // Lays the dialog out anew for a monitor of another DPI.
    void Rescale(const ui::Scale& scale);

protected:
    // Where a child sits at 96 DPI, and whether it takes the dialog's own font.
    struct Child {
        int id, left, top, width, height;
        bool ownFont;
    };

    DialogWindow() = default;
    // A popup owned by `owner` with a client area of the design size.
    void Create(HWND owner, const wchar_t* caption, DWORD style, int width, int height, const ui::Scale& scale);
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    // The dialog's other font for the new scale.
    virtual void MakeFonts(const ui::Scale&) {}
    // Called once the children are in their design places at a scale.
    virtual void Arranged(const ui::Scale&) {}
    virtual HFONT ChildFont() const { return font_; }
    HWND MakeChild(const Child& child, const wchar_t* className, const wchar_t* text, DWORD style, DWORD exStyle,
                   const ui::Scale& scale);

    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    int width_ = 0, height_ = 0;
    std::vector<Child> children_;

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
    void MakeFonts(const ui::Scale& scale) override;
    HFONT ChildFont() const override { return listFont_; }

    Source next_;
    HWND errors_ = nullptr;
    HFONT listFont_ = nullptr;
    bool open_ = false;
};

class HelpDialog : public DialogWindow {
public:
    enum { kMemoId = 201, kBevelId = 202 };

    HelpDialog(HWND owner, const ui::Scale& scale);
    ~HelpDialog() override;

    // Shown, centred on the screen the first time, and brought to the front.
    void ShowBeside();
    void Hide() { ShowWindow(window_, SW_HIDE); }

private:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void MakeFonts(const ui::Scale& scale) override;
    // The dialog grows from its design size, as its anchors say, until
    // every line of the help text shows whole in the memo.
    void Arranged(const ui::Scale& scale) override;
    SIZE TextOverflow() const;
    HFONT ChildFont() const override { return memoFont_; }

    HWND memo_ = nullptr;
    HFONT memoFont_ = nullptr;
    HBRUSH cream_ = nullptr;
};

#include "app_win32/main_window_win32.hpp"

#include <commctrl.h>
#include <commdlg.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cwchar>
#include <stdexcept>
#include <vector>

#include "app_win32/gauge_win32.hpp"
#include "app_win32/window_placement_win32.hpp"
#include "platform/open_failure_hint.hpp"
#include "run/run_summary.hpp"
#include "platform/text.hpp"
#include "window/texts.hpp"

namespace {

// Work handed over from the run's thread waits in the window's queue; this
// message says there is some.
constexpr UINT kWorkPosted = WM_APP + 1;
// Once a second during a run: the time in the title.
constexpr UINT_PTR kTickTimer = 1;

constexpr DWORD kStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kExStyle = WS_EX_CONTROLPARENT;
constexpr int kClientWidth = 240, kClientHeight = 257;
constexpr COLORREF kNavy = RGB(0, 0, 128);

// Where each control sits at 96 DPI, in the window's client area; the
// controls that sit in a group box are placed by the box's offset plus their
// own. A width of 0 is worked out from the text.
struct Layout {
    int id, left, top, width, height;
};
constexpr int kColumn = 224 / 3;
constexpr Layout kLayout[] = {
    {kIdProgressBar, 4, 216, 232, 18},
    {kIdCopyRight, 8, 8, 0, 0},
    {kIdVersion, 210, 8, 0, 0},
    {kIdVLabel, 202, 8, 0, 0},
    {kIdComSelectBox, 8, 30, 111, 47},
    {kIdOptions, 8, 80, 111, 94},
    {kIdDeviceSelect, 8, 176, 224, 34},
    {kIdExit, 186, 116, 46, 58},
    {kIdExecute, 132, 34, 100, 73},
    {kIdComSelect, 8 + 6, 30 + 18, 101, 21},
    {kIdOption0 + 0, 8 + 8, 80 + 16 + 0 * 19, 99, 17},
    {kIdOption0 + 1, 8 + 8, 80 + 16 + 1 * 19, 99, 17},
    {kIdOption0 + 2, 8 + 8, 80 + 16 + 2 * 19, 99, 17},
    {kIdOption0 + 3, 8 + 8, 80 + 16 + 3 * 19, 99, 17},
    {kIdType0 + 0, 8 + 8 + 0 * kColumn, 176 + 14, kColumn - 10, 16},
    {kIdType0 + 1, 8 + 8 + 1 * kColumn, 176 + 14, kColumn - 10, 16},
    {kIdType0 + 2, 8 + 8 + 2 * kColumn, 176 + 14, kColumn - 10, 16},
    {kIdHelp, 132, 116, 46, 58},
    {kIdStatusBar, 4, 236, 232, 19},
};

// The open list's height below the combo box's edit field.
constexpr int kDropListHeight = 120;

constexpr const wchar_t* kDescriptionGap = L"   ";

// What a screen reader calls the gauge.
constexpr const wchar_t* kGaugeName = L"Progress";

// A paragraph of several lines (a computer with its identity, a date, the
// parts, a port) keeps each line whole in a message box, the box growing
// wide enough for the longest, instead of breaking it between the
// identity's bytes; a paragraph of one line wraps.
std::wstring LinesKeptWhole(std::wstring shown)
{
    for (std::size_t start = 0; start < shown.size();) {
        std::size_t end = shown.find(L"\n\n", start);
        if (end == std::wstring::npos) end = shown.size();
        if (shown.find(L'\n', start) < end) std::replace(shown.begin() + static_cast<std::ptrdiff_t>(start),
                                                         shown.begin() + static_cast<std::ptrdiff_t>(end), L' ',
                                                         L'\u00A0');
        start = end + 2;
    }
    return shown;
}

// A run that did nothing, or a check that found data an erase would clear,
// is set apart as a warning; a failure as an error.
StatusLine::Mark MarkOf(const window::Verdict& verdict)
{
    if (verdict.success) return StatusLine::Mark::None;
    if (verdict.exitStatus == exit_status::kSuccess || verdict.exitStatus == exit_status::kHoldsData)
        return StatusLine::Mark::Warning;
    return StatusLine::Mark::Error;
}

WPARAM CheckFor(int state)
{
    switch (state) {
    case window::check_state::Checked: return BST_CHECKED;
    case window::check_state::Grayed: return BST_INDETERMINATE;
    default: return BST_UNCHECKED;
    }
}

} // namespace

void MainWindow::Register(HINSTANCE instance)
{
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&controls);
    Gauge::Register(instance);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &MainWindow::Proc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, L"KELVARO");
    wc.hIconSm = static_cast<HICON>(LoadImageW(instance, L"KELVARO", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)); // IDC_ARROW
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kClassName;
    RegisterClassExW(&wc);
}

MainWindow::MainWindow(HINSTANCE instance, platform::Platform& platform,
                       std::vector<window::PortEntry> simulatedPorts, std::unique_ptr<RegistrySettingsStore> settings)
    : settings_(std::move(settings)), openFolder_([this](const std::string& folder, std::string& reason) {
          // As a double click on the folder opens it: an Explorer window.
          const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
              window_, L"open", platform::FromUtf8(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
          if (result > 32) return true;
          const DWORD error = GetLastError();
          reason = error ? platform::SystemErrorText(static_cast<int>(error))
                         : "the system found no program that shows folders";
          return false;
      })
{
    model_ = std::make_unique<window::WindowModel>(
        window::WindowModel::Setup{
            platform,
            [](SERIALPORTS& ports) { return EnumerateSerialPorts(ports); },
            std::move(simulatedPorts),
            [this](std::function<void()> work) { Post(std::move(work)); },
            "kelvaro",
            platform::ToUtf8(window::ReadVersionLabels().version),
        },
        static_cast<window::WindowListener&>(*this));

    scale_.dpi = ui::DpiOf(nullptr);
    const RECT frame = ui::FrameFor({0, 0, scale_.Px(kClientWidth), scale_.Px(kClientHeight)}, kStyle, kExStyle,
                                    scale_.dpi);
    window_ = CreateWindowExW(kExStyle, kClassName, window::kWindowCaption, kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
    if (!window_) throw std::runtime_error("The main window could not be made");
    if (const int dpi = ui::DpiOf(window_); dpi != scale_.dpi) {
        scale_.dpi = dpi;
        const RECT sized =
            ui::FrameFor({0, 0, scale_.Px(kClientWidth), scale_.Px(kClientHeight)}, kStyle, kExStyle, dpi);
        SetWindowPos(window_, nullptr, 0, 0, sized.right - sized.left, sized.bottom - sized.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    MakeFonts();
    BuildControls();
    BuildMenus();
    ShowVersion();
    taskbar_ = std::make_unique<TaskbarButton>(window_);

    window::Choices& choices = model_->choices();
    choices.Options().SetViewUpdate([this](int item, int state) { ShowOption(item, state); });
    choices.onPortShown = [this](const std::wstring& port) {
        // Setting the text puts the caret at its start: only a change from
        // elsewhere (a restore) is shown, not the typing it came from.
        HWND combo = Item(kIdComSelect);
        if (ui::TextOf(combo) != port) SetWindowTextW(combo, port.c_str());
    };
    choices.onDeviceShown = [this](int index) { ShowDevice(index); };
    choices.onBackUpShown = [this](bool) { UpdateMenus(); };

    helpDialog_ = std::make_unique<HelpDialog>(window_, scale_);
    errorDialog_ = std::make_unique<ErrorDialog>(
        window_, [this](bool restart) { return model_->NextError(restart); }, scale_);
}

MainWindow::~MainWindow()
{
    model_.reset(); // stops a run still going and waits until its port is back
    errorDialog_.reset();
    helpDialog_.reset();
    if (window_) DestroyWindow(window_);
    if (contextMenu_) DestroyMenu(contextMenu_);
    if (keys_) DestroyAcceleratorTable(keys_);
    if (font_) DeleteObject(font_);
    if (bigFont_) DeleteObject(bigFont_);
}

Gauge& MainWindow::ProgressBar() const { return *Gauge::Of(Item(kIdProgressBar)); }

std::wstring MainWindow::StatusText() const { return status_ ? status_->Text() : std::wstring(); }

void MainWindow::MakeFonts()
{
    if (font_) DeleteObject(font_);
    if (bigFont_) DeleteObject(bigFont_);
    font_ = ui::MakeFont(L"MS Sans Serif", 11, false, scale_);
    bigFont_ = ui::MakeFont(L"MS Sans Serif", 24, true, scale_);
}

void MainWindow::BuildControls()
{
    const window::Choices& choices = model_->choices();
    auto make = [this](const wchar_t* className, const wchar_t* text, DWORD style, int id, HFONT font,
                       DWORD exStyle = 0) {
        return ui::MakeChild(window_, className, text, style, id, font, scale_, 0, 0, 0, 0, exStyle);
    };
    // Made in tab order; the controls that take no focus come first.
    make(Gauge::kClassName, L"", 0, kIdProgressBar, font_);
    make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdCopyRight, font_);
    make(L"STATIC", L"", SS_LEFT | SS_NOPREFIX, kIdVersion, font_);
    make(L"STATIC", window::kVersionPrefix, SS_LEFT | SS_NOPREFIX, kIdVLabel, font_);
    make(L"BUTTON", window::kPortBoxCaption, BS_GROUPBOX, kIdComSelectBox, font_);
    make(L"BUTTON", window::kOptionsCaption, BS_GROUPBOX, kIdOptions, font_);
    make(L"BUTTON", window::kDeviceTypeCaption, BS_GROUPBOX | BS_RIGHT, kIdDeviceSelect, font_);

    make(L"BUTTON", window::kExitCaption, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kIdExit, font_);
    make(L"BUTTON", window::kDoItCaption, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kIdExecute, bigFont_);
    // The open list draws each port's description after its name.
    HWND combo = make(L"COMBOBOX", L"",
                      WS_TABSTOP | WS_GROUP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_OWNERDRAWFIXED |
                          CBS_HASSTRINGS,
                      kIdComSelect, font_);
    SetWindowTextW(combo, choices.Port().c_str());
    for (int i = 0; i < window::kOptionItems; ++i) {
        make(L"BUTTON", window::kOptionCaptions[i], WS_TABSTOP | WS_GROUP | BS_3STATE, kIdOption0 + i, font_);
        ShowOption(i, choices.Options().State(i));
    }
    for (int i = 0; i < window::Choices::kDeviceTypes; ++i) {
        make(L"BUTTON", window::kDeviceTypeCaptions[i], (i == 0 ? WS_TABSTOP | WS_GROUP : 0) | BS_AUTORADIOBUTTON,
             kIdType0 + i, font_);
    }
    ShowDevice(choices.DeviceIndex());
    make(L"BUTTON", window::kHelpButtonCaption, WS_TABSTOP | WS_GROUP | BS_PUSHBUTTON, kIdHelp, font_);
    status_ = std::make_unique<StatusLine>(window_, kIdStatusBar, font_);
    HWND status = status_->Handle();
    ProgressBar().SetAccessibleName(kGaugeName);

    // Until the first run speaks, the line says where the commands are; so
    // do the tooltips of the line and of the form's free area (the form's
    // own tool: the controls on it take their own mouse messages).
    formTip_ = std::wstring(window::kCommandsTip) + L"\n" + window::kSystemMenuTip;
    statusTip_ = window::StatusTip({}, formTip_);
    tooltip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, window_, nullptr,
                               reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE)), nullptr);
    if (tooltip_) {
        AddTool(status, statusTip_);
        AddTool(window_, formTip_);
        SendMessageW(tooltip_, TTM_SETMAXTIPWIDTH, 0, scale_.Px(360));
    }
    LayOut();
    status_->Show(window::kCommandsStatus);
}

void MainWindow::AddTool(HWND control, const std::wstring& text)
{
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = const_cast<wchar_t*>(text.c_str());
    SendMessageW(tooltip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::LayOut()
{
    for (const Layout& place : kLayout) {
        HWND control = Item(place.id);
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(place.id == kIdExecute ? bigFont_ : font_), FALSE);
        int width = place.width, height = place.height;
        if (place.id == kIdComSelect) height += kDropListHeight;
        if (width == 0) {
            // A label as wide and high as its text.
            const std::wstring text = ui::TextOf(control);
            HDC dc = GetDC(control);
            HGDIOBJ old = SelectObject(dc, font_);
            SIZE extent{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            TEXTMETRICW metrics{};
            GetTextMetricsW(dc, &metrics);
            SelectObject(dc, old);
            ReleaseDC(control, dc);
            SetWindowPos(control, nullptr, scale_.Px(place.left), scale_.Px(place.top), extent.cx, metrics.tmHeight,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        ui::Place(control, scale_, place.left, place.top, width, height);
    }
    // The closed combo box is as high as its place, whatever font the system
    // gave it. Its height is the selection field's plus a fixed frame, but the
    // field's height as read back need not be the one set (Wine adds to it):
    // the frame is measured from one height set, then the field set to fit.
    HWND combo = Item(kIdComSelect);
    const int wanted = scale_.Px(21);
    const auto closedFor = [combo](int field) {
        SendMessageW(combo, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), field);
        RECT closed{};
        GetWindowRect(combo, &closed);
        return static_cast<int>(closed.bottom - closed.top);
    };
    const int probe = scale_.Px(15);
    const int frame = closedFor(probe) - probe;
    if (frame != wanted - probe && wanted - frame > 0) closedFor(wanted - frame);
    if (status_) status_->Refit();
    RedrawWindow(window_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void MainWindow::ShowVersion()
{
    const window::VersionLabels labels = window::ReadVersionLabels();
    SetWindowTextW(Item(kIdCopyRight), labels.copyright.c_str());
    SetWindowTextW(Item(kIdVersion), labels.version.c_str());
    LayOut();
}

void MainWindow::Show(int showCommand)
{
    if (!restored_) {
        restored_ = true;
        // Saved and given back as the system's placement has it, in workspace
        // coordinates (see window_placement_win32.hpp).
        WINDOWPLACEMENT now{};
        now.length = sizeof now;
        GetWindowPlacement(window_, &now);
        if (const auto placement =
                model_->Restore(*settings_, {now.rcNormalPosition.left, now.rcNormalPosition.top, false})) {
            // A position left behind on a monitor that is gone is brought back.
            const POINT place = OnScreenPosition({placement->left, placement->top}, monitors_());
            const WINDOWPLACEMENT restored =
                PlacementAt(window_, place, placement->maximized ? SW_SHOWMAXIMIZED : static_cast<UINT>(showCommand));
            SetWindowPlacement(window_, &restored); // and shows it
            UpdateWindow(window_);
            return;
        }
    }
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
}

void MainWindow::SaveFocus()
{
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus)) focus_ = focus;
}

void MainWindow::RestoreFocus()
{
    // Back to the control that had it, as a dialog box does; the first time,
    // or when that control cannot take it now, the first of the tab order.
    HWND target = focus_;
    if (!target || !IsWindow(target) || !IsChild(window_, target) || !IsWindowEnabled(target) ||
        !IsWindowVisible(target))
        target = GetNextDlgTabItem(window_, nullptr, FALSE);
    if (target) SetFocus(target);
}

bool MainWindow::PreTranslate(MSG& msg)
{
    if (window_ && keys_ && (msg.hwnd == window_ || IsChild(window_, msg.hwnd)) &&
        TranslateAcceleratorW(window_, keys_, &msg))
        return true;
    if (helpDialog_ && helpDialog_->Visible() && IsDialogMessageW(helpDialog_->Handle(), &msg)) return true;
    if (window_ && (msg.hwnd == window_ || IsChild(window_, msg.hwnd)) && ContextMenuKey(msg)) return true;
    return window_ && IsDialogMessageW(window_, &msg);
}

bool MainWindow::ContextMenuKey(const MSG& msg)
{
    // The menu key and Shift+F10 open the form's menu wherever the focus is
    // on the form, but in the port's text field, which has a menu of its own.
    // Both the press and the release are taken, so that the system does not
    // also act on them (a released F10 would open the system menu).
    wchar_t className[16] = {};
    GetClassNameW(msg.hwnd, className, 16);
    if (lstrcmpiW(className, L"Edit") == 0) return false;
    const bool apps = msg.wParam == VK_APPS && (msg.message == WM_KEYDOWN || msg.message == WM_KEYUP);
    const bool f10 = msg.wParam == VK_F10 && (msg.message == WM_SYSKEYDOWN || msg.message == WM_SYSKEYUP) &&
                     (GetKeyState(VK_SHIFT) & 0x8000);
    if (!apps && !f10) return false;
    if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYDOWN) ShowContextMenu(static_cast<LPARAM>(-1));
    return true;
}

void MainWindow::Post(std::function<void()> work)
{
    {
        std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(work));
    }
    PostMessageW(window_, kWorkPosted, 0, 0);
}

void MainWindow::RunPosted()
{
    // One piece at a time: a piece may open a modal dialog whose own loop
    // runs the pieces after it.
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(postedMutex_);
            if (posted_.empty()) return;
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
        if (closed_) return;
    }
}

LRESULT CALLBACK MainWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
        // Non-client parts scale with the monitor too where the system can.
        using EnableScalingFn = BOOL(WINAPI*)(HWND);
        if (auto enable = reinterpret_cast<EnableScalingFn>(reinterpret_cast<void*>(
                GetProcAddress(GetModuleHandleW(L"user32.dll"), "EnableNonClientDpiScaling"))))
            enable(window);
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->Handle(message, wParam, lParam);
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kWorkPosted: RunPosted(); return 0;
    case WM_TIMER:
        if (wParam == kTickTimer) model_->Tick();
        return 0;
    case WM_COMMAND: Command(LOWORD(wParam), HIWORD(wParam)); return 0;
    case WM_CONTEXTMENU: ShowContextMenu(lParam); return 0;
    case WM_INITMENUPOPUP: UpdateMenus(); break;
    case WM_SYSCOMMAND: {
        const int id = static_cast<int>(wParam & 0xFFF0);
        if (id == kIdDetectComputer || id == kIdCheckComputer || id == kIdSaveReport || id == kIdBackUpBeforeErasing ||
            id == kIdOpenBackupsFolder || id == kIdRestoreBackup) {
            Command(id, 0);
            return 0;
        }
        break;
    }
    case WM_CTLCOLORSTATIC: {
        const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
        if (id == kIdCopyRight || id == kIdVersion || id == kIdVLabel) {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetTextColor(dc, kNavy);
            SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
        }
        break;
    }
    case WM_MEASUREITEM: {
        auto* item = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (item->CtlID != kIdComSelect) break;
        item->itemHeight = static_cast<UINT>(scale_.Px(15));
        return TRUE;
    }
    case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item->CtlID != kIdComSelect) break;
        DrawPortItem(*item);
        return TRUE;
    }
    case WM_DPICHANGED: {
        // On a monitor of another DPI the window and its dialogs are laid out anew.
        scale_.dpi = HIWORD(wParam);
        MakeFonts();
        const auto* suggested = reinterpret_cast<const RECT*>(lParam);
        SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                     suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        ui::SetClientSize(window_, scale_.Px(kClientWidth), scale_.Px(kClientHeight));
        LayOut();
        helpDialog_->Rescale(scale_);
        errorDialog_->Rescale(scale_);
        return 0;
    }
    case WM_ACTIVATE:
        // Not left to the system, which would give the focus to the form
        // itself, where no key reaches a control.
        if (LOWORD(wParam) == WA_INACTIVE)
            SaveFocus();
        else if (!HIWORD(wParam)) // not minimized
            RestoreFocus();
        return 0;
    case WM_SETFOCUS: RestoreFocus(); return 0;
    case WM_CLOSE: CloseAsked(); return 0;
    case WM_HELP: helpDialog_->ShowBeside(); return TRUE;
    case WM_DESTROY:
        // Closing the window ends the program; a window destroyed otherwise
        // (a test's) does not.
        if (closed_) PostQuitMessage(0);
        return 0;
    default:
        if (message == TaskbarButton::MadeMessage() && taskbar_) {
            taskbar_->ButtonMade();
            return 0;
        }
        break;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

void MainWindow::Command(int id, int code)
{
    if (id >= kIdOption0 && id < static_cast<int>(kIdOption0) + static_cast<int>(window::kOptionItems)) {
        if (code == BN_CLICKED) OptionClicked(id - kIdOption0);
        return;
    }
    if (id >= kIdType0 && id < static_cast<int>(kIdType0) + window::Choices::kDeviceTypes) {
        if (code == BN_CLICKED) model_->choices().SetDeviceIndex(id - kIdType0);
        return;
    }
    switch (id) {
    case kIdExecute:
        if (code == BN_CLICKED) Start(false);
        break;
    case kIdDetectComputer: Detect(); break;
    case kIdCheckComputer: Start(true); break;
    case kIdSaveReport: SaveReportAsked(); break;
    case kIdBackUpBeforeErasing: {
        window::Choices& choices = model_->choices();
        choices.SetBackUpBeforeErasing(!choices.BackUpBeforeErasing());
        break;
    }
    case kIdOpenBackupsFolder: model_->OpenBackupsFolder(openFolder_); break;
    case kIdRestoreBackup: RestoreBackupAsked(); break;
    case kIdMenuExit: CloseAsked(); break;
    case kIdMenuHelp: helpDialog_->ShowBeside(); break;
    case kIdAbout: ShowAbout(); break;
    case kIdExit:
        if (code == BN_CLICKED) CloseAsked();
        break;
    case kIdHelp:
        if (code == BN_CLICKED) helpDialog_->ShowBeside();
        break;
    case kIdComSelect:
        if (code == CBN_DROPDOWN) DropDown();
        if (code == CBN_EDITCHANGE) PortEdited();
        if (code == CBN_SELCHANGE) {
            HWND combo = Item(kIdComSelect);
            const LRESULT index = SendMessageW(combo, CB_GETCURSEL, 0, 0);
            if (index == CB_ERR) break;
            std::wstring text(static_cast<std::size_t>(SendMessageW(combo, CB_GETLBTEXTLEN, index, 0)) + 1, L'\0');
            const LRESULT length = SendMessageW(combo, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(text.data()));
            text.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
            model_->choices().SetPort(text);
        }
        break;
    default: break;
    }
}

void MainWindow::OptionClicked(int item)
{
    // A click goes to checked from any other state, and from checked to unchecked.
    const int state = model_->choices().Options().State(item);
    model_->choices().Options().Change(
        item, state == window::check_state::Checked ? window::check_state::Unchecked : window::check_state::Checked);
}

void MainWindow::ShowOption(int item, int state)
{
    SendMessageW(Item(kIdOption0 + item), BM_SETCHECK, CheckFor(state), 0);
}

void MainWindow::ShowDevice(int index)
{
    // No type selected: a run then reports an unknown device.
    for (int i = 0; i < window::Choices::kDeviceTypes; ++i)
        SendMessageW(Item(kIdType0 + i), BM_SETCHECK, i == index ? BST_CHECKED : BST_UNCHECKED, 0);
    // Tab and Shift+Tab come into the group at the type selected, so that
    // Space there changes nothing; at the first with none, so that the
    // group can still be reached. The dialog manager goes by WS_TABSTOP.
    const int landing = index >= 0 && index < window::Choices::kDeviceTypes ? index : 0;
    for (int i = 0; i < window::Choices::kDeviceTypes; ++i) {
        HWND button = Item(kIdType0 + i);
        const LONG_PTR style = GetWindowLongPtrW(button, GWL_STYLE);
        const LONG_PTR wanted = i == landing ? style | WS_TABSTOP : style & ~static_cast<LONG_PTR>(WS_TABSTOP);
        if (wanted != style) SetWindowLongPtrW(button, GWL_STYLE, wanted);
    }
}

void MainWindow::DropDown()
{
    if (!model_->DropDownPorts()) return; // the box keeps its items and its text
    HWND combo = Item(kIdComSelect);
    const std::wstring kept = ui::TextOf(combo);
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    // The open list may be wider than the box, to show the descriptions.
    HDC dc = GetDC(combo);
    HGDIOBJ old = SelectObject(dc, font_);
    RECT box{};
    GetWindowRect(combo, &box);
    int widest = box.right - box.left;
    for (const auto& entry : model_->Ports()) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.name.c_str()));
        const std::wstring shown = entry.name + kDescriptionGap + entry.description;
        SIZE extent{};
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
        widest = std::max(widest, static_cast<int>(extent.cx) + scale_.Px(24));
    }
    SelectObject(dc, old);
    ReleaseDC(combo, dc);
    SendMessageW(combo, CB_SETDROPPEDWIDTH, static_cast<WPARAM>(widest), 0);
    SetWindowTextW(combo, kept.c_str());
}

void MainWindow::DrawPortItem(const DRAWITEMSTRUCT& item)
{
    const bool selected = item.itemState & ODS_SELECTED;
    FillRect(item.hDC, &item.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
    const auto& ports = model_->Ports();
    if (item.itemID == static_cast<UINT>(-1) || item.itemID >= ports.size()) return;
    const window::PortEntry& entry = ports[item.itemID];
    HGDIOBJ old = SelectObject(item.hDC, font_);
    SetBkMode(item.hDC, TRANSPARENT);
    RECT area = item.rcItem;
    area.left += scale_.Px(2);
    SetTextColor(item.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
    const std::wstring name = entry.name + kDescriptionGap;
    DrawTextW(item.hDC, name.c_str(), -1, &area, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (!entry.description.empty()) {
        SIZE extent{};
        GetTextExtentPoint32W(item.hDC, name.c_str(), static_cast<int>(name.size()), &extent);
        area.left += extent.cx;
        if (!selected) SetTextColor(item.hDC, GetSysColor(COLOR_GRAYTEXT));
        DrawTextW(item.hDC, entry.description.c_str(), -1, &area,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(item.hDC, old);
}

void MainWindow::PortEdited() { model_->choices().SetPort(ui::TextOf(Item(kIdComSelect))); }

void MainWindow::StatusShown(const std::wstring& text) { status_->Show(text); }

void MainWindow::ProgressShown(int percent)
{
    ProgressBar().SetProgress(percent);
    if (model_->RunActive()) taskbar_->Progress(static_cast<ULONGLONG>(std::clamp(percent, 0, 100)), 100);
}

void MainWindow::VerdictShown(const window::Verdict& verdict)
{
    // A run that failed or did nothing never reads as success: its verdict
    // stands in the line with a mark, whole in the tooltip and to a screen
    // reader, and the taskbar button turns red for a failure.
    const StatusLine::Mark mark = MarkOf(verdict);
    status_->Show(verdict.text, mark);
    verdictTip_ = verdict.text;
    taskbar_->Ended(mark == StatusLine::Mark::Error);
}

void MainWindow::TimeShown(const std::wstring& title, const std::wstring& gaugeDescription)
{
    if (window_) SetWindowTextW(window_, title.c_str());
    ProgressBar().SetAccessibleDescription(gaugeDescription);
}

std::size_t MainWindow::QuestionWanted(const window::Question& question)
{
    return choose_ ? choose_(question) : AskChoice(question);
}

void MainWindow::ErrorDialogWanted()
{
    errorDialog_->ShowModal();
    model_->ErrorDialogClosed();
}

void MainWindow::RunEnded(const RunResult& result, const std::wstring& hint)
{
    KillTimer(window_, kTickTimer);
    if (model_->Closing()) return;
    EnableWindow(Item(kIdExecute), TRUE);
    GiveFocusBack();
    UpdateMenus();
    SetHint(hint);
    AskForAttention();
    // What a check found, also when it was cut short, then the verdict;
    // then what to do about a failure.
    if (const auto shown = window::CheckToShow(result); shown && !model_->Closing()) {
        std::wstring text;
        for (const std::wstring& line : shown->findings) text += line + L"\n";
        Say(text + shown->verdict, MB_ICONINFORMATION);
    }
    // What a detection found; Device Type shows it already.
    if (const auto found = window::DetectionToShow(result); found && !model_->Closing())
        Say(*found, MB_ICONINFORMATION, true);
    if (!hint.empty()) Say(hint, MB_ICONERROR);
    // A restore refused because the computer changed since the erase asks
    // once more, once this run's end has been taken in.
    if (model_->ForceQuestion() && !model_->Closing()) Post([this] { ForceRestoreAsked(); });
}

void MainWindow::GiveFocusBack()
{
    // Only where the run took it from, and only while the focus stayed
    // where it was handed: a control the user went to meanwhile keeps it.
    if (!focusHandedOn_ || model_->Closing()) return;
    focusHandedOn_ = false;
    HWND doIt = Item(kIdExecute), exit = Item(kIdExit);
    HWND focus = GetFocus();
    if (focus && IsChild(window_, focus)) {
        if (focus == exit) SetFocus(doIt);
    } else if (focus_ == exit) {
        focus_ = doIt; // for when the window is active again
    }
}

void MainWindow::AskForAttention()
{
    // Not while the window or one of its own dialogs is in front.
    HWND front = GetForegroundWindow();
    if (front == window_ || (front && GetWindow(front, GW_OWNER) == window_)) return;
    if (alert_) {
        alert_();
        return;
    }
    FLASHWINFO flash{sizeof flash, window_, FLASHW_ALL | FLASHW_TIMERNOFG, 0, 0};
    FlashWindowEx(&flash);
}

void MainWindow::SetHint(const std::wstring& hint)
{
    // The verdict whole, then what to do about it, then where the commands are.
    const std::wstring said = verdictTip_.empty() ? hint : hint.empty() ? verdictTip_ : verdictTip_ + L"\n\n" + hint;
    statusTip_ = window::StatusTip(said, formTip_);
    if (!tooltip_) return;
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.hwnd = window_;
    tool.uId = reinterpret_cast<UINT_PTR>(Item(kIdStatusBar));
    tool.lpszText = statusTip_.data();
    SendMessageW(tooltip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
}

void MainWindow::MessageWanted(const std::wstring& text) { Say(text, MB_ICONERROR); }

void MainWindow::Say(const std::wstring& text, UINT icon, bool keepLinesWhole)
{
    if (showMessage_)
        showMessage_(text);
    else
        ui::ShowMessage(window_, keepLinesWhole ? LinesKeptWhole(text) : text, icon);
}

void MainWindow::Start(bool check)
{
    if (check ? model_->CheckComputer() : model_->DoIt()) RunStarted();
}

void MainWindow::Detect()
{
    if (model_->DetectComputer()) RunStarted();
}

void MainWindow::RunStarted()
{
    // Do It cannot keep the focus while it is held off; it gets it back at
    // the end (GiveFocusBack), so that Space does not then press Exit.
    HWND doIt = Item(kIdExecute), exit = Item(kIdExit);
    HWND focus = GetFocus();
    const bool here = focus && IsChild(window_, focus); // else kept in focus_ till the window is active again
    focusHandedOn_ = here ? focus == doIt : focus_ == doIt;
    if (focusHandedOn_) {
        if (here)
            SetFocus(exit);
        else
            focus_ = exit;
    }
    EnableWindow(Item(kIdExecute), FALSE);
    UpdateMenus();
    verdictTip_.clear();
    taskbar_->Progress(0, 100);
    // The time in the title moves on while the run reports nothing.
    SetTimer(window_, kTickTimer, 1000, nullptr);
}

void MainWindow::RestoreBackupAsked()
{
    if (model_->RunActive() || model_->Closing()) return;
    const std::wstring folder = platform::FromUtf8(model_->BackupForRun().folder);
    const std::optional<std::wstring> path = chooseBackup_ ? chooseBackup_(folder) : AskBackupPath(folder);
    if (!path) return;
    const window::RestoreOffer offer = model_->OfferRestore(platform::ToUtf8(*path));
    if (!offer.Usable()) {
        Say(offer.refusal, MB_ICONERROR);
        return;
    }
    if (!Ask(offer.question)) return;
    if (model_->StartRestore(offer)) RunStarted();
}

void MainWindow::ForceRestoreAsked()
{
    if (model_->RunActive() || model_->Closing()) return;
    const std::optional<std::wstring> question = model_->ForceQuestion();
    if (!question || !Ask(*question)) return;
    if (model_->ForceRestore()) RunStarted();
}

bool MainWindow::Ask(const std::wstring& question)
{
    if (ask_) return ask_(question);
    const std::wstring shown = LinesKeptWhole(question);
    // No is the default: a restore writes over what the computer holds.
    return MessageBoxW(window_, shown.c_str(), window::kApplicationTitle,
                       MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES;
}

std::optional<std::wstring> MainWindow::AskBackupPath(const std::wstring& folder)
{
    // Name, pattern, each ended by a null, the whole by another.
    const std::wstring filters = std::wstring(window::kBackupFilter) + L'\0' + L"*.json" + L'\0';
    std::wstring buffer(MAX_PATH * 4, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    // The folder the backups go to, when there is one yet.
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = window::kRestoreBackupTitle;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    return std::wstring(buffer.c_str());
}

namespace {

int IdOf(window::Command command)
{
    using window::Command;
    switch (command) {
    case Command::SaveReport: return kIdSaveReport;
    case Command::RestoreBackup: return kIdRestoreBackup;
    case Command::OpenBackupsFolder: return kIdOpenBackupsFolder;
    case Command::Exit: return kIdMenuExit;
    case Command::DetectComputer: return kIdDetectComputer;
    case Command::CheckComputer: return kIdCheckComputer;
    case Command::BackUpBeforeErasing: return kIdBackUpBeforeErasing;
    case Command::Help: return kIdMenuHelp;
    case Command::About: return kIdAbout;
    }
    return 0;
}

} // namespace

void MainWindow::BuildMenus()
{
    // The menu bar lies outside the client area: the form keeps its size
    // and every control its place.
    menuBar_ = CreateMenu();
    for (const window::Menu& menu : window::kMenuBar) {
        HMENU items = CreatePopupMenu();
        for (const window::MenuEntry& entry : menu.entries) {
            if (entry.separatorBefore) AppendMenuW(items, MF_SEPARATOR, 0, nullptr);
            std::wstring text = entry.text;
            if (entry.shortcut) text += std::wstring(L"\t") + entry.shortcut;
            AppendMenuW(items, MF_STRING, static_cast<UINT_PTR>(IdOf(entry.command)), text.c_str());
        }
        AppendMenuW(menuBar_, MF_POPUP, reinterpret_cast<UINT_PTR>(items), menu.title);
    }
    SetMenu(window_, menuBar_);
    ui::SetClientSize(window_, scale_.Px(kClientWidth), scale_.Px(kClientHeight));
    // F1 anywhere in the window, as the Help menu says.
    ACCEL keys[] = {{FVIRTKEY, VK_F1, static_cast<WORD>(kIdMenuHelp)}};
    keys_ = CreateAcceleratorTableW(keys, 1);

    contextMenu_ = CreatePopupMenu();
    auto addCommands = [](HMENU menu) {
        AppendMenuW(menu, MF_STRING, kIdDetectComputer, window::kDetectComputer);
        AppendMenuW(menu, MF_STRING, kIdCheckComputer, window::kCheckComputer);
        AppendMenuW(menu, MF_STRING, kIdSaveReport, window::kSaveReport);
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING, kIdBackUpBeforeErasing, window::kBackUpBeforeErasing);
        AppendMenuW(menu, MF_STRING, kIdOpenBackupsFolder, window::kOpenBackupsFolder);
        AppendMenuW(menu, MF_STRING, kIdRestoreBackup, window::kRestoreBackup);
    };
    addCommands(contextMenu_);
    if (HMENU system = GetSystemMenu(window_, FALSE)) {
        AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
        addCommands(system);
    }
    UpdateMenus();
}

void MainWindow::UpdateMenus()
{
    const bool idle = !model_->RunActive();
    const UINT check = idle && !model_->Closing() ? MF_ENABLED : MF_GRAYED;
    const UINT save = idle && model_->LastRecord() ? MF_ENABLED : MF_GRAYED;
    for (HMENU menu : {menuBar_, contextMenu_, GetSystemMenu(window_, FALSE)}) {
        if (!menu) continue;
        EnableMenuItem(menu, kIdDetectComputer, MF_BYCOMMAND | check);
        EnableMenuItem(menu, kIdCheckComputer, MF_BYCOMMAND | check);
        EnableMenuItem(menu, kIdRestoreBackup, MF_BYCOMMAND | check);
        EnableMenuItem(menu, kIdSaveReport, MF_BYCOMMAND | save);
        CheckMenuItem(menu, kIdBackUpBeforeErasing,
                      MF_BYCOMMAND | (model_->choices().BackUpBeforeErasing() ? MF_CHECKED : MF_UNCHECKED));
    }
}

void MainWindow::ShowContextMenu(LPARAM where)
{
    POINT at{static_cast<short>(LOWORD(where)), static_cast<short>(HIWORD(where))};
    if (static_cast<DWORD>(where) == 0xFFFFFFFF) {
        // From the keyboard: at the control that has the focus, or the form's corner.
        RECT place{};
        HWND focus = GetFocus();
        if (focus && IsChild(window_, focus)) {
            GetWindowRect(focus, &place);
        } else {
            GetClientRect(window_, &place);
            MapWindowPoints(window_, nullptr, reinterpret_cast<POINT*>(&place), 2);
        }
        at = {place.left + scale_.Px(4), place.top + scale_.Px(4)};
    }
    UpdateMenus();
    const int chosen = static_cast<int>(
        TrackPopupMenu(contextMenu_, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, 0, window_, nullptr));
    if (chosen != 0) Command(chosen, 0);
}

void MainWindow::SaveReportAsked()
{
    if (model_->RunActive() || !model_->LastRecord()) return;
    const std::wstring suggested = model_->SuggestedReportName();
    const std::wstring folder = ReportFolder();
    const std::optional<std::wstring> path =
        choosePath_ ? choosePath_(suggested, folder) : AskSavePath(suggested, folder);
    if (!path) return;
    std::string error;
    if (!model_->SaveReport(platform::ToUtf8(*path), error)) {
        Say(window::AsSentence(platform::FromUtf8(error)), MB_ICONERROR); // the run's result stays as it was
        return;
    }
    if (const std::size_t end = path->find_last_of(L"\\/"); end != std::wstring::npos)
        reportFolder_ = path->substr(0, end == 2 && (*path)[1] == L':' ? end + 1 : end);
}

std::wstring MainWindow::ReportFolder() const
{
    // Not the process's working folder, which is the program's own when
    // it was started from the Start menu.
    if (!reportFolder_.empty()) {
        const DWORD attributes = GetFileAttributesW(reportFolder_.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return reportFolder_;
    }
    wchar_t documents[MAX_PATH] = {};
    if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents))) return documents;
    return {};
}

std::optional<std::wstring> MainWindow::AskSavePath(const std::wstring& suggested, const std::wstring& folder)
{
    // Name, pattern, name, pattern, ..., each ended by a null, the whole by another.
    std::wstring filters;
    for (const window::ReportKind& kind : window::kReportKinds)
        filters += kind.filter + std::wstring(1, L'\0') + L"*." + kind.suffix + std::wstring(1, L'\0');
    std::wstring buffer(MAX_PATH * 4, L'\0');
    suggested.copy(buffer.data(), std::min(suggested.size(), buffer.size() - 1));
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = window_;
    dialog.lpstrFilter = filters.c_str();
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = buffer.data();
    dialog.nMaxFile = static_cast<DWORD>(buffer.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = window::kSaveReportTitle;
    dialog.lpstrDefExt = window::kReportKinds[0].suffix;
    dialog.Flags = OFN_EXPLORER | OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&dialog)) return std::nullopt;
    std::wstring path(buffer.c_str());
    // Plain text chosen over the suggested name: the same name as text.
    const std::wstring name = path.substr(dialog.nFileOffset);
    if (dialog.nFilterIndex == 2 && name == suggested) path.replace(path.size() - 5, 5, L".txt");
    return path;
}

void MainWindow::ShowAbout()
{
    const std::wstring text = window::AboutText(window::ReadVersionLabels());
    if (showMessage_) {
        showMessage_(text);
        return;
    }
    // The program's own icon beside it; Ctrl+C copies the text, the web page with it.
    MSGBOXPARAMSW box{};
    box.cbSize = sizeof box;
    box.hwndOwner = window_;
    box.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    box.lpszText = text.c_str();
    box.lpszCaption = window::kAboutCaption;
    box.dwStyle = MB_OK | MB_USERICON;
    box.lpszIcon = L"KELVARO";
    MessageBoxIndirectW(&box);
}

std::size_t MainWindow::AskChoice(const window::Question& question)
{
    // A task dialog with one button for each answer, its letter marked;
    // Enter gives the default, Esc and the close box the cancelling one.
    using TaskDialogFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
    const auto taskDialog = reinterpret_cast<TaskDialogFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "TaskDialogIndirect")));
    constexpr int kFirst = 100;
    if (taskDialog) {
        std::vector<TASKDIALOG_BUTTON> buttons;
        for (std::size_t i = 0; i < question.answers.size(); ++i)
            buttons.push_back({kFirst + static_cast<int>(i), question.answers[i].c_str()});
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = window_;
        config.hInstance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
        config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION; // centred on the screen, as the message boxes are
        config.pszWindowTitle = window::kApplicationTitle;
        config.pszMainIcon = TD_WARNING_ICON;
        config.pszContent = question.text.c_str();
        config.cButtons = static_cast<UINT>(buttons.size());
        config.pButtons = buttons.data();
        config.nDefaultButton = kFirst + static_cast<int>(question.defaultAnswer);
        int pressed = 0;
        if (SUCCEEDED(taskDialog(&config, &pressed, nullptr, nullptr))) {
            if (pressed >= kFirst && pressed < kFirst + static_cast<int>(question.answers.size()))
                return static_cast<std::size_t>(pressed - kFirst);
            return question.cancelAnswer; // Esc, the close box
        }
    }
    // A system without task dialogs: the answers named in a box of Yes, No and Cancel.
    std::wstring text = question.text + L"\n";
    const wchar_t* keys[] = {L"Yes", L"No", L"Cancel"};
    const std::size_t shown = std::min<std::size_t>(question.answers.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        std::wstring answer = question.answers[i];
        answer.erase(std::remove(answer.begin(), answer.end(), L'&'), answer.end());
        text += L"\n" + std::wstring(keys[i]) + L": " + answer;
    }
    const UINT buttons = shown >= 3 ? MB_YESNOCANCEL : MB_YESNO;
    const UINT first = question.defaultAnswer == 1 ? MB_DEFBUTTON2 : question.defaultAnswer == 2 ? MB_DEFBUTTON3 : 0;
    switch (MessageBoxW(window_, text.c_str(), window::kApplicationTitle, buttons | first | MB_ICONWARNING)) {
    case IDYES: return 0;
    case IDNO: return 1;
    case IDCANCEL: return shown >= 3 ? 2 : question.cancelAnswer;
    default: return question.cancelAnswer;
    }
}

void MainWindow::CloseWanted() { PostMessageW(window_, WM_CLOSE, 0, 0); }

void MainWindow::CloseAsked()
{
    if (closed_) return;
    // While a run is going it stops at its next poll and gives the port
    // back; the window closes when it has (CloseWanted).
    if (!model_->RequestClose()) return;
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window_, &placement);
    const bool maximized = placement.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window_);
    model_->SaveSettings(*settings_, {placement.rcNormalPosition.left, placement.rcNormalPosition.top, maximized},
                         settings_->Where());
    helpDialog_->Hide();
    closed_ = true;
    DestroyWindow(window_);
}

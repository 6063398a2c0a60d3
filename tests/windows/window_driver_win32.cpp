// Drives a running kelvaro.exe as a person would, through its controls:
//   window_driver run PORT TYPE [OPTIONS]
//                                   types the port, ticks the options (four
//                                   0s and 1s for Clear History, Clear
//                                   Personal, Clear Profile and Factory New;
//                                   Clear History only when not given), picks
//                                   the device type (1 to 3), presses Do It
//                                   and waits for the run to end, closing
//                                   Errors Produced when it shows; prints the
//                                   status line, its mark, what a screen
//                                   reader reads of it and of the gauge, the
//                                   highest the gauge showed during the run,
//                                   the window's place on the screen and its
//                                   slowest answer
//   window_driver exit              presses Exit and waits for the window to go
//   window_driver exit-during-run PORT TYPE
//                                   starts a run, presses Exit during it and
//                                   waits for the window to go
//   window_driver check PORT TYPE   types the port, picks the type, chooses
//                                   "Check Computer" from the system menu and
//                                   waits for the message box with the result;
//                                   prints its text, the status line, and the
//                                   place of the window and the box together,
//                                   and leaves the box open
//   window_driver close-message     closes that box with its OK button
//   window_driver save-report PATH  chooses "Save Report..." from the system
//                                   menu, prints the folder the save dialog
//                                   opened in, types PATH (a Windows path)
//                                   into it and presses Save
//   window_driver focus             waits for the window and prints the
//                                   caption of the control that has the focus
//                                   (the keyboard's), and the window's place
//   window_driver wait-detect       waits for the detection that a key (in
//                                   the context menu) started to start, then
//                                   for the message box at its end; prints
//                                   whether Do It was held off, the status
//                                   line, the highest the gauge showed, the
//                                   device type selected, the box's text and
//                                   the place of the window and the box
//                                   together, and leaves the box open
//   window_driver wait-run          waits for a run that a key started to
//                                   start and end; prints the status line and
//                                   the highest the gauge showed
//   window_driver wait-check        as wait-detect, for a check
//   window_driver help-shown        waits for the help dialog that a key
//                                   opened; prints its place with the
//                                   window's, then closes it
//   window_driver restore-dialog PATH
//                                   as restore, for an open dialog that keys
//                                   (in the menu bar) opened
//   window_driver answer            waits for the message box that answers a
//                                   command line (--help, --version or one
//                                   refused), prints its text and presses OK
//   window_driver free-point        waits for the window and prints a point
//                                   of its free area on the screen (between
//                                   the options and Do It), for a right click
//   window_driver menu              waits for the context menu that a right
//                                   click opened; prints its items (a ticked
//                                   one marked [x]) and the place of the
//                                   window and the menu together
//   window_driver backups-folder    prints the backups folder, whether it is
//                                   there, a window that shows it (closing
//                                   it) and a message box of the window's
//   window_driver backups           prints the backups folder and the name
//                                   of each backup in it
//   window_driver restore PATH      chooses "Restore Backup..." from the
//                                   system menu, types PATH (a Windows path)
//                                   into the open dialog, presses Open and
//                                   waits for the confirmation; prints its
//                                   text and the place of the window and the
//                                   box together, and leaves the box open
//   window_driver question          presses Do It, waits for the question a
//                                   factory-new erase with its backup asks
//                                   first, prints its text, its answers left
//                                   to right, the default and the place of
//                                   the window and the box together, and
//                                   leaves the box open
//   window_driver press-answer N    presses the answer at that place (0 the
//                                   first) and says whether a run started
//   window_driver confirm           presses Yes in that box and waits for
//                                   the restore to end; prints the status
//                                   lines it saw, the last one, and the
//                                   text of a message box at its end
// The keys themselves come from the test's script, from the X server, as a
// person's do.
// Exits 0 when it could do all that, 1 otherwise.

#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <oleacc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "app_win32/control_ids_win32.hpp"
#include "window/texts.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::wstring Text(HWND window)
{
    wchar_t buffer[1024] = {};
    DWORD_PTR got = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, 5000, &got);
    return buffer;
}

void Print(const char* label, const std::wstring& text) { std::printf("%s: %ls\n", label, text.c_str()); }

// A window of this class and title (any title when null), once it is showing.
HWND FindShown(const wchar_t* className, const wchar_t* title, std::chrono::milliseconds patience)
{
    const auto end = Clock::now() + patience;
    do {
        if (HWND window = FindWindowW(className, title); window && IsWindowVisible(window)) return window;
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < end);
    return nullptr;
}

// By its class: during a run its title shows the time.
HWND FindMain(std::chrono::milliseconds patience) { return FindShown(kMainWindowClass, nullptr, patience); }

// The main window, or null when it did not show, which is said.
HWND NeedMain(std::chrono::milliseconds patience)
{
    HWND main = FindMain(patience);
    if (!main) std::puts("no Kelvaro window");
    return main;
}

// A place on the screen as a geometry for cutting a screenshot out of it;
// `onScreen` keeps its corner off the screen's edges.
void PrintGeometry(const char* label, const RECT& place, bool onScreen = false)
{
    std::printf("%s: %ldx%ld+%ld+%ld\n", label, place.right - place.left, place.bottom - place.top,
                onScreen ? std::max(place.left, 0L) : place.left, onScreen ? std::max(place.top, 0L) : place.top);
}

// The window's place on the screen.
void PrintPlace(HWND main)
{
    RECT frame{};
    GetWindowRect(main, &frame);
    PrintGeometry("window", frame);
}

// The place of the window and another (a box, a menu) together.
RECT Together(HWND main, HWND other)
{
    RECT frame{}, otherFrame{}, both{};
    GetWindowRect(main, &frame);
    GetWindowRect(other, &otherFrame);
    UnionRect(&both, &frame, &otherFrame);
    return both;
}

// Errors Produced, which a run that collected messages shows before it
// ends: its list printed, and closed.
void CloseErrorsProduced()
{
    if (HWND errors = FindWindowW(kDialogClass, L"Errors Produced"); errors && IsWindowVisible(errors)) {
        Print("errors", Text(GetDlgItem(errors, kErrorListId)));
        SendMessageW(errors, WM_COMMAND, IDCANCEL, 0);
    }
}

void Click(HWND control) { SendMessageW(control, BM_CLICK, 0, 0); }

// Types into the port box's edit field as a keyboard would, over what is there.
void TypeInto(HWND combo, const std::wstring& text)
{
    HWND edit = FindWindowExW(combo, nullptr, L"Edit", nullptr);
    if (!edit) edit = combo;
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    for (wchar_t c : text) SendMessageW(edit, WM_CHAR, c, 0);
}

// The port typed in, the options ticked as `options` says ("1000": Clear
// History only), the type picked.
bool Choose(HWND main, const std::wstring& port, int type, const std::wstring& options = L"1000")
{
    TypeInto(GetDlgItem(main, kIdComSelect), port);
    for (int i = 0; i < 4; ++i) {
        HWND box = GetDlgItem(main, kIdOption0 + i);
        const bool wanted = options.size() > static_cast<std::size_t>(i) && options[i] == L'1';
        // A click may change the other boxes (Factory New): look again each time.
        for (int tries = 0; tries < 3 && (SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED) != wanted; ++tries)
            Click(box);
    }
    for (int i = 0; i < 4; ++i)
        if ((SendMessageW(GetDlgItem(main, kIdOption0 + i), BM_GETCHECK, 0, 0) == BST_CHECKED) !=
            (options.size() > static_cast<std::size_t>(i) && options[i] == L'1')) {
            std::printf("option %d would not take its state\n", i);
            return false;
        }
    Click(GetDlgItem(main, kIdType0 + type - 1));
    return true;
}

// The longest the window took to answer a message while the run went on.
long long g_slowestAnswerUs = 0;

void Ping(HWND window)
{
    const auto start = Clock::now();
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &result);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    if (took > g_slowestAnswerUs) g_slowestAnswerUs = took;
}

// What a screen reader in another process reads of a control: its role,
// name, value and description, through Active Accessibility.
void PrintAccessible(const char* label, HWND control)
{
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object) {
        std::printf("%s: not readable\n", label);
        return;
    }
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    object->get_accRole(self, &role);
    auto text = [&](HRESULT (STDMETHODCALLTYPE IAccessible::*get)(VARIANT, BSTR*)) {
        BSTR got = nullptr;
        std::wstring taken;
        if ((object->*get)(self, &got) == S_OK && got) taken.assign(got, SysStringLen(got));
        SysFreeString(got);
        return taken;
    };
    wchar_t roleText[64] = {};
    GetRoleTextW(role.vt == VT_I4 ? static_cast<DWORD>(role.lVal) : 0, roleText, 64);
    std::printf("%s: role %ls, name \"%ls\", value \"%ls\", description \"%ls\"\n", label, roleText,
                text(&IAccessible::get_accName).c_str(), text(&IAccessible::get_accValue).c_str(),
                text(&IAccessible::get_accDescription).c_str());
    object->Release();
}

int Run(const std::wstring& port, int type, const std::wstring& options)
{
    HWND main = NeedMain(30s);
    if (!main) return 1;
    if (!Choose(main, port, type, options)) return 1;
    HWND doIt = GetDlgItem(main, kIdExecute);
    Click(doIt);
    if (IsWindowEnabled(doIt)) {
        std::puts("Do It did not start a run");
        return 1;
    }
    // Each step of a run fills the gauge anew: the highest it showed is what counts.
    HWND gauge = GetDlgItem(main, kIdProgressBar);
    HWND status = GetDlgItem(main, kIdStatusBar);
    int highest = 0;
    std::wstring seen;
    const auto end = Clock::now() + 120s;
    for (int round = 0; !IsWindowEnabled(doIt) && Clock::now() < end; ++round) {
        highest = std::max(highest, _wtoi(Text(gauge).c_str()));
        if (std::wstring now = Text(status); now != seen) Print("status seen", seen = now);
        CloseErrorsProduced();
        if (round % 10 == 0) Ping(main);
        std::this_thread::sleep_for(2ms);
    }
    if (!IsWindowEnabled(doIt)) {
        std::puts("the run did not end in time");
        return 1;
    }
    Print("status", Text(GetDlgItem(main, kIdStatusBar)));
    // A verdict that is not a success has an icon beside it.
    std::printf("status mark: %s\n", SendMessageW(status, SB_GETICON, 0, 0) ? "yes" : "none");
    PrintAccessible("screen reader, status line", status);
    PrintAccessible("screen reader, gauge", gauge);
    Print("title", Text(main));
    highest = std::max(highest, _wtoi(Text(gauge).c_str()));
    std::printf("highest gauge: %d%%\n", highest);
    Print("gauge at the end", Text(gauge));
    PrintPlace(main);
    std::printf("slowest answer during the run: %lld us\n", g_slowestAnswerUs);
    return 0;
}

// Starts a run as Run does, presses Exit once the computer was found, and
// waits for the window to go: the run must stop, give the port back and the
// window close on its own.
int ExitDuringRun(const std::wstring& port, int type)
{
    HWND main = NeedMain(30s);
    if (!main) return 1;
    if (!Choose(main, port, type)) return 1;
    HWND doIt = GetDlgItem(main, kIdExecute);
    HWND status = GetDlgItem(main, kIdStatusBar);
    Click(doIt);
    const auto found = Clock::now() + 30s;
    while (Text(status).find(L"Clearing") == std::wstring::npos && Clock::now() < found) {
        if (IsWindowEnabled(doIt)) {
            Print("the run ended before Exit", Text(status));
            return 1;
        }
        std::this_thread::sleep_for(5ms);
    }
    Print("status at Exit", Text(status));
    const auto pressed = Clock::now();
    PostMessageW(GetDlgItem(main, kIdExit), BM_CLICK, 0, 0);
    std::wstring last;
    while (IsWindow(main) && Clock::now() < pressed + 20s) {
        if (std::wstring now = Text(status); !now.empty()) last = now;
        std::this_thread::sleep_for(5ms);
    }
    if (IsWindow(main)) {
        std::puts("the window did not close");
        return 1;
    }
    Print("status last seen", last);
    std::printf("closed %lld ms after Exit\n",
                static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count()));
    return 0;
}

int Exit()
{
    HWND main = NeedMain(5s);
    if (!main) return 1;
    // Posted, as a click is: the window goes while it handles it.
    PostMessageW(GetDlgItem(main, kIdExit), BM_CLICK, 0, 0);
    const auto end = Clock::now() + 20s;
    while (IsWindow(main) && Clock::now() < end) std::this_thread::sleep_for(50ms);
    if (IsWindow(main)) {
        std::puts("the window did not close");
        return 1;
    }
    return 0;
}

// The message box with the application's title, once it is showing.
HWND FindMessageBox(std::chrono::milliseconds patience)
{
    return FindShown(L"#32770", window::kApplicationTitle, patience);
}

// A message box's text: its longest static text, with blanks that keep a
// line whole as plain ones.
std::wstring MessageText(HWND box)
{
    std::wstring longest;
    for (HWND child = FindWindowExW(box, nullptr, L"Static", nullptr); child;
         child = FindWindowExW(box, child, L"Static", nullptr))
        if (std::wstring text = Text(child); text.size() > longest.size()) longest = text;
    std::replace(longest.begin(), longest.end(), L'\u00A0', L' ');
    return longest;
}

// Yes and No, which a refusal's box does not have.
void PrintButtons(HWND box)
{
    std::printf("buttons: %s%s\n", GetDlgItem(box, IDYES) ? "Yes " : "", GetDlgItem(box, IDNO) ? "No" : "");
}

// A message box's text, one "  line: " per line.
void PrintLines(const std::wstring& text)
{
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        Print("  line", line);
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
}

int WaitBox(const char* what);

// Posted, as the system menu does when a person picks the item.
int Check(const std::wstring& port, int type)
{
    HWND main = NeedMain(30s);
    if (!main || !Choose(main, port, type)) return 1;
    PostMessageW(main, WM_SYSCOMMAND, kIdCheckComputer, 0);
    return WaitBox("check");
}

int CloseMessage()
{
    HWND box = FindMessageBox(5s);
    if (!box) {
        std::puts("no message box");
        return 1;
    }
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
    const auto end = Clock::now() + 10s;
    while (IsWindow(box) && Clock::now() < end) std::this_thread::sleep_for(20ms);
    if (IsWindow(box)) {
        std::puts("the message box did not close");
        return 1;
    }
    return 0;
}

int Focus()
{
    HWND main = NeedMain(30s);
    if (!main) return 1;
    // The focus lives in the window's own thread; ask the system for it.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(main, nullptr), &info)) {
        std::puts("no thread information");
        return 1;
    }
    HWND focus = info.hwndFocus;
    // The port box's text field stands for the port box.
    if (focus && GetParent(focus) == GetDlgItem(main, kIdComSelect)) focus = GetParent(focus);
    if (!focus)
        std::puts("focus: none");
    else if (focus == main)
        std::puts("focus: the form itself");
    else if (!IsChild(main, focus))
        std::puts("focus: another window");
    else
        Print("focus", Text(focus));
    PrintPlace(main);
    return 0;
}

int WaitRun()
{
    HWND main = NeedMain(5s);
    if (!main) return 1;
    HWND doIt = GetDlgItem(main, kIdExecute);
    HWND gauge = GetDlgItem(main, kIdProgressBar);
    for (const auto end = Clock::now() + 10s; IsWindowEnabled(doIt) && Clock::now() < end;)
        std::this_thread::sleep_for(2ms);
    if (IsWindowEnabled(doIt)) {
        Print("no run started; status", Text(GetDlgItem(main, kIdStatusBar)));
        return 1;
    }
    int highest = 0;
    for (const auto end = Clock::now() + 120s; !IsWindowEnabled(doIt) && Clock::now() < end;) {
        highest = std::max(highest, _wtoi(Text(gauge).c_str()));
        std::this_thread::sleep_for(2ms);
    }
    if (!IsWindowEnabled(doIt)) {
        std::puts("the run did not end in time");
        return 1;
    }
    Print("status", Text(GetDlgItem(main, kIdStatusBar)));
    std::printf("highest gauge: %d%%\n", std::max(highest, _wtoi(Text(gauge).c_str())));
    PrintPlace(main);
    return 0;
}

int WaitBox(const char* what)
{
    HWND main = NeedMain(5s);
    if (!main) return 1;
    HWND doIt = GetDlgItem(main, kIdExecute);
    HWND gauge = GetDlgItem(main, kIdProgressBar);
    for (const auto end = Clock::now() + 10s; IsWindowEnabled(doIt) && Clock::now() < end;)
        std::this_thread::sleep_for(2ms);
    const bool heldOff = !IsWindowEnabled(doIt);
    int highest = 0;
    HWND box = nullptr;
    for (const auto end = Clock::now() + 180s; !box && Clock::now() < end;) {
        highest = std::max(highest, _wtoi(Text(gauge).c_str()));
        if (HWND found = FindWindowW(L"#32770", window::kApplicationTitle); found && IsWindowVisible(found))
            box = found;
        else
            std::this_thread::sleep_for(5ms);
    }
    std::printf("Do It held off during the %s: %s\n", what, heldOff ? "yes" : "no");
    if (!box) {
        Print("no message box; status", Text(GetDlgItem(main, kIdStatusBar)));
        return 1;
    }
    Print("status", Text(GetDlgItem(main, kIdStatusBar)));
    std::printf("highest gauge: %d%%\n", std::max(highest, _wtoi(Text(gauge).c_str())));
    for (int i = 0; i < 3; ++i)
        if (SendMessageW(GetDlgItem(main, kIdType0 + i), BM_GETCHECK, 0, 0) == BST_CHECKED)
            Print("device type", Text(GetDlgItem(main, kIdType0 + i)));
    std::printf("message:\n");
    PrintLines(MessageText(box));
    PrintGeometry("window and message", Together(main, box));
    return 0;
}

int Answer()
{
    HWND box = FindMessageBox(30s);
    if (!box) {
        std::puts("no message box");
        return 1;
    }
    std::printf("message:\n");
    PrintLines(MessageText(box));
    return CloseMessage();
}

int FreePoint()
{
    HWND main = NeedMain(30s);
    if (!main) return 1;
    RECT options{}, doIt{};
    GetWindowRect(GetDlgItem(main, kIdOptions), &options);
    GetWindowRect(GetDlgItem(main, kIdExecute), &doIt);
    std::printf("free point: %ld %ld\n", (options.right + doIt.left) / 2, (doIt.top + doIt.bottom) / 2);
    PrintPlace(main);
    return 0;
}

int Menu()
{
    HWND main = FindMain(5s);
    HWND popup = FindShown(L"#32768", nullptr, 10s);
    if (!main || !popup) {
        std::puts("no context menu");
        return 1;
    }
    // The items, where the system lets another program read them.
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    const int count = menu ? GetMenuItemCount(menu) : -1;
    if (count < 0) std::puts("items: not readable from here");
    for (int i = 0; i < count; ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR)
            std::puts("item: -");
        else
            std::printf("item: %ls%s%s\n", text, info.fState & MFS_CHECKED ? " [x]" : "",
                        info.fState & MFS_GRAYED ? " (off)" : "");
    }
    PrintGeometry("window and menu", Together(main, popup));
    return 0;
}

int BackupsFolder()
{
    wchar_t local[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH)) {
        std::puts("no LOCALAPPDATA");
        return 1;
    }
    const std::wstring folder = std::wstring(local) + L"\\Kelvaro\\Backups";
    Print("backups folder", folder);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    std::printf("state: %s\n", attributes == INVALID_FILE_ATTRIBUTES         ? "missing"
                               : attributes & FILE_ATTRIBUTE_DIRECTORY ? "a folder"
                                                                       : "not a folder");
    // The window that shows it, which the system opens in its own time.
    struct Search {
        HWND found = nullptr;
        std::wstring title;
    } search;
    for (const auto end = Clock::now() + 10s; !search.found && Clock::now() < end; std::this_thread::sleep_for(100ms))
        EnumWindows(
            [](HWND window, LPARAM data) -> BOOL {
                auto* found = reinterpret_cast<Search*>(data);
                // Explorer names its window after the folder; the tooltips
                // that name the folder's command are not it.
                const std::wstring title = Text(window);
                const bool named = title == L"Backups" ||
                                   (title.size() > 8 && title.compare(title.size() - 8, 8, L"\\Backups") == 0);
                if (!IsWindowVisible(window) || !named) return TRUE;
                found->found = window;
                found->title = title;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
    if (search.found) {
        Print("folder window", search.title);
        PostMessageW(search.found, WM_CLOSE, 0, 0);
        // Gone before anything else is looked at over it.
        for (const auto end = Clock::now() + 10s; IsWindow(search.found) && IsWindowVisible(search.found) &&
                                                  Clock::now() < end;)
            std::this_thread::sleep_for(50ms);
    } else {
        std::puts("folder window: none");
    }
    if (HWND box = FindMessageBox(200ms)) Print("message", MessageText(box));
    return 0;
}

int Backups()
{
    wchar_t local[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH)) {
        std::puts("no LOCALAPPDATA");
        return 1;
    }
    const std::wstring folder = std::wstring(local) + L"\\Kelvaro\\Backups";
    Print("backups folder", folder);
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((folder + L"\\*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do
        Print("backup", found.cFileName);
    while (FindNextFileW(search, &found));
    FindClose(search);
    return 0;
}

// The first visible text field of a dialog that `wanted` accepts.
template <typename Wanted> HWND FindField(HWND dialog, Wanted wanted, std::chrono::milliseconds patience)
{
    struct Search {
        Wanted* wanted;
        HWND found = nullptr;
    } search{&wanted};
    for (const auto end = Clock::now() + patience; !search.found && Clock::now() < end;
         std::this_thread::sleep_for(20ms))
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM data) -> BOOL {
                auto* search = reinterpret_cast<Search*>(data);
                wchar_t className[32] = {};
                GetClassNameW(child, className, 32);
                if (lstrcmpiW(className, L"Edit") != 0 || !IsWindowVisible(child) || !(*search->wanted)(child))
                    return TRUE;
                search->found = child;
                return FALSE;
            },
            reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A file dialog with this title, once it is showing.
HWND FindFileDialog(const wchar_t* title) { return FindShown(L"#32770", title, 20s); }

// Types `path` into the file name field of a file dialog and presses its
// OK button (Open, Save); false when the dialog stays.
bool ChooseFile(HWND dialog, HWND name, const std::wstring& path)
{
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    const auto end = Clock::now() + 10s;
    while (IsWindow(dialog) && Clock::now() < end) std::this_thread::sleep_for(20ms);
    return !IsWindow(dialog);
}

int HelpShown()
{
    HWND main = FindMain(5s);
    HWND help = FindShown(kDialogClass, window::kHelpCaption, 10s);
    if (!main || !help) {
        std::puts("help: not shown");
        return 1;
    }
    std::puts("help: shown");
    PrintGeometry("window and help", Together(main, help));
    // Its Close button, as a click does.
    PostMessageW(help, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(help, IDOK)));
    for (const auto end = Clock::now() + 5s; IsWindowVisible(help) && Clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    return IsWindowVisible(help) ? 1 : 0;
}

// `post`: choose the command from the system menu; otherwise keys did.
int Restore(const std::wstring& path, bool post)
{
    HWND main = NeedMain(5s);
    if (!main) return 1;
    if (post) PostMessageW(main, WM_SYSCOMMAND, kIdRestoreBackup, 0);
    HWND dialog = FindFileDialog(window::kRestoreBackupTitle);
    if (!dialog) {
        std::puts("no open dialog");
        return 1;
    }
    // The file name field: the one text field an open dialog shows.
    HWND name = FindField(dialog, [](HWND) { return true; }, 5s);
    if (!name) {
        std::puts("no file name field in the open dialog");
        return 1;
    }
    if (!ChooseFile(dialog, name, path)) {
        std::puts("the open dialog did not close");
        return 1;
    }
    HWND box = FindMessageBox(20s);
    if (!box) {
        std::puts("no confirmation");
        return 1;
    }
    // Yes and No, and which of them Enter presses.
    PrintButtons(box);
    auto isDefault = [box](int id) {
        HWND button = GetDlgItem(box, id);
        return button && (GetWindowLongW(button, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
    };
    std::printf("default: %s\n", isDefault(IDNO) ? "No" : isDefault(IDYES) ? "Yes" : "none");
    std::printf("question:\n");
    PrintLines(MessageText(box));
    PrintGeometry("window and question", Together(main, box));
    return 0;
}

// The answers' buttons of a question, left to right as the box shows them.
struct AnswerButton {
    HWND window;
    LONG left;
    std::wstring text;
};
std::vector<AnswerButton> AnswersOf(HWND box)
{
    std::vector<AnswerButton> buttons;
    for (HWND child = FindWindowExW(box, nullptr, L"Button", nullptr); child;
         child = FindWindowExW(box, child, L"Button", nullptr)) {
        if (!IsWindowVisible(child)) continue;
        RECT place{};
        GetWindowRect(child, &place);
        buttons.push_back({child, place.left, Text(child)});
    }
    std::sort(buttons.begin(), buttons.end(), [](const AnswerButton& a, const AnswerButton& b) { return a.left < b.left; });
    return buttons;
}

// Do It pressed with Factory New and the backup ticked: the question that
// comes first, its text, its answers in order and the default; the box is
// left open.
int Question()
{
    HWND main = NeedMain(30s);
    if (!main) return 1;
    PostMessageW(GetDlgItem(main, kIdExecute), BM_CLICK, 0, 0);
    HWND box = FindMessageBox(20s);
    if (!box) {
        std::puts("no question");
        return 1;
    }
    std::printf("question:\n");
    PrintLines(MessageText(box));
    std::wstring names, fallback;
    for (const AnswerButton& button : AnswersOf(box)) {
        names += (names.empty() ? L"" : L" | ") + button.text;
        if ((GetWindowLongW(button.window, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON) fallback = button.text;
    }
    Print("answers", names);
    Print("default", fallback.empty() ? L"none" : fallback);
    PrintGeometry("window and question", Together(main, box), true);
    return 0;
}

// Presses a button of a question and waits for the box to go and the
// window to answer again: what the answer started has then started.
bool PressInQuestion(HWND main, HWND box, HWND button)
{
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    for (const auto end = Clock::now() + 10s; IsWindow(box) && Clock::now() < end;) std::this_thread::sleep_for(20ms);
    if (IsWindow(box)) {
        std::puts("the question did not close");
        return false;
    }
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(main, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
    return true;
}

// Presses the answer at that place (0 the first) and says whether a run started.
int PressAnswer(int answer)
{
    HWND main = FindMain(5s);
    HWND box = FindMessageBox(5s);
    if (!main || !box) {
        std::puts("no question to answer");
        return 1;
    }
    const std::vector<AnswerButton> buttons = AnswersOf(box);
    if (answer < 0 || answer >= static_cast<int>(buttons.size())) {
        std::puts("no such answer");
        return 1;
    }
    if (!PressInQuestion(main, box, buttons[static_cast<std::size_t>(answer)].window)) return 1;
    std::printf("a run started: %s\n", IsWindowEnabled(GetDlgItem(main, kIdExecute)) ? "no" : "yes");
    Print("status", Text(GetDlgItem(main, kIdStatusBar)));
    return 0;
}

int Confirm()
{
    HWND main = FindMain(5s);
    HWND box = FindMessageBox(5s);
    if (!main || !box || !GetDlgItem(box, IDYES)) {
        std::puts("no question to answer");
        return 1;
    }
    HWND doIt = GetDlgItem(main, kIdExecute);
    HWND status = GetDlgItem(main, kIdStatusBar);
    HWND gauge = GetDlgItem(main, kIdProgressBar);
    if (!PressInQuestion(main, box, GetDlgItem(box, IDYES))) return 1;
    std::printf("Do It held off during the restore: %s\n", IsWindowEnabled(doIt) ? "no" : "yes");
    int highest = 0;
    std::wstring seen;
    for (const auto end = Clock::now() + 120s; !IsWindowEnabled(doIt) && Clock::now() < end;) {
        highest = std::max(highest, _wtoi(Text(gauge).c_str()));
        if (std::wstring now = Text(status); now != seen) Print("status seen", seen = now);
        CloseErrorsProduced();
        std::this_thread::sleep_for(2ms);
    }
    if (!IsWindowEnabled(doIt)) {
        std::puts("the restore did not end in time");
        return 1;
    }
    Print("status", Text(status));
    std::printf("highest gauge: %d%%\n", std::max(highest, _wtoi(Text(gauge).c_str())));
    // What the end of the run has to say, if anything, is in a box.
    if (HWND message = FindMessageBox(1s)) {
        std::printf("message:\n");
        PrintLines(MessageText(message));
        PrintButtons(message);
    }
    return 0;
}

// The folder a file dialog of the window's shows: asked of the dialog into
// a buffer in the window's process, which the answer is written to.
std::wstring FolderOf(HWND dialog)
{
    DWORD id = 0;
    GetWindowThreadProcessId(dialog, &id);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, id);
    if (!process) return {};
    wchar_t folder[MAX_PATH] = {};
    if (void* remote = VirtualAllocEx(process, nullptr, sizeof folder, MEM_COMMIT, PAGE_READWRITE)) {
        DWORD_PTR got = 0;
        if (SendMessageTimeoutW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(remote),
                                SMTO_ABORTIFHUNG, 5000, &got))
            ReadProcessMemory(process, remote, folder, sizeof folder - sizeof(wchar_t), nullptr);
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    }
    CloseHandle(process);
    return folder;
}

int SaveReport(const std::wstring& path)
{
    HWND main = NeedMain(5s);
    if (!main) return 1;
    PostMessageW(main, WM_SYSCOMMAND, kIdSaveReport, 0);
    HWND dialog = FindFileDialog(window::kSaveReportTitle);
    if (!dialog) {
        std::puts("no save dialog");
        return 1;
    }
    // The file name field: the one that holds the suggested name.
    HWND name = FindField(
        dialog, [](HWND field) { return std::wcsncmp(Text(field).c_str(), L"kelvaro-report-", 15) == 0; }, 5s);
    if (!name) {
        std::puts("no file name field in the save dialog");
        return 1;
    }
    Print("suggested name", Text(name));
    Print("opened in", FolderOf(dialog));
    if (!ChooseFile(dialog, name, path)) {
        std::puts("the save dialog did not close");
        return 1;
    }
    // A report that could not be written is said in a message box.
    if (HWND box = FindMessageBox(500ms)) {
        Print("message", MessageText(box));
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // for what a screen reader reads
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"run" && argc == 4) return Run(argv[2], _wtoi(argv[3]), L"1000");
    if (command == L"run" && argc == 5) return Run(argv[2], _wtoi(argv[3]), argv[4]);
    if (command == L"exit-during-run" && argc == 4) return ExitDuringRun(argv[2], _wtoi(argv[3]));
    if (command == L"exit" && argc == 2) return Exit();
    if (command == L"check" && argc == 4) return Check(argv[2], _wtoi(argv[3]));
    if (command == L"close-message" && argc == 2) return CloseMessage();
    if (command == L"save-report" && argc == 3) return SaveReport(argv[2]);
    if (command == L"focus" && argc == 2) return Focus();
    if (command == L"wait-run" && argc == 2) return WaitRun();
    if (command == L"wait-detect" && argc == 2) return WaitBox("search");
    if (command == L"wait-check" && argc == 2) return WaitBox("check");
    if (command == L"help-shown" && argc == 2) return HelpShown();
    if (command == L"answer" && argc == 2) return Answer();
    if (command == L"free-point" && argc == 2) return FreePoint();
    if (command == L"menu" && argc == 2) return Menu();
    if (command == L"backups-folder" && argc == 2) return BackupsFolder();
    if (command == L"backups" && argc == 2) return Backups();
    if (command == L"restore" && argc == 3) return Restore(argv[2], true);
    if (command == L"restore-dialog" && argc == 3) return Restore(argv[2], false);
    if (command == L"confirm" && argc == 2) return Confirm();
    if (command == L"question" && argc == 2) return Question();
    if (command == L"press-answer" && argc == 3) return PressAnswer(_wtoi(argv[2]));
    std::puts("usage: window_driver run PORT TYPE [OPTIONS] | exit-during-run PORT TYPE | exit | check PORT TYPE |"
              " close-message | save-report PATH | focus | wait-run | wait-detect | wait-check | help-shown |"
              " answer | free-point | menu | backups-folder | backups | restore PATH | restore-dialog PATH |"
              " confirm | question | press-answer N");
    return 1;
}

// The native window as it is made: its client size, every control's place,
// size and caption at 96 DPI, its tab order and where the focus starts; the
// registry settings read back through the window model, as a table of
// stored values, and the placement given back where it was, also with a
// taskbar at the top or left; Check Computer and Save Report from its menus;
// how its commands are found (the status line at start-up, the tooltips),
// "Back Up Before Erasing" in both menus and the registry, "Open Backups
// Folder", which makes the folder in the user's local application data, and
// "Restore Backup..." putting back what Do It backed up there.

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "app_win32/gauge_win32.hpp"
#include "app_win32/main_window_win32.hpp"
#include "app_win32/settings_store_win32.hpp"
#include "app_win32/window_placement_win32.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "run/backup_file.hpp"
#include "sim/host_ports.hpp"
#include "sim/type1_computer.hpp"
#include "sim/type2_computer.hpp"
#include "sim/type3_computer.hpp"
#include "window/saved_settings.hpp"
#include "window/texts.hpp"

namespace {

// A null module name asks for the executable itself, so the window class is registered and the
// windows are made under one and the same instance.
HINSTANCE Instance() { return GetModuleHandleW(nullptr); }

// A key of the test's own under HKEY_CURRENT_USER, gone afterwards.
class TestKey {
public:
    // The process id in the path keeps two test programs running at once out of each other's
    // values. Tests within one process do share the path, so the key is emptied here as well as in
    // the destructor: whatever an ended process with the same id left behind is gone before the
    // first value is read.
    TestKey() : path_(L"Software\\WEDRA\\KelvaroTest\\" + std::to_wstring(GetCurrentProcessId())) { Clear(); }
    ~TestKey() { Clear(); }
    const std::wstring& Path() const { return path_; }
    // Deletes the key with its values and subkeys, FormState included. The result is ignored
    // because a key that does not exist yet is the normal case in the constructor. After this the
    // key itself is gone too, and the next Put makes it again.
    void Clear() { RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str()); }

    using Value = std::variant<std::wstring, DWORD>;
    // Writes one value of the kind that the variant holds: text as REG_SZ, a number as REG_DWORD.
    // An empty section means the key itself, any other a subkey, and RegCreateKeyExW makes
    // whatever part of the path is missing. The function has to return void, because ASSERT_EQ
    // leaves it with a plain return.
    void Put(const std::wstring& section, const std::wstring& name, const Value& value) const
    {
        HKEY key = nullptr;
        const std::wstring path = section.empty() ? path_ : path_ + L"\\" + section;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        // The size of a REG_SZ is in bytes and counts the terminating null, so "COM7" goes in as 5
        // characters, 10 bytes. Without the extra one the stored text would have no end of its
        // own.
        if (const auto* text = std::get_if<std::wstring>(&value))
            RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>((text->size() + 1) * sizeof(wchar_t)));
        else
            RegSetValueExW(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&std::get<DWORD>(value)),
                           sizeof(DWORD));
        RegCloseKey(key);
    }
    // The stored value and its type; nothing when missing.
    std::optional<std::pair<DWORD, Value>> Get(const std::wstring& section, const std::wstring& name) const
    {
        const std::wstring path = section.empty() ? path_ : path_ + L"\\" + section;
        DWORD type = 0;
        wchar_t buffer[256] = {};
        // One character less than the buffer is offered, 510 of its 512 bytes, so the zero that
        // the buffer was filled with still ends the text. A value longer than that makes the call
        // fail and reads as nothing, just as a missing one does.
        DWORD size = sizeof buffer - sizeof(wchar_t);
        if (RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name.c_str(), RRF_RT_ANY, &type, buffer, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The buffer is an array of characters, so the four bytes of a number are copied out and
        // not read through a cast pointer. A value of another type falls through and is taken as
        // text; the type handed back lets a test tell REG_SZ from REG_DWORD.
        if (type == REG_DWORD) {
            DWORD number = 0;
            std::memcpy(&number, buffer, sizeof number);
            return std::pair<DWORD, Value>{type, number};
        }
        return std::pair<DWORD, Value>{type, std::wstring(buffer)};
    }

private:
    std::wstring path_;
};

// The fixture gives a test a window with its own registry key and a list in place of message
// boxes. The sink set in Make holds a pointer to the fixture, so a window must not outlive it; the
// tests keep theirs in locals, which go before the fixture's members do.
class WindowTest : public ::testing::Test {
protected:
    // The test framework calls this once for a suite, and the fixtures derived from this one
    // inherit it. Register therefore runs again in the same process for their suites and has to
    // bear that.
    static void SetUpTestSuite() { MainWindow::Register(Instance()); }

    // Makes the window but does not show it. The stored settings are taken over in Show, so a test
    // that never calls Show sees the design's own states. Another root than HKEY_CURRENT_USER lets
    // a test hand in a store that fails.
    std::unique_ptr<MainWindow> Make(HKEY root = HKEY_CURRENT_USER, std::vector<window::PortEntry> simulated = {})
    {
        auto window = std::make_unique<MainWindow>(Instance(), platform_, std::move(simulated),
                                                   std::make_unique<RegistrySettingsStore>(root, key_.Path()));
        // With the sink in place a message lands in messages_, where a test can count it and read
        // it. A real message box would wait for a click and hold the test up.
        window->SetMessageSink([this](const std::wstring& text) { messages_.push_back(text); });
        return window;
    }

    // Where a control sits in its window's client area.
    static RECT PlaceOf(HWND control)
    {
        RECT r{};
        GetWindowRect(control, &r);
        // A RECT is laid out as two POINTs, hence the cast and the count of 2. The null window
        // stands for the screen, so both corners go from screen coordinates to those of the
        // parent's client area.
        MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // The order of these two matters: members are initialised as they are declared, and platform_
    // is taken from host_. It also makes host_ outlive platform_ on the way out.
    std::unique_ptr<sim::HostPorts> host_ = sim::MakeHostPorts();
    platform::Platform platform_ = host_->platform();
    TestKey key_;
    std::vector<std::wstring> messages_;
};

TEST_F(WindowTest, ClientSizeControlPlacesAndCaptionsAtDesignDpi)
{
    ASSERT_EQ(GetDeviceCaps(GetDC(nullptr), LOGPIXELSY), 96) << "the layout is checked at 96 DPI";
    const auto window = Make();
    HWND main = window->Handle();
    EXPECT_EQ(ui::TextOf(main), L"Kelvaro");
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 257);
    const LONG style = GetWindowLongW(main, GWL_STYLE);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));

    // What one control must look like. Places are in pixels of the form's client area. A control
    // as wide as its text depends on the font's measures, so for those rows the height is 0 as
    // well and only a size above nothing is asked for.
    struct Row {
        int id;
        const wchar_t* className;
        int left, top, width, height; // width 0: as wide as the text
        const wchar_t* caption;
    };
    const Row rows[] = {
        {kIdProgressBar, L"KelvaroGauge", 4, 216, 232, 18, L"0%"},
        {kIdCopyRight, L"Static", 8, 8, 0, 0, L"Copyright \u00A9 WEDRA"},
        {kIdVersion, L"Static", 210, 8, 0, 0, L"3.3.0"},
        {kIdVLabel, L"Static", 202, 8, 0, 0, L"V"},
        {kIdExit, L"Button", 186, 116, 46, 58, L"&Exit"},
        {kIdStatusBar, L"msctls_statusbar32", 4, 236, 232, 19, window::kCommandsStatus},
        {kIdExecute, L"Button", 132, 34, 100, 73, L"Do It"},
        {kIdComSelectBox, L"Button", 8, 30, 111, 47, L" Comm Port Select "},
        {kIdComSelect, L"ComboBox", 14, 48, 101, 21, L"COM1"},
        {kIdOptions, L"Button", 8, 80, 111, 94, L" Options "},
        {kIdOption0 + 0, L"Button", 16, 96, 99, 17, L"Clear History"},
        {kIdOption0 + 1, L"Button", 16, 115, 99, 17, L"Clear Personal"},
        {kIdOption0 + 2, L"Button", 16, 134, 99, 17, L"Clear Profile"},
        {kIdOption0 + 3, L"Button", 16, 153, 99, 17, L"Factory New"},
        {kIdDeviceSelect, L"Button", 8, 176, 224, 34, L" Device Type "},
        {kIdType0 + 0, L"Button", 16, 190, 64, 16, L"Type1"},
        {kIdType0 + 1, L"Button", 90, 190, 64, 16, L"Type2"},
        {kIdType0 + 2, L"Button", 164, 190, 64, 16, L"Type3"},
        {kIdHelp, L"Button", 132, 116, 46, 58, L"Help"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        HWND control = GetDlgItem(main, row.id);
        ASSERT_NE(control, nullptr);
        wchar_t className[64] = {};
        GetClassNameW(control, className, 64);
        // Windows treats window class names without regard to case, so the comparison does too; a
        // difference in case alone is not a failure.
        EXPECT_EQ(lstrcmpiW(className, row.className), 0) << className;
        const RECT r = PlaceOf(control);
        EXPECT_EQ(r.left, row.left);
        EXPECT_EQ(r.top, row.top);
        if (row.width) {
            EXPECT_EQ(r.right - r.left, row.width);
            EXPECT_EQ(r.bottom - r.top, row.height);
        } else {
            EXPECT_GT(r.right - r.left, 0);
            EXPECT_GT(r.bottom - r.top, 0);
        }
        EXPECT_EQ(ui::TextOf(control), row.caption);
    }
    // The version stands right of the fixed "V" without touching it.
    EXPECT_LE(PlaceOf(GetDlgItem(main, kIdVLabel)).right, 210);
    EXPECT_EQ(GetWindowLongW(GetDlgItem(main, kIdDeviceSelect), GWL_STYLE) & BS_RIGHT, BS_RIGHT);

    // Design states before any restore: the three clearing options, Type1.
    const int checks[] = {BST_CHECKED, BST_CHECKED, BST_CHECKED, BST_UNCHECKED};
    // The window has not been shown, so nothing has been restored and these are the states of the
    // design. They differ from a restore out of an empty key, which leaves all four options
    // unchecked, as the "nothing stored" case further down expects.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdOption0 + i), BM_GETCHECK, 0, 0), checks[i]);
    EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdType0), BM_GETCHECK, 0, 0), BST_CHECKED);

    // Tab order from Exit round to Exit; in the device group the selected type.
    const int order[] = {kIdExecute, kIdComSelect, kIdOption0,     kIdOption0 + 1, kIdOption0 + 2,
                         kIdOption0 + 3, kIdType0,  kIdHelp,        kIdExit};
    HWND at = GetDlgItem(main, kIdExit);
    for (int id : order) {
        // Each step starts from the control that the last one found, so a wrong stop shows up at
        // its own place in the list. The nine ids end with Exit, where the walk began, which
        // proves that the order closes into a ring. Of the three types only the checked one is a
        // stop.
        at = GetNextDlgTabItem(main, at, FALSE);
        EXPECT_EQ(GetDlgCtrlID(at), id);
    }
}

void ExpectEveryLineWhole(const HelpDialog& help, SIZE design, int dpi = 96);

TEST_F(WindowTest, MovedToAMonitorOfAnotherDpiTheWindowAndItsDialogsScaleAsAWhole)
{
    const auto window = Make();
    HWND main = window->Handle();
    RECT frame{};
    GetWindowRect(main, &frame);
    const RECT suggested{frame.left, frame.top, frame.left + 400, frame.top + 400};
    SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    auto clientOf = [](HWND w) {
        RECT r{};
        GetClientRect(w, &r);
        return std::pair{r.right, r.bottom};
    };
    EXPECT_EQ(clientOf(main), (std::pair<LONG, LONG>{360, 386}));
    const std::pair<int, RECT> places[] = {
        {kIdProgressBar, {6, 324, 354, 351}}, {kIdExecute, {198, 51, 348, 161}},
        {kIdComSelect, {21, 72, 173, 104}},   {kIdType0 + 2, {246, 285, 342, 309}},
        {kIdStatusBar, {6, 354, 354, 383}},
    };
    for (const auto& [id, expected] : places) {
        SCOPED_TRACE(id);
        const RECT r = PlaceOf(GetDlgItem(main, id));
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
    }
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(GetDlgItem(main, kIdExit), WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfHeight, -17);
    EXPECT_EQ(clientOf(window->Errors().Handle()), (std::pair<LONG, LONG>{576, 429}));
    ExpectEveryLineWhole(window->Help(), {368, 383}, 144);
}

// A combo box makes its closed height from its font, which is whatever the
// system substitutes for the window's: at every DPI, each with fonts of other
// metrics, and back at the design DPI, the closed port box is its place's
// 21 px, scaled.
TEST_F(WindowTest, TheClosedPortBoxIsTwentyOnePixelsScaledWhateverItsFont)
{
    const auto window = Make();
    HWND main = window->Handle();
    for (const int dpi : {120, 144, 168, 192, 240, 96}) {
        SCOPED_TRACE(dpi);
        RECT frame{};
        GetWindowRect(main, &frame);
        SendMessageW(main, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&frame));
        const RECT r = PlaceOf(GetDlgItem(main, kIdComSelect));
        EXPECT_EQ(r.top, MulDiv(48, dpi, 96));
        EXPECT_EQ(r.bottom - r.top, MulDiv(21, dpi, 96));
    }
}

TEST_F(WindowTest, GaugeClampsItsRangeAndSplitsTheTextAtTheBarsEdge)
{
    const auto window = Make();
    Gauge& gauge = window->ProgressBar();
    gauge.SetProgress(42);
    // 42 percent of the gauge's 232 pixels is 97.44, expected as 97 whole pixels.
    EXPECT_EQ(gauge.PixelWidth(), 97);
    EXPECT_EQ(ui::TextOf(GetDlgItem(window->Handle(), kIdProgressBar)), L"42%");
    gauge.SetProgress(80);
    // Lowering the maximum below the progress pulls the progress down with it, from 80 to 50. The
    // minimum of 120 asked for next lies above that maximum and is held at 50. The range is then
    // 50 to 50, with no width to divide by, and still has to read as 100%.
    gauge.SetMaxValue(50);
    EXPECT_EQ(gauge.Progress(), 50);
    gauge.SetMinValue(120);
    EXPECT_EQ(gauge.MinValue(), 50);
    EXPECT_EQ(gauge.PercentText(), L"100%");

    // Drawn off-screen: left of the edge the bar's colour, right of it the
    // back colour; no border, so the bar reaches the edges.
    gauge.SetMinValue(0);
    gauge.SetMaxValue(100);
    // Half of 232 pixels is 116, so the bar covers columns 0 to 115 and the back colour starts at
    // column 116. The pixels looked at below lie right on both sides of that edge and in two
    // opposite corners.
    gauge.SetProgress(50);
    gauge.SetBorderStyle(gbNone);
    gauge.SetShowText(false);
    gauge.SetBarForeColor(RGB(255, 0, 0));
    gauge.SetBarBackColor(RGB(0, 0, 255));
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made to match the screen and not the memory context, because a fresh memory
    // context holds a one-colour bitmap and anything made to match it would lose the colours under
    // test. Its 232 by 18 pixels are the gauge's size at 96 DPI.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 232, 18);
    SelectObject(dc, bitmap);
    gauge.Render(dc);
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 115, 9), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 116, 9), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dc, 231, 17), RGB(0, 0, 255));
    // The text over the bar in the text's back colour, past the edge in its fore colour.
    gauge.SetShowText(true);
    gauge.SetTextBackColor(RGB(0, 255, 0));
    gauge.SetTextForeColor(RGB(255, 255, 0));
    gauge.Render(dc);
    int backLeft = 0, backRight = 0, foreLeft = 0, foreRight = 0;
    // Each pixel is counted by colour and by the side of column 116 it lies on. The centred "50%"
    // crosses that edge, so both colours must turn up, each on its own side. Shades from smoothed
    // letter edges equal neither colour and are not counted, which is why the test asks for more
    // than 0 and not for a number.
    for (int x = 0; x < 232; ++x)
        for (int y = 0; y < 18; ++y) {
            const COLORREF c = GetPixel(dc, x, y);
            if (c == RGB(0, 255, 0)) ++(x < 116 ? backLeft : backRight);
            if (c == RGB(255, 255, 0)) ++(x < 116 ? foreLeft : foreRight);
        }
    EXPECT_GT(backLeft, 0);
    EXPECT_GT(foreRight, 0);
    EXPECT_EQ(backRight, 0);
    EXPECT_EQ(foreLeft, 0);
    gauge.SetShowText(false);
    gauge.SetBorderStyle(gbSingle);
    gauge.Render(dc);
    EXPECT_EQ(GetPixel(dc, 0, 0), GetSysColor(COLOR_WINDOWFRAME));
    EXPECT_EQ(GetPixel(dc, 231, 17), GetSysColor(COLOR_WINDOWFRAME));
    // The context goes first: a bitmap that is still selected into one cannot be deleted.
    DeleteDC(dc);
    DeleteObject(bitmap);
    ReleaseDC(nullptr, screen);
}

// What a stored set of values restores to, through the registry store and
// the window model's rules.
TEST_F(WindowTest, StoredValuesAsTheWindowRestoresThem)
{
    using V = TestKey::Value;
    struct Stored {
        const wchar_t* section;
        const wchar_t* name;
        V value;
    };
    // The four options stand in the order history, personal, profile, factory, and the device is
    // an index from 0, with -1 for none. No placement means that the window keeps to where it is.
    struct Case {
        const char* what;
        std::vector<Stored> stored;
        std::wstring port;
        int history, personal, profile, factory, device;
        std::optional<window::Placement> placement; // current position is (5, 6)
    };
    // A number may be stored as REG_DWORD or as text. As text it may have blanks around it, so " 1
    // " is 1, but "1x" is garbled. An option outside 0 and 1 turns off, while the device is pulled
    // into range: 7 becomes 2 and -4 becomes -1. A placement counts only when Saved is 1, and a
    // coordinate that is garbled or missing is taken from the current position.
    const Case cases[] = {
        {"nothing stored", {}, L"COM1", 0, 0, 0, 0, 0, std::nullopt},
        {"integers as REG_DWORD",
         {{L"", L"Port", V{L"COM7"}}, {L"", L"History", V{DWORD{1}}}, {L"", L"Profile", V{DWORD{1}}},
          {L"", L"Device", V{DWORD{1}}}},
         L"COM7", 1, 0, 1, 0, 1, std::nullopt},
        {"integers as strings are parsed",
         {{L"", L"History", V{L"1"}}, {L"", L"Personal", V{L" 1 "}}, {L"", L"Device", V{L"2"}}},
         L"COM1", 1, 1, 0, 0, 2, std::nullopt},
        {"garbled strings read as the default",
         {{L"", L"History", V{L"yes"}}, {L"", L"Personal", V{L"1x"}}, {L"", L"Device", V{L""}}},
         L"COM1", 0, 0, 0, 0, 0, std::nullopt},
        {"out of range: options to the default, the device clamped",
         {{L"", L"History", V{DWORD{5}}}, {L"", L"Personal", V{L"-1"}}, {L"", L"Device", V{DWORD{7}}}},
         L"COM1", 0, 0, 0, 0, 2, std::nullopt},
        {"a device below -1 selects none",
         {{L"", L"Device", V{static_cast<DWORD>(-4)}}}, L"COM1", 0, 0, 0, 0, -1, std::nullopt},
        {"all four checked through the option rules",
         {{L"", L"History", V{DWORD{1}}}, {L"", L"Personal", V{DWORD{1}}}, {L"", L"Factory", V{DWORD{1}}},
          {L"", L"Profile", V{DWORD{1}}}},
         L"COM1", 1, 1, 1, 1, 0, std::nullopt},
        {"a saved placement, Left as text",
         {{L"FormState", L"Saved", V{L"1"}}, {L"FormState", L"Left", V{L"120"}}, {L"FormState", L"Top", V{DWORD{80}}},
          {L"FormState", L"Maximized", V{L"1"}}},
         L"COM1", 0, 0, 0, 0, 0, window::Placement{120, 80, true}},
        {"a garbled position keeps the current one",
         {{L"FormState", L"Saved", V{DWORD{1}}}, {L"FormState", L"Left", V{L"left"}}}, L"COM1", 0, 0, 0, 0, 0,
         window::Placement{5, 6, false}},
        {"not saved: no placement",
         {{L"FormState", L"Saved", V{L"0"}}, {L"FormState", L"Left", V{DWORD{120}}}}, L"COM1", 0, 0, 0, 0, 0,
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one key, so without this a value of the row before would still be there
        // and the next row would not test what it lists.
        key_.Clear();
        for (const Stored& s : c.stored) key_.Put(s.section, s.name, s.value);
        const RegistrySettingsStore store(HKEY_CURRENT_USER, key_.Path());
        // Fresh choices start with the clearing options checked. An expected 0 therefore shows
        // that the restore set the option and did not just leave it alone.
        window::Choices choices;
        window::RestoreChoices(store, choices);
        EXPECT_EQ(choices.Port(), c.port);
        EXPECT_EQ(choices.Options().State(window::kClearHistory), c.history);
        EXPECT_EQ(choices.Options().State(window::kClearPersonal), c.personal);
        EXPECT_EQ(choices.Options().State(window::kClearProfile), c.profile);
        EXPECT_EQ(choices.Options().State(window::kFactoryNew), c.factory);
        EXPECT_EQ(choices.DeviceIndex(), c.device);
        // The position passed in is the current one, which the row with the garbled Left gets back
        // as 5, 6.
        EXPECT_EQ(window::ReadPlacement(store, {5, 6, false}), c.placement);
    }
}

TEST_F(WindowTest, SavingKeepsStringsAsTextAndWritesTheRestAsDwords)
{
    // These two are stored as text beforehand, so that saving meets values which already have a
    // type. Both must still be REG_SZ afterwards, with the new numbers written as digits, while
    // Personal and Top, which were not there, become REG_DWORD.
    key_.Put(L"", L"History", TestKey::Value{L"0"});
    key_.Put(L"FormState", L"Left", TestKey::Value{L"3"});
    RegistrySettingsStore store(HKEY_CURRENT_USER, key_.Path());
    window::Choices choices;
    choices.SetPort(L"COM5");
    choices.SetDeviceIndex(window::Choices::kNoDevice);
    ASSERT_TRUE(window::SaveChoices(store, choices));
    ASSERT_TRUE(window::WritePlacement(store, {-8, 40, false}));

    using Expected = std::pair<DWORD, TestKey::Value>;
    EXPECT_EQ(key_.Get(L"", L"Port"), (Expected{REG_SZ, std::wstring(L"COM5")}));
    EXPECT_EQ(key_.Get(L"", L"History"), (Expected{REG_SZ, std::wstring(L"1")}));
    EXPECT_EQ(key_.Get(L"", L"Personal"), (Expected{REG_DWORD, DWORD{1}}));
    EXPECT_EQ(key_.Get(L"", L"Factory"), (Expected{REG_DWORD, DWORD{0}}));
    // A REG_DWORD has no sign, so "no device" is stored as the bits of -1. The read back at the
    // end of the test shows that they come out as -1 again and not as a huge index.
    EXPECT_EQ(key_.Get(L"", L"Device"), (Expected{REG_DWORD, static_cast<DWORD>(-1)}));
    EXPECT_EQ(key_.Get(L"FormState", L"Left"), (Expected{REG_SZ, std::wstring(L"-8")}));
    EXPECT_EQ(key_.Get(L"FormState", L"Top"), (Expected{REG_DWORD, DWORD{40}}));
    // Maximized and Saved were not in the registry before and are written as text all the same,
    // unlike Top in the same section.
    EXPECT_EQ(key_.Get(L"FormState", L"Maximized"), (Expected{REG_SZ, std::wstring(L"0")}));
    EXPECT_EQ(key_.Get(L"FormState", L"Saved"), (Expected{REG_SZ, std::wstring(L"1")}));
    // Read back as they were written.
    window::Choices again;
    window::RestoreChoices(store, again);
    EXPECT_EQ(again.Port(), L"COM5");
    EXPECT_EQ(again.DeviceIndex(), window::Choices::kNoDevice);
}

TEST_F(WindowTest, TheShownWindowShowsTheRestoredSettingsAndAPositionOffScreenComesBack)
{
    key_.Put(L"", L"Port", TestKey::Value{L"COM9"});
    key_.Put(L"", L"Personal", TestKey::Value{DWORD{1}});
    // A device below -1 selects none, so further down none of the three types may be checked.
    // Personal is the one option stored, and the other two clearing options, on by design, have to
    // go off.
    key_.Put(L"", L"Device", TestKey::Value{L"-4"});
    key_.Put(L"FormState", L"Saved", TestKey::Value{L"1"});
    // 100000 lies beyond the edge of any usual desktop in both directions. A window put there
    // could not be reached, so it has to come up at the top left of the work area.
    key_.Put(L"FormState", L"Left", TestKey::Value{DWORD{100000}});
    key_.Put(L"FormState", L"Top", TestKey::Value{DWORD{100000}});
    const auto window = Make();
    // Show is what reads the settings and applies the placement. SW_SHOWNOACTIVATE leaves the
    // active window as it is, since nothing in this test depends on the focus.
    window->Show(SW_SHOWNOACTIVATE);
    HWND main = window->Handle();
    EXPECT_EQ(ui::TextOf(GetDlgItem(main, kIdComSelect)), L"COM9");
    const int checks[] = {BST_UNCHECKED, BST_CHECKED, BST_UNCHECKED, BST_UNCHECKED};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdOption0 + i), BM_GETCHECK, 0, 0), checks[i]);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdType0 + i), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    RECT frame{};
    GetWindowRect(main, &frame);
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    EXPECT_EQ(frame.left, area.left);
    EXPECT_EQ(frame.top, area.top);
}

// Declared ahead because tests above the definition call it. The default time stands here only, as
// a default argument may not be given a second time at the definition.
template <typename Done> bool PumpUntil(Done done, DWORD milliseconds = 20000);

// One 1024 x 768 monitor with a taskbar of 40 pixels at its top, or of 60
// at its left; a second monitor right of it with none. Wine's own work area
// is always its whole screen.
const MonitorAreas kTaskbarAtTop{{0, 0, 1024, 768}, {0, 40, 1024, 768}, true};
const MonitorAreas kTaskbarAtLeft{{0, 0, 1024, 768}, {60, 0, 1024, 768}, true};
const MonitorAreas kRightOfIt{{1024, 0, 2048, 768}, {1024, 0, 2048, 768}, false};

TEST(WindowPlacement, APositionOnNoMonitorGoesToTheTopLeftOfTheWorkArea)
{
    // Positions are in workspace coordinates, which start at the work area.
    struct Case {
        // The saved and the expected position are both in workspace coordinates, while the
        // monitors' areas are in screen coordinates. To compare the two, the left and top of the
        // first monitor's work area have to be added to the position.
        const char* what;
        std::vector<MonitorAreas> monitors;
        POINT saved, given;
    };
    // With the taskbar at the top, -30 is 10 on the screen and stays, but 740 is 780, below the
    // 768 pixels. With the one at the left, -50 is 10 and stays, but 980 is 1040, past 1024. On
    // two monitors 1500 falls on the second, and 2100 lies beyond its right edge at 2048. Whatever
    // lies outside goes to 0, 0.
    const Case cases[] = {
        {"top taskbar: in the work area", {kTaskbarAtTop}, {100, 100}, {100, 100}},
        {"top taskbar: above the work area, still on the screen", {kTaskbarAtTop}, {100, -30}, {100, -30}},
        {"top taskbar: the taskbar pushes it below the screen", {kTaskbarAtTop}, {100, 740}, {0, 0}},
        {"left taskbar: left of the work area, still on the screen", {kTaskbarAtLeft}, {-50, 100}, {-50, 100}},
        {"left taskbar: the taskbar pushes it past the right edge", {kTaskbarAtLeft}, {980, 100}, {0, 0}},
        {"on the second monitor", {kTaskbarAtTop, kRightOfIt}, {1500, 100}, {1500, 100}},
        {"on no monitor", {kTaskbarAtTop, kRightOfIt}, {2100, 100}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const POINT given = OnScreenPosition(c.saved, c.monitors);
        EXPECT_EQ(given.x, c.given.x);
        EXPECT_EQ(given.y, c.given.y);
    }
}

WINDOWPLACEMENT PlacementOf(HWND window)
{
    WINDOWPLACEMENT placement{};
    // The length has to be filled in before the call, which goes by it. The rectangle read from
    // the result, rcNormalPosition, is in workspace coordinates, unlike what GetWindowRect gives.
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    return placement;
}

// A rectangle as something a test can compare and print.
std::tuple<LONG, LONG, LONG, LONG> Corners(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void DrainQuit()
{
    MSG msg;
    // Takes the thread's waiting messages off the queue without dispatching them. A WM_QUIT left
    // there would come out in a later message loop of the same thread, for another window than the
    // one that was closed.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    } // the quit a close posts
}

TEST_F(WindowTest, ThePlacementComesBackWhereItWasWithATaskbarAtTheTopOrLeft)
{
    for (const MonitorAreas& monitor : {kTaskbarAtTop, kTaskbarAtLeft}) {
        SCOPED_TRACE(monitor.work.top ? "taskbar at the top" : "taskbar at the left");
        key_.Clear();
        // The monitor is copied into the function, because the window keeps the function and asks
        // it later. This way the test decides where the taskbar is, whatever the real screen looks
        // like.
        const auto monitors = [monitor] { return std::vector<MonitorAreas>{monitor}; };
        RECT frame{}, normal{};
        {
            // The inner block ends this window's life before the second one is made, so the two
            // have nothing but the registry in common.
            const auto window = Make();
            window->SetMonitors(monitors);
            window->Show(SW_SHOWNOACTIVATE);
            // 130, 90 is in screen coordinates. The zero width and height do not count because of
            // SWP_NOSIZE.
            SetWindowPos(window->Handle(), nullptr, 130, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            GetWindowRect(window->Handle(), &frame);
            normal = PlacementOf(window->Handle()).rcNormalPosition;
            // Closing is what writes the placement. The normal rectangle has to be read before
            // this line, as the window is gone after it.
            SendMessageW(window->Handle(), WM_CLOSE, 0, 0);
            ASSERT_TRUE(window->Closed());
            DrainQuit();
        }
        // Stored as before: the normal position, as integers.
        using Stored = std::pair<DWORD, TestKey::Value>;
        EXPECT_EQ(key_.Get(L"FormState", L"Left"), (Stored{REG_DWORD, static_cast<DWORD>(normal.left)}));
        EXPECT_EQ(key_.Get(L"FormState", L"Top"), (Stored{REG_DWORD, static_cast<DWORD>(normal.top)}));

        const auto again = Make();
        again->SetMonitors(monitors);
        again->Show(SW_SHOWNOACTIVATE);
        // Both rectangles are compared, the one in workspace and the one in screen coordinates. A
        // restore that mixed the two up would move the window by the taskbar's 40 or 60 pixels.
        EXPECT_EQ(Corners(PlacementOf(again->Handle()).rcNormalPosition), Corners(normal));
        RECT frameAgain{};
        GetWindowRect(again->Handle(), &frameAgain);
        EXPECT_EQ(Corners(frameAgain), Corners(frame));
    }

    // A position that the taskbar at the left pushes past the screen's right
    // edge: to the top left of the work area, 0,0 in workspace coordinates.
    key_.Clear();
    key_.Put(L"FormState", L"Saved", TestKey::Value{L"1"});
    // 1000 in workspace coordinates is 1060 on a screen that ends at 1024. The height of 100 would
    // fit, but the position is given up as a whole.
    key_.Put(L"FormState", L"Left", TestKey::Value{DWORD{1000}});
    key_.Put(L"FormState", L"Top", TestKey::Value{DWORD{100}});
    const auto window = Make();
    window->SetMonitors([] { return std::vector<MonitorAreas>{kTaskbarAtLeft}; });
    window->Show(SW_SHOWNOACTIVATE);
    const RECT normal = PlacementOf(window->Handle()).rcNormalPosition;
    EXPECT_EQ(normal.left, 0);
    EXPECT_EQ(normal.top, 0);
}

// A key pressed and let go, as the message loop hands it to the window.
void Press(MainWindow& window, WPARAM key)
{
    // The focus is asked for again before each half of the press: a Tab moves it when the key goes
    // down, and the key is then let go on the new control. The second value of lParam has the bits
    // set for a key that was down and is now released. As in a message loop, the window gets the
    // message first, and it is dispatched only if the window did not take it.
    for (UINT message : {UINT{WM_KEYDOWN}, UINT{WM_KEYUP}}) {
        MSG msg{GetFocus(), message, key, message == WM_KEYDOWN ? LPARAM{1} : LPARAM{0xC0000001}, GetTickCount(), {}};
        if (!window.PreTranslate(msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

TEST_F(WindowTest, TheFocusStartsAtExitSoTabThenSpacePressesDoItAndComesBackToItAfterTheRun)
{
    const auto window = Make();
    window->Show(SW_SHOWNORMAL);
    window->Model().choices().SetPort(L"COM42"); // after the restore
    HWND main = window->Handle();
    HWND exit = GetDlgItem(main, kIdExit);
    HWND doIt = GetDlgItem(main, kIdExecute);
    ASSERT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), exit) << "the first of the tab order";
    Press(*window, VK_TAB);
    EXPECT_EQ(GetFocus(), doIt);

    // Another window of the program active and left again: the focus comes
    // back where it was, not to the form itself.
    window->Help().ShowBeside();
    SetActiveWindow(window->Help().Handle());
    ASSERT_NE(GetActiveWindow(), main);
    SendMessageW(window->Help().Handle(), WM_COMMAND, IDOK, 0);
    SetActiveWindow(main);
    ASSERT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), doIt);

    Press(*window, VK_SPACE);
    EXPECT_TRUE(window->Model().RunActive()) << "Space pressed Do It";
    EXPECT_FALSE(IsWindowEnabled(doIt));
    EXPECT_EQ(GetFocus(), exit) << "handed on while Do It is held off";
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->StatusText(), L"Nothing cleared: the port could not be opened.");
    EXPECT_EQ(GetFocus(), doIt) << "given back when the run ends, so the next Space does not press Exit";

    // A run ended while the window was not active: Do It has the focus
    // when the window is active again.
    Press(*window, VK_SPACE);
    ASSERT_TRUE(window->Model().RunActive());
    window->Help().ShowBeside();
    SetActiveWindow(window->Help().Handle());
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    SendMessageW(window->Help().Handle(), WM_COMMAND, IDOK, 0);
    SetActiveWindow(main);
    EXPECT_EQ(GetFocus(), doIt);

    // Moved elsewhere during the run, the focus stays there.
    Press(*window, VK_SPACE);
    ASSERT_TRUE(window->Model().RunActive());
    SetFocus(GetDlgItem(main, kIdOption0));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(GetFocus(), GetDlgItem(main, kIdOption0));
}

// Tab with Shift held, as the keyboard's state says it to the dialog manager.
void PressShifted(MainWindow& window, WPARAM key)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    Press(window, key);
    keys[VK_SHIFT] = 0;
    SetKeyboardState(keys);
}

// Into Device Type from either side the focus goes to the type selected, so
// that Space there changes nothing; with none selected, to the first.
TEST_F(WindowTest, TabAndShiftTabIntoDeviceTypeLandOnTheSelectedType)
{
    const auto window = Make();
    window->Show(SW_SHOWNORMAL);
    HWND main = window->Handle();
    for (const int selected : {0, 1, 2, -1, 1}) {
        SCOPED_TRACE(selected);
        window->Model().choices().SetDeviceIndex(selected);
        const int landing = kIdType0 + std::max(selected, 0);
        SetFocus(GetDlgItem(main, kIdHelp));
        PressShifted(*window, VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), landing) << "Shift+Tab from Help";
        SetFocus(GetDlgItem(main, kIdOption0 + 3));
        Press(*window, VK_TAB);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), landing) << "Tab from Factory New";
        if (selected < 0) continue;
        Press(*window, VK_SPACE);
        EXPECT_EQ(window->Model().choices().DeviceIndex(), selected);
    }
    // A type clicked with the mouse is where the keyboard comes in next.
    SendMessageW(GetDlgItem(main, kIdType0 + 2), BM_CLICK, 0, 0);
    EXPECT_EQ(window->Model().choices().DeviceIndex(), 2);
    SetFocus(GetDlgItem(main, kIdHelp));
    PressShifted(*window, VK_TAB);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), kIdType0 + 2);
}

TEST_F(WindowTest, ThePortListIsMadeAfreshEachTimeItDropsDownAndKeepsTheTypedText)
{
    const auto window = Make(HKEY_CURRENT_USER, window::SimulatedPortEntries());
    HWND main = window->Handle();
    HWND combo = GetDlgItem(main, kIdComSelect);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 0) << "empty until it first drops down";
    SetWindowTextW(combo, L"COM12");
    for (int time = 0; time < 2; ++time) {
        // Sends the notice that the box would send its parent when its list drops down. The second
        // time round shows that the list is emptied first, since entries added to the old ones
        // would double the count. The typed text must survive that emptying.
        SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdComSelect, CBN_DROPDOWN), reinterpret_cast<LPARAM>(combo));
        const auto count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
        ASSERT_EQ(count, static_cast<int>(window->Model().Ports().size()));
        ASSERT_GE(count, 3);
        wchar_t last[64] = {};
        SendMessageW(combo, CB_GETLBTEXT, count - 1, reinterpret_cast<LPARAM>(last));
        EXPECT_STREQ(last, L"sim:type3");
        EXPECT_EQ(ui::TextOf(combo), L"COM12");
    }
}

// Runs the window's messages until `done` holds or the time is up.
template <typename Done> bool PumpUntil(Done done, DWORD milliseconds)
{
    // The 64-bit tick count does not run over after 49.7 days as the 32-bit one does, so the end
    // can be compared directly.
    const ULONGLONG end = GetTickCount64() + milliseconds;
    // The condition is tested before the first wait, so one that already holds returns without
    // running a message. Each round waits at most 20 ms, which lets a condition that no message
    // announces be noticed too. The queue is then emptied before the next test, so several
    // messages may have run when the caller goes on. Messages are not offered to PreTranslate
    // here; tests of keys call it themselves.
    while (!done()) {
        if (GetTickCount64() > end) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return true;
}

TEST_F(WindowTest, AFailedRunKeepsItsStatusAndSaysWhatToDoAboutIt)
{
    const auto window = Make();
    HWND main = window->Handle();
    HWND doIt = GetDlgItem(main, kIdExecute);
    window->Model().choices().SetPort(L"COM42");
    EXPECT_EQ(ui::TextOf(GetDlgItem(main, kIdComSelect)), L"COM42");
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    EXPECT_FALSE(IsWindowEnabled(doIt)) << "Do It is held off during the run";
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    // The terminal program's closing line, set apart as a failure.
    EXPECT_EQ(window->StatusText(), L"Nothing cleared: the port could not be opened.");
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Error);
    ASSERT_EQ(messages_.size(), 1u);
    // The path as the system names it, its backslashes single.
    EXPECT_EQ(messages_[0].rfind(L"\\\\.\\COM42: no such port. Check the cable is plugged in; ", 0), 0u)
        << platform::ToUtf8(messages_[0]);
}

// What the error dialog showed while it was open; the timer closes it with Esc.
std::wstring g_shown;
// The timer has no window and no data of its own, so the callback finds the dialog by class and
// title and leaves the text in a global. It runs inside the dialog's own message loop, which is
// the one place from which a modal dialog can be watched and closed.
void CALLBACK ReadAndClose(HWND, UINT, UINT_PTR timer, DWORD)
{
    // Stopped first, as a timer goes on firing until it is killed. A second call would send
    // another Esc, perhaps into the next dialog.
    KillTimer(nullptr, timer);
    HWND dialog = FindWindowW(kDialogClass, L"Errors Produced");
    g_shown = IsWindowVisible(dialog) ? ui::TextOf(GetDlgItem(dialog, kErrorListId)) : L"(not shown)";
    HWND list = GetDlgItem(dialog, kErrorListId);
    SetFocus(list);
    // Posted and not sent, so that the key comes out of the dialog's message loop like a real one.
    // Sent straight to the list it would pass that loop by.
    PostMessageW(list, WM_KEYDOWN, VK_ESCAPE, 0);
}

TEST_F(WindowTest, TheErrorDialogListsTheMessagesOnceEachTimeAndEscClosesIt)
{
    const auto window = Make();
    const std::vector<std::wstring> messages = {L"first", L"second", L"third"};
    std::size_t next = 0;
    ErrorDialog dialog(
        window->Handle(),
        [&](bool restart) {
            // The dialog asks for one message after another until it gets an empty text. With
            // restart set the count begins anew, so the second showing lists the same three again,
            // and a list that was not emptied would show six.
            if (restart) next = 0;
            return next < messages.size() ? messages[next++] : std::wstring();
        },
        window->Scale());
    for (int time = 0; time < 2; ++time) {
        // Set before ShowModal, which does not return while the dialog is open. If the timer never
        // fired the test would stay in there.
        SetTimer(nullptr, 0, 200, &ReadAndClose);
        dialog.ShowModal(); // returns once Esc closed it
        EXPECT_EQ(g_shown, L"first\r\nsecond\r\nthird");
        EXPECT_FALSE(dialog.Visible());
        // A modal dialog disables its owner while it is open, and the main window must be usable
        // again after it.
        EXPECT_TRUE(IsWindowEnabled(window->Handle()));
    }
    RECT client{};
    GetClientRect(dialog.Handle(), &client);
    EXPECT_EQ(client.right, 384);
    EXPECT_EQ(client.bottom, 286);
}

// The help dialog, at its design size or larger with the memo and Close
// where their anchors keep them, shows every line of its text whole: the
// memo need not scroll, down or sideways, to put the caret after any
// line's last character.
void ExpectEveryLineWhole(const HelpDialog& help, SIZE design, int dpi)
{
    HWND dialog = help.Handle();
    HWND memo = GetDlgItem(dialog, HelpDialog::kMemoId);
    EXPECT_FALSE(GetWindowLongW(memo, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL)) << "no scroll bars";
    RECT client{};
    GetClientRect(dialog, &client);
    const auto grown = [&](RECT r) {
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
        return std::pair{client.right - r.right, client.bottom - r.bottom};
    };
    RECT place{};
    GetWindowRect(memo, &place);
    // As far from those edges as at the design size, scaled: the client's
    // size less the place's far edge, each scaled on its own.
    const auto px = [dpi](int design) { return MulDiv(design, dpi, 96); };
    EXPECT_EQ(grown(place), (std::pair<LONG, LONG>{px(368) - px(12) - px(343), px(383) - px(12) - px(322)}))
        << "the memo keeps its distance to the right and bottom edges";
    GetWindowRect(GetDlgItem(dialog, IDOK), &place);
    EXPECT_EQ(grown(place), (std::pair<LONG, LONG>{px(368) - px(137) - px(75), px(383) - px(350) - px(25)}))
        << "Close too";
    EXPECT_GE(client.right, MulDiv(design.cx, dpi, 96));
    const std::wstring text = ui::TextOf(memo);
    const auto origin = SendMessageW(memo, EM_POSFROMCHAR, 0, 0);
    const auto lines = static_cast<int>(SendMessageW(memo, EM_GETLINECOUNT, 0, 0));
    EXPECT_EQ(lines, static_cast<int>(window::HelpText().size()));
    for (int line = 0; line < lines; ++line) {
        const auto start = static_cast<std::size_t>(SendMessageW(memo, EM_LINEINDEX, line, 0));
        std::size_t end = start + static_cast<std::size_t>(SendMessageW(memo, EM_LINELENGTH, start, 0));
        while (end > start && (text[end - 1] == L' ' || text[end - 1] == L'\t')) --end;
        SendMessageW(memo, EM_SETSEL, end, end);
        SendMessageW(memo, EM_SCROLLCARET, 0, 0);
        EXPECT_EQ(SendMessageW(memo, EM_GETFIRSTVISIBLELINE, 0, 0), 0) << "line " << line + 1;
        EXPECT_EQ(SendMessageW(memo, EM_POSFROMCHAR, 0, 0), origin) << "line " << line + 1;
    }
    SendMessageW(memo, EM_SETSEL, 0, 0);
}

TEST_F(WindowTest, TheHelpDialogHoldsTheHelpTextAndHasNoCloseBox)
{
    const auto window = Make();
    HelpDialog& help = window->Help();
    EXPECT_EQ(ui::TextOf(help.Handle()), L"Kelvaro Help");
    EXPECT_FALSE(GetWindowLongW(help.Handle(), GWL_STYLE) & WS_SYSMENU);
    std::wstring expected;
    for (const std::wstring& line : window::HelpText()) expected += (expected.empty() ? L"" : L"\r\n") + line;
    EXPECT_EQ(ui::TextOf(GetDlgItem(help.Handle(), HelpDialog::kMemoId)), expected);
    RECT client{};
    GetClientRect(help.Handle(), &client);
    EXPECT_GE(client.right, 368);
    EXPECT_GE(client.bottom, 383);
    ExpectEveryLineWhole(help, {368, 383});
    // Help twice: one dialog, shown.
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(kIdHelp, BN_CLICKED), 0);
    SendMessageW(window->Handle(), WM_COMMAND, MAKEWPARAM(kIdHelp, BN_CLICKED), 0);
    EXPECT_TRUE(help.Visible());
    EXPECT_EQ(FindWindowExW(nullptr, help.Handle(), kDialogClass, L"Kelvaro Help"), nullptr);
    SendMessageW(help.Handle(), WM_COMMAND, IDOK, 0);
    EXPECT_FALSE(help.Visible());
}

TEST_F(WindowTest, AltEPressesExitWhichSavesTheSettingsAndCloses)
{
    const auto window = Make();
    window->Show(SW_SHOWNOACTIVATE);
    HWND main = window->Handle();
    MSG msg{};
    // The message is aimed at Do It and not at Exit, which shows that the letter works from
    // another control of the form. PreTranslate finds the "&E" of Exit's caption, and the window
    // is already destroyed when it returns.
    msg.hwnd = GetDlgItem(main, kIdExecute);
    msg.message = WM_SYSCHAR;
    msg.wParam = L'e';
    // Bit 29 says that Alt was held, and the 1 is the repeat count.
    msg.lParam = 1 | (1 << 29); // one key, Alt held
    EXPECT_TRUE(window->PreTranslate(msg));
    EXPECT_TRUE(window->Closed());
    EXPECT_FALSE(IsWindow(main));
    EXPECT_EQ(key_.Get(L"FormState", L"Saved"), (std::pair<DWORD, TestKey::Value>{REG_SZ, std::wstring(L"1")}));
    EXPECT_TRUE(messages_.empty());
    MSG quit;
    while (PeekMessageW(&quit, nullptr, 0, 0, PM_REMOVE)) {
    } // the quit the close posted
}

TEST_F(WindowTest, ASettingsStoreThatCannotBeWrittenIsSaidAndTheCloseGoesOn)
{
    // A root key that does not exist: every write fails.
    const auto window = Make(reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x7654321)));
    HWND main = window->Handle();
    SendMessageW(main, WM_CLOSE, 0, 0);
    EXPECT_TRUE(window->Closed());
    EXPECT_FALSE(IsWindow(main));
    // Saving makes many writes and each of them fails here, yet the user is told once. The close
    // still has to end with the window gone, or a broken registry would keep the program open.
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_NE(messages_[0].find(L"Can't save the settings"), std::wstring::npos);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    } // the quit the close posted
}

// The text and state of each item of a menu, separators as "-".
std::vector<std::pair<std::wstring, bool>> ItemsOf(HMENU menu)
{
    std::vector<std::pair<std::wstring, bool>> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        MENUITEMINFOW info{};
        // The structure is made anew for each item, because the call writes the length of the text
        // over the room given in cch. Items are asked for by position, since a separator cannot be
        // told from another by its id.
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_STRING;
        info.dwTypeData = text;
        info.cch = 64;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        // A separator is never chosen, whatever state the system gives it.
        const bool separator = info.fType & MFT_SEPARATOR;
        // The second half of the pair says whether the item can be chosen. The lists made by hand
        // below put false for their separator, and this matches them.
        items.emplace_back(separator ? L"-" : text, !separator && !(info.fState & MFS_GRAYED));
    }
    return items;
}

using Commands = std::vector<std::pair<std::wstring, bool>>;

// The window's own commands as its context menu and the end of its system menu list them.
constexpr std::size_t kCommandItems = 7;
Commands CommandsOf(HMENU menu)
{
    auto items = ItemsOf(menu);
    // The commands stand at the end of both menus, in the system menu after the system's own
    // items, so the last six are taken. A menu shorter than that is given back whole: the
    // comparison then fails with its contents shown, and the iterator never moves before the
    // beginning.
    return items.size() < kCommandItems ? items : Commands(items.end() - kCommandItems, items.end());
}

// The form's commands with Check Computer's and Save Report's states;
// Detect Computer and Restore Backup are greyed when Check Computer is, the
// other two never.
Commands WindowCommands(bool check, bool save)
{
    return {{L"D&etect Computer", check},
            {L"Chec&k Computer", check},
            {L"Sa&ve Report\u2026", save},
            {L"-", false},
            {L"&Back Up Before Erasing", true},
            {L"Open Backups &Folder", true},
            {L"Rest&ore Backup\u2026", check}};
}

// The menu that was open when the timer fired, then closed.
Commands g_popup;
// Opening a menu does not return until the menu is closed, so this timer reads it from within and
// ends it. Callers put "(not shown)" into g_popup first. Afterwards that text means that the timer
// has not fired, an empty list that no menu was open, and anything else is the menu's items.
void CALLBACK ReadMenuAndClose(HWND, UINT, UINT_PTR timer, DWORD)
{
    KillTimer(nullptr, timer);
    g_popup.clear();
    // #32768 is the class that Windows gives to its menu windows, and MN_GETHMENU asks such a
    // window for the menu it shows.
    if (HWND popup = FindWindowW(L"#32768", nullptr); popup && IsWindowVisible(popup))
        g_popup = ItemsOf(reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0)));
    EndMenu();
}

TEST_F(WindowTest, BothMenusHoldCheckComputerAndSaveReportWhichIsGreyedUntilARunHasEnded)
{
    const auto window = Make();
    window->Show(SW_SHOWNOACTIVATE);
    HWND main = window->Handle();
    const Commands before = WindowCommands(true, false);
    EXPECT_EQ(ItemsOf(window->ContextMenu()), before);
    HMENU system = GetSystemMenu(main, FALSE);
    const auto items = ItemsOf(system);
    ASSERT_GE(items.size(), kCommandItems + 2);
    EXPECT_EQ(items[items.size() - kCommandItems - 1].first, L"-") << "below a separator after the system's own items";
    EXPECT_EQ(CommandsOf(system), before);

    // A right click on the form and the keyboard's menu key both open it.
    for (LPARAM where : {MAKELPARAM(40, 40), static_cast<LPARAM>(-1)}) {
        g_popup = {{L"(not shown)", false}};
        SetTimer(nullptr, 0, 200, &ReadMenuAndClose);
        SendMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main), where);
        EXPECT_EQ(g_popup, before);
    }

    // The menu key on a control of the form opens it when it is let go; the
    // port's text field keeps its own menu.
    for (UINT message : {UINT{WM_KEYDOWN}, UINT{WM_KEYUP}}) {
        g_popup = {{L"(not shown)", false}};
        SetTimer(nullptr, 0, 200, &ReadMenuAndClose);
        MSG key{GetDlgItem(main, kIdExecute), message, VK_APPS, message == WM_KEYDOWN ? 1 : LPARAM{0xC0000001}, 0, {}};
        EXPECT_TRUE(window->PreTranslate(key));
        PumpUntil([] { return g_popup != Commands{{L"(not shown)", false}}; }, 1000);
        EXPECT_EQ(g_popup, message == WM_KEYUP ? before : Commands{}) << "no menu open when the timer fired";
    }
    g_popup = {{L"(not shown)", false}};
    SetTimer(nullptr, 0, 200, &ReadMenuAndClose);
    MSG inEdit{FindWindowExW(GetDlgItem(main, kIdComSelect), nullptr, L"Edit", nullptr), WM_KEYUP, VK_APPS, 0, 0, {}};
    ASSERT_NE(inEdit.hwnd, nullptr);
    window->PreTranslate(inEdit);
    PumpUntil([] { return g_popup != Commands{{L"(not shown)", false}}; }, 1000);
    EXPECT_NE(g_popup, before);

    // A run that failed has ended all the same: its report can be saved.
    window->Model().choices().SetPort(L"COM42");
    SendMessageW(main, WM_SYSCOMMAND, kIdCheckComputer, 0);
    EXPECT_EQ(CommandsOf(system), WindowCommands(false, false));
    ASSERT_TRUE(PumpUntil([&] { return !window->Model().RunActive() && !messages_.empty(); }));
    const Commands after = WindowCommands(true, true);
    EXPECT_EQ(ItemsOf(window->ContextMenu()), after);
    EXPECT_EQ(CommandsOf(system), after);
    EXPECT_EQ(window->StatusText(), L"Nothing checked: the port could not be opened.");
    EXPECT_EQ(messages_.size(), 1u) << "the hint only: no computer, nothing to show of a check";
}

// Each letter chooses one item in each menu, the system's own and the
// menu bar's included, and each of the bar's titles one menu.
TEST_F(WindowTest, EachLetterChoosesOneItemInEachMenu)
{
    const auto window = Make();
    std::vector<HMENU> menus{window->ContextMenu(), GetSystemMenu(window->Handle(), FALSE), window->MenuBar()};
    for (int i = 0; i < GetMenuItemCount(window->MenuBar()); ++i) menus.push_back(GetSubMenu(window->MenuBar(), i));
    for (HMENU menu : menus) {
        std::wstring letters;
        for (const auto& [text, enabled] : ItemsOf(menu))
            if (const auto at = text.find(L'&'); at != std::wstring::npos && at + 1 < text.size())
                letters += static_cast<wchar_t>(towlower(text[at + 1]));
        for (std::size_t i = 0; i < letters.size(); ++i)
            EXPECT_EQ(letters.find(letters[i], i + 1), std::wstring::npos) << platform::ToUtf8(letters);
    }
}

bool Ticked(HMENU menu) { return GetMenuState(menu, kIdBackUpBeforeErasing, MF_BYCOMMAND) & MF_CHECKED; }

// The menu bar's menus as the window shows them: every command, each
// greyed while it cannot be chosen, F1 beside Help.
std::vector<Commands> MenuBarOf(HMENU bar)
{
    std::vector<Commands> menus;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) menus.push_back(ItemsOf(GetSubMenu(bar, i)));
    return menus;
}
std::vector<Commands> MenuBarCommands(bool check, bool save)
{
    return {{{L"&Save Report\u2026", save},
             {L"&Restore Backup\u2026", check},
             {L"&Open Backups Folder", true},
             {L"-", false},
             {L"E&xit", true}},
            {{L"&Detect Computer", check}, {L"&Check Computer", check}, {L"-", false}, {L"&Back Up Before Erasing", true}},
            {{L"&Help\tF1", true}, {L"-", false}, {L"&About Kelvaro", true}}};
}

// A menu bar above the form, outside its client area: the form keeps its
// size and every control its place (the layout test holds them); File,
// Computer and Help with every command of the window, greyed as the
// context menu's are; F1 anywhere on the form opens Help, as the Help menu
// says; About Kelvaro gives the version, copyright and web page; Exit from
// File closes the window as the button does.
TEST_F(WindowTest, TheMenuBarAboveTheFormHoldsEveryCommandAndF1OpensHelp)
{
    const auto window = Make();
    window->Show(SW_SHOWNORMAL);
    HWND main = window->Handle();
    ASSERT_NE(window->MenuBar(), nullptr);
    EXPECT_EQ(GetMenu(main), window->MenuBar());
    EXPECT_EQ(ItemsOf(window->MenuBar()), (Commands{{L"&File", true}, {L"&Computer", true}, {L"&Help", true}}));
    EXPECT_EQ(MenuBarOf(window->MenuBar()), MenuBarCommands(true, false));
    EXPECT_TRUE(GetMenuState(window->MenuBar(), kIdBackUpBeforeErasing, MF_BYCOMMAND) & MF_CHECKED);
    RECT client{};
    GetClientRect(main, &client);
    EXPECT_EQ(client.right, 240);
    EXPECT_EQ(client.bottom, 257);
    MENUBARINFO bar{};
    bar.cbSize = sizeof bar;
    ASSERT_TRUE(GetMenuBarInfo(main, OBJID_MENU, 0, &bar));
    POINT origin{0, 0};
    ClientToScreen(main, &origin);
    EXPECT_LT(bar.rcBar.top, origin.y) << "above the client area";
    EXPECT_GT(bar.rcBar.bottom - bar.rcBar.top, 10);

    // While a run goes, and after it.
    window->Model().choices().SetPort(L"COM42");
    SendMessageW(main, WM_COMMAND, kIdCheckComputer, 0);
    EXPECT_EQ(MenuBarOf(window->MenuBar()), MenuBarCommands(false, false));
    ASSERT_TRUE(PumpUntil([&] { return !window->Model().RunActive() && !messages_.empty(); }));
    EXPECT_EQ(MenuBarOf(window->MenuBar()), MenuBarCommands(true, true));
    messages_.clear();

    // F1 from a control of the form, from the port's text field, and Help in the menu.
    for (HWND from : {GetDlgItem(main, kIdExecute), FindWindowExW(GetDlgItem(main, kIdComSelect), nullptr, L"Edit", nullptr)}) {
        ASSERT_NE(from, nullptr);
        SetFocus(from);
        ASSERT_EQ(GetFocus(), from);
        Press(*window, VK_F1);
        EXPECT_TRUE(window->Help().Visible()) << "F1 opens Help";
        window->Help().Hide();
        SetActiveWindow(main);
    }
    SendMessageW(main, WM_COMMAND, kIdMenuHelp, 0);
    EXPECT_TRUE(window->Help().Visible());
    window->Help().Hide();

    SendMessageW(main, WM_COMMAND, kIdAbout, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], window::AboutText(window::ReadVersionLabels()));
    EXPECT_NE(messages_[0].find(L"3.3.0"), std::wstring::npos) << platform::ToUtf8(messages_[0]);
    EXPECT_NE(messages_[0].find(L"WEDRA"), std::wstring::npos) << "the copyright";
    EXPECT_NE(messages_[0].find(window::HomePage()), std::wstring::npos) << "the web page";

    SendMessageW(main, WM_COMMAND, kIdMenuExit, 0);
    EXPECT_TRUE(window->Closed());
    EXPECT_EQ(key_.Get(L"FormState", L"Saved"), (std::pair<DWORD, TestKey::Value>{REG_SZ, std::wstring(L"1")}));
    DrainQuit();
}

// Ticked at a first start, and in all three menus at once (the menu bar,
// the context menu, the system menu); unticked and ticked from any of
// them, the run reads it, and the registry keeps it as "Backup" beside the
// other values; a value that makes no sense reads as off.
TEST_F(WindowTest, BackUpBeforeErasingIsTickedInBothMenusAndKeptInTheRegistry)
{
    {
        const auto window = Make();
        window->Show(SW_SHOWNOACTIVATE);
        HWND main = window->Handle();
        HMENU system = GetSystemMenu(main, FALSE);
        const auto all = [&] { return Ticked(window->MenuBar()) && Ticked(window->ContextMenu()) && Ticked(system); };
        const auto none = [&] {
            return !Ticked(window->MenuBar()) && !Ticked(window->ContextMenu()) && !Ticked(system);
        };
        EXPECT_TRUE(all()) << "on at a first start";
        EXPECT_TRUE(window->Model().BackupForRun().wanted);
        SendMessageW(main, WM_COMMAND, kIdBackUpBeforeErasing, 0);
        EXPECT_TRUE(none());
        EXPECT_FALSE(window->Model().BackupForRun().wanted);
        SendMessageW(main, WM_SYSCOMMAND, kIdBackUpBeforeErasing, 0);
        EXPECT_TRUE(all());
        EXPECT_TRUE(window->Model().BackupForRun().wanted);
        SendMessageW(main, WM_SYSCOMMAND, kIdBackUpBeforeErasing, 0);
        SendMessageW(main, WM_CLOSE, 0, 0);
        ASSERT_TRUE(window->Closed());
        DrainQuit();
    }
    using Stored = std::pair<DWORD, TestKey::Value>;
    EXPECT_EQ(key_.Get(L"", L"Backup"), (Stored{REG_DWORD, DWORD{0}}));
    EXPECT_EQ(key_.Get(L"", L"Device"), (Stored{REG_DWORD, DWORD{0}})) << "written with the others";
    {
        const auto again = Make();
        again->Show(SW_SHOWNOACTIVATE);
        EXPECT_FALSE(Ticked(again->MenuBar()) || Ticked(again->ContextMenu()) ||
                     Ticked(GetSystemMenu(again->Handle(), FALSE)))
            << "off as it was saved";
        EXPECT_FALSE(again->Model().BackupForRun().wanted);
    }
    using V = TestKey::Value;
    for (const V& garbled : {V{L"yes"}, V{L""}, V{DWORD{2}}, V{static_cast<DWORD>(-1)}}) {
        key_.Clear();
        key_.Put(L"", L"Backup", garbled);
        const auto window = Make();
        window->Show(SW_SHOWNOACTIVATE);
        EXPECT_FALSE(Ticked(window->ContextMenu()));
        EXPECT_FALSE(window->Model().BackupForRun().wanted);
    }
    key_.Clear();
    key_.Put(L"", L"Backup", V{L"1"});
    const auto text = Make();
    text->Show(SW_SHOWNOACTIVATE);
    EXPECT_TRUE(text->Model().BackupForRun().wanted) << "1 as text is 1";
}

// The folder is Kelvaro\Backups in %LOCALAPPDATA%, made when missing, then
// handed to the opener (Explorer, but for the test); a folder that cannot
// be shown is said, naming it.
TEST_F(WindowTest, OpenBackupsFolderMakesItInTheLocalApplicationDataFolderThenShowsIt)
{
    wchar_t local[MAX_PATH] = {};
    // A return of 0 means that the variable is not set, and without it the test has no folder to
    // expect.
    ASSERT_GT(GetEnvironmentVariableW(L"LOCALAPPDATA", local, MAX_PATH), 0u);
    const std::wstring ours = std::wstring(local) + L"\\Kelvaro";
    const std::wstring folder = ours + L"\\Backups";
    // Noted before the command runs, as afterwards both folders exist either way. The clean-up at
    // the end goes by these two, so folders that the user of the computer already had stay.
    const bool oursExisted = GetFileAttributesW(ours.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool folderExisted = GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES;

    const auto window = Make();
    HWND main = window->Handle();
    std::vector<std::wstring> opened;
    // Takes the place of Explorer, so no folder window opens and the test can see which path was
    // handed over. The path comes as UTF-8 and is widened for the comparison.
    window->SetFolderOpener([&](const std::string& path, std::string&) {
        opened.push_back(platform::FromUtf8(path));
        return true;
    });
    // Paths are compared without regard to case, as Windows does with file names.
    EXPECT_EQ(lstrcmpiW(platform::FromUtf8(window->Model().BackupForRun().folder).c_str(), folder.c_str()), 0)
        << window->Model().BackupForRun().folder;
    SendMessageW(main, WM_COMMAND, kIdOpenBackupsFolder, 0);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(lstrcmpiW(opened[0].c_str(), folder.c_str()), 0) << platform::ToUtf8(opened[0]);
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_TRUE(messages_.empty());
    SendMessageW(main, WM_SYSCOMMAND, kIdOpenBackupsFolder, 0); // from the system menu, already there
    EXPECT_EQ(opened.size(), 2u);
    EXPECT_TRUE(messages_.empty());

    // An opener that fails gives its reason through the second argument. The reason goes into the
    // message as it stands, with a full stop set behind it, so "no shell" ends the sentence as "no
    // shell."
    window->SetFolderOpener([](const std::string&, std::string& reason) {
        reason = "no shell";
        return false;
    });
    SendMessageW(main, WM_COMMAND, kIdOpenBackupsFolder, 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], L"The backups folder is " + opened[0] + L", but it cannot be shown: no shell.");

    // Only what the test made goes, and only while empty.
    if (!folderExisted) RemoveDirectoryW(folder.c_str());
    if (!oursExisted) RemoveDirectoryW(ours.c_str());
}

// The text of the tooltip that `control` of `owner` shows.
std::wstring TipOf(HWND tooltips, HWND owner, HWND control)
{
    wchar_t text[1024] = {};
    TTTOOLINFOW tool{};
    // A tool is known by its owner window together with its id, and here the id is the handle of
    // the control itself. A pair that was never added makes the first message fail, which gives
    // "(no tooltip)" and not an empty text.
    tool.cbSize = sizeof tool;
    tool.hwnd = owner;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    tool.lpszText = text;
    if (!SendMessageW(tooltips, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&tool))) return L"(no tooltip)";
    // The pointer is set again because the message before may have written to it while filling the
    // structure. The second message then writes the text to the buffer, whose length in characters
    // it is told.
    tool.lpszText = text;
    SendMessageW(tooltips, TTM_GETTEXTW, std::size(text), reinterpret_cast<LPARAM>(&tool));
    return text;
}

// Until the first run speaks the status line says where the commands are,
// in words that fit it; the tooltips of the free area and of the line say
// it in full, and after a failed run the line's says what to do first.
TEST_F(WindowTest, TheStatusLineAndTheTooltipsSayWhereTheCommandsAre)
{
    const auto window = Make();
    window->Show(SW_SHOWNOACTIVATE);
    HWND main = window->Handle();
    HWND status = GetDlgItem(main, kIdStatusBar);
    EXPECT_EQ(window->StatusText(), window::kCommandsStatus);
    EXPECT_EQ(window->Status().Shown(), window::kCommandsStatus) << "whole, not cut";
    HDC dc = GetDC(status);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status, WM_GETFONT, 0, 0)));
    SIZE extent{};
    const std::wstring shown = window::kCommandsStatus;
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
    SelectObject(dc, old);
    ReleaseDC(status, dc);
    RECT part{};
    SendMessageW(status, SB_GETRECT, 0, reinterpret_cast<LPARAM>(&part));
    EXPECT_LE(extent.cx + 6, part.right - part.left) << "the text fits the line, with its margins";

    ASSERT_NE(window->Tooltips(), nullptr);
    const std::wstring tip = std::wstring(window::kCommandsTip) + L"\n" + window::kSystemMenuTip;
    EXPECT_EQ(TipOf(window->Tooltips(), main, main), tip);
    EXPECT_EQ(TipOf(window->Tooltips(), main, status), tip);

    window->Model().choices().SetPort(L"COM42");
    HWND doIt = GetDlgItem(main, kIdExecute);
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->StatusText(), L"Nothing cleared: the port could not be opened.");
    ASSERT_EQ(messages_.size(), 1u);
    // The verdict whole, what to do about it, where the commands are.
    EXPECT_EQ(TipOf(window->Tooltips(), main, status), window->StatusText() + L"\n\n" + messages_[0] + L"\n\n" + tip);
    EXPECT_EQ(TipOf(window->Tooltips(), main, main), tip);
}

// A simulated type 2 computer behind "sim:type2" on virtual time.
class WindowCheckTest : public WindowTest {
protected:
    // The body runs when the members below already exist, so the line can be entered under its
    // name. Opening "sim:type2" then leads to the simulated computer.
    WindowCheckTest() { opener_.Add("sim:type2", line_); }

    std::unique_ptr<MainWindow> MakeOnSimulator()
    {
        // Differs from Make in that it hands over the simulated platform, not the host's. The
        // windows made here are not shown, so no restore overwrites the port and the device set
        // next. Index 1 is Type2, the kind of computer at the other end.
        auto window = std::make_unique<MainWindow>(Instance(), simulated_, std::vector<window::PortEntry>{},
                                                   std::make_unique<RegistrySettingsStore>(HKEY_CURRENT_USER, key_.Path()));
        window->SetMessageSink([this](const std::wstring& text) { messages_.push_back(text); });
        window->Model().choices().SetPort(L"sim:type2");
        window->Model().choices().SetDeviceIndex(1);
        return window;
    }

    // Each of these is built on those above it: the line uses the clock and the computer, and the
    // platform uses the clock and the opener. The order must stay, as members are initialised in
    // it and destroyed in reverse.
    platform::VirtualClock clock_;
    sim::Type2Computer computer_;
    platform::VirtualLine line_{clock_, &computer_};
    platform::VirtualPortOpener opener_;
    platform::Platform simulated_{clock_, opener_};
};

std::string Contents(const std::wstring& path)
{
    // Opened as binary so that line ends arrive as they were written. The path goes through
    // std::filesystem, which keeps names that the system's code page cannot express. A file that
    // cannot be opened gives an empty text, so a search in it fails the test.
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST_F(WindowCheckTest, CheckComputerSaysTheComputerHoldsDataWritesNothingAndItsReportCanBeSaved)
{
    const auto window = MakeOnSimulator();
    HWND main = window->Handle();
    HWND doIt = GetDlgItem(main, kIdExecute);
    SendMessageW(main, WM_SYSCOMMAND, kIdCheckComputer, 0);
    EXPECT_FALSE(IsWindowEnabled(doIt)) << "held off as Do It is";
    SendMessageW(main, WM_COMMAND, kIdCheckComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->Model().LastOutcome(), RunOutcome::Checked);
    // A finding, not a success: an erase would clear it.
    EXPECT_EQ(window->StatusText(), L"Holds data: owner information, history counters and profile bookkeeping (4.7 s).");
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Warning);
    EXPECT_TRUE(computer_.WriteLog().empty());
    ASSERT_EQ(messages_.size(), 1u) << "one check, one message";
    std::wstring expected;
    for (const std::string& line : FindingLines(*window->Model().LastResult().findings, window::kAskForProfileMemory))
        expected += platform::FromUtf8(line) + L"\n";
    expected += platform::FromUtf8(CheckVerdict(*window->Model().LastResult().findings));
    EXPECT_EQ(messages_[0], expected);
    EXPECT_NE(messages_[0].find(L"\nHolds data: "), std::wstring::npos) << messages_[0];

    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    // A name beyond the system's code page, as a user's folder may be.
    const std::wstring path =
        std::wstring(folder) + L"kelvaro-\u00E9t\u00E9-\u6E2C-" + std::to_wstring(GetCurrentProcessId());
    std::vector<std::wstring> suggested, folders;
    std::optional<std::wstring> answer; // the user cancels first
    window->SetSavePathChooser([&](const std::wstring& name, const std::wstring& in) {
        suggested.push_back(name);
        folders.push_back(in);
        return answer;
    });
    SendMessageW(main, WM_COMMAND, kIdSaveReport, 0);
    answer = path + L".json";
    SendMessageW(main, WM_SYSCOMMAND, kIdSaveReport, 0);
    answer = path + L".txt";
    SendMessageW(main, WM_COMMAND, kIdSaveReport, 0);
    ASSERT_EQ(suggested.size(), 3u);
    // The user's documents first, whatever the working folder; then the
    // folder a report was last saved to.
    wchar_t documents[MAX_PATH] = {};
    ASSERT_HRESULT_SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents));
    std::wstring temp = folder;
    if (temp.back() == L'\\') temp.pop_back();
    EXPECT_EQ(folders, (std::vector<std::wstring>{documents, documents, temp}));
    EXPECT_EQ(suggested[0].size(), std::wstring(L"kelvaro-report-YYYYMMDD-HHMMSS.json").size());
    EXPECT_EQ(suggested[0].rfind(L"kelvaro-report-2", 0), 0u) << suggested[0];
    const std::string json = Contents(path + L".json");
    EXPECT_NE(json.find("\"kind\": \"check\""), std::string::npos) << json;
    EXPECT_NE(json.find("\"result\": \"checked\""), std::string::npos) << json;
    EXPECT_NE(json.find("Holds data: "), std::string::npos) << json;
    EXPECT_NE(Contents(path + L".txt").find("Holds data: "), std::string::npos);
    EXPECT_EQ(messages_.size(), 1u);
    DeleteFileW((path + L".json").c_str());
    DeleteFileW((path + L".txt").c_str());

    // A report that cannot be written is said, and nothing else changes.
    answer = std::wstring(folder) + L"no-such-folder\\report.json";
    SendMessageW(main, WM_COMMAND, kIdSaveReport, 0);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_NE(messages_[1].find(L"no-such-folder"), std::wstring::npos) << messages_[1];
    EXPECT_TRUE(iswupper(messages_[1].front()) && messages_[1].back() == L'.') << "a sentence: " << messages_[1];
    EXPECT_EQ(window->Model().LastOutcome(), RunOutcome::Checked);
    EXPECT_EQ(window->StatusText(), window->Model().LastVerdict()->text) << "the verdict stays";
    EXPECT_EQ(CommandsOf(window->ContextMenu()), WindowCommands(true, true));
    answer.reset();
    SendMessageW(main, WM_COMMAND, kIdSaveReport, 0);
    EXPECT_EQ(folders.back(), temp) << "a folder no report could be written to is not remembered";
}

TEST_F(WindowCheckTest, ACheckCutShortShowsWhatItReadThenWhatToDo)
{
    const auto window = MakeOnSimulator();
    HWND main = window->Handle();
    HWND doIt = GetDlgItem(main, kIdExecute);
    SendMessageW(main, WM_COMMAND, kIdCheckComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    ASSERT_EQ(messages_.size(), 1u);
    // The same check again, with no answer from its last request on.
    computer_.Faults().stopAnsweringFrom = 2 * static_cast<int>(computer_.HostFrames());
    messages_.clear();
    SendMessageW(main, WM_COMMAND, kIdCheckComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->Model().LastOutcome(), RunOutcome::Failed);
    // The order counts: what was read comes first and the hint second. A failure with nothing
    // read, as when no computer answers, gives the hint alone.
    ASSERT_EQ(messages_.size(), 2u) << "what it read, then the hint";
    EXPECT_EQ(messages_[0].rfind(L"Identity bytes: ", 0), 0u) << messages_[0];
    EXPECT_NE(messages_[0].find(L": holds data"), std::wstring::npos) << messages_[0];
    EXPECT_NE(messages_[0].find(L"\nHolds data: "), std::wstring::npos) << messages_[0];
    EXPECT_NE(messages_[0].find(L"Not every part was read."), std::wstring::npos) << messages_[0];
    EXPECT_EQ(messages_[1].rfind(L"The computer stopped answering on sim:type2 part-way through.", 0), 0u)
        << messages_[1];
}

// A folder named with a character outside the basic plane, a surrogate pair
// in the window's wide texts: the report is written there, under its name.
TEST_F(WindowCheckTest, SaveReportIntoAFolderNamedBeyondTheBasicPlane)
{
    const auto window = MakeOnSimulator();
    HWND main = window->Handle();
    SendMessageW(main, WM_COMMAND, kIdCheckComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window->Model().RunActive(); }));
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::filesystem::path folder =
        std::filesystem::path(temp) / (L"kelvaro-\U0001F420-" + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::filesystem::path report = folder / L"\U0001F420.json";
    window->SetSavePathChooser(
        [&](const std::wstring&, const std::wstring&) { return std::optional<std::wstring>(report.wstring()); });
    SendMessageW(main, WM_COMMAND, kIdSaveReport, 0);
    EXPECT_EQ(messages_.size(), 1u) << "the check's message only";
    std::vector<std::wstring> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path().filename());
    EXPECT_EQ(files, std::vector<std::wstring>{L"\U0001F420.json"});
    EXPECT_NE(Contents(report.wstring()).find("\"kind\": \"check\""), std::string::npos);
    std::filesystem::remove_all(folder);
}

// An erase with "Back Up Before Erasing" ticked, on virtual time; the
// backup it kept, and the memory before it.
class WindowRestoreTest : public WindowCheckTest {
protected:
    void SetUp() override
    {
        before_ = computer_.Memory();
        window_ = MakeOnSimulator();
        main_ = window_->Handle();
        doIt_ = GetDlgItem(main_, kIdExecute);
        ASSERT_TRUE(window_->Model().BackupForRun().wanted) << "on at a first start";
        SendMessageW(main_, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt_));
        ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt_) != FALSE; }));
        ASSERT_EQ(window_->Model().LastOutcome(), RunOutcome::Cleared) << platform::ToUtf8(window_->StatusText());
        const auto& backup = window_->Model().LastResult().backup;
        ASSERT_TRUE(backup && backup->Saved()) << (backup ? backup->error : "no backup");
        file_ = platform::FromUtf8(backup->path);
        ASSERT_NE(computer_.Memory(), before_) << "the erase wrote";
        window_->SetBackupChooser([this](const std::wstring& folder) {
            folders_.push_back(folder);
            return std::optional<std::wstring>(chosen_.empty() ? file_ : chosen_);
        });
        window_->SetQuestionSink([this](const std::wstring& question) {
            questions_.push_back(question);
            return answers_.empty() || answers_[std::min(questions_.size(), answers_.size()) - 1];
        });
    }
    void TearDown() override
    {
        window_.reset();
        if (!file_.empty()) DeleteFileW(file_.c_str());
    }

    bool RestoreFromMenu(UINT message)
    {
        // The first question is answered inside this call. After a No or a refused file no run
        // starts and Do It was never greyed, so the wait ends at once with true. A second question
        // can come after Do It is enabled again, and tests that expect one have to wait for it
        // themselves.
        SendMessageW(main_, message, kIdRestoreBackup, 0);
        return PumpUntil([&] { return IsWindowEnabled(doIt_) != FALSE; });
    }

    std::vector<std::uint8_t> before_;
    std::unique_ptr<MainWindow> window_;
    HWND main_ = nullptr, doIt_ = nullptr;
    std::wstring file_;   // the backup Do It kept
    std::wstring chosen_; // what the file dialog gives instead, when set
    std::vector<std::wstring> folders_, questions_;
    std::vector<bool> answers_; // to each question in turn, the last one again; Yes when none
};

TEST_F(WindowRestoreTest, DoItKeepsTheBackupInTheBackupsFolderAndRestoreBackupPutsItBackOnYes)
{
    const std::wstring folder = platform::FromUtf8(window_->Model().BackupForRun().folder);
    EXPECT_EQ(lstrcmpiW(std::filesystem::path(file_).parent_path().wstring().c_str(), folder.c_str()), 0)
        << platform::ToUtf8(file_);
    const std::size_t erased = computer_.WriteLog().size();

    // No, the default: nothing goes out.
    answers_ = {false};
    ASSERT_TRUE(RestoreFromMenu(WM_COMMAND));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(window_->Model().LastOutcome(), RunOutcome::Cleared) << "no run";
    EXPECT_EQ(computer_.WriteLog().size(), erased);

    answers_ = {true};
    SendMessageW(main_, WM_SYSCOMMAND, kIdRestoreBackup, 0);
    EXPECT_FALSE(IsWindowEnabled(doIt_)) << "held off as Do It is";
    EXPECT_EQ(CommandsOf(window_->ContextMenu()), WindowCommands(false, false));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt_) != FALSE; }));
    EXPECT_EQ(window_->Model().LastOutcome(), RunOutcome::Restored);
    EXPECT_EQ(window_->StatusText().rfind(L"Restored in ", 0), 0u) << platform::ToUtf8(window_->StatusText());
    EXPECT_EQ(window_->StatusText(), window_->Model().LastVerdict()->text);
    EXPECT_EQ(window_->Status().Marked(), StatusLine::Mark::None);
    EXPECT_EQ(computer_.Memory(), before_) << "the memory as before the erase";
    EXPECT_EQ(questions_.size(), 2u) << "no second question";
    EXPECT_EQ(folders_, (std::vector<std::wstring>{folder, folder})) << "the dialog opens in the backups folder";
    EXPECT_TRUE(messages_.empty()) << platform::ToUtf8(messages_.front());

    // The question the model words: the computer, when the backup was
    // taken, the parts, the port.
    const BackupReading reading = ReadBackupFile(platform::ToUtf8(file_));
    ASSERT_TRUE(reading.file);
    const std::time_t taken = std::chrono::system_clock::to_time_t(reading.file->created);
    EXPECT_EQ(questions_[1], window::RestoreQuestion(*reading.file, L"sim:type2", *std::localtime(&taken)));
    const std::wstring& question = questions_[1];
    for (const wchar_t* named : {L"sim:type2", L"02 31 07 52", L"history counters"})
        EXPECT_NE(question.find(named), std::wstring::npos) << named << " in " << platform::ToUtf8(question);
    wchar_t date[16] = {};
    std::wcsftime(date, 16, L"%Y-%m-%d", std::localtime(&taken));
    EXPECT_NE(question.find(date), std::wstring::npos) << platform::ToUtf8(question);
    EXPECT_EQ(CommandsOf(window_->ContextMenu()), WindowCommands(true, true));
}

// A file the model refuses is said, and nothing is asked or written; a
// computer that logged a dive since the erase is refused, then restored
// over after the second question.
TEST_F(WindowRestoreTest, ARefusedFileIsSaidAndAChangedComputerIsRestoredOnlyAfterTheSecondQuestion)
{
    const std::size_t erased = computer_.WriteLog().size();
    std::string text = Contents(file_);
    const std::size_t at = text.find("\"bytes\"");
    ASSERT_NE(at, std::string::npos) << text;
    // Looks past the colon for the first hex digit of the value and so skips a quote or bracket
    // before it. One digit is swapped for another: the text stays well formed and only what it
    // says is different.
    const std::size_t digit = text.find_first_of("0123456789abcdef", text.find(':', at) + 1);
    text[digit] = text[digit] == '0' ? '1' : '0';
    chosen_ = file_ + L".edited.json";
    // The stream is a temporary, closed at the end of this statement, so the file is complete on
    // the disk when the restore reads it.
    std::ofstream(std::filesystem::path(chosen_), std::ios::binary) << text;
    ASSERT_TRUE(RestoreFromMenu(WM_COMMAND));
    // Asks the model about the same file to learn the words of the refusal, which the window's
    // message must repeat. This has to come before the file is deleted, or the refusal would be
    // about a missing file.
    const window::RestoreOffer offer = window_->Model().OfferRestore(platform::ToUtf8(chosen_));
    DeleteFileW(chosen_.c_str());
    EXPECT_FALSE(offer.Usable());
    EXPECT_TRUE(questions_.empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], offer.refusal);
    EXPECT_EQ(computer_.WriteLog().size(), erased);
    // An empty chosen_ makes the chooser give the real backup again.
    chosen_.clear();
    messages_.clear();

    // A dive logged since the erase: a byte of the backup's first range
    // holds neither what the erase left nor what the backup holds.
    const BackupReading reading = ReadBackupFile(platform::ToUtf8(file_));
    ASSERT_TRUE(reading.file && !reading.file->backup.ranges.empty());
    const std::uint32_t address = reading.file->backup.ranges.front().address;
    // Looks for the smallest value from 1 up that neither the erase nor the backup has at this
    // address. If the memory now holds 1 and held 2 before, the result is 3, and at most two
    // values have to be passed over.
    std::uint8_t logged = 1;
    while (logged == computer_.Memory()[address] || logged == before_[address]) ++logged;
    computer_.Memory()[address] = logged;

    answers_ = {true, false}; // Yes to the restore, No to restoring over the dive
    ASSERT_TRUE(RestoreFromMenu(WM_SYSCOMMAND));
    // The refusal is known only after the run has read the computer, and the question about it may
    // come after Do It is enabled again. Hence this wait besides the one in RestoreFromMenu.
    ASSERT_TRUE(PumpUntil([&] { return questions_.size() >= 2; }, 2000)) << "the second question";
    // The first Yes started the run, which stopped when it met the byte that it did not expect.
    // The log has not grown and the byte is still there, so the No left the computer as it was
    // found.
    EXPECT_EQ(window_->Model().LastOutcome(), RunOutcome::RestoreRefused);
    EXPECT_EQ(computer_.WriteLog().size(), erased) << "nothing written";
    EXPECT_EQ(computer_.Memory()[address], logged);
    ASSERT_TRUE(window_->Model().ForceQuestion());
    EXPECT_EQ(questions_[1], *window_->Model().ForceQuestion());

    answers_ = {true};
    // The recorded questions have to go along with the new answers, because their number picks the
    // answer and the wait below counts from 0.
    questions_.clear();
    ASSERT_TRUE(RestoreFromMenu(WM_COMMAND));
    // Two runs follow one another here, the refused one and the forced one, and between them Do It
    // may be enabled for a moment. The outcome must have moved on from RestoreRefused before the
    // end of the second run can be taken as reached.
    ASSERT_TRUE(PumpUntil([&] { return questions_.size() >= 2 && IsWindowEnabled(doIt_) &&
                                       !window_->Model().RunActive() &&
                                       window_->Model().LastOutcome() != RunOutcome::RestoreRefused; }));
    EXPECT_EQ(questions_.size(), 2u);
    EXPECT_EQ(window_->Model().LastOutcome(), RunOutcome::Restored);
    EXPECT_TRUE(window_->Model().LastResult().restore && window_->Model().LastResult().restore->forced);
    EXPECT_EQ(computer_.Memory(), before_) << "the dive's byte written over too";
    // With the restore done there is no refusal left to ask about, so the model must no longer
    // offer the question.
    EXPECT_FALSE(window_->Model().ForceQuestion());
}

TEST_F(WindowCheckTest, ACheckThatFindsNoComputerSaysSoAsAFailedRunDoes)
{
    line_.SetFarEnd(nullptr);
    const auto window = MakeOnSimulator();
    SendMessageW(window->Handle(), WM_COMMAND, kIdCheckComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return !window->Model().RunActive() && !messages_.empty(); }));
    EXPECT_EQ(window->StatusText(), L"Nothing checked: no computer answered (41.7 s).");
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Error);
    ASSERT_EQ(messages_.size(), 1u);
    // The record keeps the hint as the terminal program says it; the box, as a sentence.
    EXPECT_EQ(messages_[0], window::AsSentence(platform::FromUtf8(window->Model().LastRecord()->hint)));
    EXPECT_EQ(messages_[0].rfind(L"No type 2 computer answered on sim:type2. Check that:\n", 0), 0u) << messages_[0];
}

// What a screen reader sees through Active Accessibility, in this process:
// the object a window gives for its client area, and the events the
// window's thread hears while it pumps its messages.
struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

struct Accessible {
    long role = -1;
    std::wstring name, value, description;
    RECT place{};
};

std::wstring Taken(BSTR text)
{
    std::wstring taken = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return taken;
}

Accessible Read(IAccessible& object)
{
    Accessible read;
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    VARIANT role{};
    if (SUCCEEDED(object.get_accRole(self, &role)) && role.vt == VT_I4) read.role = role.lVal;
    BSTR text = nullptr;
    if (object.get_accName(self, &text) == S_OK) read.name = Taken(text);
    text = nullptr;
    if (object.get_accValue(self, &text) == S_OK) read.value = Taken(text);
    text = nullptr;
    if (object.get_accDescription(self, &text) == S_OK) read.description = Taken(text);
    long left = 0, top = 0, width = 0, height = 0;
    if (SUCCEEDED(object.accLocation(&left, &top, &width, &height, self))) read.place = {left, top, left + width, top + height};
    return read;
}

std::optional<Accessible> ReadWindow(HWND window)
{
    IAccessible* object = nullptr;
    if (FAILED(AccessibleObjectFromWindow(window, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&object))) ||
        !object)
        return std::nullopt;
    const Accessible read = Read(*object);
    object->Release();
    return read;
}

struct HeardEvent {
    DWORD event;
    HWND window;
    std::wstring read; // the value after a value change, the name after a name change
};
std::vector<HeardEvent> g_heard;

void CALLBACK Listen(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child, DWORD, DWORD)
{
    if (object != OBJID_CLIENT || !window) return;
    HeardEvent heard{event, window, {}};
    // As a screen reader does: the object the event names, read at once.
    IAccessible* source = nullptr;
    VARIANT which{};
    if (SUCCEEDED(AccessibleObjectFromEvent(window, object, child, &source, &which)) && source) {
        const Accessible read = Read(*source);
        heard.read = event == EVENT_OBJECT_VALUECHANGE ? read.value : read.name;
        source->Release();
        VariantClear(&which);
    }
    g_heard.push_back(heard);
}

std::vector<std::wstring> HeardFrom(HWND window, DWORD event)
{
    std::vector<std::wstring> texts;
    for (const HeardEvent& heard : g_heard)
        if (heard.window == window && heard.event == event) texts.push_back(heard.read);
    return texts;
}

// The gauge is a progress bar with a name, its percentage as its value and
// the run's time as its description; the status line a status bar named by
// its text; every other control is named by its caption. During a run a
// screen reader hears each new percentage and each new status line, and
// reads them from the events.
TEST_F(WindowCheckTest, AScreenReaderFindsTheGaugeAndTheStatusLineAndHearsThemChangeDuringARun)
{
    ComApartment com;
    const auto window = MakeOnSimulator();
    window->Show(SW_SHOWNOACTIVATE);
    window->Model().choices().SetPort(L"sim:type2"); // over the restored settings
    window->Model().choices().SetDeviceIndex(1);
    HWND main = window->Handle();
    HWND gauge = GetDlgItem(main, kIdProgressBar);
    HWND status = GetDlgItem(main, kIdStatusBar);

    const auto shown = ReadWindow(gauge);
    ASSERT_TRUE(shown) << "no accessible object for the gauge";
    EXPECT_EQ(shown->role, ROLE_SYSTEM_PROGRESSBAR);
    EXPECT_EQ(shown->name, L"Progress");
    EXPECT_EQ(shown->value, L"0%");
    RECT place{};
    GetWindowRect(gauge, &place);
    EXPECT_TRUE(EqualRect(&shown->place, &place)) << "its place, from the system's object";
    const auto line = ReadWindow(status);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->role, ROLE_SYSTEM_STATUSBAR);
    EXPECT_EQ(line->name, window::kCommandsStatus);
    const std::pair<int, const wchar_t*> named[] = {
        {kIdExit, L"Exit"}, {kIdExecute, L"Do It"}, {kIdHelp, L"Help"}, {kIdOption0, L"Clear History"},
        {kIdOption0 + 3, L"Factory New"}, {kIdType0 + 1, L"Type2"}, {kIdComSelect, L"sim:type2"},
    };
    for (const auto& [id, name] : named) {
        SCOPED_TRACE(platform::ToUtf8(name));
        const auto read = ReadWindow(GetDlgItem(main, id));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->name, name);
    }

    g_heard.clear();
    // In context, as a screen reader's hook runs: at the moment of the
    // event, so that what it reads is what the event announced.
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_VALUECHANGE, Instance(), &Listen,
                                         GetCurrentProcessId(), 0, WINEVENT_INCONTEXT);
    ASSERT_NE(hook, nullptr);
    window->ProgressBar().SetProgress(42);
    window->ProgressBar().SetProgress(42); // repainted, but no new value
    window->ProgressBar().SetAccessibleDescription(L"0:13 elapsed, about 0:14 left");
    ASSERT_TRUE(PumpUntil([] { return g_heard.size() >= 2; }, 5000)) << g_heard.size();
    EXPECT_EQ(HeardFrom(gauge, EVENT_OBJECT_VALUECHANGE), std::vector<std::wstring>{L"42%"});
    EXPECT_EQ(HeardFrom(gauge, EVENT_OBJECT_DESCRIPTIONCHANGE).size(), 1u);
    EXPECT_EQ(ReadWindow(gauge)->description, L"0:13 elapsed, about 0:14 left");

    g_heard.clear();
    HWND doIt = GetDlgItem(main, kIdExecute);
    window->Model().choices().Options().Change(window::kClearHistory, window::check_state::Checked);
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    PumpUntil([] { return false; }, 200); // the last events
    UnhookWinEvent(hook);

    const std::vector<std::wstring> values = HeardFrom(gauge, EVENT_OBJECT_VALUECHANGE);
    ASSERT_GE(values.size(), 3u) << "the gauge's changes during the run";
    EXPECT_NE(std::find(values.begin(), values.end(), L"100%"), values.end());
    for (std::size_t i = 1; i < values.size(); ++i) EXPECT_NE(values[i], values[i - 1]) << "each value heard once";
    const std::vector<std::wstring> lines = HeardFrom(status, EVENT_OBJECT_NAMECHANGE);
    ASSERT_GE(lines.size(), 2u) << "the status line's changes during the run";
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_NE(lines[i], lines[i - 1]) << "each change heard once";
    EXPECT_EQ(lines.back(), window->StatusText());
    EXPECT_EQ(ReadWindow(status)->name, window->StatusText());
    EXPECT_EQ(ReadWindow(gauge)->value, window->ProgressBar().PercentText());
}

// The menu bar and the context menu are the system's own menus, of plain
// text items, which assistive technology reads through the system's menu
// objects and events (Windows has both; Wine 8 neither, so they are not
// looked for here); each opens as a menu of the system, the File menu with
// Alt and its letter.
TEST_F(WindowTest, TheMenuBarAndTheContextMenuAreTheSystemsOwnOfPlainTextItems)
{
    const auto window = Make();
    window->Show(SW_SHOWNORMAL);
    HWND main = window->Handle();
    for (HMENU menu : {window->MenuBar(), GetSubMenu(window->MenuBar(), 0), GetSubMenu(window->MenuBar(), 1),
                       GetSubMenu(window->MenuBar(), 2), window->ContextMenu()})
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE;
            GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
            EXPECT_FALSE(info.fType & (MFT_OWNERDRAW | MFT_BITMAP)) << "item " << i << ": text, as a reader reads it";
        }
    g_popup = {{L"(not shown)", false}};
    SetTimer(nullptr, 0, 200, &ReadMenuAndClose);
    SendMessageW(main, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(main), MAKELPARAM(40, 40));
    EXPECT_EQ(g_popup, WindowCommands(true, false)) << "the context menu was open";
    g_popup = {{L"(not shown)", false}};
    SetTimer(nullptr, 0, 300, &ReadMenuAndClose);
    SendMessageW(main, WM_SYSCOMMAND, SC_KEYMENU, L'f'); // as Alt+F
    EXPECT_EQ(g_popup, MenuBarCommands(true, false)[0]) << "the File menu was open";
}

// Clients that still hold the gauge's object when the window has gone are
// told so, and nothing of the window is read any more.
TEST_F(WindowTest, TheGaugesObjectOutlivesItsWindowHarmlessly)
{
    ComApartment com;
    auto window = Make();
    IAccessible* object = nullptr;
    ASSERT_HRESULT_SUCCEEDED(AccessibleObjectFromWindow(GetDlgItem(window->Handle(), kIdProgressBar),
                                                        static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                                        reinterpret_cast<void**>(&object)));
    window.reset();
    VARIANT self{};
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR value = nullptr;
    EXPECT_EQ(object->get_accValue(self, &value), RPC_E_DISCONNECTED);
    VARIANT role{};
    EXPECT_EQ(object->get_accRole(self, &role), RPC_E_DISCONNECTED);
    object->Release();
}

// A simulated type 3 computer behind "sim:type3" on virtual time.
class WindowDetectTest : public WindowTest {
protected:
    WindowDetectTest() { opener_.Add("sim:type3", line_); }

    std::unique_ptr<MainWindow> MakeOnSimulator()
    {
        auto window = std::make_unique<MainWindow>(Instance(), simulated_, std::vector<window::PortEntry>{},
                                                   std::make_unique<RegistrySettingsStore>(HKEY_CURRENT_USER, key_.Path()));
        window->SetMessageSink([this](const std::wstring& text) { messages_.push_back(text); });
        window->Model().choices().SetPort(L"sim:type3");
        window->Model().choices().SetDeviceIndex(0);
        return window;
    }

    platform::VirtualClock clock_;
    sim::Type3Computer computer_;
    platform::VirtualLine line_{clock_, &computer_};
    platform::VirtualPortOpener opener_;
    platform::Platform simulated_{clock_, opener_};
};

// Detect Computer from either menu with Type1 chosen: held off as Do It is,
// then Type3 selected, the message naming it, nothing written; and the
// radio buttons show it.
TEST_F(WindowDetectTest, DetectComputerSelectsTheFamilyFoundAndSaysSo)
{
    const auto window = MakeOnSimulator();
    HWND main = window->Handle();
    HWND doIt = GetDlgItem(main, kIdExecute);
    EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdType0), BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(main, WM_SYSCOMMAND, kIdDetectComputer, 0);
    EXPECT_FALSE(IsWindowEnabled(doIt)) << "held off as Do It is";
    EXPECT_EQ(CommandsOf(window->ContextMenu()), WindowCommands(false, false));
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->Model().LastOutcome(), RunOutcome::Detected);
    EXPECT_EQ(window->StatusText(), L"Found in 21.5 s; Type3 is now selected under Device Type.");
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::None);
    EXPECT_EQ(window->Model().choices().DeviceIndex(), 2);
    EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdType0 + 2), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_EQ(SendMessageW(GetDlgItem(main, kIdType0), BM_GETCHECK, 0, 0), BST_UNCHECKED);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0], *window::DetectionToShow(window->Model().LastResult()));
    EXPECT_EQ(messages_[0].rfind(L"Found a Type3 computer: model code 4, identity bytes 43 32 56 02.\n", 0), 0u)
        << platform::ToUtf8(messages_[0]);
    EXPECT_TRUE(computer_.WriteLog().empty());
    EXPECT_EQ(CommandsOf(window->ContextMenu()), WindowCommands(true, true));

    // Nothing on the line: the device type stays, and the hint says what to check.
    line_.SetFarEnd(nullptr);
    window->Model().choices().SetDeviceIndex(1);
    SendMessageW(main, WM_COMMAND, kIdDetectComputer, 0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE; }));
    EXPECT_EQ(window->StatusText(), L"No known computer answered (2 min 3.7 s).");
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Error);
    EXPECT_EQ(window->Model().choices().DeviceIndex(), 1);
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[1].rfind(L"No known computer answered on sim:type3. Check that:\n", 0), 0u)
        << platform::ToUtf8(messages_[1]);
}

// A simulated type 1 computer behind "sim:type1" on virtual time, erased
// without a backup unless a test asks for one.
class WindowType1Test : public WindowTest {
protected:
    WindowType1Test() { opener_.Add("sim:type1", line_); }

    std::unique_ptr<MainWindow> MakeOnSimulator()
    {
        auto window = std::make_unique<MainWindow>(Instance(), simulated_, std::vector<window::PortEntry>{},
                                                   std::make_unique<RegistrySettingsStore>(HKEY_CURRENT_USER, key_.Path()));
        window->SetMessageSink([this](const std::wstring& text) { messages_.push_back(text); });
        window->SetAttentionSink([] {});
        window->Model().choices().SetPort(L"sim:type1");
        window->Model().choices().SetDeviceIndex(0);
        window->Model().choices().SetBackUpBeforeErasing(false);
        return window;
    }

    bool RunToEnd(MainWindow& window)
    {
        HWND doIt = GetDlgItem(window.Handle(), kIdExecute);
        SendMessageW(window.Handle(), WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
        return PumpUntil([&] { return IsWindowEnabled(doIt) != FALSE && !window.Model().RunActive(); });
    }

    platform::VirtualClock clock_;
    sim::Type1Computer computer_;
    platform::VirtualLine line_{clock_, &computer_};
    platform::VirtualPortOpener opener_;
    platform::Platform simulated_{clock_, opener_};
};

// The taskbar's interface, recording what the window asks of it.
class RecordingTaskbar final : public ITaskbarList3 {
public:
    struct Call {
        TBPFLAG state;
        ULONGLONG done, whole;
    };
    std::vector<Call> calls; // the state after each call
    TBPFLAG state = TBPF_NOPROGRESS;
    ULONGLONG done = 0, whole = 0;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; } // on the test's stack
    HRESULT STDMETHODCALLTYPE HrInit() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE AddTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE DeleteTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ActivateTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetActiveAlt(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE MarkFullscreenWindow(HWND, BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetProgressValue(HWND, ULONGLONG completed, ULONGLONG total) override
    {
        done = completed;
        whole = total;
        calls.push_back({state, done, whole});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetProgressState(HWND, TBPFLAG flags) override
    {
        state = flags;
        calls.push_back({state, done, whole});
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RegisterTab(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnregisterTab(HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabOrder(HWND, HWND) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetTabActive(HWND, HWND, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarAddButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarUpdateButtons(HWND, UINT, LPTHUMBBUTTON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ThumbBarSetImageList(HWND, HIMAGELIST) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetOverlayIcon(HWND, HICON, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailTooltip(HWND, LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetThumbnailClip(HWND, RECT*) override { return S_OK; }
};

// Once a run has ended, the status line gives its verdict in the terminal
// program's words, and a run whose owner block reads back wrong, or one
// with no part ticked, never reads as success: the line is set apart, the
// tooltip holds the verdict whole, the taskbar button turns red for the
// failure. A run that went well reads as one.
TEST_F(WindowType1Test, AFailedOrEmptyRunEndsWithAVerdictThatDoesNotReadAsSuccess)
{
    const auto window = MakeOnSimulator();
    RecordingTaskbar taskbar;
    window->Taskbar().Use(&taskbar);
    HWND main = window->Handle();
    const auto endsWith = [](const std::wstring& text, const std::wstring& end) {
        return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
    };

    // The owner block reads back wrong: the messages first, then the verdict.
    computer_.Faults().readBackDiffersAt = 50;
    g_shown.clear();
    SetTimer(nullptr, 0, 200, &ReadAndClose);
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_NE(g_shown.find(L"Error Clearing Personal Data"), std::wstring::npos) << platform::ToUtf8(g_shown);
    const std::wstring failed = window->StatusText();
    EXPECT_EQ(failed.rfind(L"Finished in ", 0), 0u) << platform::ToUtf8(failed);
    EXPECT_TRUE(endsWith(failed, L" s with 1 error (listed in Errors Produced): history, owner information and dive "
                                 L"profiles may not all be cleared."))
        << platform::ToUtf8(failed);
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Error);
    EXPECT_FALSE(window->Model().LastVerdict()->success);
    EXPECT_EQ(TipOf(window->Tooltips(), main, GetDlgItem(main, kIdStatusBar)).rfind(failed, 0), 0u)
        << "the verdict whole in the tooltip";
    const std::wstring shown = window->Status().Shown();
    EXPECT_GT(shown.size(), 20u) << "as much as the line holds";
    EXPECT_LT(shown.size(), failed.size()) << "cut to the line's width";
    EXPECT_EQ(shown.back(), L'\u2026');
    EXPECT_EQ(failed.rfind(shown.substr(0, shown.size() - 1), 0), 0u);
    ASSERT_FALSE(taskbar.calls.empty());
    EXPECT_EQ(taskbar.state, TBPF_ERROR) << "red on the taskbar";

    // No part ticked.
    computer_.Faults().readBackDiffersAt.reset();
    for (int item : {window::kClearHistory, window::kClearPersonal, window::kClearProfile})
        window->Model().choices().Options().Change(item, window::check_state::Unchecked);
    ASSERT_TRUE(RunToEnd(*window));
    const std::wstring empty = window->StatusText();
    EXPECT_EQ(empty.rfind(L"Nothing was chosen to clear: the computer answered and was left as it was (", 0), 0u)
        << platform::ToUtf8(empty);
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::Warning);
    EXPECT_FALSE(window->Model().LastVerdict()->success);
    EXPECT_EQ(taskbar.state, TBPF_NOPROGRESS) << "not a failure";

    // History alone, and it goes well.
    window->Model().choices().Options().Change(window::kClearHistory, window::check_state::Checked);
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_EQ(window->StatusText().rfind(L"Cleared history in ", 0), 0u) << platform::ToUtf8(window->StatusText());
    EXPECT_EQ(window->Status().Marked(), StatusLine::Mark::None);
    EXPECT_TRUE(window->Model().LastVerdict()->success);
    EXPECT_EQ(window->Status().Shown(), window->StatusText()) << "short enough to stand whole";
}

// The taskbar button shows the run's progress while it goes, and nothing
// once it went well; a system without the taskbar's interface runs as well.
TEST_F(WindowType1Test, TheTaskbarButtonFollowsTheRunAndItsAbsenceIsHarmless)
{
    const auto window = MakeOnSimulator();
    RecordingTaskbar taskbar;
    window->Taskbar().Use(&taskbar);
    EXPECT_EQ(taskbar.state, TBPF_NOPROGRESS) << "nothing before a run";
    taskbar.calls.clear();
    ASSERT_TRUE(RunToEnd(*window));
    ASSERT_GE(taskbar.calls.size(), 3u);
    EXPECT_EQ(taskbar.calls.front().state, TBPF_NORMAL) << "on as the run starts";
    bool rising = false;
    for (std::size_t i = 1; i < taskbar.calls.size(); ++i) {
        const auto& [state, done, whole] = taskbar.calls[i];
        if (state != TBPF_NORMAL) continue;
        EXPECT_LE(done, whole);
        rising = rising || done > taskbar.calls[i - 1].done;
    }
    EXPECT_TRUE(rising) << "its value moved on";
    EXPECT_EQ(taskbar.state, TBPF_NOPROGRESS) << "off once the run went well";

    window->Taskbar().Use(nullptr);
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_TRUE(window->Model().LastVerdict()->success);
}

// A run that ends while another window is in front asks for attention
// (the taskbar button flashes); not while the window or its help is.
TEST_F(WindowType1Test, ARunThatEndsBehindAnotherWindowAsksForAttention)
{
    const auto window = MakeOnSimulator();
    int alerts = 0;
    window->SetAttentionSink([&] { ++alerts; });
    window->Show(SW_SHOWNORMAL);
    window->Model().choices().SetPort(L"sim:type1"); // over the restored settings
    window->Model().choices().SetBackUpBeforeErasing(false);
    SetForegroundWindow(window->Handle());
    ASSERT_EQ(GetForegroundWindow(), window->Handle());
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_EQ(alerts, 0) << "in front";
    window->Help().ShowBeside();
    ASSERT_EQ(GetForegroundWindow(), window->Help().Handle());
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_EQ(alerts, 0) << "its own help in front";
    window->Help().Hide();
    HWND other = CreateWindowExW(0, L"STATIC", L"another program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 300, 300, 200, 100,
                                 nullptr, nullptr, Instance(), nullptr);
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other);
    ASSERT_TRUE(RunToEnd(*window));
    EXPECT_EQ(alerts, 1) << "behind another window";
    DestroyWindow(other);
}

using WindowType3Test = WindowDetectTest;

// The title, as a subclass of the window sees it set.
LRESULT CALLBACK RecordTitle(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    if (message == WM_SETTEXT && lParam)
        reinterpret_cast<std::vector<std::wstring>*>(data)->push_back(reinterpret_cast<const wchar_t*>(lParam));
    return DefSubclassProc(window, message, wParam, lParam);
}

// Before a factory-new erase that backs up, the window asks once, naming
// the time the backup takes (back up, the default; erase without it; or
// cancel); the run's title then shows that a backup is being taken and
// the time left, from the same estimate as the terminal program's, and the
// gauge's description the time spent and left; afterwards the title is the
// caption again and the description empty.
TEST_F(WindowType3Test, AFactoryNewEraseAsksAboutItsLongBackupAndTheTitleShowsTheTimeLeft)
{
    const auto window = MakeOnSimulator();
    window->SetAttentionSink([] {});
    HWND main = window->Handle();
    HWND doIt = GetDlgItem(main, kIdExecute);
    window->Model().choices().SetDeviceIndex(2);
    window->Model().choices().Options().Change(window::kFactoryNew, window::check_state::Checked);
    ASSERT_TRUE(window->Model().BackupForRun().wanted) << "on at a first start";
    std::vector<window::Question> asked;
    std::size_t answer = 2; // Cancel
    window->SetChoiceSink([&](const window::Question& question) {
        asked.push_back(question);
        return answer;
    });
    std::vector<std::wstring> titles, descriptions;
    ASSERT_TRUE(SetWindowSubclass(main, &RecordTitle, 1, reinterpret_cast<DWORD_PTR>(&titles)));

    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    ASSERT_EQ(asked.size(), 1u);
    const window::Question& question = asked[0];
    EXPECT_NE(question.text.find(L"about 21 minutes"), std::wstring::npos) << platform::ToUtf8(question.text);
    EXPECT_EQ(question.answers, (std::vector<std::wstring>{L"&Back Up", L"Erase &Without Backup", L"Cancel"}));
    EXPECT_EQ(question.defaultAnswer, 0u);
    EXPECT_EQ(question.cancelAnswer, 2u);
    EXPECT_FALSE(window->Model().RunActive()) << "cancelled: nothing starts";
    EXPECT_TRUE(IsWindowEnabled(doIt));
    EXPECT_TRUE(titles.empty());

    answer = 0; // Back Up
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    ASSERT_TRUE(window->Model().RunActive());
    ASSERT_TRUE(PumpUntil([&] {
        const std::wstring now = window->ProgressBar().AccessibleDescription();
        if (!now.empty() && (descriptions.empty() || descriptions.back() != now)) descriptions.push_back(now);
        return !window->Model().RunActive() && IsWindowEnabled(doIt) != FALSE;
    }, 60000));
    RemoveWindowSubclass(main, &RecordTitle, 1);
    ASSERT_EQ(window->Model().LastOutcome(), RunOutcome::Cleared) << platform::ToUtf8(window->StatusText());
    ASSERT_TRUE(window->Model().LastResult().backup && window->Model().LastResult().backup->Saved());
    ASSERT_GE(titles.size(), 3u);
    const auto has = [&](const wchar_t* part) {
        return std::any_of(titles.begin(), titles.end(),
                           [&](const std::wstring& title) { return title.find(part) != std::wstring::npos; });
    };
    EXPECT_TRUE(has(L"Kelvaro \u2014 backing up, about ")) << platform::ToUtf8(titles[0]);
    EXPECT_TRUE(has(L" min left"));
    EXPECT_EQ(titles.back(), L"Kelvaro") << "the caption again";
    EXPECT_EQ(ui::TextOf(main), L"Kelvaro");
    EXPECT_TRUE(window->ProgressBar().AccessibleDescription().empty());
    EXPECT_TRUE(std::any_of(descriptions.begin(), descriptions.end(),
                            [](const std::wstring& d) { return d.find(L" left") != std::wstring::npos; }))
        << (descriptions.empty() ? std::string("none") : platform::ToUtf8(descriptions[0]));

    answer = 1; // Erase Without Backup
    SendMessageW(main, WM_COMMAND, MAKEWPARAM(kIdExecute, BN_CLICKED), reinterpret_cast<LPARAM>(doIt));
    ASSERT_TRUE(PumpUntil([&] { return !window->Model().RunActive() && IsWindowEnabled(doIt) != FALSE; }, 60000));
    EXPECT_EQ(asked.size(), 3u);
    EXPECT_EQ(window->Model().LastOutcome(), RunOutcome::Cleared);
    EXPECT_FALSE(window->Model().LastResult().backup) << "erased without one";
}

TEST(ReportName, IsTheLocalTimeToTheSecond)
{
    std::tm at{};
    // std::tm counts years from 1900 and months from 0, so 2026 goes in as 126 and December as 11.
    // The name must show 2026 and 12, and pad the day, hour, minute and second to two digits: 5 as
    // 05, and 9:07:03 as 090703.
    at.tm_year = 2026 - 1900;
    at.tm_mon = 12 - 1;
    at.tm_mday = 5;
    at.tm_hour = 9;
    at.tm_min = 7;
    at.tm_sec = 3;
    EXPECT_EQ(window::ReportFileName(at), L"kelvaro-report-20261205-090703.json");
}

} // namespace

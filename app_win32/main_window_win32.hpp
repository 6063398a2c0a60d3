#pragma once
// The main window in plain Win32: port, erase options and device type, the
// "Do It" button that starts a run, Exit and Help, the gauge and the status
// line, which ends a run with its verdict; a menu bar above the form (File,
// Computer, Help) with every command, F1 for Help, and "Detect Computer",
// "Check Computer", "Save Report...", "Back Up Before Erasing", "Open
// Backups Folder" and "Restore Backup..." in its context menu and its
// system menu too. While a run goes the title shows its time and the
// taskbar button its progress; a run that ends while the window is not
// active asks for attention. It is a view: the window model keeps the choices and their rules,
// the saved settings, the run and closing during a run; the window builds
// the controls, passes on what the user does and shows what the model says.
// The model's reports reach the window's thread as posted messages.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_win32/control_ids_win32.hpp"
#include "app_win32/controls_win32.hpp"
#include "app_win32/dialogs_win32.hpp"
#include "app_win32/settings_store_win32.hpp"
#include "app_win32/status_line_win32.hpp"
#include "app_win32/taskbar_win32.hpp"
#include "app_win32/window_placement_win32.hpp"
#include "window/window_model.hpp"

class Gauge;


class MainWindow : private window::WindowListener {
public:
    static constexpr const wchar_t* kClassName = kMainWindowClass;
    static void Register(HINSTANCE instance);

    // The window, made hidden; the platform must outlive it. Settings are
    // read from and saved to `settings`.
    MainWindow(HINSTANCE instance, platform::Platform& platform, std::vector<window::PortEntry> simulatedPorts,
               std::unique_ptr<RegistrySettingsStore> settings);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    HWND Handle() const { return window_; }
    // Restores the placement and the choices, then shows the window.
    void Show(int showCommand);
    // Keyboard navigation of the window and its dialogs; true when taken.
    bool PreTranslate(MSG& msg);
    // True once the window has closed for good (any run over, settings saved).
    bool Closed() const { return closed_; }

    window::WindowModel& Model() { return *model_; }
    const ui::Scale& Scale() const { return scale_; }
    ErrorDialog& Errors() { return *errorDialog_; }
    HelpDialog& Help() { return *helpDialog_; }
    Gauge& ProgressBar() const;
    std::wstring StatusText() const;
    const StatusLine& Status() const { return *status_; }
    TaskbarButton& Taskbar() { return *taskbar_; }

    // Seam for tests: how messages are shown.
    using MessageSink = std::function<void(const std::wstring& text)>;
    void SetMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }
    // Seam for tests: where "Save Report..." saves, given the suggested
    // name and the folder it opens in (the user's documents, then the
    // folder a report was last saved to); nothing when the user cancels.
    // The system's save dialog otherwise.
    using SavePathChooser =
        std::function<std::optional<std::wstring>(const std::wstring& suggested, const std::wstring& folder)>;
    void SetSavePathChooser(SavePathChooser choose) { choosePath_ = std::move(choose); }
    // Seam for tests: how "Open Backups Folder" shows the folder (made by
    // then); false, with the reason, when it could not. Explorer otherwise.
    using FolderOpener = window::WindowModel::FolderOpener;
    void SetFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }
    // Seam for tests: which backup "Restore Backup..." puts back, given the
    // backups folder to start in; nothing when the user cancels. The
    // system's open dialog otherwise.
    using BackupChooser = std::function<std::optional<std::wstring>(const std::wstring& folder)>;
    void SetBackupChooser(BackupChooser choose) { chooseBackup_ = std::move(choose); }
    // Seam for tests: how a question is asked (the restore's confirmation,
    // and the second one before a restore over a changed computer); true for
    // Yes. A message box with Yes and No, No the default, otherwise.
    using QuestionSink = std::function<bool(const std::wstring& text)>;
    void SetQuestionSink(QuestionSink ask) { ask_ = std::move(ask); }
    // Seam for tests: how a question with answers of its own is asked (the
    // one before a factory-new erase's long backup); the index of the
    // answer. A task dialog with a button for each otherwise.
    using ChoiceSink = std::function<std::size_t(const window::Question& question)>;
    void SetChoiceSink(ChoiceSink ask) { choose_ = std::move(ask); }
    // Seam for tests: how the window asks for attention when a run ends
    // while it is not active. Its taskbar button flashes otherwise.
    using AttentionSink = std::function<void()>;
    void SetAttentionSink(AttentionSink alert) { alert_ = std::move(alert); }

    // Seam for tests: the monitors and their work areas, which the saved
    // position is checked against when the window is first shown.
    void SetMonitors(MonitorList monitors) { monitors_ = std::move(monitors); }

    // The context menu, as it is shown (right click, the menu key, Shift+F10).
    HMENU ContextMenu() const { return contextMenu_; }
    HMENU MenuBar() const { return menuBar_; }
    // The tooltips of the form's free area and of the status line.
    HWND Tooltips() const { return tooltip_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);

    // window::WindowListener
    void StatusShown(const std::wstring& text) override;
    void ProgressShown(int percent) override;
    void ErrorDialogWanted() override;
    void RunEnded(const RunResult& result, const std::wstring& hint) override;
    void VerdictShown(const window::Verdict& verdict) override;
    void TimeShown(const std::wstring& title, const std::wstring& gaugeDescription) override;
    std::size_t QuestionWanted(const window::Question& question) override;
    void MessageWanted(const std::wstring& text) override;
    void CloseWanted() override;

    void Post(std::function<void()> work);
    void RunPosted();
    void BuildControls();
    void LayOut();
    void MakeFonts();
    void ShowVersion();
    void Command(int id, int code);
    void OptionClicked(int item);
    void ShowOption(int item, int state);
    void ShowDevice(int index);
    void DropDown();
    void DrawPortItem(const DRAWITEMSTRUCT& item);
    void PortEdited();
    void CloseAsked();
    void Start(bool check);
    void Detect();
    void BuildMenus();
    void UpdateMenus();
    void ShowAbout();
    std::size_t AskChoice(const window::Question& question);
    void AskForAttention();
    void ShowContextMenu(LPARAM where);
    bool ContextMenuKey(const MSG& msg);
    void SaveReportAsked();
    void RestoreBackupAsked();
    void ForceRestoreAsked();
    void RunStarted();
    void GiveFocusBack();
    std::optional<std::wstring> AskBackupPath(const std::wstring& folder);
    bool Ask(const std::wstring& question);
    void AddTool(HWND control, const std::wstring& text);
    std::optional<std::wstring> AskSavePath(const std::wstring& suggested, const std::wstring& folder);
    std::wstring ReportFolder() const;
    // `keepLinesWhole`: each line of a paragraph of several shows unbroken.
    void Say(const std::wstring& text, UINT icon, bool keepLinesWhole = false);
    void SaveFocus();
    void RestoreFocus();
    void SetHint(const std::wstring& hint);
    HWND Item(int id) const { return GetDlgItem(window_, id); }

    HWND window_ = nullptr;
    ui::Scale scale_;
    HFONT font_ = nullptr;
    HFONT bigFont_ = nullptr;
    HWND tooltip_ = nullptr;
    std::unique_ptr<StatusLine> status_;
    std::unique_ptr<TaskbarButton> taskbar_;
    std::wstring verdictTip_; // the last run's verdict, whole, for the status line's tooltip
    std::wstring statusTip_; // the status line's tooltip
    std::wstring formTip_;   // the free area's
    std::unique_ptr<RegistrySettingsStore> settings_;
    MessageSink showMessage_; // none: a message box
    SavePathChooser choosePath_; // none: the system's save dialog
    std::wstring reportFolder_;  // where a report was last saved
    FolderOpener openFolder_;
    BackupChooser chooseBackup_; // none: the system's open dialog
    QuestionSink ask_;           // none: a message box
    ChoiceSink choose_;          // none: a task dialog
    AttentionSink alert_;        // none: the taskbar button flashes
    MonitorList monitors_ = SystemMonitors;
    HWND focus_ = nullptr; // the control that had the focus when the window was last left
    bool focusHandedOn_ = false; // the run took the focus from Do It to Exit
    HMENU contextMenu_ = nullptr;
    HMENU menuBar_ = nullptr;
    HACCEL keys_ = nullptr; // F1
    bool restored_ = false;
    bool closed_ = false;

    std::mutex postedMutex_;
    std::deque<std::function<void()>> posted_;

    std::unique_ptr<HelpDialog> helpDialog_;
    std::unique_ptr<ErrorDialog> errorDialog_;
    std::unique_ptr<window::WindowModel> model_; // last: its run ends before the rest goes
};

#pragma once
// The main window: port, erase options and device type, the "Do It" button
// that starts a run, Exit and Help, the gauge and the status line, and a
// context menu on the whole form (right click, the menu key, Shift+F10) with
// "Detect Computer", "Check Computer", "Save Report...", "Back Up Before Erasing", "Open
// Backups Folder" and "Restore Backup...", which the status line and the
// tooltips point to. It is a view: the window model
// keeps the choices and their rules, the saved settings, the run and closing
// during a run; the window builds the controls, passes on what the user does
// and shows what the model says.

#include <QWidget>

#include <functional>
#include <memory>

#include "comm/cancel_flag.hpp"
#include "comm/port_enumeration.hpp"
#include "platform/port_opener.hpp"
#include "run/run_controller.hpp"
#include "window/window_model.hpp"

class QAction;
class QButtonGroup;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class TCheckGroup;
class TErrorDialog;
class THelpDlg;
class TPortCombo;
class TxGauge;

// The application's title, as message boxes show it.
inline constexpr const char* kApplicationTitle = "Kelvaro V3.0";

class TForm1 : public QWidget {
    Q_OBJECT
public:
    // Runs go through the platform's clock and ports; the platform must
    // outlive the window.
    // `simulatedPorts` are listed after the system's ports in the drop-down.
    explicit TForm1(platform::Platform& platform, std::vector<window::PortEntry> simulatedPorts = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // The design sizes multiplied by this fit the window's font.
    double Scale() const { return scale_; }

    // The run's reporting, on the window's thread.
    void ReportStatus(const QString& text);
    void ReportProgress(int percent);
    std::wstring NextError(bool restart) { return model_->NextError(restart); }
    QString StatusText() const;

    // Handlers.
    void B_ExecuteClick();
    // The context menu's commands.
    void DetectComputerClick();
    void CheckComputerClick();
    void SaveReportClick();
    void OpenBackupsFolderClick();
    void RestoreBackupClick();
    void B_ExitClick();
    void HelpButtonClick();
    void OptionsChange(int index, int newState);
    void ComSelectDropDown();

    bool RunActive() const { return model_->RunActive(); }
    RunOutcome LastOutcome() const { return model_->LastOutcome(); }
    const CancelFlag& Cancel() const { return model_->Cancel(); }
    // The selected device type, -1 when none.
    int DeviceIndex() const;
    void SetDeviceIndex(int index);

    TCheckGroup* Options() const { return options_; }
    TPortCombo* ComSelect() const { return comSelect_; }
    TxGauge* ProgressBar() const { return gauge_; }
    QPushButton* DoItButton() const { return execute_; }
    QPushButton* ExitButton() const { return exit_; }
    QPushButton* HelpButton() const { return help_; }
    TErrorDialog* ErrorDialog() const { return errorDialog_; }
    THelpDlg* HelpDlg() const { return helpDlg_; }
    // The form's context menu and its commands (the port box's menu shows
    // the same below its edit commands).
    QMenu* ContextMenu() const { return menu_; }
    QAction* DetectComputerAction() const { return detectAction_; }
    QAction* CheckComputerAction() const { return checkAction_; }
    QAction* SaveReportAction() const { return saveReportAction_; }
    QAction* BackUpAction() const { return backUpAction_; }
    QAction* OpenBackupsFolderAction() const { return openBackupsAction_; }
    QAction* RestoreBackupAction() const { return restoreAction_; }
    // What a run backs up before it erases, as the model reads it.
    window::WindowModel::RunBackup BackupForRun() const { return model_->BackupForRun(); }
    // The file name Save Report suggests for the last run's report.
    QString SuggestedReportName() const;
    QLabel* CopyRightLabel() const { return copyRight_; }
    QLabel* VersionLabel() const { return version_; }

    // Seams for tests: where the port list comes from, and how messages are shown.
    using PortLister = std::function<bool(SERIALPORTS&)>;
    void SetPortLister(PortLister lister) { listPorts_ = std::move(lister); }
    using MessageSink = std::function<void(const QString& text)>;
    void SetMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }
    // A check's result: its verdict and the lines of its findings.
    using CheckResultSink = std::function<void(const QString& verdict, const QStringList& findings)>;
    void SetCheckResultSink(CheckResultSink sink) { showCheckResult_ = std::move(sink); }
    // What Detect Computer found, once Device Type shows it.
    using DetectionResultSink = std::function<void(const QString& text)>;
    void SetDetectionResultSink(DetectionResultSink sink) { showDetectionResult_ = std::move(sink); }
    // Where Save Report writes: given the suggested path, the chosen one, or
    // an empty text when the user cancelled.
    using ReportPathPicker = std::function<QString(const QString& suggested)>;
    void SetReportPathPicker(ReportPathPicker picker) { pickReportPath_ = std::move(picker); }
    // How "Open Backups Folder" shows the folder (made by then); false when
    // it could not. The desktop's file manager otherwise.
    using FolderOpener = std::function<bool(const QString& folder)>;
    void SetFolderOpener(FolderOpener opener) { openFolder_ = std::move(opener); }
    // Which backup Restore Backup puts back: given the folder the dialog
    // opens in, the chosen file, or an empty text when the user cancelled.
    using BackupPathPicker = std::function<QString(const QString& folder)>;
    void SetBackupPathPicker(BackupPathPicker picker) { pickBackupPath_ = std::move(picker); }
    // A Yes/No question, No the default (the restore's confirmation, and the
    // second one over a computer that changed); true for Yes.
    using QuestionSink = std::function<bool(const QString& text)>;
    void SetQuestionSink(QuestionSink sink) { ask_ = std::move(sink); }
    // A question with answers of its own (the backup before a factory-new
    // erase): the index of the answer given.
    using ChoiceSink = std::function<std::size_t(const window::Question& question)>;
    void SetChoiceSink(ChoiceSink sink) { choose_ = std::move(sink); }
    // Whether the status line holds the verdict of a run that is not a success.
    bool VerdictFailed() const { return verdictFailed_; }

signals:
    // After the status line or the gauge has taken a report.
    void StatusShown(const QString& text);
    void ProgressShown(int percent);
    void RunEnded(int outcome);
    // The window has closed for good: any run is over and the settings saved.
    void Closed();

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    class Listener;

    int Px(int designPixels) const;
    QRect Place(int left, int top, int width, int height) const;
    void BuildControls();
    void ShowVersion();
    void RestorePlacement(const window::Placement& placement);
    void OnRunEnded(const RunResult& result, const QString& hint);
    // The commands can be given now: Detect Computer and Check Computer
    // while no run or check is going, Save Report once one has ended.
    void UpdateCommands();
    void BuildMenu();
    // Shift+F10: the context menu of the control that has the focus, as the
    // menu key gives it.
    void MenuFromKeyboard();
    void ShowCheckResult(const QString& verdict, const QStringList& findings);
    void ShowDetectionResult(const QString& text);
    QString PickReportPath(const QString& suggested);
    QString PickBackupPath(const QString& folder);
    bool Ask(const QString& text);
    bool QuestionBox(const QString& text);
    std::size_t ChoiceBox(const window::Question& question);
    void ShowVerdict(const window::Verdict& verdict);
    void ShowTime(const QString& title, const QString& gaugeDescription);
    // A run, a check or a restore has started: Do It and the commands wait for its end.
    void RunStarted();
    void ShowMessage(const QString& text);

    double scale_ = 1.0;
    QFont baseFont_;

    TxGauge* gauge_ = nullptr;
    QLabel* copyRight_ = nullptr;
    QLabel* version_ = nullptr;
    QLabel* vLabel_ = nullptr;
    QPushButton* exit_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QLabel* statusText_ = nullptr;
    QPushButton* execute_ = nullptr;
    QGroupBox* comSelectBox_ = nullptr;
    TPortCombo* comSelect_ = nullptr;
    TCheckGroup* options_ = nullptr;
    QGroupBox* deviceSelect_ = nullptr;
    QButtonGroup* deviceButtons_ = nullptr;
    QPushButton* help_ = nullptr;
    THelpDlg* helpDlg_ = nullptr;
    TErrorDialog* errorDialog_ = nullptr;
    QMenu* menu_ = nullptr;
    QAction* detectAction_ = nullptr;
    QAction* checkAction_ = nullptr;
    QAction* saveReportAction_ = nullptr;
    QAction* backUpAction_ = nullptr;
    QAction* openBackupsAction_ = nullptr;
    QAction* restoreAction_ = nullptr;

    PortLister listPorts_;
    MessageSink showMessage_;
    CheckResultSink showCheckResult_;
    DetectionResultSink showDetectionResult_;
    ReportPathPicker pickReportPath_;
    FolderOpener openFolder_;
    BackupPathPicker pickBackupPath_;
    QuestionSink ask_;
    ChoiceSink choose_;
    bool verdictFailed_ = false;
    QString reportFolder_; // where the last report was saved
    bool restored_ = false;

    std::unique_ptr<Listener> listener_;
    std::unique_ptr<window::WindowModel> model_; // last: its run ends before the rest goes
};

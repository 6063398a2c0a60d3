#pragma once
// The main window: port, erase options and device type, the "Do It" button
// that starts a run, Exit and Help, the gauge and the status line. It is a
// view: the window model keeps the choices and their rules, the saved
// settings, the run and closing during a run; the window builds the
// controls, passes on what the user does and shows what the model says.

#include <QWidget>

#include <functional>
#include <memory>

#include "comm/cancel_flag.hpp"
#include "comm/port_enumeration.hpp"
#include "platform/port_opener.hpp"
#include "run/run_controller.hpp"
#include "window/window_model.hpp"

class QButtonGroup;
class QGroupBox;
class QLabel;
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
    QLabel* CopyRightLabel() const { return copyRight_; }
    QLabel* VersionLabel() const { return version_; }

    // Seams for tests: where the port list comes from, and how messages are shown.
    using PortLister = std::function<bool(SERIALPORTS&)>;
    void SetPortLister(PortLister lister) { listPorts_ = std::move(lister); }
    using MessageSink = std::function<void(const QString& text)>;
    void SetMessageSink(MessageSink sink) { showMessage_ = std::move(sink); }

signals:
    // After the status line or the gauge has taken a report.
    void StatusShown(const QString& text);
    void ProgressShown(int percent);
    void RunEnded(int outcome);
    // The window has closed for good: any run is over and the settings saved.
    void Closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    class Listener;

    int Px(int designPixels) const;
    QRect Place(int left, int top, int width, int height) const;
    void BuildControls();
    void ShowVersion();
    void RestorePlacement(const window::Placement& placement);
    void OnRunEnded(RunOutcome outcome, const QString& hint);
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

    PortLister listPorts_;
    MessageSink showMessage_;
    bool restored_ = false;

    std::unique_ptr<Listener> listener_;
    std::unique_ptr<window::WindowModel> model_; // last: its run ends before the rest goes
};

#pragma once
// Runs the window's erase runs, one at a time, on a thread of their own so
// that the window never waits on the line. Status, progress and the end of a
// run reach the window as queued signals; when a run has collected messages,
// the window shows them while the run waits, and the run gives the port back
// only after the dialog has been closed.

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/permission_hint.hpp"
#include "platform/port_opener.hpp"
#include "run/error_list.hpp"
#include "run/run_controller.hpp"

class RunWorker : public QObject, private Reporter {
    Q_OBJECT
public:
    explicit RunWorker(platform::Platform& platform, QObject* parent = nullptr);
    // Waits for a run still going; whoever owns the cancel flag sets it first.
    ~RunWorker() override;

    // Starts a run with an empty error list; false while one is active.
    bool Start(RunRequest request);
    bool Active() const { return active_.load(); }
    // Why the last port the runs opened failed to open.
    const OpenWatch& Opens() const { return watch_; }

    // For the error dialog, on the window's thread.
    std::wstring NextError(bool restart);
    std::size_t Errors() const;
    // The window closed the error dialog: the waiting run goes on.
    void DialogClosed();
    // The window is going away: a run that wants the error dialog shown goes on without it.
    void Abandon();

signals:
    void StatusReported(const QString& text);
    void ProgressReported(int percent);
    void ErrorDialogRequested();
    // RunOutcome as an int; the thread is done with by the time it arrives.
    void Finished(int outcome);

private:
    // Reporter, called on the run's thread.
    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override;
    std::size_t ErrorCount() const override { return Errors(); }
    void ClearErrors() override;
    void ShowErrorDialog() override;

    void Join();

    OpenWatch watch_;
    platform::Platform platform_; // the caller's clock, its ports through watch_
    RunController controller_;
    std::thread thread_;
    std::atomic<bool> active_{false};

    mutable std::mutex mutex_;
    std::condition_variable dialogDone_;
    ErrorList errors_;
    bool dialogOpen_ = false;
    bool abandoned_ = false;
};

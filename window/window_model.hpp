#pragma once
// Everything the window does apart from drawing: the user's choices and
// their rules, the port list, the saved settings, the run on a thread of
// its own with its reports handed to the view's thread, the error-dialog
// handshake, and closing while a run is going. A view (the Qt window, the
// native Windows window, a test) builds its controls, forwards what the
// user does, and shows what the model tells it through WindowListener.

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/cancel_flag.hpp"
#include "erase/reporter.hpp"
#include "platform/port_opener.hpp"
#include "run/backup_file.hpp"
#include "run/error_list.hpp"
#include "run/run_controller.hpp"
#include "run/run_estimate.hpp"
#include "run/run_record.hpp"
#include "run/run_summary.hpp"
#include "window/choices.hpp"
#include "window/port_list.hpp"
#include "window/saved_settings.hpp"
#include "window/settings_store.hpp"
#include "window/texts.hpp"

namespace window {

// How a run that has ended reads: the terminal program's closing line in
// the window's words, its exit status, and whether it reads as success
// (status 0 and something done). A failed run, or one that did nothing,
// never reads as success.
struct Verdict {
    std::wstring text;
    bool success = false;
    int exitStatus = exit_status::kFailed;
};

// A question with answers of its own, asked modally.
struct Question {
    std::wstring text;
    std::vector<std::wstring> answers; // the buttons' captions in order, `&` marking their letters
    std::size_t defaultAnswer = 0;     // Enter
    std::size_t cancelAnswer = 0;      // Esc and the close box
};

// What the view is told; always called on the view's thread.
class WindowListener {
public:
    virtual ~WindowListener() = default;
    virtual void StatusShown(const std::wstring& text) = 0;
    virtual void ProgressShown(int percent) = 0;
    // Show the collected messages (the model's NextError) modally, then call
    // ErrorDialogClosed; the run waits until then.
    virtual void ErrorDialogWanted() = 0;
    // `hint` says, as a sentence, what the user can do about a run that
    // failed; empty when there is nothing to add to the status line.
    virtual void RunEnded(const RunResult& result, const std::wstring& hint) = 0;
    // The run has ended and its messages' dialog is closed: the status line
    // shows the verdict, set apart when it is not a success. Comes before
    // RunEnded; not once the window is closing.
    virtual void VerdictShown(const Verdict& verdict) = 0;
    // While a run goes: the window's title and the gauge's accessible
    // description, with the time spent and left; told when either changes.
    // Once the run has ended: the caption and an empty description.
    virtual void TimeShown(const std::wstring& title, const std::wstring& gaugeDescription) = 0;
    // Asks `question` modally; the index of the answer given (its
    // cancelAnswer for Esc and the close box).
    virtual std::size_t QuestionWanted(const Question& question) = 0;
    // A message box with the application's title.
    virtual void MessageWanted(const std::wstring& text) = 0;
    // The run that held the window open has ended: close it now.
    virtual void CloseWanted() = 0;
};

// "Restore Backup...": a backup file read and checked whole, and what the
// confirmation asks before anything goes out on the line; or why the file
// cannot be used.
struct RestoreOffer {
    std::string path;               // UTF-8, as the user picked it
    std::optional<BackupFile> file; // none when the file is refused
    std::string digest;             // the file's, as it states it
    std::wstring port;              // the port it goes to: Comm Port Select's text when offered
    std::wstring refusal;           // why the file cannot be used, a sentence; empty when it can
    std::wstring question;          // the confirmation: the computer, the date, the parts, the port

    bool Usable() const { return file.has_value(); }
};

// Hands a piece of work to the view's thread (Qt: a queued call; Win32: a
// posted message); it must run there in the order given.
using PostToView = std::function<void(std::function<void()>)>;

class WindowModel : private Reporter {
public:
    struct Setup {
        platform::Platform& platform; // must outlive the model
        PortLister listPorts;
        std::vector<PortEntry> simulatedPorts;
        PostToView post;
        // The program and its version, as the reports of runs name them.
        std::string program = "kelvaro";
        std::string version{};
    };

    WindowModel(Setup setup, WindowListener& listener);
    // Stops a run still going and waits until its port is given back.
    ~WindowModel() override;
    WindowModel(const WindowModel&) = delete;
    WindowModel& operator=(const WindowModel&) = delete;

    Choices& choices() { return choices_; }
    const Choices& choices() const { return choices_; }

    // The port list drops down: list the ports again. On failure the list
    // stays as it was and the view is asked to show kCantEnumerate.
    bool DropDownPorts();
    const std::vector<PortEntry>& Ports() const { return ports_.Entries(); }

    // "Do It": starts a run with the current choices; nothing while a run is
    // active or once the window is closing. With "Back Up Before Erasing"
    // ticked the run first keeps what it is about to overwrite in the
    // backups folder (named there by the time, the family and the identity),
    // and writes nothing when it cannot; a folder that cannot be made is
    // said in a message, and no run starts. With Factory New ticked too, the
    // backup takes minutes: BackupQuestion is asked first (QuestionWanted),
    // and the run backs up, erases without a backup, or does not start.
    bool DoIt();
    // "Check Computer": connects as a run does and reads what an erase
    // would change, writing nothing; held off like DoIt. LastResult()
    // then holds the findings.
    bool CheckComputer();
    // "Detect Computer": finds the family of the computer on the port as a
    // run goes (status, gauge, Exit), sending only what connecting sends;
    // held off like DoIt. A family found is selected under Device Type
    // before RunEnded, and LastResult().detected says what was found.
    bool DetectComputer();
    // "Save Report...": the report of the last run that ended (JSON, or
    // text for a name ending in .txt). False with `error` set when there is
    // none yet or the file cannot be written; the run's result stays as it was.
    bool SaveReport(const std::string& path, std::string& error) const;
    // The name "Save Report..." offers: the local time the last run started
    // (now, before the first).
    std::wstring SuggestedReportName() const;
    // The record of the last run that ended; none before the first.
    const RunRecord* LastRecord() const { return lastRecord_.get(); }
    bool RunActive() const { return active_.load(); }
    RunOutcome LastOutcome() const { return last_.outcome; }
    const RunResult& LastResult() const { return last_; }
    // How the last run that ended reads; none before the first.
    const std::optional<Verdict>& LastVerdict() const { return verdict_; }

    // While a run is active, about once a second (a timer of the view's):
    // the title and the gauge's description follow the time also while the
    // run reports nothing (a wait for the computer, a long block).
    void Tick();
    const CancelFlag& Cancel() const { return cancel_; }

    // What a run backs up before it erases, read once as the run starts:
    // whether "Back Up Before Erasing" is ticked, and the folder the backup
    // goes to (empty when the system knows none for this user).
    struct RunBackup {
        bool wanted = false;
        std::string folder; // UTF-8
    };
    RunBackup BackupForRun() const;

    // "Open Backups Folder": makes the folder when it is missing, then has
    // `open` show it (the view's way: the desktop's file manager, Explorer).
    // Either failing is said in a message naming the folder; false then.
    using FolderOpener = std::function<bool(const std::string& utf8Folder, std::string& reason)>;
    bool OpenBackupsFolder(const FolderOpener& open);

    // "Restore Backup...": reads and checks the file the user picked; the
    // view shows the refusal, or asks the question (No the default) and on
    // Yes calls StartRestore. Nothing goes out on the line here.
    RestoreOffer OfferRestore(const std::string& utf8Path) const;
    // Puts an offered backup back onto the computer on the offer's port, on
    // the run's thread as a run goes; held off like DoIt, and false for an
    // offer that was refused. `force` restores over ranges that changed
    // since the erase.
    bool StartRestore(const RestoreOffer& offer, bool force = false);
    // After RunEnded of a restore refused because the computer changed since
    // the erase (a dive logged, another erase): the second question, which
    // says what changed and that restoring anyway loses what is there now.
    // None otherwise. Yes to it: ForceRestore, the same restore over what
    // changed.
    std::optional<std::wstring> ForceQuestion() const;
    bool ForceRestore();

    // For the error dialog, on the view's thread.
    std::wstring NextError(bool restart);
    void ErrorDialogClosed();

    // Restores the placement (nothing when none was saved) and the choices,
    // when the window is first shown.
    std::optional<Placement> Restore(const SettingsStore& store, Placement current);
    // Exit and the close box: the run, if any, is asked to stop. True when
    // the view may close now; false while a run is still going: it stops at
    // its next poll, and CloseWanted follows once it has given the port
    // back, when the view asks again.
    bool RequestClose();
    // Saves the placement and the choices, once; a store that cannot be
    // written is said in a message naming `where`, and the close goes on.
    void SaveSettings(SettingsStore& store, const Placement& placement, const std::wstring& where);
    bool Closing() const { return closing_; }

    static constexpr const wchar_t* kStopping = L"Stopping the run...";

private:
    // Reporter, called on the run's thread.
    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override;
    std::size_t ErrorCount() const override;
    void ClearErrors() override;
    void ShowErrorDialog() override;

    using Kind = RunKind;
    bool Start(Kind kind, const RestoreOffer* offer = nullptr, bool force = false);
    // Before an erase that backs up: asks about a factory-new one's long
    // backup. False when the user cancelled; `backUp` says whether to back up.
    bool AskAboutBackup(bool& backUp);
    void Finished(RunResult result, std::shared_ptr<RunRecord> record, platform::Duration took);
    // On the view's thread: a report `at` after the start of the run moves
    // the time shown on.
    void TimeAt(platform::Duration at);
    void ShowTime(const RunTime& time);
    // What the window says when a run has ended, if anything: what to do
    // about a failure, what a restore left undone.
    std::string EndHint() const;
    // A run that wants its messages shown goes on without them.
    void Abandon();
    void Join();

    WindowListener& listener_;
    PostToView post_;
    Choices choices_;
    PortList ports_;
    CancelFlag cancel_{0};
    RunResult last_;
    std::string runPort_; // the port text of the run going on or last run
    Kind runKind_ = Kind::Erase;
    std::optional<RestoreOffer> restoring_; // the backup the run going on or last run put back
    bool closing_ = false;
    bool saved_ = false;
    RunController controller_;
    platform::Clock& clock_;
    std::string program_;
    std::string version_;
    std::shared_ptr<RunRecord> lastRecord_;
    std::optional<Verdict> verdict_;

    // The time of the run going on: its start on the clock and the time its
    // messages' dialog was open (neither counts in its closing line), its
    // estimate, the status last shown and the title and description told.
    platform::TimePoint runStart_{0};
    platform::Duration dialogTime_{0}; // the run's thread's
    bool runBacksUp_ = false;
    std::optional<TimeLeft> timeLeft_;
    std::wstring lastStatus_;
    bool backingUp_ = false;
    std::wstring titleShown_, descriptionShown_;

    std::thread thread_;
    std::atomic<bool> active_{false};

    mutable std::mutex mutex_;
    std::condition_variable dialogDone_;
    ErrorList errors_;
    bool dialogOpen_ = false;
    bool abandoned_ = false;
};

// "kelvaro-report-YYYYMMDD-HHMMSS.json" for a local time.
std::wstring ReportFileName(const std::tm& local);

// The text shown when the settings could not be saved.
std::wstring CantSaveSettings(const std::wstring& where);

} // namespace window

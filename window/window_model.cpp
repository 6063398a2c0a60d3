#include "window/window_model.hpp"

#include <chrono>
#include <cwchar>
#include <exception>

#include "erase/backup.hpp"
#include "platform/data_folder.hpp"
#include "platform/same_file.hpp"
#include "platform/text.hpp"
#include "run/default_kit.hpp"
#include "run/families.hpp"
#include "run/failure_hint.hpp"
#include "run/run_report.hpp"
#include "window/texts.hpp"

namespace window {

std::wstring CantSaveSettings(const std::wstring& where)
{
    return L"Can't save the settings to " + where +
           L". The port, the options and the device type chosen now will not be there at the next start.";
}

WindowModel::WindowModel(Setup setup, WindowListener& listener)
    : listener_(listener), post_(std::move(setup.post)),
      ports_(std::move(setup.listPorts), std::move(setup.simulatedPorts)),
      controller_(setup.platform.clock, MakeDefaultKit(setup.platform)), clock_(setup.platform.clock),
      program_(std::move(setup.program)), version_(std::move(setup.version))
{
}

WindowModel::~WindowModel()
{
    // The order matters: the run is told to stop, then released if it is waiting for the error
    // dialog, and only then joined. Joining first could wait forever on a dialog that nobody will
    // close.
    cancel_.store(1);
    Abandon();
    Join();
}

void WindowModel::Abandon()
{
    {
        // Both flags change under the mutex that ShowErrorDialog holds from its test to its wait,
        // so the wake-up cannot fall between the two. Since abandoned_ stays set, a later
        // ShowErrorDialog returns at once.
        std::lock_guard lock(mutex_);
        abandoned_ = true;
        dialogOpen_ = false;
    }
    dialogDone_.notify_all();
}

bool WindowModel::DropDownPorts()
{
    if (ports_.Refill()) return true;
    listener_.MessageWanted(kCantEnumerate);
    return false;
}

bool WindowModel::DoIt() { return Start(Kind::Erase); }

bool WindowModel::CheckComputer() { return Start(Kind::Check); }

bool WindowModel::DetectComputer() { return Start(Kind::Detect); }

RestoreOffer WindowModel::OfferRestore(const std::string& utf8Path) const
{
    RestoreOffer offer;
    offer.path = utf8Path;
    // The port is fixed here, so the restore goes to the one named in the question even if the
    // port box is changed before the answer.
    offer.port = choices_.Port();
    BackupReading reading = ReadBackupFile(utf8Path);
    // An offer without a file carries the refusal and no question.
    if (!reading.file) {
        offer.refusal = AsSentence(platform::FromUtf8(reading.error));
        return offer;
    }
    offer.file = std::move(reading.file);
    offer.digest = std::move(reading.digest);
    const std::time_t taken = std::chrono::system_clock::to_time_t(offer.file->created);
    // On the view's thread only, so localtime's shared result is safe here.
    offer.question = RestoreQuestion(*offer.file, offer.port, *std::localtime(&taken));
    return offer;
}

bool WindowModel::StartRestore(const RestoreOffer& offer, bool force)
{
    if (!offer.Usable()) return false;
    return Start(Kind::Restore, &offer, force);
}

std::optional<std::wstring> WindowModel::ForceQuestion() const
{
    // The question makes sense only while the last run to end is the refused restore itself.
    // restoring_ is not cleared by a later erase or check, so runKind_ has to be tested as well.
    if (closing_ || RunActive() || runKind_ != Kind::Restore || !restoring_ || !last_.restore) return std::nullopt;
    const RestoreFindings& findings = *last_.restore;
    if (last_.outcome != RunOutcome::RestoreRefused || findings.refusal != RestoreRefusal::ComputerChanged)
        return std::nullopt;
    return ForceRestoreQuestion(findings);
}

bool WindowModel::ForceRestore()
{
    if (!ForceQuestion()) return false;
    // Start assigns restoring_ from the offer it is given, so it gets a copy and not a pointer to
    // restoring_ itself.
    const RestoreOffer offer = *restoring_;
    return Start(Kind::Restore, &offer, true);
}

bool WindowModel::AskAboutBackup(bool& backUp)
{
    backUp = true;
    const EraseOptions options = choices_.Options().Snapshot();
    const Family* family = FamilyOfTypeIndex(choices_.DeviceIndex());
    // Only a factory-new backup takes long; with no family the run ends at once.
    if (!options.factoryNew || !family) return true;
    Question question{BackupQuestion(family->number, EstimateBackup(choices_.DeviceIndex(), options)),
                      {std::begin(kBackupAnswers), std::end(kBackupAnswers)},
                      static_cast<std::size_t>(BackupAnswer::BackUp),
                      static_cast<std::size_t>(BackupAnswer::Cancel)};
    const std::size_t answer = listener_.QuestionWanted(question);
    if (answer == static_cast<std::size_t>(BackupAnswer::EraseWithoutBackup)) {
        backUp = false;
        return true;
    }
    return answer == static_cast<std::size_t>(BackupAnswer::BackUp);
}

bool WindowModel::Start(Kind kind, const RestoreOffer* offer, bool force)
{
    if (closing_ || cancel_.load() != 0) return false;
    if (active_.load()) return false;
    RunRequest request;
    if (kind == Kind::Erase) {
        RunBackup backup = BackupForRun();
        if (backup.wanted) {
            if (!AskAboutBackup(backup.wanted)) return false;
            // The window may have been closed while the question was up.
            if (closing_ || cancel_.load() != 0 || active_.load()) return false;
        }
        // The folder is made before the run, so that a run never starts
        // without a place for its backup.
        if (backup.wanted) {
            std::string reason;
            if (!platform::MakeBackupsFolder(reason)) {
                listener_.MessageWanted(CantMakeBackupsFolder(backup.folder, reason));
                return false;
            }
            request.backup = BackupRequest{{}, program_, version_, backup.folder};
        }
    }
    if (active_.exchange(true)) return false;
    Join(); // the thread of the previous run, whose end may still be on its way
    // Every run starts from an empty list, so that a clean run never shows
    // the messages of an earlier one.
    ClearErrors();
    runKind_ = kind;
    runBacksUp_ = request.backup.has_value();
    request.portText = offer ? offer->port : choices_.Port();
    request.DeviceTypeIndex = choices_.DeviceIndex();
    request.options = [this] { return choices_.Options().Snapshot(); };
    request.cancelFlag = &cancel_;
    runPort_ = platform::ToUtf8(request.portText);
    auto record = std::make_shared<RunRecord>();
    record->program = program_;
    record->version = version_;
    record->portText = runPort_;
    record->typeIndex = request.DeviceTypeIndex;
    record->check = kind == Kind::Check;
    record->options = request.options();
    if (kind == Kind::Detect) {
        // What the window's choices say of the family and the options is not the search's.
        record->detection = true;
        record->typeIndex = -1;
        record->options = {};
    }
    std::optional<RestoreRequest> restore;
    if (offer) {
        restoring_ = *offer;
        const MemoryBackup& backup = offer->file->backup;
        record->typeIndex = backup.family - 1;
        record->options = backup.options;
        record->restoreOf = RunRecord::BackupRestored{offer->path, offer->digest, backup, force};
        restore = RestoreRequest{request.portText, backup, force, &cancel_};
    }
    // The time left, from the same estimate as the terminal program's; a
    // restore's and a detection's depend on what they find.
    timeLeft_.reset();
    if (kind == Kind::Erase || kind == Kind::Check)
        if (std::optional<RunEstimate> estimate =
                EstimateRun(request.DeviceTypeIndex, record->options, kind == Kind::Check, runBacksUp_))
            timeLeft_.emplace(std::move(*estimate));
    lastStatus_.clear();
    backingUp_ = false;
    dialogTime_ = platform::Duration::zero();
    runStart_ = clock_.now();
    TimeAt(platform::Duration::zero());
    thread_ = std::thread([this, kind, record, request = std::move(request), restore = std::move(restore)] {
        RunResult result;
        RunRecorder recorder(*this, clock_, *record);
        try {
            result = kind == Kind::Restore  ? controller_.Restore(*restore, recorder)
                     : kind == Kind::Check  ? controller_.Check(request, recorder)
                     : kind == Kind::Detect ? controller_.Detect({request.portText, request.cancelFlag}, recorder)
                                            : controller_.Run(request, recorder);
        } catch (const std::exception& e) {
            // Nothing but the device layer's own errors is caught inside the
            // run; whatever else escapes (memory ran out) ends the run, not
            // the program. The device and its port are gone by now.
            recorder.ReportStatus(platform::FromUtf8(e.what()).c_str());
        } catch (...) {
            recorder.ReportStatus(L"Unknown Exception");
        }
        recorder.Finish(result, {});
        const platform::Duration took = clock_.now() - runStart_ - dialogTime_;
        post_([this, result = std::move(result), record, took] { Finished(result, record, took); });
    });
    return true;
}

void WindowModel::Finished(RunResult result, std::shared_ptr<RunRecord> record, platform::Duration took)
{
    Join();
    last_ = std::move(result);
    active_ = false;
    // The closing line in the window's words: the cause it names is what the
    // status line said last, which the verdict now replaces.
    const WindowWords words{platform::ToUtf8(lastStatus_)};
    const RunVerdict verdict = VerdictOf(runKind_, last_, record->options, took, ErrorCount(), &words);
    verdict_ = window::Verdict{platform::FromUtf8(verdict.line), verdict.success, verdict.exitStatus};
    timeLeft_.reset();
    titleShown_ = kWindowCaption;
    descriptionShown_.clear();
    listener_.TimeShown(titleShown_, descriptionShown_);
    // A window that is closing says nothing more about the run.
    const std::string hint = closing_ ? std::string() : EndHint();
    record->hint = hint;
    lastRecord_ = std::move(record);
    // The family found is the one Do It and Check Computer then run for.
    if (runKind_ == Kind::Detect && last_.detected && !closing_) choices_.SetDeviceIndex(last_.typeIndex);
    if (!closing_) listener_.VerdictShown(*verdict_);
    // The terminal program's line goes on after its name; the window's
    // stands alone in a box, as a sentence.
    listener_.RunEnded(last_, AsSentence(platform::FromUtf8(hint)));
    if (closing_) listener_.CloseWanted();
}

std::string WindowModel::EndHint() const
{
    // This case is settled first, with the window's own advice in place of the general hint.
    if (runKind_ == Kind::Erase && last_.outcome == RunOutcome::BackupFailed) return platform::ToUtf8(kBackupNotKept);
    const bool restore = runKind_ == Kind::Restore;
    std::string hint = FailureHint(last_, runPort_, HintFor::Window, restore);
    if (!restore || !last_.restore || last_.outcome == RunOutcome::Restored) return hint;
    const RestoreFindings& findings = *last_.restore;
    // A computer that changed since the erase is asked about (ForceQuestion).
    if (findings.refusal == RestoreRefusal::ComputerChanged) return hint;
    // What was refused, or what is back and what is not.
    if (findings.refusal == RestoreRefusal::None && findings.ranges.empty()) return hint;
    // Both can apply, for instance when a restore stopped partway: the hint comes first, then the
    // verdict after a blank.
    const std::string verdict = RestoreVerdict(findings);
    return hint.empty() ? verdict : hint + " " + verdict;
}

void WindowModel::Join()
{
    // A thread cannot join itself, hence the comparison of ids. With nothing to join the call does
    // nothing, so it may be repeated.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::wstring WindowModel::NextError(bool restart)
{
    std::lock_guard lock(mutex_);
    return errors_.NextError(restart);
}

void WindowModel::ErrorDialogClosed()
{
    {
        std::lock_guard lock(mutex_);
        dialogOpen_ = false;
    }
    // Wakes the run waiting in ShowErrorDialog. The view has to call this once its dialog is gone,
    // or the run stays blocked until the window closes.
    dialogDone_.notify_all();
}

std::optional<Placement> WindowModel::Restore(const SettingsStore& store, Placement current)
{
    // The placement is handed back for the view to apply, while the choices go straight into the
    // model. No saved placement does not keep the choices from being read.
    const auto placement = ReadPlacement(store, current);
    RestoreChoices(store, choices_);
    return placement;
}

WindowModel::RunBackup WindowModel::BackupForRun() const
{
    return {choices_.BackUpBeforeErasing(), platform::BackupsFolder()};
}

bool WindowModel::OpenBackupsFolder(const FolderOpener& open)
{
    const std::string folder = platform::BackupsFolder();
    std::string reason;
    if (!platform::MakeBackupsFolder(reason)) {
        listener_.MessageWanted(CantMakeBackupsFolder(folder, reason));
        return false;
    }
    if (!open(folder, reason)) {
        listener_.MessageWanted(CantOpenBackupsFolder(folder, reason));
        return false;
    }
    return true;
}

bool WindowModel::RequestClose()
{
    cancel_.store(1);
    const bool wasClosing = closing_;
    closing_ = true;
    // True means the window may close now. With a run active, the first request releases the
    // dialog wait and shows kStopping; repeated ones only return false again.
    if (!RunActive()) return true;
    if (!wasClosing) {
        Abandon();
        listener_.StatusShown(kStopping);
    }
    return false;
}

void WindowModel::SaveSettings(SettingsStore& store, const Placement& placement, const std::wstring& where)
{
    // Only the first call writes, even if that one fails, so closing by more than one path neither
    // saves twice nor repeats the message.
    if (saved_) return;
    saved_ = true;
    bool ok = WritePlacement(store, placement);
    ok = SaveChoices(store, choices_) && ok;
    // Flush is called even after a failed write, so that the values that did go in are kept.
    ok = store.Flush() && ok;
    if (!ok) listener_.MessageWanted(CantSaveSettings(where));
}

void WindowModel::ReportStatus(const wchar_t* text)
{
    std::wstring shown = text ? text : L"";
    const platform::Duration at = clock_.now() - runStart_;
    post_([this, shown = std::move(shown), at] {
        lastStatus_ = shown;
        backingUp_ = runBacksUp_ && (shown == kBackingUpMemory || shown == kSavingBackup);
        if (timeLeft_) timeLeft_->Status(shown, at);
        // Once the window waits to close, the line keeps saying so.
        if (!closing_) listener_.StatusShown(shown);
        TimeAt(at);
    });
}

void WindowModel::ReportProgress(int percent)
{
    const platform::Duration at = clock_.now() - runStart_;
    post_([this, percent, at] {
        listener_.ProgressShown(percent);
        TimeAt(at);
    });
}

void WindowModel::Tick()
{
    if (RunActive()) TimeAt(clock_.now() - runStart_);
}

void WindowModel::TimeAt(platform::Duration at)
{
    // The run's end may come before reports still queued behind it.
    if (!RunActive()) return;
    ShowTime({at, timeLeft_ ? timeLeft_->Left(at) : std::nullopt, backingUp_});
}

void WindowModel::ShowTime(const RunTime& time)
{
    std::wstring title = RunTitle(time);
    std::wstring description = RunTimeDescription(time);
    if (title == titleShown_ && description == descriptionShown_) return;
    titleShown_ = std::move(title);
    descriptionShown_ = std::move(description);
    listener_.TimeShown(titleShown_, descriptionShown_);
}

void WindowModel::AddError(const std::wstring& message)
{
    std::lock_guard lock(mutex_);
    errors_.AddError(message);
}

std::size_t WindowModel::ErrorCount() const
{
    std::lock_guard lock(mutex_);
    return errors_.Count();
}

void WindowModel::ClearErrors()
{
    std::lock_guard lock(mutex_);
    errors_.Clear();
}

void WindowModel::ShowErrorDialog()
{
    std::unique_lock lock(mutex_);
    if (abandoned_) return;
    // The time the user spends reading the messages is not the run's.
    const platform::TimePoint opened = clock_.now();
    struct Counted {
        platform::Clock& clock;
        platform::TimePoint opened;
        platform::Duration& total;
        ~Counted() { total += clock.now() - opened; }
    } counted{clock_, opened, dialogTime_};
    dialogOpen_ = true;
    post_([this] {
        if (closing_) {
            ErrorDialogClosed();
            return;
        }
        listener_.ErrorDialogWanted();
    });
    dialogDone_.wait(lock, [this] { return !dialogOpen_; });
}

bool WindowModel::SaveReport(const std::string& path, std::string& error) const
{
    if (!lastRecord_) {
        error = "no run has ended yet, so there is nothing to report";
        return false;
    }
    // The backup the run kept or put back stays: a report over it would lose it.
    const RunRecord& record = *lastRecord_;
    for (const std::string* kept : {record.backup ? &record.backup->path : nullptr,
                                    record.restoreOf ? &record.restoreOf->path : nullptr}) {
        if (kept && !kept->empty() && platform::SameFile(path, *kept)) {
            error = "cannot write the report to " + path + ": it is the backup of the run, which a report there would replace";
            return false;
        }
    }
    return WriteReport(record, path, error);
}

std::wstring WindowModel::SuggestedReportName() const
{
    // Named after the start of the last run that ended, or after the present time when there is
    // none.
    const std::time_t started =
        std::chrono::system_clock::to_time_t(lastRecord_ ? lastRecord_->startUtc : std::chrono::system_clock::now());
    // On the view's thread only, so localtime's shared result is safe here.
    return ReportFileName(*std::localtime(&started));
}

std::wstring ReportFileName(const std::tm& local)
{
    wchar_t name[64] = {};
    // tm counts years from 1900 and months from 0, so January, tm_mon 0, is written 01. With a
    // year of four digits the name takes 35 characters of the 64.
    std::swprintf(name, 64, L"kelvaro-report-%04d%02d%02d-%02d%02d%02d.json", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return name;
}

} // namespace window

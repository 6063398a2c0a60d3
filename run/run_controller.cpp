/*
 * Carries one request through to a RunResult: it claims the process's single run slot, connects
 * the device, hands it to an erase, check or restore, and turns return values and exceptions into
 * an outcome. Run, Check and Restore share Perform for this, while Detect claims the slot itself
 * and leaves the search to SearchForComputer. The connected device lives in current_, which the
 * later steps share. When an erase has a backup, the file must be kept before its procedure
 * starts.
 */
#include "run/run_controller.hpp"

#include <atomic>

#include "comm/errors.hpp"
#include "erase/backup.hpp"
#include "platform/port_path.hpp"
#include "platform/text.hpp"
#include "run/detection.hpp"
#include "run/reporting.hpp"

namespace {
std::atomic<bool> g_runActive{false};

// Holds the process-wide run flag for its scope. exchange returns the old value, so the first
// guard sees false and acquires; a second sees true, does not acquire, and must leave the flag
// alone when it is destroyed, or a third run could start beside the first.
class RunGuard {
public:
    RunGuard() : acquired_(!g_runActive.exchange(true)) {}
    ~RunGuard()
    {
        if (acquired_) g_runActive = false;
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    bool Acquired() const { return acquired_; }

private:
    bool acquired_;
};

// What an error that ended the run says about how it ended.
RunOutcome OutcomeOf(const w_std::runtime_error& e, bool connecting)
{
    if (dynamic_cast<const oAPI::User_Cancel*>(&e)) return RunOutcome::Cancelled;
    if (dynamic_cast<const oAPI::Device_Not_Present*>(&e)) return RunOutcome::DeviceNotFound;
    // The port class raises this code only while opening.
    const auto* comm = dynamic_cast<const oAPI::CommError*>(&e);
    if (connecting && comm && comm->code() == oAPI::Code::CantOpenPort) return RunOutcome::PortNotFound;
    return RunOutcome::Failed;
}

bool LineLost(const oAPI::Device* device) { return device && device->LineLost(); }

// `name` in `folder`, joined with the separator the folder's path uses.
std::string InFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    if (folder.back() == '/' || folder.back() == '\\') return folder + name;
    // A path with backslashes and no slash gets a backslash. One with both kinds, or with neither,
    // such as a bare folder name, gets a slash.
    const bool backslashes = folder.find('\\') != std::string::npos && folder.find('/') == std::string::npos;
    return folder + (backslashes ? '\\' : '/') + name;
}
} // namespace

const char* ToString(RunOutcome outcome)
{
    switch (outcome) {
    case RunOutcome::Cleared: return "cleared";
    case RunOutcome::ClearedWithMessages: return "cleared with messages";
    case RunOutcome::DeviceNotFound: return "device not found";
    case RunOutcome::PortNotFound: return "port not found";
    case RunOutcome::Cancelled: return "cancelled";
    case RunOutcome::PortLost: return "port lost";
    case RunOutcome::Failed: return "failed";
    case RunOutcome::AlreadyRunning: return "already running";
    case RunOutcome::Checked: return "checked";
    case RunOutcome::Restored: return "restored";
    case RunOutcome::RestoreRefused: return "restore refused";
    case RunOutcome::RestoreIncomplete: return "restore incomplete";
    case RunOutcome::BackupFailed: return "backup failed";
    case RunOutcome::Detected: return "detected";
    }
    return "unknown";
}

RunController::RunController(platform::Clock& clock, DeviceKit kit) : clock_(clock), kit_(std::move(kit)) {}

bool RunController::RunInProgress() { return g_runActive.load(); }

RunResult RunController::Run(const RunRequest& request, Reporter& reporter) { return Perform(request, reporter, false); }

RunResult RunController::Check(const RunRequest& request, Reporter& reporter) { return Perform(request, reporter, true); }

RunResult RunController::Restore(const RestoreRequest& request, Reporter& reporter)
{
    const Family* family = nullptr;
    // Matches the family's number, not its type index: a backup of family 3 runs with type index
    // 2. Without a match the index is -1, which MakeDevice rejects.
    for (const Family& f : Families())
        if (f.number == request.backup.family) family = &f;
    const EraseOptions options = request.backup.options;
    const RunRequest run{request.portText, family ? family->typeIndex : -1, [options] { return options; },
                         request.cancelFlag};
    // A second guard below the file's own checks: such a backup does not
    // even open the port.
    if (const std::string refusal = BackupRefusal(request.backup); !refusal.empty()) {
        RunResult result;
        result.portPath = platform::ToUtf8(platform::PortPathFromText(request.portText));
        result.typeIndex = run.DeviceTypeIndex;
        result.wroteNothing = true;
        // Asked before the refusal is reported, so a bad backup offered during another run comes
        // back as AlreadyRunning without a status report. The flag is read but not claimed, since
        // this branch opens nothing.
        if (RunInProgress()) {
            result.outcome = RunOutcome::AlreadyRunning;
            return result;
        }
        result.outcome = RunOutcome::RestoreRefused;
        result.restore = RestoreFindings{};
        result.restore->refusal = RestoreRefusal::BadBackup;
        result.restore->refusalText = refusal;
        reporter.ReportStatus(L"Backup Refused");
        return result;
    }
    return Perform(run, reporter, false, &request);
}

RunResult RunController::Detect(const DetectRequest& request, Reporter& reporter)
{
    const std::wstring path = platform::PortPathFromText(request.portText);
    RunResult result;
    result.portPath = platform::ToUtf8(path);
    result.typeIndex = -1;
    result.detection = true;
    // Taken before ActiveReporter: a refused call must return without redirecting the reports of
    // the run in progress to its own reporter.
    RunGuard guard;
    if (!guard.Acquired()) {
        result.outcome = RunOutcome::AlreadyRunning;
        return result;
    }
    reporting::ActiveReporter active(reporter);
    static const CancelFlag kNeverCancelled{0};
    SearchForComputer(clock_, kit_, current_, path, request.cancelFlag ? *request.cancelFlag : kNeverCancelled,
                      reporter, result);
    return result;
}

RunResult RunController::Perform(const RunRequest& request, Reporter& reporter, bool check,
                                 const RestoreRequest* restore)
{
    const std::wstring path = platform::PortPathFromText(request.portText);
    RunResult result;
    result.portPath = platform::ToUtf8(path);
    result.typeIndex = request.DeviceTypeIndex;
    result.check = check;
    result.wroteNothing = true; // until the erase begins, or the restore writes
    // Fills in the outcome and returns a copy of the result. It can be called twice in one run:
    // without an error the cast gives null, and the code and cause recorded earlier stay. The
    // device is asked just for what is still missing, so the thrown error's own details come
    // first.
    auto ended = [&](RunOutcome outcome, const w_std::runtime_error* error = nullptr) {
        result.outcome = outcome;
        if (const auto* e = dynamic_cast<const oAPI::Error*>(error)) {
            result.errorCode = e->code();
            result.cause = e->cause();
        }
        // A failure after the port was open: the call on it that failed last,
        // and the error the link last gave up with (the procedure may have
        // caught it and ended with a status of its own).
        if (current_ && (outcome == RunOutcome::Failed || outcome == RunOutcome::PortLost)) {
            if (!result.cause) result.cause = current_->LastPortFailure();
            if (result.errorCode == 0) result.errorCode = current_->LastLinkError();
        }
        return result;
    };

    RunGuard guard;
    if (!guard.Acquired()) return ended(RunOutcome::AlreadyRunning);

    // An erase with a backup runs with its options as they stand now, so
    // that it writes exactly what the backup read.
    RunRequest held = request;
    if (!check && request.backup) {
        const EraseOptions fixed = request.options ? request.options() : EraseOptions{};
        held.options = [fixed] { return fixed; };
        result.backup.emplace();
        result.backup->path = request.backup->path.empty() ? request.backup->folder : request.backup->path;
    } else {
        held.backup.reset();
    }
    reporting::ActiveReporter active(reporter);

    static const CancelFlag kNeverCancelled{0};
    const CancelFlag& cancel = request.cancelFlag ? *request.cancelFlag : kNeverCancelled;

    // Whatever leaves this function, the device and its port go with it.
    struct Release {
        // Declared after the guard and the active reporter, so it is destroyed before them: the
        // device goes while its callbacks still have a reporter, and before another run can claim
        // the flag.
        std::unique_ptr<oAPI::Device>& device;
        ~Release() { device.reset(); }
    } release{current_};

    reporter.ReportStatus(restore ? L"Beginning Restore" : check ? L"Beginning Check" : L"Beginning Reset Procedure");
    // Exit during either pause ends the run there; nothing has been sent,
    // and the connection or the procedure would stop at its first poll.
    if (!clock_.sleepUnless(std::chrono::milliseconds(kPauseMs), &cancel)) {
        reporter.ReportStatus(oAPI::User_Cancel().what());
        return ended(RunOutcome::Cancelled);
    }
    reporter.ReportStatus(L"Searching for Device");

    try {
        current_ = MakeDevice(request.DeviceTypeIndex, path, &cancel);
        current_->SetCallbacks(&reporting::ReportProgress, &reporting::ReportStatus, nullptr);
        current_->Connect(kConnectAttempts);
    } catch (const w_std::runtime_error& e) {
        reporter.ReportStatus(e.what());
        const bool lost = LineLost(current_.get());
        // A lost line outranks the type of the error unless the cancel flag is set. The failure
        // details also come from the device, so the reset has to wait until this call is done.
        ended(lost && cancel.load() == 0 ? RunOutcome::PortLost : OutcomeOf(e, true), &e);
        current_.reset();
        return result;
    }

    reporter.ReportStatus(L"Device Found");
    // From here the family follows from the device's model code, not from the chosen type index.
    // With no match the identity stays empty, and Erase or CheckMemory ends with an unknown model.
    const Family* family = FamilyOfModel(current_->GetModel());
    if (family && family->identityAfterConnect) result.identity = family->identityAfterConnect(current_->DeviceData());

    RunOutcome outcome = RunOutcome::Failed;
    CheckFindings findings;
    RestoreFindings restored;
    try {
        if (!clock_.sleepUnless(std::chrono::milliseconds(kPauseMs), &cancel)) throw oAPI::User_Cancel();
        outcome = restore ? RestoreBackup(*restore, reporter, cancel, restored)
                  : check ? CheckMemory(held, reporter, cancel, findings)
                          : Erase(held, reporter, cancel, result);
    } catch (const w_std::runtime_error& e) {
        reporter.ReportStatus(e.what());
        // A procedure may turn the user's Exit into an error of its own step.
        outcome = cancel.load() != 0 ? RunOutcome::Cancelled : OutcomeOf(e, false);
        ended(outcome, &e);
    }

    // A procedure that ran to its end keeps its word, even if the line went
    // during a last step whose errors it ignores.
    if (outcome == RunOutcome::Failed && LineLost(current_.get())) outcome = RunOutcome::PortLost;
    // Also runs after the catch has recorded its error, whose code and cause it keeps. It is
    // needed for a procedure that returned without throwing: a plain Failed, or a Failed just
    // turned into PortLost, gets its details from the device here.
    ended(outcome);
    if (restore) {
        if (restored.identity) result.identity = restored.identity;
        result.restore = restored;
        // Replaces the true set at the start. The findings were filled by reference, so they also
        // tell what was written when the restore ended in an exception.
        result.wroteNothing = !restored.WroteAny();
    }
    // KeepBackup gives its own reason when saving fails. This covers a run that ended before that
    // point, for example by an exception while BackUpMemory was reading.
    if (result.backup && !result.backup->Saved() && result.backup->error.empty())
        result.backup->error = "the run ended before the backup was complete; nothing was kept";
    if (check) {
        if (findings.identity) result.identity = findings.identity;
        result.findings = findings;
    } else if (reporter.ErrorCount() > 0) {
        reporter.ShowErrorDialog();
    }
    current_.reset();
    return result;
}

std::unique_ptr<oAPI::Device> RunController::MakeDevice(int typeIndex, const std::wstring& path,
                                                        const CancelFlag* cancel)
{
    const Family* family = FamilyOfTypeIndex(typeIndex);
    if (!family) throw oAPI::CriticalError(L"Unknown Device Specified", oAPI::Code::Critical);
    const DeviceKit::Maker& maker = kit_.Of(*family).make;
    if (!maker) throw oAPI::CriticalError(L"Device Family Not Supported", oAPI::Code::Critical);
    // The pointer reaches into Perform's own string, which is declared before the release guard
    // there and so outlives the device.
    return maker(path.c_str(), cancel, family->retries);
}

RunOutcome RunController::Erase(const RunRequest& request, Reporter& reporter, const CancelFlag& cancel,
                                RunResult& result)
{
    const Family* family = FamilyOfModel(current_->GetModel());
    const DeviceKit::Procedure* procedure = family ? &kit_.Of(*family).erase : nullptr;
    // Covers both a model code without a family and a kit entry with an empty function, which
    // would throw std::bad_function_call if called.
    if (!procedure || !*procedure) {
        reporter.ReportStatus(L"Unknown Computer Model");
        return RunOutcome::Failed;
    }
    auto options = request.options ? request.options : [] { return EraseOptions{}; };
    RunContext context{*current_, options, cancel, reporter, clock_};
    if (request.backup) {
        if (!KeepBackup(*request.backup, family->number, context, result)) return RunOutcome::BackupFailed;
        // Stands before wroteNothing turns false, so a run that stops here is still reported as
        // having written nothing.
        context.StopIfCancelled();
    }
    result.wroteNothing = false; // from here the erase may write
    // A false return after Exit counts as Cancelled. As Failed, it could be turned into PortLost
    // by Perform if the line had gone too.
    if (!(*procedure)(context)) return cancel.load() != 0 ? RunOutcome::Cancelled : RunOutcome::Failed;
    return reporter.ErrorCount() > 0 ? RunOutcome::ClearedWithMessages : RunOutcome::Cleared;
}

bool RunController::KeepBackup(const BackupRequest& request, int family, RunContext& context, RunResult& result)
{
    // Perform must have created result.backup already; it does so for each erase that asks for a
    // backup. The options in the context are the fixed copy made there, so this layout and the
    // erase that follows work from the same choices.
    BackupResult& kept = *result.backup;
    std::vector<StretchToSave> layout;
    for (const BackupStretch& s : BackupLayout(family, context.options())) layout.push_back({s.part, s.range});
    BackupFile file{request.program, request.version, {}, BackUpMemory(context, family, layout)};
    file.created = std::chrono::system_clock::now();
    for (const SavedRange& range : file.backup.ranges) kept.bytes += static_cast<std::uint32_t>(range.bytes.size());
    // A type 1 computer's record, read for the backup, names it in the report too.
    if (!result.identity) result.identity = DeviceIdentity{file.backup.identity, {}};
    // Named by what was read: the time, the family and the identity.
    if (request.path.empty()) kept.path = InFolder(request.folder, BackupFileName(file));

    context.reporter.ReportStatus(kSavingBackup);
    std::string digest;
    std::string error;
    // Saving fails in three ways: there is no keeper, the keeper returns false, or it returns true
    // with an empty digest. The last has to count as a failure because Saved() judges by the
    // digest alone. Returning false makes Erase stop before the procedure is called.
    if (!kit_.keepBackup || !kit_.keepBackup(file, kept.path, digest, error) || digest.empty()) {
        kept.error = error.empty() ? "the backup could not be kept in " + kept.path : error;
        context.reporter.ReportStatus(L"Backup Not Saved");
        context.reporter.AddError(platform::FromUtf8(kept.error));
        return false;
    }
    kept.digest = digest;
    context.reporter.ReportStatus(L"Backup Saved");
    return true;
}

RunOutcome RunController::CheckMemory(const RunRequest& request, Reporter& reporter, const CancelFlag& cancel,
                                      CheckFindings& findings)
{
    const Family* family = FamilyOfModel(current_->GetModel());
    const DeviceKit::CheckProcedure* procedure = family ? &kit_.Of(*family).check : nullptr;
    if (!procedure || !*procedure) {
        reporter.ReportStatus(L"Unknown Computer Model");
        return RunOutcome::Failed;
    }
    auto options = request.options ? request.options : [] { return EraseOptions{}; };
    RunContext context{*current_, options, cancel, reporter, clock_};
    (*procedure)(context, findings);
    return RunOutcome::Checked;
}

RunOutcome RunController::RestoreBackup(const RestoreRequest& request, Reporter& reporter, const CancelFlag& cancel,
                                        RestoreFindings& findings)
{
    const EraseOptions options = request.backup.options;
    // The options come from the backup, not from the front end's present settings. The record of
    // sent bytes is null when the kit keeps none.
    RunContext context{*current_, [options] { return options; }, cancel, reporter, clock_, kit_.sent.get()};
    RestoreMemory(context, request.backup, request.force, findings);
    // Tested before AllBack, so a refused restore is reported as refused and not as one that ran
    // to its end with ranges missing.
    if (findings.refusal != RestoreRefusal::None) return RunOutcome::RestoreRefused;
    return findings.AllBack() ? RunOutcome::Restored : RunOutcome::RestoreIncomplete;
}

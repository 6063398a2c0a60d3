#include "run/run_record.hpp"

#include "platform/open_failure_hint.hpp"
#include "platform/text.hpp"

RunRecorder::RunRecorder(Reporter& inner, platform::Clock& clock, RunRecord& record,
                         std::chrono::system_clock::time_point startUtc)
    : inner_(inner), clock_(clock), record_(record), start_(clock.now())
{
    record_.startUtc = startUtc;
}

void RunRecorder::ReportStatus(const wchar_t* text)
{
    status_ = platform::ToUtf8(text ? text : L"");
    record_.statuses.push_back({Now(), status_});
    inner_.ReportStatus(text);
}

void RunRecorder::ReportProgress(int percent)
{
    // A gauge going back down has ended its step and starts the next.
    if (step_ && percent < step_->percent) CloseStep();
    // A step starts when its gauge first leaves the bottom: it belongs to
    // the status line shown then, not to one that came while it stood at 0.
    if (!step_ || step_->percent == 0) step_ = RunRecord::Step{Now(), Now(), status_, percent};
    step_->percent = percent;
    step_->ended = Now();
    inner_.ReportProgress(percent);
}

void RunRecorder::CloseStep()
{
    // A gauge that only stood at 0 moved nothing worth keeping.
    if (step_ && step_->percent > 0) record_.steps.push_back(*step_);
    step_.reset();
}

void RunRecorder::AddError(const std::wstring& message)
{
    record_.errors.push_back({Now(), platform::ToUtf8(message)});
    inner_.AddError(message);
}

void RunRecorder::ClearErrors()
{
    record_.errors.clear();
    inner_.ClearErrors();
}

void RunRecorder::ShowErrorDialog()
{
    record_.errorDialogShown = true;
    inner_.ShowErrorDialog();
}

void RunRecorder::ReportComparison(std::uint32_t address, std::int32_t length, bool equal)
{
    record_.comparisons.push_back({Now(), address, length, equal});
    inner_.ReportComparison(address, length, equal);
}

void RunRecorder::Finish(const RunResult& result, const std::string& hint)
{
    CloseStep();
    record_.finished = true;
    record_.ended = Now();
    record_.outcome = result.outcome;
    record_.errorCode = result.errorCode;
    if (result.cause) {
        record_.causeOperation = result.cause.operation;
        record_.causeError = result.cause.error;
        record_.causeText = platform::SystemErrorText(result.cause.error);
    }
    record_.portPath = result.portPath;
    record_.hint = hint;
    record_.identity = result.identity;
    record_.findings = result.findings;
    record_.restore = result.restore;
    record_.backup = result.backup;
    if (result.detected) {
        record_.detected = result.detected;
        record_.typeIndex = result.typeIndex;
    }
}

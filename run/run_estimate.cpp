#include "run/run_estimate.hpp"

#include <algorithm>
#include <cstdio>

#include "platform/port_path.hpp"
#include "platform/text.hpp"
#include "run/default_kit.hpp"
#include "run/error_list.hpp"
#include "run/families.hpp"

namespace {

std::unique_ptr<sim::SimulatedComputer> ComputerOf(int typeIndex, const sim::Faults& faults)
{
    const Family* family = FamilyOfTypeIndex(typeIndex);
    return family ? sim::MakeComputer(family->number, faults) : nullptr;
}

// Notes when each status comes; keeps the messages as a run would.
class StepRecorder : public Reporter {
public:
    explicit StepRecorder(const platform::Clock& clock) : clock_(clock) {}
    // The clock reading is stored as the time since the start with nothing subtracted, so it
    // relies on a clock that stands at zero when the run begins.
    void ReportStatus(const wchar_t* text) override { steps.push_back({text ? text : L"", clock_.now()}); }
    void ReportProgress(int) override {}
    void AddError(const std::wstring& message) override { errors_.AddError(message); }
    std::size_t ErrorCount() const override { return errors_.Count(); }
    void ClearErrors() override { errors_.Clear(); }
    void ShowErrorDialog() override {}

    std::vector<RunEstimate::Step> steps;

private:
    const platform::Clock& clock_;
    ErrorList errors_;
};

} // namespace

// Members are built in the order the header declares them, so clock and computer exist before line
// takes them; declaring line above either would hand it an unbuilt member.
SimulatedRun::SimulatedRun(int typeIndex_, sim::Faults faults)
    : typeIndex(typeIndex_), computer(ComputerOf(typeIndex_, faults)), line(clock, computer.get())
{
    if (!computer) return;
    // Devices open the path itself; runs open what the port text maps to.
    opener.Add(platform::ToUtf8(kPort), line);
    opener.Add(platform::ToUtf8(platform::PortPathFromText(kPort)), line);
}

RunResult SimulatedRun::Run(const EraseOptions& options, bool check, Reporter& reporter,
                            std::optional<BackupRequest> backup)
{
    platform::Platform platform{clock, opener};
    DeviceKit kit = MakeDefaultKit(platform);
    kit.keepBackup = keepBackup;
    RunController controller(clock, std::move(kit));
    const RunRequest request{kPort, typeIndex, [options] { return options; }, nullptr, std::move(backup)};
    return check ? controller.Check(request, reporter) : controller.Run(request, reporter);
}

std::optional<RunEstimate> EstimateRun(int typeIndex, const EraseOptions& options, bool check, bool backup)
{
    SimulatedRun run(typeIndex);
    if (!run.computer) return std::nullopt;
    // The file takes no time on the run's clock; only the reads do.
    run.keepBackup = [](const BackupFile&, const std::string&, std::string& digest, std::string&) {
        // Returning true reports the backup as kept, so the run can go on to the erase; the digest
        // is only a filler.
        digest = "not kept";
        return true;
    };
    StepRecorder recorder(run.clock);
    std::optional<BackupRequest> request;
    if (backup && !check) request = BackupRequest{"estimate", "kelvaro", ""};
    const RunOutcome outcome = run.Run(options, check, recorder, request).outcome;
    if (outcome != (check ? RunOutcome::Checked : RunOutcome::Cleared)) return std::nullopt;
    return RunEstimate{std::move(recorder.steps), run.clock.now()};
}

std::optional<platform::Duration> EstimateBackup(int typeIndex, const EraseOptions& options)
{
    const std::optional<RunEstimate> with = EstimateRun(typeIndex, options, false, true);
    const std::optional<RunEstimate> without = EstimateRun(typeIndex, options, false, false);
    if (!with || !without) return std::nullopt;
    return with->total - without->total;
}

void TimeLeft::Status(const std::wstring& text, platform::Duration elapsed)
{
    if (lost_) return;
    const auto& steps = estimate_.steps;
    // The search begins after the current step, so a text that occurs twice in the estimate
    // matches its later place the second time, and steps the real run skipped are passed over.
    const auto found = std::find_if(steps.begin() + static_cast<std::ptrdiff_t>(next_), steps.end(),
                                    [&](const RunEstimate::Step& step) { return step.status == text; });
    if (found == steps.end()) {
        lost_ = true;
        return;
    }
    step_ = found - steps.begin();
    next_ = static_cast<std::size_t>(step_) + 1;
    stepStarted_ = elapsed;
}

std::optional<platform::Duration> TimeLeft::Left(platform::Duration elapsed) const
{
    if (lost_) return std::nullopt;
    const auto& steps = estimate_.steps;
    // Before the first status the step spans from zero to the first status's time, or to the total
    // when the estimate has no steps.
    const platform::Duration begins = step_ < 0 ? platform::Duration::zero() : steps[static_cast<std::size_t>(step_)].at;
    const platform::Duration ends = next_ < steps.size() ? steps[next_].at : estimate_.total;
    const platform::Duration foreseen = ends - begins;
    const platform::Duration inStep = std::max(elapsed - stepStarted_, platform::Duration::zero());
    // With steps at 0 and 10 s and a total of 30 s, the first step leaves 26 s at 4 s, holds at 20
    // s from 10 s on, and gives nothing past 25 s (2 * 10 + 5).
    if (inStep > 2 * foreseen + kFarOver) return std::nullopt;
    return std::max(estimate_.total - begins - std::min(inStep, foreseen), platform::Duration::zero());
}

std::string ClockText(long long seconds)
{
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

std::string ElapsedText(platform::Duration elapsed, std::optional<platform::Duration> left)
{
    std::string text = ClockText(std::chrono::duration_cast<std::chrono::seconds>(elapsed).count()) + " elapsed";
    if (left) text += ", about " + ClockText(std::chrono::ceil<std::chrono::seconds>(*left).count()) + " left";
    return text;
}

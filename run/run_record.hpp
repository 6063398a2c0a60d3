#pragma once
// What a run did, kept as it happened, for a report: every status line,
// progress step, collected message and read-back comparison with its time
// on the run's clock, and how the run ended. A RunRecorder fills it while
// the run goes on; ReportJson and ReportText render it.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "erase/check.hpp"
#include "erase/erase_options.hpp"
#include "erase/memory_backup.hpp"
#include "erase/restore.hpp"
#include "erase/reporter.hpp"
#include "platform/clock.hpp"
#include "run/run_controller.hpp"

struct RunRecord {
    // Set by the front end before the run.
    std::string program;
    std::string version;
    std::string portText;
    int typeIndex = -1;
    bool check = false;
    bool detection = false; // a search for the computer's family, and nothing more
    EraseOptions options; // as they stood when the run started; a restore's are the backup's
    // A restore: the backup file it puts back, as the front end read it.
    struct BackupRestored {
        std::string path;   // as the user named it
        std::string digest; // the file's SHA-256, as 64 hex digits
        MemoryBackup backup;
        bool force = false;
    };
    std::optional<BackupRestored> restoreOf;

    // Filled during the run; each `at` is the time since the run started, on the run's clock.
    std::chrono::system_clock::time_point startUtc;
    struct Status {
        platform::Duration at;
        std::string text;
    };
    // The gauge of one step, from its last 0 to its last value before it
    // went back down or the run ended.
    struct Step {
        platform::Duration started;
        platform::Duration ended;
        std::string status; // the status line when it started
        int percent = 0;    // the last value it showed
    };
    struct Message {
        platform::Duration at;
        std::string text;
    };
    struct Comparison {
        platform::Duration at;
        std::uint32_t address = 0;
        std::int32_t length = 0;
        bool equal = false;
    };
    std::vector<Status> statuses;
    std::vector<Step> steps;
    std::vector<Message> errors; // the run's error list as it stood at the end
    std::vector<Comparison> comparisons;
    bool errorDialogShown = false;

    // Set when the run has ended.
    bool finished = false;
    platform::Duration ended{0};
    RunOutcome outcome = RunOutcome::Failed;
    std::int16_t errorCode = 0;
    std::string causeOperation; // empty when no call on the port failed
    int causeError = 0;
    std::string causeText;
    std::string portPath;
    std::string hint; // what the front end told the user to do, if anything
    std::optional<DeviceIdentity> identity;
    std::optional<CheckFindings> findings;
    std::optional<RestoreFindings> restore; // what a restore found and put back
    std::optional<BackupResult> backup; // when the run was asked to take one
    // What a detection found: the search's own, or the one that chose the
    // family of the run that followed it.
    std::optional<DetectedComputer> detected;

    std::chrono::system_clock::time_point Utc(platform::Duration at) const
    {
        return startUtc + std::chrono::duration_cast<std::chrono::system_clock::duration>(at);
    }
};

// Passes every report on to the front end's own reporter and keeps it in a
// RunRecord, timed on the run's clock from the moment it is made.
class RunRecorder : public Reporter {
public:
    RunRecorder(Reporter& inner, platform::Clock& clock, RunRecord& record,
                std::chrono::system_clock::time_point startUtc = std::chrono::system_clock::now());

    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override;
    std::size_t ErrorCount() const override { return inner_.ErrorCount(); }
    void ClearErrors() override;
    void ShowErrorDialog() override;
    void ReportComparison(std::uint32_t address, std::int32_t length, bool equal) override;

    // The run has ended with `result`; `hint` is what the user was told to do.
    void Finish(const RunResult& result, const std::string& hint);

private:
    platform::Duration Now() const { return clock_.now() - start_; }
    void CloseStep();

    Reporter& inner_;
    platform::Clock& clock_;
    RunRecord& record_;
    platform::TimePoint start_;
    std::optional<RunRecord::Step> step_;
    std::string status_;
};

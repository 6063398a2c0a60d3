/*
 * Keeps in memory what a run reports, so a test can check it afterwards; the hooks fire after the
 * value is stored, which lets a test step in mid-run. Percentages and errors stay in their own
 * stores, outside `events`.
 */
#pragma once
// A reporter for tests: records every status line, gauge value and the
// moments the error dialog was shown, on one shared timeline.

#include <functional>
#include <string>
#include <vector>

#include "erase/run_context.hpp"
#include "run/error_list.hpp"

class RecordingReporter : public Reporter {
public:
    void ReportStatus(const wchar_t* text) override
    {
        // A null text is recorded as an empty string; building a std::wstring from null is
        // undefined.
        statuses.emplace_back(text ? text : L"");
        events.push_back(L"status:" + statuses.back());
        if (onStatus) onStatus(statuses.back());
    }
    void ReportProgress(int percent) override
    {
        progress.push_back(percent);
        if (onProgress) onProgress(percent);
    }
    void AddError(const std::wstring& message) override { errors.AddError(message); }
    std::size_t ErrorCount() const override { return errors.Count(); }
    void ClearErrors() override { errors.Clear(); }
    void ShowErrorDialog() override
    {
        ++dialogs;
        // A copy, so later changes to `errors` leave this entry as it was.
        dialogListings.push_back(errors.Listing());
        events.push_back(L"dialog");
    }

    std::vector<std::wstring> statuses;
    std::vector<int> progress;
    std::vector<std::wstring> events;
    ErrorList errors;
    int dialogs = 0;
    std::vector<std::vector<std::wstring>> dialogListings;
    std::function<void(const std::wstring&)> onStatus;
    std::function<void(int)> onProgress;
};

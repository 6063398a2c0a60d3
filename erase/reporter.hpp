#pragma once
// What a run reports to whoever watches it.

#include <cstddef>
#include <string>

// The outputs of a run: status line, gauge, error list and error dialog.
// The window, the terminal front end and the tests each implement it.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void ReportStatus(const wchar_t* text) = 0;
    virtual void ReportProgress(int percent) = 0;
    virtual void AddError(const std::wstring& message) = 0;
    virtual std::size_t ErrorCount() const = 0;
    virtual void ClearErrors() = 0;
    // Shows the collected messages; returns when the user has closed them.
    virtual void ShowErrorDialog() = 0;
};

#pragma once
// What a run reports to whoever watches it.

#include <cstddef>
#include <cstdint>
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
    // A block read back after a write (or read by a check) and compared with
    // what should be there: `length` bytes at `address`. Only a run's record
    // keeps these; the status line and the error list say what a user sees.
    virtual void ReportComparison(std::uint32_t address, std::int32_t length, bool equal)
    {
        (void)address;
        (void)length;
        (void)equal;
    }
};

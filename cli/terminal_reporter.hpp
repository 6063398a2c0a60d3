#pragma once
// Reports a run on the terminal: status lines on standard output as they
// come, a progress bar on standard error when that is a terminal, and the
// collected messages after the run.

#include <cstdio>
#include <string>

#include "erase/run_context.hpp"
#include "run/error_list.hpp"

class TerminalReporter : public Reporter {
public:
    TerminalReporter(std::FILE* out, std::FILE* err, bool showBar);

    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override { errors_.AddError(message); }
    std::size_t ErrorCount() const override { return errors_.Count(); }
    void ClearErrors() override { errors_.Clear(); }
    void ShowErrorDialog() override;

    // Takes the bar off the terminal, so that the last line is left clean.
    void Finish();

    const std::wstring& LastStatus() const { return lastStatus_; }

private:
    void ClearBar();
    void DrawBar();

    std::FILE* out_;
    std::FILE* err_;
    bool showBar_;
    bool barShown_ = false;
    int percent_ = 0;
    std::wstring lastStatus_;
    ErrorList errors_;
};

#pragma once
// Reports a run on the terminal: status lines on standard output as they
// come, progress on standard error (a bar redrawn in place on a terminal, a
// line every tenth of a step otherwise), and the collected messages after
// the run.

#include <cstdio>
#include <string>

#include "erase/run_context.hpp"
#include "run/error_list.hpp"

class TerminalReporter : public Reporter {
public:
    // `terminal`: standard error is a terminal, so the bar can be redrawn.
    TerminalReporter(std::FILE* out, std::FILE* err, bool terminal);

    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override { errors_.AddError(message); }
    std::size_t ErrorCount() const override { return errors_.Count(); }
    void ClearErrors() override { errors_.Clear(); }
    void ShowErrorDialog() override;

    // A line of the program's own on standard error, clear of the bar.
    void Notice(const std::string& text);

    // Takes the bar off the terminal, so that the last line is left clean.
    void Finish();

    const std::wstring& LastStatus() const { return lastStatus_; }

private:
    void ClearBar();
    void DrawBar();
    void ProgressLine(int percent);

    std::FILE* out_;
    std::FILE* err_;
    bool showBar_;
    bool barShown_ = false;
    int percent_ = 0;
    int lastTenth_ = 0; // tenths of the current step already shown as lines
    std::string lastLine_; // the last progress line under the current status
    std::wstring lastStatus_;
    ErrorList errors_;
};

#pragma once
// Reports a run on the terminal: status lines on standard output as they
// come, progress on standard error (a bar redrawn in place on a terminal,
// with the time spent and left once asked to show it; a line every tenth of
// a step otherwise), and the collected messages after the run.

#include <cstdio>
#include <optional>
#include <string>

#include "cli/terminal_text.hpp"
#include "erase/run_context.hpp"
#include "platform/clock.hpp"
#include "run/error_list.hpp"
#include "run/run_estimate.hpp"

class TerminalReporter : public Reporter {
public:
    // `terminal`: standard error is a terminal, so the bar can be redrawn,
    // as `redraw` says.
    TerminalReporter(std::FILE* out, std::FILE* err, bool terminal, LineRedraw redraw = LineRedraw::EraseEscape);

    void ReportStatus(const wchar_t* text) override;
    void ReportProgress(int percent) override;
    void AddError(const std::wstring& message) override { errors_.AddError(message); }
    std::size_t ErrorCount() const override { return errors_.Count(); }
    void ClearErrors() override { errors_.Clear(); }
    void ShowErrorDialog() override;

    // A line of the program's own on standard error, clear of the bar.
    void Notice(const std::string& text);
    // A line of the program's own on standard output, clear of the bar.
    void Print(const std::string& text);

    // On a terminal, the bar also shows the time since now on `clock` and,
    // with an estimate of the run, about how long it still takes. Off a
    // terminal nothing changes.
    void ShowTime(const platform::Clock& clock, std::optional<RunEstimate> estimate);
    // Redraws the bar when the second it shows has passed, so a long wait
    // shows that the run goes on: for the clock's idle hook, which runs many
    // times a second. Nothing off a terminal or before ShowTime.
    void Tick();

    // Takes the bar off the terminal, so that the last line is left clean.
    void Finish();

    const std::wstring& LastStatus() const { return lastStatus_; }

private:
    void WriteClearOfBar(std::FILE* stream, const std::string& text);
    void ClearBar();
    void DrawBar();
    void ProgressLine(int percent);
    // The bar's line drawn again from its start, `text` over what was
    // there; `widthVaries` when it may be narrower than the last (the time
    // beside the bar).
    void Redraw(const std::string& text, bool widthVaries);
    bool Timed() const { return showBar_ && clock_ != nullptr && !finished_; }
    platform::Duration Elapsed() const;

    std::FILE* out_;
    std::FILE* err_;
    bool showBar_;
    LineRedraw redraw_;
    bool barShown_ = false;
    std::size_t barWidth_ = 0; // the columns the bar's line now takes
    int percent_ = 0;
    int lastTenth_ = 0; // tenths of the current step already shown as lines
    std::string lastLine_; // the last progress line under the current status
    std::wstring lastStatus_;
    ErrorList errors_;

    const platform::Clock* clock_ = nullptr;
    platform::TimePoint started_{0};
    std::optional<TimeLeft> left_;
    long long secondShown_ = -1; // the elapsed second the bar shows
    bool finished_ = false;
};

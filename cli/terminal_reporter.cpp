#include "cli/terminal_reporter.hpp"

#include <algorithm>
#include <chrono>

#include "platform/text.hpp"

TerminalReporter::TerminalReporter(std::FILE* out, std::FILE* err, bool terminal, LineRedraw redraw)
    : out_(out), err_(err), showBar_(terminal), redraw_(redraw)
{
}

void TerminalReporter::ReportStatus(const wchar_t* text)
{
    lastStatus_ = text ? text : L"";
    if (Timed() && left_) left_->Status(lastStatus_, Elapsed());
    lastTenth_ = 0;
    lastLine_.clear();
    WriteClearOfBar(out_, platform::ToUtf8(lastStatus_));
}

void TerminalReporter::ReportProgress(int percent)
{
    percent = std::clamp(percent, 0, 100);
    // Each step starts its gauge again from the bottom.
    if (percent < percent_) lastTenth_ = 0;
    percent_ = percent;
    if (!showBar_) {
        ProgressLine(percent);
        return;
    }
    barShown_ = true;
    DrawBar();
}

void TerminalReporter::ProgressLine(int percent)
{
    // A log or a pipe gets a line when the step has gone another tenth of
    // its way, however often the gauge moves.
    const int tenth = percent / 10;
    if (tenth <= lastTenth_) return;
    lastTenth_ = tenth;
    std::string line = std::to_string(percent) + "%";
    if (!lastStatus_.empty()) line = platform::ToUtf8(lastStatus_) + ": " + line;
    // The gauge of a finished step drops to 0, and the end of the run puts it
    // back to 100 under the same status line: the line already said so.
    if (line == lastLine_) return;
    lastLine_ = line;
    WriteLine(err_, line);
    std::fflush(err_);
}

void TerminalReporter::ShowErrorDialog()
{
    ClearBar();
    WriteLine(out_, "Errors Produced");
    for (const std::wstring& message : errors_.Listing()) WriteLine(out_, platform::ToUtf8(message));
    std::fflush(out_);
    if (barShown_) DrawBar();
}

void TerminalReporter::Notice(const std::string& text) { WriteClearOfBar(err_, text); }

void TerminalReporter::Print(const std::string& text) { WriteClearOfBar(out_, text); }

void TerminalReporter::WriteClearOfBar(std::FILE* stream, const std::string& text)
{
    ClearBar();
    WriteLine(stream, text);
    std::fflush(stream);
    if (barShown_) DrawBar();
}

void TerminalReporter::ShowTime(const platform::Clock& clock, std::optional<RunEstimate> estimate)
{
    clock_ = &clock;
    started_ = clock.now();
    if (estimate) left_.emplace(std::move(*estimate));
}

void TerminalReporter::Tick()
{
    if (!Timed()) return;
    if (std::chrono::duration_cast<std::chrono::seconds>(Elapsed()).count() == secondShown_) return;
    barShown_ = true;
    DrawBar();
}

void TerminalReporter::Finish()
{
    ClearBar();
    barShown_ = false;
    finished_ = true;
}

platform::Duration TerminalReporter::Elapsed() const { return clock_->now() - started_; }

void TerminalReporter::ClearBar()
{
    if (!showBar_ || !barShown_) return;
    if (redraw_ == LineRedraw::EraseEscape)
        WriteText(err_, "\r\033[K");
    else
        WriteText(err_, "\r" + std::string(barWidth_, ' ') + "\r");
    barWidth_ = 0;
    std::fflush(err_);
}

void TerminalReporter::Redraw(const std::string& text, bool widthVaries)
{
    std::string line = "\r" + text;
    // Blanks cover what a wider line left; the escape does the same, and the
    // bar alone is always as wide.
    if (redraw_ == LineRedraw::EraseEscape) {
        if (widthVaries) line += "\033[K";
    } else if (text.size() < barWidth_) {
        line.append(barWidth_ - text.size(), ' ');
    }
    barWidth_ = text.size();
    WriteText(err_, line);
}

void TerminalReporter::DrawBar()
{
    // With the time beside it the bar is shorter, so that the line stays
    // within 80 columns even for a factory-new run, and \r can redraw it.
    const bool timed = Timed();
    const int width = timed ? 30 : 40;
    const int filled = percent_ * width / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(width - filled), '.');
    char percent[16];
    std::snprintf(percent, sizeof percent, "%3d%%", percent_);
    std::string text = "[" + bar + "] " + percent;
    if (timed) {
        const platform::Duration elapsed = Elapsed();
        secondShown_ = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        text += "  " + ElapsedText(elapsed, left_ ? left_->Left(elapsed) : std::nullopt);
    }
    Redraw(text, timed);
    std::fflush(err_);
}

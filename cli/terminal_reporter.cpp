#include "cli/terminal_reporter.hpp"

#include <algorithm>
#include <chrono>

#include "platform/text.hpp"

namespace {

// "0:07", "12:05", "1:02:03".
std::string ClockText(long long seconds)
{
    char text[32];
    if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

} // namespace

TerminalReporter::TerminalReporter(std::FILE* out, std::FILE* err, bool terminal)
    : out_(out), err_(err), showBar_(terminal)
{
}

void TerminalReporter::ReportStatus(const wchar_t* text)
{
    lastStatus_ = text ? text : L"";
    if (Timed() && left_) left_->Status(lastStatus_, Elapsed());
    lastTenth_ = 0;
    lastLine_.clear();
    ClearBar();
    std::fprintf(out_, "%s\n", platform::ToUtf8(lastStatus_).c_str());
    std::fflush(out_);
    if (barShown_) DrawBar();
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
    std::fprintf(err_, "%s\n", line.c_str());
    std::fflush(err_);
}

void TerminalReporter::ShowErrorDialog()
{
    ClearBar();
    std::fprintf(out_, "Errors Produced\n");
    for (const std::wstring& message : errors_.Listing()) std::fprintf(out_, "%s\n", platform::ToUtf8(message).c_str());
    std::fflush(out_);
    if (barShown_) DrawBar();
}

void TerminalReporter::Notice(const std::string& text)
{
    ClearBar();
    std::fprintf(err_, "%s\n", text.c_str());
    std::fflush(err_);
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
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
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
    std::fprintf(err_, "\r[%s] %3d%%", bar.c_str(), percent_);
    if (timed) {
        const platform::Duration elapsed = Elapsed();
        secondShown_ = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        std::string time = "  " + ClockText(secondShown_) + " elapsed";
        if (const std::optional<platform::Duration> left = left_ ? left_->Left(elapsed) : std::nullopt)
            time += ", about " + ClockText(std::chrono::ceil<std::chrono::seconds>(*left).count()) + " left";
        // The time's text may have grown shorter.
        std::fprintf(err_, "%s\033[K", time.c_str());
    }
    std::fflush(err_);
}

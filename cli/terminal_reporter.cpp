#include "cli/terminal_reporter.hpp"

#include <algorithm>

#include "platform/text.hpp"

TerminalReporter::TerminalReporter(std::FILE* out, std::FILE* err, bool showBar)
    : out_(out), err_(err), showBar_(showBar)
{
}

void TerminalReporter::ReportStatus(const wchar_t* text)
{
    lastStatus_ = text ? text : L"";
    ClearBar();
    std::fprintf(out_, "%s\n", platform::ToUtf8(lastStatus_).c_str());
    std::fflush(out_);
    if (barShown_) DrawBar();
}

void TerminalReporter::ReportProgress(int percent)
{
    percent_ = std::clamp(percent, 0, 100);
    if (!showBar_) return;
    barShown_ = true;
    DrawBar();
}

void TerminalReporter::ShowErrorDialog()
{
    ClearBar();
    std::fprintf(out_, "Errors Produced\n");
    for (const std::wstring& message : errors_.Listing()) std::fprintf(out_, "%s\n", platform::ToUtf8(message).c_str());
    std::fflush(out_);
    if (barShown_) DrawBar();
}

void TerminalReporter::Finish()
{
    ClearBar();
    barShown_ = false;
}

void TerminalReporter::ClearBar()
{
    if (!showBar_ || !barShown_) return;
    std::fputs("\r\033[K", err_);
    std::fflush(err_);
}

void TerminalReporter::DrawBar()
{
    constexpr int kWidth = 40;
    const int filled = percent_ * kWidth / 100;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.append(static_cast<std::size_t>(kWidth - filled), '.');
    std::fprintf(err_, "\r[%s] %3d%%", bar.c_str(), percent_);
    std::fflush(err_);
}

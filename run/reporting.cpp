/*
 * Passes plain function calls on to the reporter set by the innermost living ActiveReporter, and
 * drops them when there is none.
 */
#include "run/reporting.hpp"

namespace reporting {

namespace {
Reporter* g_reporter = nullptr;
}

void ReportStatus(const wchar_t* text)
{
    // A null text is passed on as an empty one.
    if (g_reporter) g_reporter->ReportStatus(text ? text : L"");
}

void ReportProgress(int percent)
{
    if (g_reporter) g_reporter->ReportProgress(percent);
}

// Remembering the previous target lets nested scopes unwind in reverse order.
ActiveReporter::ActiveReporter(Reporter& reporter) : previous_(g_reporter) { g_reporter = &reporter; }

ActiveReporter::~ActiveReporter() { g_reporter = previous_; }

} // namespace reporting

#pragma once
// Plain-function forms of the status and progress reports, as the device's
// callbacks take them. They act on the reporter of the run in progress.

#include "erase/run_context.hpp"

namespace reporting {

void ReportStatus(const wchar_t* text);
void ReportProgress(int percent);

// Makes `reporter` the target of the plain functions for its lifetime.
class ActiveReporter {
public:
    explicit ActiveReporter(Reporter& reporter);
    ~ActiveReporter();
    ActiveReporter(const ActiveReporter&) = delete;
    ActiveReporter& operator=(const ActiveReporter&) = delete;

private:
    Reporter* previous_;
};

} // namespace reporting

#pragma once
// A run's record as a report: JSON in the documented, versioned form of
// docs/report.schema.json, or the same as plain text for a person.

#include <string>

#include "run/run_record.hpp"

inline constexpr int kReportSchemaVersion = 1;

std::string ReportJson(const RunRecord& record);
std::string ReportText(const RunRecord& record);

// Writes the report to `path`, whole or not at all: plain text when the name
// ends in ".txt", JSON otherwise. On failure returns false, says why in
// `error`, and leaves what was at `path` as it was.
bool WriteReport(const RunRecord& record, const std::string& path, std::string& error);

// Why no report can be written to `path` whatever the run does (it names a
// device, a pipe, a folder or a socket), in the words WriteReport would use;
// empty when none is known before trying.
std::string ReportTargetRefusal(const std::string& path);

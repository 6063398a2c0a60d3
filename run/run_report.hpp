#pragma once
// A run's record as a report: JSON in the documented, versioned form of
// docs/report.schema.json, or the same as plain text for a person.

#include <string>

#include "run/run_record.hpp"

inline constexpr int kReportSchemaVersion = 1;

std::string ReportJson(const RunRecord& record);
std::string ReportText(const RunRecord& record);

// "2026-12-15T16:49:17.123Z".
std::string UtcText(std::chrono::system_clock::time_point t);

// Writes the report to `path`: plain text when the name ends in ".txt",
// JSON otherwise. On failure returns false and says why in `error`.
bool WriteReport(const RunRecord& record, const std::string& path, std::string& error);

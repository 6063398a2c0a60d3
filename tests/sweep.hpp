#pragma once
// A sweep runs one kind of run for every value of a range (a delay, a time)
// and prints the endings as ranges of values that ended alike, failing the
// test for every range that ended wrongly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "run/backup_file.hpp"

// How one run ended, in the words of the sweep's table; `right` says
// whether that is an allowed ending.
struct Ending {
    std::string outcome;
    std::string memory;
    std::wstring status;
    bool right = true;
    std::string why; // what is wrong, when it is not right

    bool operator==(const Ending& o) const
    {
        return outcome == o.outcome && memory == o.memory && status == o.status && right == o.right;
    }
};

// KELVARO_SWEEP_STRIDE=N takes every Nth value only: the sanitizer build,
// which is there for memory errors, not for the sweeps' rows, runs them so.
inline int SweepStride()
{
    const char* text = std::getenv("KELVARO_SWEEP_STRIDE");
    const int stride = text ? std::atoi(text) : 1;
    return stride > 0 ? stride : 1;
}

inline void Sweep(const std::string& title, int first, int last, int step, const std::function<Ending(int)>& run)
{
    step *= SweepStride();
    struct Range {
        int from, to;
        Ending ending;
    };
    std::vector<Range> ranges;
    for (int v = first; v <= last; v += step) {
        const Ending e = run(v);
        if (!ranges.empty() && ranges.back().ending == e)
            ranges.back().to = v;
        else
            ranges.push_back({v, v, e});
    }
    std::printf("%s\n  from-to      outcome          memory     last word\n", title.c_str());
    for (const Range& r : ranges) {
        std::printf("  %4d-%-4d  %s %-15s  %-9s  %ls\n", r.from, r.to, r.ending.right ? " " : "!", r.ending.outcome.c_str(),
                    r.ending.memory.c_str(), r.ending.status.c_str());
        if (!r.ending.right) ADD_FAILURE() << title << ", " << r.from << " to " << r.to << ": " << r.ending.why;
    }
}

// A backup that was kept must hold exactly what the computer held before
// the run; marks `e` wrong when the file at `path` does not.
inline void JudgeBackup(const std::string& path, const std::vector<std::uint8_t>& before, Ending& e)
{
    const BackupReading reading = ReadBackupFile(path);
    if (!reading.file) {
        e.right = false;
        e.why = "a saved backup that cannot be read: " + reading.error;
        return;
    }
    for (const SavedRange& range : reading.file->backup.ranges)
        if (!std::equal(range.bytes.begin(), range.bytes.end(), before.begin() + range.address)) {
            e.memory += ", BACKUP WRONG";
            e.right = false;
            e.why = "the backup holds bytes the computer does not";
            return;
        }
}

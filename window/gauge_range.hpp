#pragma once
// Where the progress gauge stands, as both windows' gauges keep it: a
// position within a range that always holds min <= progress <= max, the share
// done, the filled width and the text in the middle. The gauges only draw.

#include <string>

namespace window {

class GaugeRange {
public:
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Progress() const { return progress_; }

    // False when nothing changed. A minimum above the maximum is taken as the
    // maximum, a maximum below the minimum as the minimum; the position is
    // pulled into the new range.
    bool SetMin(int value);
    bool SetMax(int value);
    // Clamped to the range.
    void SetProgress(int value);

    // The share done in percent; an empty range counts as done.
    double PercentDone() const;
    // The filled part of a bar `width` pixels wide.
    int FilledWidth(int width) const;
    // "42%": the share done, rounded down.
    std::wstring PercentText() const;

private:
    int min_ = 0;
    int max_ = 100;
    int progress_ = 0;
};

} // namespace window

/*
 * Each setter restores min <= progress <= max before it returns; the width and text both derive
 * from the same percentage.
 */
#include "window/gauge_range.hpp"

namespace window {

bool GaugeRange::SetMin(int value)
{
    if (value == min_) return false;
    min_ = value > max_ ? max_ : value;
    // Raising the minimum to 50 moves a position of 20 to 50.
    if (progress_ < min_) progress_ = min_;
    return true;
}

bool GaugeRange::SetMax(int value)
{
    if (value == max_) return false;
    max_ = value < min_ ? min_ : value;
    if (progress_ > max_) progress_ = max_;
    return true;
}

void GaugeRange::SetProgress(int value) { progress_ = value < min_ ? min_ : value > max_ ? max_ : value; }

double GaugeRange::PercentDone() const
{
    // In double: a range over the whole integer span must not overflow.
    const double range = static_cast<double>(max_) - static_cast<double>(min_);
    // Equal bounds would otherwise divide zero by zero.
    if (range == 0) return 100;
    return (static_cast<double>(progress_) - static_cast<double>(min_)) / range * 100;
}

int GaugeRange::FilledWidth(int width) const { return static_cast<int>(width * PercentDone() * 0.01); }

// The cast drops the fraction: 2 of 3 shows 66%.
std::wstring GaugeRange::PercentText() const { return std::to_wstring(static_cast<int>(PercentDone())) + L"%"; }

} // namespace window

/*
 * Keeps a running count within its total and turns it into a percentage, calling ProgressCallback
 * when that changes.
 */
#include "device/smart_progress.hpp"

#include <cmath>

TSmartProgress::TSmartProgress(std::int32_t t) : total(t)
{
    ProgressCallback = Callback::Callback_1<int>::Member(this, &TSmartProgress::NoOp);
}

void TSmartProgress::Update()
{
    if (done > total)
        done = total;
    else if (done < 0)
        done = 0;
    Recalculate();
}

std::int32_t TSmartProgress::Recalculate()
{
    const std::int32_t before = percent;
    // Handled first, as done is the divisor below.
    if (done == 0) {
        percent = 0;
    } else if (done < total) {
        // Nearest whole percent, halves upwards, in floating point.
        const double ratio = static_cast<double>(total) / static_cast<double>(done);
        // For 32 of 75 the ratio is 2.34375; 100 / 2.34375 + 0.5 is 43.17, so 43.
        percent = static_cast<std::int32_t>(std::floor(100.0 / ratio + 0.5));
    } else {
        percent = 100;
    }
    if (percent != before) ProgressCallback(percent);
    return percent;
}

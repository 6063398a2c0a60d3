#include "platform/clock.hpp"

#include <algorithm>
#include <thread>

namespace platform {

RealClock::RealClock() : epoch_(std::chrono::steady_clock::now()) {}

TimePoint RealClock::now() const
{
    return std::chrono::duration_cast<TimePoint>(std::chrono::steady_clock::now() - epoch_);
}

void RealClock::sleep(Duration d)
{
    const auto end = std::chrono::steady_clock::now() + d;
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, kSlice));
        idle();
    }
}

void RealClock::idle()
{
    if (hook_) hook_();
}

void VirtualClock::sleep(Duration d)
{
    if (d > Duration::zero()) now_ += d;
}

void VirtualClock::advanceTo(TimePoint t)
{
    if (t > now_) now_ = t;
}

} // namespace platform

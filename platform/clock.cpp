#include "platform/clock.hpp"

#include <algorithm>
#include <thread>

namespace platform {

RealClock::RealClock() : epoch_(std::chrono::steady_clock::now()) {}

TimePoint RealClock::now() const
{
    return std::chrono::duration_cast<TimePoint>(std::chrono::steady_clock::now() - epoch_);
}

void RealClock::sleep(Duration d) { sleepUnless(d, nullptr); }

bool RealClock::sleepUnless(Duration d, const StopFlag* stop)
{
    // The deadline is fixed once, so time spent in the idle hook is not added to the pause.
    const auto end = std::chrono::steady_clock::now() + d;
    for (;;) {
        if (StopRequested(stop)) return false;
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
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
    if (d > Duration::zero()) moveTo(now() + d, nullptr);
}

bool VirtualClock::sleepUnless(Duration d, const StopFlag* stop)
{
    if (StopRequested(stop)) return false;
    return moveTo(now() + std::max(d, Duration::zero()), stop);
}

void VirtualClock::advanceTo(TimePoint t) { moveTo(t, nullptr); }

void VirtualClock::at(TimePoint t, std::function<void()> action)
{
    actions_.emplace(t, std::move(action));
    moveTo(now(), nullptr);
}

bool VirtualClock::moveTo(TimePoint t, const StopFlag* stop)
{
    while (!actions_.empty() && actions_.begin()->first <= t) {
        auto due = actions_.extract(actions_.begin());
        now_.store(std::max(now(), due.key()));
        due.mapped()();
        if (StopRequested(stop)) return false;
    }
    if (t > now()) now_.store(t);
    return true;
}

} // namespace platform

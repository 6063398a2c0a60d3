#pragma once
// Every pause and every serial time-out runs on one replaceable clock, so a
// whole run can be replayed instantly and exactly on virtual time in tests.

#include <chrono>
#include <functional>

namespace platform {

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::microseconds; // since the clock's own epoch

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep(Duration d) = 0;
    // Called by anything that waits in slices (serial waits), between slices.
    virtual void idle() {}
};

// Waits in slices of at most kSlice and runs the idle hook between them, so a
// window can keep handling input through long pauses.
class RealClock : public Clock {
public:
    static constexpr Duration kSlice = std::chrono::milliseconds(20);

    RealClock();
    TimePoint now() const override;
    void sleep(Duration d) override;
    void idle() override;
    void setIdleHook(std::function<void()> hook) { hook_ = std::move(hook); }

private:
    std::chrono::steady_clock::time_point epoch_;
    std::function<void()> hook_;
};

// Time moves only when someone sleeps or advances it; no real time passes.
class VirtualClock : public Clock {
public:
    TimePoint now() const override { return now_; }
    void sleep(Duration d) override;
    void advanceTo(TimePoint t);

private:
    TimePoint now_{0};
};

} // namespace platform

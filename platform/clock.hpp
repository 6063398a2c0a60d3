#pragma once
// Every pause and every serial time-out runs on one replaceable clock, so a
// whole run can be replayed instantly and exactly on virtual time in tests.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

namespace platform {

using Duration = std::chrono::microseconds;
using TimePoint = std::chrono::microseconds; // since the clock's own epoch

// A byte that, once set to anything but 0, asks every wait that watches it
// to end early (the run's cancel flag is one).
using StopFlag = std::atomic<std::uint8_t>;

inline bool StopRequested(const StopFlag* stop) { return stop != nullptr && stop->load() != 0; }

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
    virtual void sleep(Duration d) = 0;
    // Sleeps like sleep(), but ends as soon as `stop` is set: false when it
    // did, true when the whole pause passed. A flag already set ends the
    // pause before any time passes.
    virtual bool sleepUnless(Duration d, const StopFlag* stop) = 0;
    // Called by anything that waits in slices (serial waits), between slices.
    virtual void idle() {}
    // How often a wait that watches a stop flag looks at it; zero: such a
    // wait is not cut into slices, and a flag set during it is seen after it.
    virtual Duration watchSlice() const { return Duration::zero(); }
};

// Waits in slices of at most kSlice and runs the idle hook between them, so a
// window can keep handling input through long pauses.
class RealClock : public Clock {
public:
    static constexpr Duration kSlice = std::chrono::milliseconds(20);

    RealClock();
    TimePoint now() const override;
    void sleep(Duration d) override;
    bool sleepUnless(Duration d, const StopFlag* stop) override;
    void idle() override;
    Duration watchSlice() const override { return kSlice; }
    void setIdleHook(std::function<void()> hook) { hook_ = std::move(hook); }

private:
    std::chrono::steady_clock::time_point epoch_;
    std::function<void()> hook_;
};

// Time moves only when someone sleeps or advances it; no real time passes.
// Actions scheduled at a virtual time run when time reaches it, which is how
// a test presses Exit at a given moment of a run. Only the thread that moves
// time may sleep or schedule; any thread may read the time (a window's
// timer shows how long the run on the other thread has taken).
class VirtualClock : public Clock {
public:
    TimePoint now() const override { return now_.load(); }
    void sleep(Duration d) override;
    bool sleepUnless(Duration d, const StopFlag* stop) override;
    void advanceTo(TimePoint t);
    Duration watchSlice() const override { return watchSlice_; }

    // Runs `action` once, when time first reaches `t` (at once if it has).
    void at(TimePoint t, std::function<void()> action);
    // Lets waits that watch a stop flag look at it this often, as they do on
    // the real clock; off (zero) by default.
    void setWatchSlice(Duration slice) { watchSlice_ = slice; }

private:
    // Moves time to `t`, running the actions due on the way in their order;
    // stops early, right after an action, once `stop` is set.
    bool moveTo(TimePoint t, const StopFlag* stop);

    std::atomic<TimePoint> now_{TimePoint{0}};
    Duration watchSlice_{0};
    std::multimap<TimePoint, std::function<void()>> actions_;
};

} // namespace platform

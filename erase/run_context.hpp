#pragma once
// What an erase procedure works with: the connected device, the options as
// they stand when each step is decided, the cancel flag, the reporting
// operations and the clock its pauses run on.

#include <functional>

#include "comm/cancel_flag.hpp"
#include "comm/errors.hpp"
#include "erase/erase_options.hpp"
#include "erase/reporter.hpp"
#include "device/device.hpp"
#include "platform/clock.hpp"
#include "platform/sent_bytes.hpp"

struct RunContext {
    oAPI::Device& device;
    std::function<EraseOptions()> options; // read at the moment a step is decided
    const CancelFlag& cancel;
    Reporter& reporter;
    platform::Clock& clock;
    // What goes out on the device's port, where it is recorded; none: not known.
    platform::SentBytes* sent = nullptr;

    bool Cancelled() const { return cancel.load() != 0; }
    void StopIfCancelled() const
    {
        if (Cancelled()) throw oAPI::User_Cancel();
    }
    // A pause for the computer's sake; skipped once the line has gone, so a
    // run on an unplugged cable ends at once instead of pausing through
    // every remaining step. Exit ends it at once with User_Cancel: nothing
    // is sent meanwhile, and the procedure stops as at a cancel poll.
    void Sleep(int ms)
    {
        if (LineLost()) return;
        if (!clock.sleepUnless(std::chrono::milliseconds(ms), &cancel)) throw oAPI::User_Cancel();
    }
    bool LineLost() const { return device.LineLost(); }
};

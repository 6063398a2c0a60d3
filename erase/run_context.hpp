#pragma once
// What an erase procedure works with: the connected device, the options as
// they stand when each step is decided, the cancel flag, the reporting
// operations and the clock its pauses run on.

#include <functional>

#include "comm/cancel_flag.hpp"
#include "erase/erase_options.hpp"
#include "erase/reporter.hpp"
#include "device/device.hpp"
#include "platform/clock.hpp"

struct RunContext {
    oAPI::Device& device;
    std::function<EraseOptions()> options; // read at the moment a step is decided
    const CancelFlag& cancel;
    Reporter& reporter;
    platform::Clock& clock;

    bool Cancelled() const { return cancel.load() != 0; }
    // A pause for the computer's sake; skipped once the line has gone, so a
    // run on an unplugged cable ends at once instead of pausing through
    // every remaining step.
    void Sleep(int ms)
    {
        if (!LineLost()) clock.sleep(std::chrono::milliseconds(ms));
    }
    bool LineLost() const { return device.LineLost(); }
};

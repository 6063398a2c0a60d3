#pragma once
// What an erase procedure works with: the connected device, the options as
// they stand when each step is decided, the cancel flag, the reporting
// operations and the clock its pauses run on.

#include <functional>

#include "comm/cancel_flag.hpp"
#include "erase/reporter.hpp"
#include "device/device.hpp"
#include "platform/clock.hpp"

struct EraseOptions {
    bool clearHistory = false;
    bool clearPersonal = false;
    bool clearProfile = false;
    bool factoryNew = false;

    bool operator==(const EraseOptions&) const = default;
};

struct RunContext {
    oAPI::Device& device;
    std::function<EraseOptions()> options; // read at the moment a step is decided
    const CancelFlag& cancel;
    Reporter& reporter;
    platform::Clock& clock;

    bool Cancelled() const { return cancel.load() != 0; }
    void Sleep(int ms) { clock.sleep(std::chrono::milliseconds(ms)); }
};

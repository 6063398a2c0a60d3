#pragma once
// What an erase procedure works with: the connected device, the options as
// they stand when each step is decided, the cancel flag, the reporting
// operations and the clock its pauses run on.

#include <cstddef>
#include <functional>
#include <string>

#include "comm/cancel_flag.hpp"
#include "device/device.hpp"
#include "platform/clock.hpp"

struct EraseOptions {
    bool clearHistory = false;
    bool clearPersonal = false;
    bool clearProfile = false;
    bool factoryNew = false;

    bool operator==(const EraseOptions&) const = default;
};

// The outputs of a run: status line, gauge, error list and error dialog.
// The window, the terminal front end and the tests each implement it.
class Reporter {
public:
    virtual ~Reporter() = default;
    virtual void ReportStatus(const wchar_t* text) = 0;
    virtual void ReportProgress(int percent) = 0;
    virtual void AddError(const std::wstring& message) = 0;
    virtual std::size_t ErrorCount() const = 0;
    virtual void ClearErrors() = 0;
    // Shows the collected messages; returns when the user has closed them.
    virtual void ShowErrorDialog() = 0;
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

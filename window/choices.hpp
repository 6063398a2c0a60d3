#pragma once
// What the user has chosen in the window: the port text, the four erase
// options and the device type, and, from the window's menus, whether a run
// backs up what it is about to erase. The view shows them and reports each change;
// the model calls the view back for changes it makes itself (the option
// rules, a restore).

#include <functional>
#include <string>

#include "window/option_rules.hpp"

namespace window {

class Choices {
public:
    static constexpr int kNoDevice = -1;
    static constexpr int kDeviceTypes = 3;

    OptionStates& Options() { return options_; }
    const OptionStates& Options() const { return options_; }

    const std::wstring& Port() const { return port_; }
    void SetPort(std::wstring port);

    // 0 to 2; kNoDevice when none is selected, which a run reports as an
    // unknown device. Anything else is brought into that range.
    int DeviceIndex() const { return device_; }
    void SetDeviceIndex(int index);

    // "Back Up Before Erasing": on until the user unticks it, for an erase
    // cannot be undone without a backup.
    bool BackUpBeforeErasing() const { return backUp_; }
    void SetBackUpBeforeErasing(bool on);

    // For changes that do not come from the view itself.
    std::function<void(const std::wstring&)> onPortShown;
    std::function<void(int)> onDeviceShown;
    std::function<void(bool)> onBackUpShown;

private:
    std::wstring port_ = L"COM1";
    int device_ = 0;
    OptionStates options_;
    bool backUp_ = true;
};

} // namespace window

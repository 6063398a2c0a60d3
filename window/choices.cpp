/*
 * Stores the window's choices; each setter returns early on an unchanged value, so a view that
 * echoes a callback gets no further call.
 */
#include "window/choices.hpp"

#include <algorithm>

namespace window {

void Choices::SetPort(std::wstring port)
{
    if (port == port_) return;
    port_ = std::move(port);
    if (onPortShown) onPortShown(port_);
}

void Choices::SetDeviceIndex(int index)
{
    // Clamped before comparing: 7 becomes 2.
    index = std::clamp(index, kNoDevice, kDeviceTypes - 1);
    if (index == device_) return;
    device_ = index;
    if (onDeviceShown) onDeviceShown(device_);
}

void Choices::SetBackUpBeforeErasing(bool on)
{
    if (on == backUp_) return;
    backUp_ = on;
    if (onBackUpShown) onBackUpShown(backUp_);
}

} // namespace window

#pragma once
// A family's device class and its link in one object: the oAPI::Device part
// first, then the link, whose construction opens the port. What a run asks
// a device about its line, the link knows.

#include <cstdint>

#include "device/device.hpp"
#include "platform/port_opener.hpp"

template <typename Link>
class LinkedDevice : public oAPI::Device, public Link {
public:
    bool LineLost() const override { return Link::LineLost(); }
    platform::PortFailure LastPortFailure() const override { return Link::LastPortFailure(); }
    std::int16_t LastLinkError() const override { return Link::LastLinkError(); }

protected:
    LinkedDevice(std::uint8_t model, std::uint32_t maxAddress, platform::Platform& platform, const wchar_t* portPath,
                 const CancelFlag* cancelFlag, std::int32_t retries)
        : Device(model, maxAddress, cancelFlag), Link(platform, portPath, cancelFlag, retries)
    {
    }
};

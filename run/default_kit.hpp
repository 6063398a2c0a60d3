#pragma once
// The device classes and erase procedures of the product, on the given
// clock and ports.

#include "platform/port_opener.hpp"
#include "run/run_controller.hpp"

DeviceKit MakeDefaultKit(platform::Platform& platform);

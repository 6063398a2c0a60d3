#pragma once
// The Linux side of the port listing: sysfs, and the stable names udev gives.

#include <map>
#include <string>
#include <vector>

#include "comm/port_enumeration.hpp"

// EnumerateSerialPorts from the sysfs tree at sysRoot, naming ports
// devPrefix + tty name.
bool EnumerateSerialPorts(SERIALPORTS& ports, const std::string& sysRoot, const std::string& devPrefix = "/dev/");

// The links that udev makes in /dev/serial/by-id (named after the adapter's
// maker, product and serial number, so they stay the same whichever socket
// it is plugged into), by the tty name they lead to: "ttyUSB0" ->
// {"/dev/serial/by-id/usb-..."}, sorted. Empty when the folder is missing,
// as it is on a machine with no USB serial adapter.
std::map<std::string, std::vector<std::string>> SerialPortLinks(const std::string& byIdDir = "/dev/serial/by-id");

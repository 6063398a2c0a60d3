#include "cli/port_help.hpp"

std::string PortHelp() { return "serial port: /dev/ttyUSB0, ttyUSB0, COM1 (= /dev/ttyS0),\n"; }

std::string PortExamples() { return "/dev/ttyUSB0, COM1"; }

#include "cli/port_help.hpp"

// COMn of any number is opened by its device path; a port that the system
// names otherwise can be given by that path.
std::string PortHelp() { return "serial port: COM3, \\\\.\\COM10 (a device path),\n"; }

std::string PortExamples() { return "COM3, \\\\.\\COM10"; }

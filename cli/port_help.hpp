#pragma once
// How the serial ports are named on this system, for --help: each system's
// help names its own.

#include <string>

// The start of the --port description: the kinds of name a port can be given
// here, as a list that the built-in simulated computers end.
std::string PortHelp();

// A few port names of this system, for the one-line --port of --help.
std::string PortExamples();

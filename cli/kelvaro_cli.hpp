#pragma once
// The terminal program, apart from how the system hands it its arguments.

#include <string>
#include <vector>

// Runs kelvaro-cli with the arguments after the program's name, in UTF-8;
// returns the exit status.
int KelvaroCli(const std::vector<std::string>& args);

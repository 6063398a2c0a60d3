#pragma once
// --list-ports on Linux, from a sysfs tree and a folder of stable names
// given by the caller (the system's own in the program, made-up ones in tests).

#include <cstdio>
#include <string>

#include "cli/port_list.hpp"

int ListPorts(std::FILE* out, std::FILE* err, const std::string& sysRoot, const std::string& byIdDir);

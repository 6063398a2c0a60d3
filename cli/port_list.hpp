#pragma once
// The text of --list-ports.

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "comm/port_enumeration.hpp"

// One line per port: its name, a tab, its description, and after it the
// port's stable /dev/serial/by-id names (from SerialPortLinks) where it has
// any, since those are the names worth putting in a script.
std::string FormatPortList(const SERIALPORTS& ports, const std::map<std::string, std::vector<std::string>>& links);

// --list-ports: the list on `out`; on `err` the failure to list, or a note
// that there is no port (still a success: the listing worked). Returns the
// exit status.
int ListPorts(std::FILE* out, std::FILE* err, const std::string& sysRoot = "/sys",
              const std::string& byIdDir = "/dev/serial/by-id");

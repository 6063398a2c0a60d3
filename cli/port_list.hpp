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

// What the system's listing found: whether it worked, the ports, their
// stable second names where the system has any, and where a plugged-in
// cable would show up.
struct PortListing {
    bool listed = false;
    SERIALPORTS ports;
    std::map<std::string, std::vector<std::string>> links;
    const char* whereCableShows = "";
};

// --list-ports: the list on `out`; on `err` the failure to list, or a note
// that there is no port (still a success: the listing worked). Returns the
// exit status.
int PrintPortList(std::FILE* out, std::FILE* err, const PortListing& listing);

// --list-ports on the system's own ports.
int ListPorts(std::FILE* out, std::FILE* err);

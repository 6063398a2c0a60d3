/*
 * Fills a PortListing from a sysfs tree and a by-id folder and hands it to PrintPortList; the
 * two-argument ListPorts does the same with the system's own folders.
 */
#include "cli/port_list_posix.hpp"

#include "comm/port_enumeration_posix.hpp"

int ListPorts(std::FILE* out, std::FILE* err, const std::string& sysRoot, const std::string& byIdDir)
{
    PortListing listing;
    listing.listed = EnumerateSerialPorts(listing.ports, sysRoot);
    if (listing.listed) listing.links = SerialPortLinks(byIdDir);
    listing.whereCableShows = "a USB cable shows up as /dev/ttyUSB0 or /dev/ttyACM0";
    return PrintPortList(out, err, listing);
}

int ListPorts(std::FILE* out, std::FILE* err) { return ListPorts(out, err, "/sys", "/dev/serial/by-id"); }

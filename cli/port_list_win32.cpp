#include "cli/port_list.hpp"

// The system names its ports COMn and has no stable second name for them.
int ListPorts(std::FILE* out, std::FILE* err)
{
    PortListing listing;
    listing.listed = EnumerateSerialPorts(listing.ports);
    listing.whereCableShows = "it shows up as a COM port";
    return PrintPortList(out, err, listing);
}

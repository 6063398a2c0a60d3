/*
 * Builds the kit from the family table, turning its plain functions into replaceable ones.
 */
#include "run/default_kit.hpp"

DeviceKit MakeDefaultKit(platform::Platform& platform)
{
    DeviceKit kit;
    // By reference, since Of() finds the entry from the row's address within the table; a copied
    // row would give a wrong index.
    for (const Family& family : Families()) {
        // Holds the platform by reference, so the platform must outlive the kit and its copies.
        kit.Of(family).make = [&platform, make = family.makeDevice](const wchar_t* path, const CancelFlag* cancel,
                                                                   int retries) {
            return make(platform, path, cancel, retries);
        };
        kit.Of(family).erase = family.erase;
        kit.Of(family).check = family.check;
    }
    return kit;
}

#pragma once
// What a search for the computer on the cable is given, and what it finds.
// The search itself is in run/detection.hpp.

#include <string>

#include "comm/cancel_flag.hpp"
#include "erase/check.hpp"

struct DetectRequest {
    std::wstring portText;
    CancelFlag* cancelFlag = nullptr;
};

// A computer that answered its own family's connection.
struct DetectedComputer {
    int family = 0;    // 1 to 3
    int modelCode = 0; // as the family's device class gives it, and it is the family's
    // What the connection read: the identify reply and the profile pointers
    // for types 2 and 3; for type 1 the two identity bytes a check shows,
    // which the probe's read covers.
    DeviceIdentity identity;
};

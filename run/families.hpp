#pragma once
// The three device families, one row each: every place that needs to know
// which class, procedure, model code or simulated computer belongs to a
// family reads it here.

#include <array>
#include <memory>
#include <string>

#include "comm/cancel_flag.hpp"
#include "device/device.hpp"
#include "erase/check.hpp"
#include "erase/run_context.hpp"
#include "platform/port_opener.hpp"

struct Family {
    int number;             // 1 to 3: "Type1" to "Type3", and the simulated computer "sim:typeN"
    int typeIndex;          // 0 to 2: the device type chosen in the window or with --type
    int modelCode;          // what a computer of the family reports when asked
    int retries;            // how often the family's link repeats a failed exchange
    const wchar_t* notFound; // the status when no computer of the family answers
    std::unique_ptr<oAPI::Device> (*makeDevice)(platform::Platform& platform, const wchar_t* portPath,
                                                const CancelFlag* cancel, int retries);
    bool (*erase)(RunContext& context); // true when it ran to its end and cleared the memory
    void (*check)(RunContext& context, CheckFindings& findings); // reads, never writes
    // What the device record says once connected; none where the family
    // fills its record only on request.
    DeviceIdentity (*identityAfterConnect)(const _DEVICE_DATA& record);
    // The computers of the family, by name, as the window's Help lists them.
    const char* models;

    std::string SimulatedPort() const { return "sim:type" + std::to_string(number); }
};

inline constexpr std::size_t kFamilyCount = 3;

// In the order of the type index.
const std::array<Family, kFamilyCount>& Families();
// Nothing for an index or a code no family has.
const Family* FamilyOfTypeIndex(int typeIndex);
const Family* FamilyOfModel(int modelCode);

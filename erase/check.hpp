#pragma once
// Looking at a computer without changing it: read the parts of its memory
// that an erase of its family writes and say, part by part, whether each
// already holds what an erase leaves there. Nothing is written and no reset
// command goes out; the reads are the ones the erase procedures use.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device.hpp"
#include "erase/run_context.hpp"
#include "erase/write_plan.hpp"

// A check looks at the parts an erase clears, and compares each with what
// the family's write plan says an erase leaves there.
using CheckPart = ErasePart;
inline constexpr std::size_t kCheckParts = kErasePartCount;

enum class PartState {
    NotChecked, // not asked for, or the check ended before it
    Cleared,    // holds exactly what an erase leaves there
    HoldsData,  // holds something else
};

// "not checked", "cleared", "holds data".
const char* StateName(PartState state);

// What the device record says about the computer, as its family fills it:
// the identity bytes and, where the family keeps them, the profile pointers.
struct DeviceIdentity {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint16_t> profilePointers; // empty where the family keeps none in the record
};

struct CheckFindings {
    std::array<PartState, kCheckParts> parts{};
    bool profileMemoryAsked = false;
    // The stored owner text, printable characters only, up to its end.
    std::optional<std::string> ownerText;
    std::optional<DeviceIdentity> identity;

    PartState& operator[](CheckPart part) { return parts[static_cast<std::size_t>(part)]; }
    PartState operator[](CheckPart part) const { return parts[static_cast<std::size_t>(part)]; }
    // Every part asked for was read to an answer.
    bool Complete() const;
    bool HoldsData() const;
};

// The lines a person reads: identity, pointers, one line per part. The
// profile memory's line, when it was not asked for, says in brackets how to
// ask for it: `howToAsk`, in the words of the front end's own controls.
inline constexpr const char* kAskForProfileMemoryTerminal = "--factory-new checks it; it takes long";
std::vector<std::string> FindingLines(const CheckFindings& findings,
                                      const std::string& howToAsk = kAskForProfileMemoryTerminal);
// The last word: "Already cleared." or "Holds data: owner information and
// history counters." (or "Not all of it was read." for a check cut short).
std::string CheckVerdict(const CheckFindings& findings);

// The identity as each family's device record holds it after connecting;
// type 1 fills its record only through ReadDeviceData.
DeviceIdentity Type1Identity(const _DEVICE_DATA& record);
DeviceIdentity Type2Identity(const _DEVICE_DATA& record);
DeviceIdentity Type3Identity(const _DEVICE_DATA& record);

// The check of each family on a connected device. `findings` is filled as
// parts are read, so what was found before an error or a stop is kept.
// `context.options().factoryNew` asks for the profile memory as well.
void CheckType1(RunContext& context, CheckFindings& findings);
void CheckType2(RunContext& context, CheckFindings& findings);
void CheckType3(RunContext& context, CheckFindings& findings);

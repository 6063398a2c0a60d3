#pragma once
// What a backup holds, whatever it is kept in: the computer it was read
// from, the options of the erase it was taken for, and the bytes of every
// range that erase writes, as they stood before it.

#include <cstdint>
#include <vector>

#include "erase/erase_options.hpp"
#include "erase/write_plan.hpp"

struct SavedRange {
    ErasePart part;
    std::uint32_t address = 0;
    std::vector<std::uint8_t> bytes;

    MemoryRange Range() const { return {address, static_cast<std::uint32_t>(bytes.size())}; }
    bool operator==(const SavedRange&) const = default;
};

struct MemoryBackup {
    int family = 0;             // 1 to 3, as the write plans number them
    int modelCode = 0;          // what the computer reported when it was connected
    std::vector<std::uint8_t> identity; // the identity bytes of its device record
    EraseOptions options;       // the erase it was taken for
    std::vector<SavedRange> ranges; // in address order, none overlapping

    bool operator==(const MemoryBackup&) const = default;
};

#pragma once
// The memory a run's read frames bring, told from the frames themselves, for
// tests that hold a run to reading each byte once.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "erase/write_plan.hpp"

// The stretch a host frame reads: a type 1 read is 05, address high and
// low, length; a type 2 or 3 read 05 00 03, address high and low, length.
// None for any other frame.
inline std::optional<MemoryRange> ReadOfFrame(int family, const std::vector<std::uint8_t>& f)
{
    if (family == 1 && f.size() == 5 && f[0] == 0x05) return MemoryRange{static_cast<std::uint32_t>(f[1] << 8 | f[2]), f[3]};
    if (family != 1 && f.size() == 7 && f[0] == 0x05 && f[2] == 0x03)
        return MemoryRange{static_cast<std::uint32_t>(f[3] << 8 | f[4]), f[5]};
    return std::nullopt;
}

// What connecting reads of the memory: the type 1 probe (27 bytes at 27),
// the profile pointers of types 2 and 3 (40 bytes at 400).
inline MemoryRange ConnectReads(int family) { return family == 1 ? MemoryRange{27, 27} : MemoryRange{400, 40}; }

inline bool Overlap(const MemoryRange& a, const MemoryRange& b) { return a.address < b.End() && b.address < a.End(); }

// The addresses of `wanted` that none of `reads` brings.
inline std::vector<std::uint32_t> NotBrought(const std::vector<MemoryRange>& wanted, const std::vector<MemoryRange>& reads)
{
    std::vector<std::uint32_t> missing;
    for (const MemoryRange& w : wanted)
        for (std::uint32_t a = w.address; a < w.End(); ++a)
            if (std::none_of(reads.begin(), reads.end(), [&](const MemoryRange& r) { return a >= r.address && a < r.End(); }))
                missing.push_back(a);
    return missing;
}

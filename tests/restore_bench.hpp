#pragma once
// A backup made straight from a simulated computer's memory, as a backup
// taken before an erase holds it (every range the erase with those options
// writes, with the computer's identity and model code), and a restore of it
// on a bench.

#include "erase/memory_backup.hpp"
#include "erase/write_plan.hpp"
#include "run/default_kit.hpp"
#include "run/families.hpp"
#include "run/run_controller.hpp"
#include "sim/simulated_computer.hpp"

enum class BackupCut {
    Joined,     // touching writes joined, each range named by the write it begins with
    PartByPart, // a range wherever the part changes, each address the part of the erase's last write there
};

inline MemoryBackup BackupFromMemory(const sim::SimulatedComputer& computer, const EraseOptions& options,
                                     BackupCut cut = BackupCut::Joined)
{
    const int family = computer.Family();
    MemoryBackup backup;
    backup.family = family;
    for (const Family& f : Families())
        if (f.number == family) backup.modelCode = f.modelCode;
    backup.identity = computer.Identity();
    backup.options = options;
    const WritePlan plan = WritePlanFor(family, options);
    const auto& memory = computer.Memory();
    for (const MemoryRange& range : plan.Ranges()) {
        for (std::uint32_t a = range.address; a < range.End(); ++a) {
            ErasePart part = ErasePart::Owner;
            bool first = true;
            for (const PlannedWrite& w : plan.Writes()) {
                if (a < w.address || a >= w.Range().End()) continue;
                if (cut == BackupCut::PartByPart || (first && w.address == range.address)) part = w.Part();
                first = false;
            }
            const bool joinsLast = !backup.ranges.empty() && backup.ranges.back().Range().End() == a &&
                                   (cut == BackupCut::Joined || backup.ranges.back().part == part);
            if (!joinsLast) backup.ranges.push_back({part, a, {}});
            backup.ranges.back().bytes.push_back(memory.at(a));
        }
    }
    return backup;
}

// Puts `backup` back onto the bench's computer through the run controller.
template <typename Bench>
RunResult RestoreOn(Bench& bench, const MemoryBackup& backup, bool force = false, Reporter* through = nullptr)
{
    RunController controller(bench.clock, MakeDefaultKit(bench.platform));
    return controller.Restore({L"/dev/ttyS0", backup, force, &bench.cancel}, through ? *through : bench.reporter);
}

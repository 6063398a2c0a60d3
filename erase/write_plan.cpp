/*
 * Keeps one ordered table of memory writes per family and derives from it which addresses an erase
 * touches and which bytes it leaves. The plan functions near the end fill the tables, and the
 * constructor refuses an entry that does not fit the memory. FullWritePlan builds them once and
 * shares them, while WritePlanFor copies out the writes whose block belongs to a part the options
 * select. Order counts: where entries overlap, the later one decides the bytes.
 */
#include "erase/write_plan.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"
#include "erase/erase_type3.hpp"
#include "erase/fixed_data.hpp"

const char* PartName(ErasePart part)
{
    switch (part) {
    case ErasePart::Owner: return "owner information";
    case ErasePart::History: return "history counters";
    case ErasePart::Profiles: return "profile bookkeeping";
    case ErasePart::ProfileMemory: return "profile memory";
    }
    return "?";
}

bool ErasesPart(const EraseOptions& options, ErasePart part)
{
    switch (part) {
    case ErasePart::Owner: return options.clearPersonal;
    case ErasePart::History: return options.clearHistory;
    case ErasePart::Profiles: return options.clearProfile;
    // Factory New rewrites the profile memory only as part of clearing the profiles.
    case ErasePart::ProfileMemory: return options.clearProfile && options.factoryNew;
    }
    return false;
}

// Leaves joins neighbouring bytes by this part, so type 1's marker byte closes the same stretch as
// its fill.
ErasePart PartOf(Block block)
{
    switch (block) {
    case Block::Owner: return ErasePart::Owner;
    case Block::History: return ErasePart::History;
    case Block::RingPointer:
    case Block::PlaceholderDive:
    case Block::ProfileBlock: return ErasePart::Profiles;
    case Block::Fill:
    case Block::TopBlock: return ErasePart::ProfileMemory;
    }
    return ErasePart::Owner;
}

// The loop reads the member because the parameter has been moved from. Comparing the length with
// what remains after the address avoids an unsigned sum that could wrap: in 100 bytes of memory,
// address 90 takes length 10 but not 11.
WritePlan::WritePlan(int family, std::uint32_t memorySize, std::vector<PlannedWrite> writes)
    : family_(family), memorySize_(memorySize), writes_(std::move(writes))
{
    for (const PlannedWrite& w : writes_)
        if (w.length == 0 || w.bytes.size() > w.length || w.address > memorySize_ || w.length > memorySize_ - w.address)
            throw std::logic_error("a planned write of type " + std::to_string(family_) + " at " +
                                   std::to_string(w.address) + " does not fit its memory");
}

// Type 1 has two History writes, so asking for them here throws; AllOf serves that case. The
// reference points into this plan and must not outlive it.
const PlannedWrite& WritePlan::Of(Block block) const
{
    const std::vector<const PlannedWrite*> all = AllOf(block);
    if (all.size() != 1)
        throw std::logic_error("the type " + std::to_string(family_) + " write plan has " +
                               std::to_string(all.size()) + " writes of a block that has one");
    return *all.front();
}

std::vector<const PlannedWrite*> WritePlan::AllOf(Block block) const
{
    std::vector<const PlannedWrite*> all;
    for (const PlannedWrite& w : writes_)
        if (w.block == block) all.push_back(&w);
    return all;
}

WritePlan WritePlan::For(const EraseOptions& options) const
{
    std::vector<PlannedWrite> chosen;
    for (const PlannedWrite& w : writes_)
        if (ErasesPart(options, w.Part())) chosen.push_back(w);
    return WritePlan(family_, memorySize_, std::move(chosen));
}

std::vector<MemoryRange> WritePlan::Ranges() const
{
    std::vector<MemoryRange> sorted;
    for (const PlannedWrite& w : writes_) sorted.push_back(w.Range());
    std::sort(sorted.begin(), sorted.end(),
              [](const MemoryRange& a, const MemoryRange& b) { return a.address < b.address; });
    std::vector<MemoryRange> joined;
    for (const MemoryRange& r : sorted) {
        // Sorting makes the last stretch the only one to compare with. On types 2 and 3 the
        // history range ends at 430 and the profile block starts at 400, so both join from 390.
        // The larger end is kept because a range may lie wholly inside the stretch before it.
        if (!joined.empty() && r.address <= joined.back().End())
            joined.back().length = std::max(joined.back().End(), r.End()) - joined.back().address;
        else
            joined.push_back(r);
    }
    return joined;
}

std::vector<LeftBytes> WritePlan::Leaves() const
{
    // Each write in turn over an image of the memory that knows, byte by
    // byte, which part's write decided it last.
    constexpr int kUndecided = -1;
    std::vector<std::uint8_t> value(memorySize_);
    std::vector<int> part(memorySize_, kUndecided);
    for (const PlannedWrite& w : writes_) {
        // Runs over the bytes, not the length, so what is written back as read stays undecided:
        // the history write of types 2 and 3 covers 390 to 429 but decides only 390 to 396.
        for (std::size_t i = 0; i < w.bytes.size(); ++i) {
            value[w.address + i] = w.bytes[i];
            part[w.address + i] = static_cast<int>(w.Part());
        }
    }
    std::vector<LeftBytes> left;
    for (std::uint32_t a = 0; a < memorySize_; ++a) {
        if (part[a] == kUndecided) continue;
        const auto p = static_cast<ErasePart>(part[a]);
        // A gap starts a new stretch just as a change of part does: with only history and profiles
        // cleared on type 2 or 3, 397 to 399 are skipped and a Profiles stretch begins at 400.
        if (left.empty() || left.back().part != p || left.back().Range().End() != a) left.push_back({p, a, {}});
        left.back().bytes.push_back(value[a]);
    }
    return left;
}

namespace {

template <typename Bytes>
std::vector<std::uint8_t> Of(const Bytes& bytes)
{
    return std::vector<std::uint8_t>(std::begin(bytes), std::end(bytes));
}

std::vector<std::uint8_t> Filled(std::size_t n, std::uint8_t value) { return std::vector<std::uint8_t>(n, value); }

PlannedWrite Fixed(Block block, std::uint32_t address, std::vector<std::uint8_t> bytes)
{
    const auto length = static_cast<std::uint32_t>(bytes.size());
    return {block, address, length, std::move(bytes)};
}

// The type 1 erase, in its order. The fill runs up to the top address; the
// marker byte and the placeholder dive then go over its ends.
WritePlan Type1Plan()
{
    using namespace erase_type1;
    constexpr std::uint32_t kMemory = Device_Type1_Control::kMaxAddress + 1;
    constexpr std::uint32_t kFillStart = 128;
    return WritePlan(1, kMemory,
                     {
                         Fixed(Block::Owner, 44, Of(OwnerBlock())),
                         Fixed(Block::History, 30, Filled(6, 0x00)),
                         Fixed(Block::History, 92, Filled(4, 0x00)),
                         Fixed(Block::RingPointer, 81, {0x00, 0x77}), // 119, high byte first: the dive's seventh byte
                         Fixed(Block::Fill, kFillStart, Filled(kMemory - kFillStart, 0xFF)),
                         Fixed(Block::TopBlock, kMemory - 1, {0x43}),
                         Fixed(Block::PlaceholderDive, 113, Of(PlaceholderDive())),
                     });
}

// Types 2 and 3 keep owner, history and profile bookkeeping in the same
// places. The history block's first seven bytes (six counters and their
// check byte) are cleared and the rest is written back; the fill runs in
// whole blocks from 576, and the top block ends just below the top address,
// which is never written.
constexpr std::uint32_t kType23FillStart = 576;
constexpr std::uint32_t kType23FillBlocks = 268;

// Only the history entry is longer than its bytes, so it is spelled out without Fixed. Clearing
// history alone puts the bytes from 400 on back as read; clearing the profiles too lets the later
// profile block decide them.
WritePlan Type23Plan(int family, std::uint32_t maxAddress, std::vector<std::uint8_t> owner,
                     std::vector<std::uint8_t> topBlock)
{
    const auto fillBlock = static_cast<std::uint32_t>(erase_data::FactoryFill.size());
    // Taken before the vector is moved below, since the evaluation order of function arguments is
    // unspecified.
    const auto top = static_cast<std::uint32_t>(topBlock.size());
    return WritePlan(family, maxAddress + 1,
                     {
                         Fixed(Block::Owner, 350, std::move(owner)),
                         {Block::History, 390, 40, Filled(7, 0x00)},
                         Fixed(Block::Fill, kType23FillStart, Filled(kType23FillBlocks * fillBlock, 0xFF)),
                         Fixed(Block::TopBlock, maxAddress - top, std::move(topBlock)),
                         Fixed(Block::ProfileBlock, 400, Of(erase_data::ProfileBlock)),
                     });
}

WritePlan Type2Plan()
{
    return Type23Plan(2, Device_TypeD_Control::kMaxAddress, Of(erase_type2::Type2OwnerBlock),
                      Of(erase_type2::Type2EndBlock));
}

WritePlan Type3Plan()
{
    return Type23Plan(3, Device_TypeC2V2_Control::kMaxAddress, Of(erase_type3::Type3OwnerBlock()),
                      Filled(static_cast<std::size_t>(Device_TypeC2V2_Control::kMinBlock), 0xFF));
}

} // namespace

const WritePlan& FullWritePlan(int family)
{
    // Built on the first call and kept until the program ends, so returned references stay valid.
    // Entry 0 is an empty plan, which any family outside 1 to 3 gets instead of being used as an
    // index.
    static const std::array<WritePlan, 4> plans = {WritePlan(0, 0, {}), Type1Plan(), Type2Plan(), Type3Plan()};
    return family >= 1 && family <= 3 ? plans[static_cast<std::size_t>(family)] : plans[0];
}

WritePlan WritePlanFor(int family, const EraseOptions& options) { return FullWritePlan(family).For(options); }

// Ranges goes by length, so history bytes that are merely written back count as writable too.
std::vector<MemoryRange> EraseMayWrite(int family) { return FullWritePlan(family).Ranges(); }

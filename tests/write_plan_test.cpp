// Each family's write plan against what its erase does: a real erase of a
// simulated computer on virtual time writes exactly the plan's ranges, and
// leaves exactly the plan's bytes, with every option and with each alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "erase/write_plan.hpp"
#include "test_support.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

std::ostream& operator<<(std::ostream& out, const MemoryRange& r)
{
    return out << r.address << ".." << r.End() - 1;
}

namespace {

using Ranges = std::vector<MemoryRange>;

// The addresses the computer stored into, as ranges in address order.
Ranges WrittenRanges(const sim::SimulatedComputer& computer)
{
    std::vector<bool> written(computer.Memory().size());
    for (const auto& w : computer.WriteLog())
        std::fill_n(written.begin() + static_cast<std::ptrdiff_t>(w.address), w.bytes.size(), true);
    Ranges ranges;
    for (std::uint32_t a = 0; a < written.size(); ++a) {
        if (!written[a]) continue;
        if (ranges.empty() || ranges.back().End() != a) ranges.push_back({a, 0});
        ++ranges.back().length;
    }
    return ranges;
}

std::string Describe(const EraseOptions& o)
{
    std::string s = std::string(o.clearHistory ? "history " : "") + (o.clearPersonal ? "personal " : "") +
                    (o.clearProfile ? "profile " : "") + (o.factoryNew ? "factory-new " : "");
    return s.empty() ? "nothing" : s;
}

template <typename Bench>
void HoldPlanAgainstTheWriteLog(int family)
{
    const EraseOptions sets[] = {
        {true, true, true, true},   {true, false, false, false}, {false, true, false, false},
        {false, false, true, false}, {false, false, false, true}, {},
    };
    for (const EraseOptions& options : sets) {
        SCOPED_TRACE("type " + std::to_string(family) + ", " + Describe(options));
        Bench bench;
        const std::vector<std::uint8_t> before = bench.computer.Memory();
        ASSERT_EQ(bench.Run(options), RunOutcome::Cleared);

        const WritePlan plan = WritePlanFor(family, options);
        EXPECT_EQ(WrittenRanges(bench.computer), plan.Ranges());

        // What the erase decides is as planned; every other byte, written
        // back or never written, is as it was.
        std::vector<std::uint8_t> expected = before;
        for (const LeftBytes& left : plan.Leaves())
            std::copy(left.bytes.begin(), left.bytes.end(), expected.begin() + left.address);
        EXPECT_EQ(Differences(bench.computer.Memory(), expected), std::vector<std::size_t>{});
    }
}

} // namespace

TEST(WritePlan, Type1EraseWritesExactlyItsPlan) { HoldPlanAgainstTheWriteLog<Type1Bench>(1); }
TEST(WritePlan, Type2EraseWritesExactlyItsPlan) { HoldPlanAgainstTheWriteLog<Type2Bench>(2); }
TEST(WritePlan, Type3EraseWritesExactlyItsPlan) { HoldPlanAgainstTheWriteLog<Type3Bench>(3); }

// What no erase of a family ever writes outside, whatever its options: the
// bound a file of saved memory must keep to. On type 1 it leaves out the
// identity bytes at 36 and 37.
TEST(WritePlan, WhatAnEraseMayWriteAtAll)
{
    EXPECT_EQ(EraseMayWrite(1), (Ranges{{30, 6}, {44, 29}, {81, 2}, {92, 4}, {113, 8192 - 113}}));
    // Types 2 and 3: owner, history and profile blocks touch; the profile
    // memory ends below the top address (32766 and 32759).
    EXPECT_EQ(EraseMayWrite(2), (Ranges{{350, 130}, {576, 32766 - 576}}));
    EXPECT_EQ(EraseMayWrite(3), (Ranges{{350, 130}, {576, 32759 - 576}}));
    EXPECT_TRUE(EraseMayWrite(4).empty());
    EXPECT_TRUE(EraseMayWrite(0).empty());
}

/*
 * The tests set a progress counter's total and done values and check the percentage it computes
 * and the reports it sends to its callback. The fixture collects those reports in a vector through
 * a global pointer, which is valid only between SetUp and TearDown.
 */
#include <gtest/gtest.h>

#include <vector>

#include "device/smart_progress.hpp"

namespace {
// Record is a plain function and cannot carry a pointer to the fixture, so it finds the vector
// here. It does not check for null.
std::vector<int>* g_reports = nullptr;
void Record(int p) { g_reports->push_back(p); }

struct SmartProgressTest : ::testing::Test {
    std::vector<int> reports;
    TSmartProgress progress{100};
    void SetUp() override
    {
        g_reports = &reports;
        progress.ProgressCallback = Callback::Callback_1<int>::Function(&Record);
    }
    void TearDown() override { g_reports = nullptr; }
};
} // namespace

TEST_F(SmartProgressTest, RoundsHalvesUpwards)
{
    struct Row {
        int total, done, percent;
    };
    // 1 of 8 is 12.5 and gives 13, 1 of 200 is 0.5 and gives 1, while 1 of 262 is 0.38 and gives
    // 0. Done beyond the total, 9 of 5, stays at 100.
    const Row rows[] = {{58, 29, 50}, {262, 1, 0}, {75, 1, 1}, {4, 4, 100}, {3, 2, 67}, {8, 1, 13}, {200, 1, 1},
                        {100, 0, 0},  {5, 9, 100}};
    for (const Row& r : rows) {
        progress.total = r.total;
        progress.done = r.done;
        EXPECT_EQ(progress.Recalculate(), r.percent) << r.total << "/" << r.done;
    }
}

TEST_F(SmartProgressTest, UpdateClampsAndReportsOnlyChanges)
{
    progress.total = 58;
    progress.done = 29;
    progress.Update();
    progress.done += 29;
    progress.Update();
    // 58 + 2 = 60 is cut back to 58; the percentage is still 100, so no third report is made.
    progress.done += 2;
    progress.Update();
    EXPECT_EQ(progress.done, 58);
    EXPECT_EQ(reports, (std::vector<int>{50, 100}));

    reports.clear();
    progress.done = -3;
    progress.Update();
    EXPECT_EQ(progress.done, 0);
    EXPECT_EQ(reports, (std::vector<int>{0}));
    progress.done = -3;
    progress.Update(); // already at 0: nothing new to report
    EXPECT_EQ(reports, (std::vector<int>{0}));
}

TEST_F(SmartProgressTest, OverrunInBlocksReportsHundredOnce)
{
    progress.total = 262;
    // The blocks add up to 268 against a total of 262. The ninth reaches exactly 262 and reports
    // 100; the tenth overruns and reports nothing. After seven blocks, 224 of 262 is 85.496, hence
    // 85.
    for (int block : {32, 32, 32, 32, 32, 32, 32, 32, 6, 6}) {
        progress.done += block;
        progress.Update();
    }
    EXPECT_EQ(reports, (std::vector<int>{12, 24, 37, 49, 61, 73, 85, 98, 100}));
}

TEST(SmartProgress, DefaultCallbackDoesNothing)
{
    // Made outside the fixture, so no callback has been assigned.
    TSmartProgress p(10);
    p.done = 5;
    EXPECT_EQ(p.Recalculate(), 50);
}

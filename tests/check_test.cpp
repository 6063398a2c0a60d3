// The check of each family against its simulated computer on virtual time:
// it finds the data a used computer holds, finds nothing after an erase, and
// in neither case sends anything but reads and identifies.

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace {

struct Type1 {
    using Bench = Type1Bench;
    static constexpr const wchar_t* kNotFound = L"Device Type1 Not Found";
    static std::set<std::uint8_t> ReadCommands() { return {0x05}; } // read (the probe is one too)
    static std::vector<std::uint8_t> Identity() { return {0x31, 0x07}; } // memory 36 and 37
    static std::vector<std::uint16_t> Pointers() { return {}; }
    static std::string Owner() { return "Test Owner, 12 Harbour Row 7."; }
    // The last byte of each part an erase writes: owner block, second history block, placeholder dive.
    static std::vector<std::pair<CheckPart, std::uint16_t>> LastBytes()
    {
        return {{CheckPart::Owner, 72}, {CheckPart::History, 95}, {CheckPart::Profiles, 246}};
    }
};
struct Type2 {
    using Bench = Type2Bench;
    static constexpr const wchar_t* kNotFound = L"Device Type2 Not Found";
    static std::set<std::uint8_t> ReadCommands() { return {0x05, 0x0F}; } // read, identify
    static std::vector<std::uint8_t> Identity() { return {0x02, 0x31, 0x07, 0x52}; }
    // The words at 400..407 (0x1234, 0x0240, 0x5678, 0x4321) in the record's order D, A, C, D, B.
    static std::vector<std::uint16_t> Pointers() { return {0x4321, 0x1234, 0x5678, 0x4321, 0x0240}; }
    static std::string Owner() { return "Test Owner, 12 Harbour Row 7, Portside.."; }
    // Owner block 350..389, history 390..396, profile bookkeeping 400..479.
    static std::vector<std::pair<CheckPart, std::uint16_t>> LastBytes()
    {
        return {{CheckPart::Owner, 389}, {CheckPart::History, 396}, {CheckPart::Profiles, 479}};
    }
};
struct Type3 {
    using Bench = Type3Bench;
    static constexpr const wchar_t* kNotFound = L"Device Type3 Not Found";
    static std::set<std::uint8_t> ReadCommands() { return {0x05, 0x0F}; }
    static std::vector<std::uint8_t> Identity() { return {0x43, 0x32, 0x56, 0x02}; }
    static std::vector<std::uint16_t> Pointers() { return {0x1A40, 0x1A40, 0x0280, 0x1A40, 0x0C12}; }
    static std::string Owner() { return "Test Owner, 12 Harbour Row 7, Porthaven"; } // the 40 bytes of the block
    static std::vector<std::pair<CheckPart, std::uint16_t>> LastBytes() { return Type2::LastBytes(); }
};

template <typename Family>
struct CheckTest : ::testing::Test {
    typename Family::Bench bench;

    // Every frame the host sent since `from` reads or identifies; nothing
    // was stored in the computer's memory meanwhile.
    void ExpectOnlyReads(std::size_t framesBefore, std::size_t writesBefore)
    {
        const auto frames = bench.HostFrames();
        ASSERT_GT(frames.size(), framesBefore);
        for (std::size_t i = framesBefore; i < frames.size(); ++i)
            EXPECT_TRUE(Family::ReadCommands().count(frames[i].at(0)))
                << "frame " << i << " starts with command " << int(frames[i].at(0));
        EXPECT_EQ(bench.computer.WriteLog().size(), writesBefore);
    }
};

using Families = ::testing::Types<Type1, Type2, Type3>;
TYPED_TEST_SUITE(CheckTest, Families);

TYPED_TEST(CheckTest, FindsDataThenAfterAnEraseFindsItCleared)
{
    auto& bench = this->bench;
    const auto memoryBefore = bench.computer.Memory();

    const RunResult used = bench.Check();
    EXPECT_EQ(used.outcome, RunOutcome::Checked) << ToString(used.outcome);
    ASSERT_TRUE(used.findings);
    const CheckFindings& f = *used.findings;
    EXPECT_EQ(f[CheckPart::Owner], PartState::HoldsData);
    EXPECT_EQ(f[CheckPart::History], PartState::HoldsData);
    EXPECT_EQ(f[CheckPart::Profiles], PartState::HoldsData);
    EXPECT_EQ(f[CheckPart::ProfileMemory], PartState::NotChecked);
    EXPECT_EQ(f.ownerText, TypeParam::Owner());
    ASSERT_TRUE(used.identity);
    EXPECT_EQ(used.identity->bytes, TypeParam::Identity());
    EXPECT_EQ(used.identity->profilePointers, TypeParam::Pointers());
    EXPECT_EQ(CheckVerdict(f), "Holds data: owner information, history counters and profile bookkeeping.");
    EXPECT_EQ(bench.reporter.statuses.at(1), L"Searching for Device");
    EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Holds Data");
    this->ExpectOnlyReads(0, 0);
    EXPECT_EQ(bench.computer.Memory(), memoryBefore);

    ASSERT_EQ(bench.Run({true, true, true, false}), RunOutcome::Cleared);
    const std::size_t frames = bench.HostFrames().size();
    const std::size_t writes = bench.computer.WriteLog().size();
    ASSERT_GT(writes, 0u);

    const RunResult cleared = bench.Check();
    EXPECT_EQ(cleared.outcome, RunOutcome::Checked);
    ASSERT_TRUE(cleared.findings);
    EXPECT_EQ((*cleared.findings)[CheckPart::Owner], PartState::Cleared);
    EXPECT_EQ((*cleared.findings)[CheckPart::History], PartState::Cleared);
    EXPECT_EQ((*cleared.findings)[CheckPart::Profiles], PartState::Cleared);
    EXPECT_EQ(cleared.findings->ownerText, "Orvane Diver");
    EXPECT_EQ(CheckVerdict(*cleared.findings), "Already cleared.");
    EXPECT_EQ(bench.reporter.statuses.back(), L"Memory Already Cleared");
    this->ExpectOnlyReads(frames, writes);
}

// The profile memory only when asked, read until it is known to hold data;
// after a factory-new erase every byte of it is as the erase left it.
TYPED_TEST(CheckTest, ProfileMemoryWhenAsked)
{
    auto& bench = this->bench;
    std::size_t comparisonsInMemory = 0;
    struct Counter : RecordingReporter {
        bool inMemory = false;
        std::size_t* count = nullptr;
        void ReportComparison(std::uint32_t, std::int32_t, bool) override
        {
            if (inMemory) ++*count;
        }
    } counter;
    counter.count = &comparisonsInMemory;
    counter.onStatus = [&](const std::wstring& s) { counter.inMemory = s == L"Checking Profile Memory"; };

    const RunResult used = bench.Check(true, &counter);
    ASSERT_TRUE(used.findings);
    EXPECT_EQ((*used.findings)[CheckPart::ProfileMemory], PartState::HoldsData);
    EXPECT_EQ(comparisonsInMemory, 1u) << "a part is read only until it is known to hold data";
    this->ExpectOnlyReads(0, 0);

    ASSERT_EQ(bench.Run({true, true, true, true}), RunOutcome::Cleared);
    const std::size_t frames = bench.HostFrames().size();
    const std::size_t writes = bench.computer.WriteLog().size();
    comparisonsInMemory = 0;
    const RunResult cleared = bench.Check(true, &counter);
    ASSERT_TRUE(cleared.findings);
    EXPECT_EQ((*cleared.findings)[CheckPart::ProfileMemory], PartState::Cleared);
    EXPECT_TRUE(cleared.findings->Complete());
    EXPECT_EQ(CheckVerdict(*cleared.findings), "Already cleared.");
    EXPECT_GT(comparisonsInMemory, 200u);
    this->ExpectOnlyReads(frames, writes);
}

// A part is compared to its very last byte: a cleared computer with only
// that byte changed holds data there, and only there.
TYPED_TEST(CheckTest, TheLastByteOfEachPartCounts)
{
    auto& bench = this->bench;
    ASSERT_EQ(bench.Run({true, true, true, false}), RunOutcome::Cleared);
    for (const auto& [part, address] : TypeParam::LastBytes()) {
        bench.computer.Memory().at(address) ^= 0xFF;
        const RunResult result = bench.Check();
        bench.computer.Memory().at(address) ^= 0xFF;
        ASSERT_TRUE(result.findings) << address;
        for (CheckPart p : {CheckPart::Owner, CheckPart::History, CheckPart::Profiles})
            EXPECT_EQ((*result.findings)[p], p == part ? PartState::HoldsData : PartState::Cleared)
                << "byte " << address << " changed, part " << static_cast<int>(p);
    }
}

TYPED_TEST(CheckTest, SilentComputerIsNotFoundAsInARun)
{
    auto& bench = this->bench;
    bench.computer.Faults().silent = true;
    const RunResult result = bench.Check();
    EXPECT_EQ(result.outcome, RunOutcome::DeviceNotFound);
    EXPECT_EQ(bench.reporter.statuses.back(), TypeParam::kNotFound);
    EXPECT_EQ(bench.reporter.statuses.at(1), L"Searching for Device");
    EXPECT_FALSE(result.findings);
    EXPECT_FALSE(result.identity);
    EXPECT_TRUE(bench.computer.WriteLog().empty());
    EXPECT_FALSE(bench.line.isOpen);
}

} // namespace

// A check cut short keeps what it found before, and says it did not read it all.
TEST(CheckCutShort, KeepsWhatItFound)
{
    for (const bool pullTheCable : {true, false}) {
        SCOPED_TRACE(pullTheCable ? "cable pulled" : "user stopped it");
        Type2Bench bench;
        bench.reporter.onStatus = [&](const std::wstring& s) {
            if (s != L"Checking History") return;
            if (pullTheCable)
                bench.line.GoAway();
            else
                bench.cancel = 1;
        };
        const RunResult result = bench.Check();
        EXPECT_EQ(result.outcome, pullTheCable ? RunOutcome::PortLost : RunOutcome::Cancelled) << ToString(result.outcome);
        ASSERT_TRUE(result.findings);
        EXPECT_EQ((*result.findings)[CheckPart::Owner], PartState::HoldsData);
        EXPECT_EQ((*result.findings)[CheckPart::History], PartState::NotChecked);
        EXPECT_FALSE(result.findings->Complete());
        EXPECT_EQ(CheckVerdict(*result.findings), "Holds data: owner information. Not every part was read.");
        EXPECT_TRUE(bench.computer.WriteLog().empty());
    }
}

// The profile memory's line names the control that asks for it: the terminal
// program's option by default, the window's own words when it gives them.
TEST(CheckFindingLines, SayHowToAskForTheProfileMemoryInTheFrontEndsWords)
{
    CheckFindings f;
    f[CheckPart::Owner] = PartState::Cleared;
    f[CheckPart::History] = PartState::HoldsData;
    f[CheckPart::Profiles] = PartState::Cleared;
    const std::vector<std::string> terminal = FindingLines(f);
    ASSERT_EQ(terminal.size(), 4u);
    EXPECT_EQ(terminal[0], "Owner information: cleared");
    EXPECT_EQ(terminal[1], "History counters: holds data");
    EXPECT_EQ(terminal[3], "Profile memory: not checked (--factory-new checks it; it takes long)");
    const std::vector<std::string> window = FindingLines(f, "tick Factory New to check it too; it takes long");
    EXPECT_EQ(window[3], "Profile memory: not checked (tick Factory New to check it too; it takes long)");
    EXPECT_EQ(std::vector<std::string>(window.begin(), window.begin() + 3),
              std::vector<std::string>(terminal.begin(), terminal.begin() + 3));
    f.profileMemoryAsked = true;
    EXPECT_EQ(FindingLines(f, "unused")[3], "Profile memory: not checked");
}

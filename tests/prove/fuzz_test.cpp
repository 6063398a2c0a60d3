// The fuzzer's short budget, run with every build (the sanitizer build too),
// and proof that its checks catch the faults they are there for.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "device/device.hpp"
#include "prove/fuzz_run.hpp"
#include "type1_bench.hpp"

namespace {

// CI's share per family: a fixed run of seeds, so that a run of the tests is
// repeatable; under a second per family (a few under the sanitizers).
// scripts/fuzz runs for as long as it is asked.
std::uint64_t ShortBudget()
{
    const char* text = std::getenv("KELVARO_FUZZ_RUNS");
    return text ? std::strtoull(text, nullptr, 10) : 1000;
}

class FuzzFamily : public ::testing::TestWithParam<int> {};

TEST_P(FuzzFamily, HoldsUnderSpoiltReplies)
{
    const int family = GetParam();
    const prove::CampaignResult result = prove::RunCampaign(family, 1, {{}, ShortBudget()});
    std::string outcomes;
    for (const auto& [name, count] : result.outcomes) outcomes += " " + name + ": " + std::to_string(count) + ";";
    std::printf("type %d: %llu runs;%s\n", family, static_cast<unsigned long long>(result.runs), outcomes.c_str());
    EXPECT_GT(result.runs, 0u);
    for (const auto& [seed, r] : result.failures) {
        std::string text;
        for (const auto& v : r.violations) text += "\n  " + v;
        ADD_FAILURE() << "seed " << seed << " (" << r.plan << ") ended '" << ToString(r.outcome) << "':" << text
                      << "\n  replay: " << prove::ReplayCommand(family, seed);
    }
}

INSTANTIATE_TEST_SUITE_P(Types, FuzzFamily, ::testing::Values(1, 2, 3),
                         [](const auto& info) { return "Type" + std::to_string(info.param); });

bool AnyViolation(int family, const prove::KitChange& change, const std::string& words)
{
    for (std::uint64_t seed = 1; seed <= 40; ++seed)
        for (const auto& v : prove::FuzzOnce(family, seed, change).violations)
            if (v.find(words) != std::string::npos) return true;
    return false;
}

// A procedure that writes where it should not, or that reports the memory
// cleared without clearing it, does not get past the checks.
TEST(FuzzChecks, CatchAStrayWriteAndAFalseSuccess)
{
    const prove::KitChange strayWrite = [](DeviceKit& kit) {
        kit.families[0].erase = [real = kit.families[0].erase](RunContext& c) {
            const std::uint8_t byte = 0;
            c.device.Write(0, 1, &byte, false);
            return real(c);
        };
    };
    EXPECT_TRUE(AnyViolation(1, strayWrite, "outside the procedure's addresses"));

    const prove::KitChange falseSuccess = [](DeviceKit& kit) {
        kit.families[1].erase = [](RunContext& c) {
            c.reporter.ReportStatus(L"Memory Cleared Successfully");
            return true;
        };
    };
    EXPECT_TRUE(AnyViolation(2, falseSuccess, "bytes differ from a sound run's"));

    const prove::KitChange wrongOutcome = [](DeviceKit& kit) {
        kit.families[2].erase = [](RunContext& c) {
            c.reporter.ReportStatus(L"Memory Cleared Successfully");
            return false;
        };
    };
    EXPECT_TRUE(AnyViolation(3, wrongOutcome, "with the status \"Memory Cleared Successfully\""));
}

TEST(FuzzChecks, AddressSetsFollowTheOptions)
{
    const EraseOptions none;
    EXPECT_TRUE(prove::NamedAddresses(1, none).empty());
    const EraseOptions all{true, true, true, true};
    // Type 1 factory-new rewrites everything from the fill start to the top.
    bool top = false;
    for (const auto& [first, end] : prove::NamedAddresses(1, all)) top = top || end == 8192;
    EXPECT_TRUE(top);
    // The last block of types 2 and 3 ends just below the highest address.
    const auto type3 = prove::NamedAddresses(3, all);
    EXPECT_EQ(type3.back(), (std::pair<std::size_t, std::size_t>{32719, 32759}));
}

// The simulator's write log and reply hook that the fuzzer stands on.
TEST(SimulatorHooks, LogWritesAndLetRepliesBeChanged)
{
    Type1Bench bench;
    EXPECT_EQ(bench.Run({false, true, false, false}), RunOutcome::Cleared);
    ASSERT_EQ(bench.computer.WriteLog().size(), 1u);
    EXPECT_EQ(bench.computer.WriteLog()[0].address, 44u);
    EXPECT_EQ(bench.computer.WriteLog()[0].bytes.size(), 29u);

    Type1Bench silent;
    int seen = 0;
    silent.computer.SetReplyHook([&](std::vector<std::uint8_t>& reply, platform::Duration&) {
        ++seen;
        reply.clear();
    });
    EXPECT_EQ(silent.Run({false, true, false, false}), RunOutcome::DeviceNotFound);
    EXPECT_GT(seen, 0);
    EXPECT_TRUE(silent.computer.WriteLog().empty());

    // A delayed reply starts that much later.
    Type1Bench late;
    late.computer.SetReplyHook([](std::vector<std::uint8_t>&, platform::Duration& extra) { extra += std::chrono::milliseconds(7); });
    late.Run({});
    const auto& log = late.computer.FrameLog();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1].time - log[0].time, sim::Type1Computer::kReplyDelay + std::chrono::milliseconds(7));
}

} // namespace

namespace {

// Seeds that once showed a reply out of step with its request (a late
// reply, or bytes left over from an earlier one) taken as the reply to the
// history read because its check byte happened to come out right; the
// history step then wrote those shifted bytes back over the rest of the
// history block and the run ended "Memory Cleared Successfully".
TEST(FuzzFoundFaults, OutOfStepReplyIsNeverWrittenBackAsHistory)
{
    for (const auto& [family, seed] : {std::pair{2, 1539ull}, std::pair{2, 20810ull}, std::pair{3, 20865ull},
                                       std::pair{3, 33035ull}, std::pair{3, 42061ull}}) {
        const prove::FuzzResult r = prove::FuzzOnce(family, seed);
        EXPECT_TRUE(r.violations.empty()) << prove::ReplayCommand(family, seed) << ": " << r.plan;
    }
}

} // namespace

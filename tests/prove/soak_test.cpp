// CI's share of the soak: a few hundred runs, two of them over a
// pseudo-terminal; scripts/soak does the full thousand.

#include <gtest/gtest.h>

#include "prove/soak_run.hpp"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true; // freed memory is held in quarantine, so RSS tells nothing
#else
constexpr bool kSanitized = false;
#endif

TEST(Soak, ManyRunsHoldNoDescriptorThreadOrMemory)
{
    prove::SoakPlan plan;
    plan.runs = 240;
    plan.warmUp = 30;
    plan.ptyEvery = 120;
    const prove::SoakResult r = prove::Soak(plan);
    std::printf("%d runs (%d over a pseudo-terminal) in %.1f s; after %d: %zu fds, %zu threads, %zu kB; at the end: %zu fds, %zu threads, %zu kB\n",
                r.runs, r.ptyRuns, r.seconds, plan.warmUp, r.afterWarmUp.fds, r.afterWarmUp.threads, r.afterWarmUp.rssKb,
                r.atEnd.fds, r.atEnd.threads, r.atEnd.rssKb);
    for (const auto& p : r.problems) ADD_FAILURE() << p;
    EXPECT_EQ(r.ptyRuns, 2);
    EXPECT_EQ(r.atEnd.fds, r.afterWarmUp.fds);
    EXPECT_EQ(r.atEnd.threads, r.afterWarmUp.threads);
    if (!kSanitized) {
        EXPECT_LE(r.atEnd.rssKb, r.afterWarmUp.rssKb + prove::kRssToleranceKb);
    }
    // Every kind of ending the cycle provokes shows up.
    for (const char* outcome : {"cleared", "device not found", "cancelled", "failed"})
        EXPECT_GT(r.outcomes.count(outcome), 0u) << outcome;
}

} // namespace

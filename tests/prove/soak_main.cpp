// kelvaro_soak: many runs in one process, with the process's figures after
// the first runs and at the end.
//
//   kelvaro_soak [--runs N] [--warm-up N] [--pty-every N]

#include <cstdio>
#include <cstdlib>
#include <string>

#include "prove/soak_run.hpp"

int main(int argc, char** argv)
{
    prove::SoakPlan plan;
    plan.ptyEvery = 50;
    // The built-in simulated computers each serve from a thread that starts
    // with the first run on their port and stays: the first figures are
    // taken once every family has had its first run over a pseudo-terminal.
    plan.warmUp = 150;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const int v = std::atoi(argv[i + 1]);
        if (a == "--runs") plan.runs = v;
        else if (a == "--warm-up") plan.warmUp = v;
        else if (a == "--pty-every") plan.ptyEvery = v;
        else {
            std::fprintf(stderr, "usage: kelvaro_soak [--runs N] [--warm-up N] [--pty-every N]\n");
            return 2;
        }
    }
    const prove::SoakResult r = prove::Soak(plan);
    std::printf("%d runs in %.1f s, %d of them over a pseudo-terminal in real time\n", r.runs, r.seconds, r.ptyRuns);
    std::printf("outcomes:");
    for (const auto& [name, count] : r.outcomes) std::printf(" %s %d;", name.c_str(), count);
    std::printf("\n%-28s %8s %8s %10s\n", "", "fds", "threads", "VmRSS kB");
    std::printf("%-28s %8zu %8zu %10zu\n", ("after " + std::to_string(plan.warmUp) + " runs").c_str(), r.afterWarmUp.fds,
                r.afterWarmUp.threads, r.afterWarmUp.rssKb);
    std::printf("%-28s %8zu %8zu %10zu\n", "at the end", r.atEnd.fds, r.atEnd.threads, r.atEnd.rssKb);
    bool ok = r.problems.empty();
    for (const auto& p : r.problems) std::printf("PROBLEM: %s\n", p.c_str());
    if (r.atEnd.fds != r.afterWarmUp.fds) ok = false, std::printf("PROBLEM: open descriptors changed\n");
    if (r.atEnd.threads != r.afterWarmUp.threads) ok = false, std::printf("PROBLEM: threads changed\n");
    if (r.atEnd.rssKb > r.afterWarmUp.rssKb + prove::kRssToleranceKb)
        ok = false, std::printf("PROBLEM: resident memory grew by more than %zu kB\n", prove::kRssToleranceKb);
    std::printf(ok ? "steady: descriptors and threads equal, resident memory within %zu kB\n" : "NOT STEADY (tolerance %zu kB)\n",
                prove::kRssToleranceKb);
    return ok ? 0 : 1;
}

// kelvaro_fuzz: runs the fuzzer for as long as asked, or replays one seed.
//
//   kelvaro_fuzz [--seconds N | --runs N] [--family F] [--first-seed S]
//   kelvaro_fuzz --family F --seed S        replay one run and show it

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

#include "prove/fuzz_run.hpp"

namespace {

// Only what is safe in a signal handler: the seed of the run that crashed.
void Crashed(int sig)
{
    // snprintf returns the length the whole text needs, not what fitted. With two 20-digit seeds
    // the line is about 120 characters, so n stays within the buffer; keep that margin when the
    // wording grows.
    char text[160];
    const int n = std::snprintf(text, sizeof text, "\nfuzz: type %d seed %llu crashed (signal %d); replay: scripts/fuzz --family %d --seed %llu\n",
                                prove::currentFamily.load(), static_cast<unsigned long long>(prove::currentSeed.load()), sig,
                                prove::currentFamily.load(), static_cast<unsigned long long>(prove::currentSeed.load()));
    if (n > 0) (void)!write(2, text, static_cast<std::size_t>(n));
    // The default action goes back first, or raise would lead into this handler again. The process
    // then still dies by the original signal, so a calling script sees a crash and not an ordinary
    // exit status.
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

int Usage()
{
    std::fprintf(stderr, "usage: kelvaro_fuzz [--seconds N | --runs N] [--family 1|2|3] [--first-seed S]\n"
                         "       kelvaro_fuzz --family F --seed S\n");
    return 2;
}

void Print(const prove::FuzzResult& r)
{
    std::printf("%s\n", r.plan.c_str());
    for (const auto& [kind, count] : r.spoilt) std::printf("  spoilt: %s x%d\n", kind.c_str(), count);
    std::printf("outcome: %s after %.3f s of virtual time\n", ToString(r.outcome),
                static_cast<double>(r.elapsed.count()) / 1e6);
    for (const auto& v : r.violations) std::printf("VIOLATION: %s\n", v.c_str());
}

} // namespace

int main(int argc, char** argv)
{
    // Used when neither --seconds nor --runs is given; over three families that is about 3.3 s
    // each.
    double seconds = 10;
    std::uint64_t runs = 0, firstSeed = 1, seed = 0;
    bool replay = false;
    int family = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Every option takes a value, so an argument standing last on its own is a usage error.
        if (i + 1 >= argc) return Usage();
        const char* v = argv[++i];
        if (a == "--seconds") seconds = std::atof(v);
        else if (a == "--runs") runs = std::strtoull(v, nullptr, 10), seconds = 0;
        else if (a == "--family") family = std::atoi(v);
        else if (a == "--first-seed") firstSeed = std::strtoull(v, nullptr, 10);
        else if (a == "--seed") seed = std::strtoull(v, nullptr, 10), replay = true;
        else return Usage();
    }
    // Family 0 stands for all three. A replay needs one named, because the family is mixed into
    // the random stream and the same seed gives a different run for each.
    if (family < 0 || family > 3 || (replay && family == 0)) return Usage();
    // SIGABRT is among them so that the abort calls in the fuzzer, such as the watchdog's, also
    // print the seed.
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, Crashed);

    if (replay) {
        // FuzzOnce does not set these itself; RunCampaign does so for its own runs.
        prove::currentFamily = family;
        prove::currentSeed = seed;
        const prove::FuzzResult r = prove::FuzzOnce(family, seed, {}, true);
        for (const auto& line : r.trace) std::printf("%s\n", line.c_str());
        Print(r);
        return r.violations.empty() ? 0 : 1;
    }

    const int families = family == 0 ? 3 : 1;
    int failed = 0;
    for (int f = 1; f <= 3; ++f) {
        if (family != 0 && f != family) continue;
        prove::Budget budget;
        // Integer division: 1000 runs over three families are 333 each.
        budget.runs = runs == 0 ? 0 : runs / families;
        if (seconds > 0)
            budget.time = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                std::chrono::duration<double>(seconds / families));
        const prove::CampaignResult result = prove::RunCampaign(f, firstSeed, budget);
        std::printf("type %d: %llu runs, %zu distinct outcomes:", f, static_cast<unsigned long long>(result.runs),
                    result.outcomes.size());
        for (const auto& [name, count] : result.outcomes) std::printf(" %s %llu;", name.c_str(), static_cast<unsigned long long>(count));
        std::printf("\n");
        for (const auto& [s, r] : result.failures) {
            ++failed;
            std::printf("FAILING SEED %llu (%s), outcome %s:\n", static_cast<unsigned long long>(s), r.plan.c_str(), ToString(r.outcome));
            for (const auto& v : r.violations) std::printf("  %s\n", v.c_str());
            std::printf("  replay: %s\n", prove::ReplayCommand(f, s).c_str());
        }
        // Flushed per family, since a crash in the next one would lose whatever is still buffered.
        std::fflush(stdout);
    }
    std::printf(failed == 0 ? "no failing seed\n" : "%d failing seeds\n", failed);
    return failed == 0 ? 0 : 1;
}

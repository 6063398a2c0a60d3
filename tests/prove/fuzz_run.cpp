#include "prove/fuzz_run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "comm/comm_model1.hpp"
#include "comm/comm_model2.hpp"
#include "comm/comm_model3.hpp"
#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/write_plan.hpp"
#include "platform/virtual_line.hpp"
#include "recording_reporter.hpp"
#include "run/default_kit.hpp"
#include "sim/simulated_computer.hpp"
#include "sim/type1_computer.hpp"
#include "sim/type2_computer.hpp"
#include "sim/type3_computer.hpp"

namespace prove {

namespace {

using namespace std::chrono_literals;
using platform::Duration;

// The end is one past the last byte, and the write must fit in a single range. With ranges
// 0x10-0x20 and 0x20-0x30, a write from 0x18 to 0x28 is refused although every byte of it is
// covered.
bool Inside(const Ranges& ranges, std::size_t first, std::size_t end)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const auto& r) { return first >= r.first && end <= r.second; });
}

std::string Describe(const EraseOptions& o)
{
    std::string s;
    if (o.clearHistory) s += "history ";
    if (o.clearPersonal) s += "personal ";
    if (o.clearProfile) s += "profile ";
    if (o.factoryNew) s += "factory-new ";
    if (s.empty()) s = "nothing ";
    s.pop_back();
    return s;
}

int OptionBits(const EraseOptions& o)
{
    // One bit for each option gives every combination its own cache key in CleanMemory: history
    // with profile is 1 + 4 = 5.
    return (o.clearHistory ? 1 : 0) | (o.clearPersonal ? 2 : 0) | (o.clearProfile ? 4 : 0) | (o.factoryNew ? 8 : 0);
}

// The time-outs and pauses of a family's link and cable, around which
// replies are delayed.
std::vector<Duration> LinkTimes(int family)
{
    auto ms = [](std::uint32_t v) { return Duration(std::chrono::milliseconds(v)); };
    switch (family) {
    case 1: return {ms(CommModel1::kReadTimeoutMs), ms(CommModel1::kHoldAfterSendMs), ms(CommModel1::kTransmitSettleMs)};
    case 2: return {ms(CommModel2::kReadTimeoutMs), ms(CommModel2::kTurnAroundMs), ms(CommModel2::kRetryPauseMs)};
    default:
        return {ms(CommModel3::kReadTimeoutMs), ms(CommModel3::kReadIntervalMs), ms(CommModel3::kTurnaroundMs),
                ms(CommModel3::kRetryPauseMs)};
    }
}

Duration ReplyDelayOf(int family)
{
    switch (family) {
    case 1: return sim::Type1Computer::kReplyDelay;
    case 2: return sim::Type2Computer::kReplyDelay;
    default: return sim::Type3Computer::kReplyDelay;
    }
}

// Spoils replies from the seed; each reply is spoilt with the run's rate.
class Spoiler {
public:
    Spoiler(std::seed_seq& seed, int family, platform::VirtualLine& line, std::map<std::string, int>& counts)
        : rng_(seed), line_(line), counts_(counts), times_(LinkTimes(family)), replyDelay_(ReplyDelayOf(family))
    {
        // Most runs see few faults and get far; some see many.
        static constexpr double kRates[] = {0.0, 0.005, 0.02, 0.05, 0.15, 0.4};
        // The rate is the first draw from the stream, ahead of the options and the faults. Adding,
        // removing or moving a draw anywhere changes what recorded seeds replay.
        rate_ = kRates[Pick(std::size(kRates))];
    }

    double Rate() const { return rate_; }

    void operator()(std::vector<std::uint8_t>& reply, Duration& extraDelay)
    {
        // An empty reply returns before any draw. The draw lies below 1 and is never negative, so
        // a rate of 0.0 spoils nothing.
        if (reply.empty() || std::uniform_real_distribution<double>(0, 1)(rng_) >= rate_) return;
        // The line going away ends the run, so it is rarer than the rest.
        const std::size_t kind = Pick(40);
        const std::size_t n = reply.size();
        if (kind < 5) {
            Count("random byte");
            const std::size_t at = Pick(n);
            // XOR with 1 to 255, never 0, so the byte is sure to change.
            reply[at] = static_cast<std::uint8_t>(reply[at] ^ (1 + Pick(255)));
        } else if (kind < 10) {
            Count("cut short");
            // At least one byte stays and at least one goes: a reply of 5 bytes keeps 1 to 4. A
            // reply of a single byte has nothing to spare and becomes silence.
            reply.resize(n < 2 ? 0 : 1 + Pick(n - 1));
        } else if (kind < 15) {
            Count("extended");
            for (std::size_t i = 0, k = 1 + Pick(4); i < k; ++i) reply.push_back(static_cast<std::uint8_t>(Pick(256)));
        } else if (kind < 20) {
            Count("wrong check byte");
            reply.back() = static_cast<std::uint8_t>(reply.back() ^ (1 + Pick(255)));
        } else if (kind < 25 && n >= 2) {
            // With its check byte made right again, so only the header shows it.
            Count("wrong header");
            // The last byte is left out of the choice because it is the check byte: with 3 bytes
            // only the first two can be hit. A reply of one byte never gets here; it falls through
            // to the delay branch.
            const std::size_t at = Pick(std::min<std::size_t>(4, n - 1));
            const std::uint8_t change = static_cast<std::uint8_t>(1 + Pick(255));
            reply[at] ^= change;
            // The same change in both bytes leaves the XOR over the whole reply as it was.
            reply.back() ^= change;
        } else if (kind < 33) {
            Count("delayed");
            const Duration around = times_[Pick(times_.size())];
            // From -3000 to +3000 µs, so replies land on both sides of the time-out or pause,
            // where the handling changes over.
            const Duration jitter{static_cast<Duration::rep>(Pick(6001)) - 3000};
            // Either the reply's start or its distance from the request lands near the time.
            Duration extra = Pick(2) ? around + jitter : around - replyDelay_ + jitter;
            // With a time of 100 ms, a reply delay of 20 ms and a jitter of 1 ms, the extra delay
            // is 101 ms or 81 ms, and the reply starts 121 ms or 101 ms after the request. A
            // negative sum is raised to zero, as a reply can't be moved earlier.
            extraDelay += std::max(Duration{0}, extra);
        } else if (kind < 39) {
            Count("silence");
            reply.clear();
        } else {
            Count("line gone");
            // One kind in 40. The reply itself is left alone; FuzzOnce learns of this from the
            // count and then skips the checks on restored settings.
            line_.GoAway();
        }
    }

    // n must be at least 1, since n - 1 would wrap round at 0. The callers see to it: replies are
    // not empty, and the header case asks for two bytes.
    std::size_t Pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

private:
    void Count(const char* kind) { ++counts_[kind]; }

    std::mt19937_64 rng_;
    platform::VirtualLine& line_;
    std::map<std::string, int>& counts_;
    std::vector<Duration> times_;
    Duration replyDelay_;
    double rate_ = 0;
};

// A computer of the family on a virtual line, with the product's run controller in front of it.
struct Rig {
    // The order of the members matters: the line is built from the clock and the computer, and the
    // platform from the clock and the opener, so those must be declared first.
    platform::VirtualClock clock;
    std::unique_ptr<sim::SimulatedComputer> computer;
    platform::VirtualLine line;
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    RecordingReporter reporter;
    CancelFlag cancel{0};

    explicit Rig(int family) : computer(sim::MakeComputer(family)), line(clock, computer.get())
    {
        // The name must match the port in the request that Run makes.
        opener.Add("/dev/ttyS0", line);
        // Settings some earlier program left on the port, which the run must give back.
        line.settings.BaudRate = 57600;
        line.settings.fParity = true;
        line.settings.fOutxCtsFlow = true;
        line.timeouts = {7, 3, 250, 2, 90};
        line.eventMask = 0x0080;
    }

    RunOutcome Run(int family, const EraseOptions& options, const KitChange& change)
    {
        DeviceKit kit = MakeDefaultKit(platform);
        // The caller may swap parts of the kit here, before it moves into the controller.
        // CleanMemory passes no change, so an altered kit is still measured against the default
        // one.
        if (change) change(kit);
        RunController controller(clock, std::move(kit));
        // Families count from 1 here, the request's type from 0.
        RunRequest request{L"/dev/ttyS0", family - 1, [options] { return options; }, &cancel};
        return controller.Run(request, reporter).outcome;
    }
};

// The memory of a computer after a run with these options on a sound line.
const std::vector<std::uint8_t>& CleanMemory(int family, const EraseOptions& options)
{
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::vector<std::uint8_t>> cache;
    std::lock_guard lock(mutex);
    // An empty entry means not run yet. The reference handed out stays good after the lock is
    // released, because a std::map doesn't move its elements when others are added.
    auto& memory = cache[{family, OptionBits(options)}];
    if (memory.empty()) {
        Rig rig(family);
        const RunOutcome outcome = rig.Run(family, options, {});
        if (outcome != RunOutcome::Cleared) {
            std::fprintf(stderr, "fuzz: a run of type %d (%s) on a sound line ended '%s'\n", family,
                         Describe(options).c_str(), ToString(outcome));
            // Without a sound run there is nothing to compare with, so the whole process stops
            // instead of blaming a seed.
            std::abort();
        }
        memory = rig.computer->Memory();
    }
    return memory;
}

std::string Hex(std::size_t v)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04zX", v);
    return buf;
}

std::string Narrow(const std::wstring& w)
{
    std::string s;
    for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

} // namespace

Ranges NamedAddresses(int family, const EraseOptions& options)
{
    Ranges r;
    // Taken from the write plan, not from a run, so a faulty run can't widen its own limits.
    // Neighbouring ranges are not merged, and Inside doesn't depend on the sorting.
    const WritePlan plan = WritePlanFor(family, options);
    for (const PlannedWrite& w : plan.Writes()) r.emplace_back(w.address, w.Range().End());
    std::sort(r.begin(), r.end());
    return r;
}

FuzzResult FuzzOnce(int family, std::uint64_t seed, const KitChange& change, bool trace)
{
    FuzzResult result;
    Rig rig(family);
    // Each family draws from its own stream of the seed.
    std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                      static_cast<std::uint32_t>(family)};
    Spoiler spoiler(seq, family, rig.line, result.spoilt);

    EraseOptions& o = result.options;
    o.clearHistory = spoiler.Chance(0.6);
    o.clearPersonal = spoiler.Chance(0.6);
    o.clearProfile = spoiler.Chance(0.6);
    // A factory-new rewrite is a hundred times longer than the rest; it gets its share of runs, not of time.
    o.factoryNew = o.clearProfile && spoiler.Chance(family == 1 ? 0.25 : 0.06);

    // What the protocol leaves open about the cable and the computer, drawn
    // from a stream of its own, so that a seed spoils replies as it always did.
    std::mt19937_64 ways(seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(family));
    sim::Behaviour& behaviour = rig.computer->Behaviour();
    constexpr platform::EchoTiming kEchoes[] = {platform::EchoTiming::Interleaved,
                                                platform::EchoTiming::AfterReplyInProgress,
                                                platform::EchoTiming::BehindQueuedReplies};
    behaviour.echo = kEchoes[ways() % std::size(kEchoes)];
    behaviour.header = ways() % 2 ? sim::Behaviour::Header::Other : sim::Behaviour::Header::Request;

    std::ostringstream plan;
    plan << "type " << family << ", " << Describe(o) << ", spoil rate " << spoiler.Rate();
    if (rig.computer->Echo() != platform::EchoTiming::None) plan << ", echo " << platform::EchoTimingName(behaviour.echo);
    plan << ", header " << (behaviour.header == sim::Behaviour::Header::Other ? "other" : "the request's");
    result.plan = plan.str();

    const platform::LineSettings settingsBefore = rig.line.settings;
    const platform::Timeouts timeoutsBefore = rig.line.timeouts;
    const std::uint32_t maskBefore = rig.line.eventMask;
    bool lineGone = false;
    rig.computer->SetReplyHook([&](std::vector<std::uint8_t>& reply, Duration& extra) {
        spoiler(reply, extra);
        if (result.spoilt.count("line gone")) lineGone = true;
    });

    result.outcome = rig.Run(family, o, change);
    result.elapsed = rig.clock.now();
    auto fail = [&](std::string text) { result.violations.push_back(std::move(text)); };
    if (trace) {
        for (const auto& f : rig.computer->FrameLog()) {
            char head[48];
            std::snprintf(head, sizeof head, "%12.3f ms %s ", static_cast<double>(f.time.count()) / 1000.0,
                          f.fromHost ? "host>" : "<comp");
            std::string line = head;
            for (std::uint8_t b : f.bytes) {
                char h[4];
                std::snprintf(h, sizeof h, "%02X ", b);
                line += h;
            }
            result.trace.push_back(line + f.note);
        }
        for (const auto& s : rig.reporter.statuses) result.trace.push_back("status: " + Narrow(s));
    }

    if (result.outcome == RunOutcome::AlreadyRunning) fail("refused as already running");
    if (result.elapsed > kVirtualTimeBound) fail("ran longer than the bound on virtual time");

    const Ranges named = NamedAddresses(family, o);
    for (const auto& w : rig.computer->WriteLog()) {
        if (!Inside(named, w.address, w.address + w.bytes.size()))
            fail("wrote " + std::to_string(w.bytes.size()) + " bytes at " + Hex(w.address) + ", outside the procedure's addresses");
    }

    if (rig.line.isOpen) fail("left the port open");
    // A line that went away takes every later call with it, the restore included.
    if (!lineGone) {
        if (!(rig.line.settings == settingsBefore)) fail("left the port's line settings changed");
        if (!(rig.line.timeouts == timeoutsBefore)) fail("left the port's time-outs changed");
        if (rig.line.eventMask != maskBefore) fail("left the port's event mask changed");
    }

    for (int p : rig.reporter.progress)
        if (p < 0 || p > 100) fail("reported progress " + std::to_string(p) + " %");

    const std::wstring finalStatus = rig.reporter.statuses.empty() ? L"" : rig.reporter.statuses.back();
    const bool saysCleared = finalStatus == L"Memory Cleared Successfully";
    const bool cleared = result.outcome == RunOutcome::Cleared || result.outcome == RunOutcome::ClearedWithMessages;
    if (saysCleared != cleared)
        fail("ended '" + std::string(ToString(result.outcome)) + "' with the status \"" + Narrow(finalStatus) + "\"");
    if (result.outcome == RunOutcome::Cleared && rig.reporter.ErrorCount() != 0) fail("cleared, yet collected messages");

    // Cleared without a message: the memory must hold all that the procedure writes.
    if (result.outcome == RunOutcome::Cleared) {
        const auto& expected = CleanMemory(family, o);
        const auto& memory = rig.computer->Memory();
        std::size_t differ = 0, first = 0;
        for (std::size_t a = 0; a < memory.size(); ++a)
            if (memory[a] != expected[a] && differ++ == 0) first = a;
        if (differ != 0)
            fail("reported cleared, but " + std::to_string(differ) + " bytes differ from a sound run's, the first at " + Hex(first));
    }
    return result;
}

// Kept outside any run so that a signal handler can name the run that crashed. RunCampaign sets
// both before each run; whoever calls FuzzOnce directly must do it.
std::atomic<int> currentFamily{0};
std::atomic<std::uint64_t> currentSeed{0};

std::string ReplayCommand(int family, std::uint64_t seed)
{
    return "scripts/fuzz --family " + std::to_string(family) + " --seed " + std::to_string(seed);
}

CampaignResult RunCampaign(int family, std::uint64_t firstSeed, Budget budget, std::chrono::seconds watchdog)
{
    using Steady = std::chrono::steady_clock;
    CampaignResult out;
    const Steady::time_point start = Steady::now();
    // Start of the present run as a bare tick count, so that the two threads can share it through
    // an atomic.
    std::atomic<Steady::rep> runStart{start.time_since_epoch().count()};
    std::atomic<std::uint64_t> current{firstSeed};
    std::atomic<bool> done{false};
    // Real time is watched from a second thread because a hung FuzzOnce never returns to the loop.
    // Aborting is the only way out of it, and the seed is printed first.
    std::thread dog([&] {
        while (!done.load()) {
            std::this_thread::sleep_for(100ms);
            const Steady::time_point began{Steady::duration(runStart.load())};
            if (Steady::now() - began > watchdog) {
                std::fprintf(stderr, "fuzz: type %d seed %llu hung for over %llds; replay: %s\n", family,
                             static_cast<unsigned long long>(current.load()), static_cast<long long>(watchdog.count()),
                             ReplayCommand(family, current.load()).c_str());
                std::abort();
            }
        }
    });
    for (std::uint64_t seed = firstSeed;; ++seed) {
        // A budget field of zero sets no limit, so at least one must be set or the loop has no
        // end. Both are tested between runs only: the last run may overstep the time.
        if (budget.runs != 0 && out.runs >= budget.runs) break;
        if (budget.time != Steady::duration{} && Steady::now() - start >= budget.time) break;
        current = seed;
        currentFamily = family;
        currentSeed = seed;
        // Restarted for each seed, so the watchdog measures single runs and not the campaign. The
        // first cleared run with a set of options also pays for the sound run in CleanMemory.
        runStart = Steady::now().time_since_epoch().count();
        FuzzResult r = FuzzOnce(family, seed);
        ++out.runs;
        ++out.outcomes[ToString(r.outcome)];
        if (!r.violations.empty()) out.failures.emplace_back(seed, std::move(r));
    }
    // Must come before the join, or the watchdog would never leave its loop. It looks every 100
    // ms, so the join can take about that long.
    done = true;
    dog.join();
    return out;
}

} // namespace prove

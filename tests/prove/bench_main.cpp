// kelvaro_bench: how close typical runs come to the protocol's floor.
//
//   kelvaro_bench --cli PATH --sim PATH [--only-virtual]
//   kelvaro_bench --durations
//   kelvaro_bench --detection
//   kelvaro_bench --floors
//
// Each family's typical run goes through kelvaro-cli against kelvaro-sim on
// a pseudo-terminal in real time; the factory-new runs go on virtual time in
// this process. The floor of a run is the virtual-time run of the same
// options: exactly the pauses the procedures and links mandate, the line
// time and the computer's reply delays, with the line time counted as the
// pseudo-terminal carries it (host bytes leave at once; replies are paced at
// 10 bits a byte, since a pseudo-terminal keeps no parity).
//
// --floors holds every family's backups and restores, for every choice of
// parts, against their floors (see PrintFloors); it fails when one takes
// more than 2 % over.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "erase/erase_type1.hpp"
#include "erase/erase_type2.hpp"
#include "erase/erase_type3.hpp"
#include "erase/fixed_data.hpp"
#include "restore_bench.hpp"
#include "run/default_kit.hpp"
#include "run/detection.hpp"
#include "run/error_list.hpp"
#include "run/run_estimate.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace {

class QuietReporter : public Reporter {
public:
    void ReportStatus(const wchar_t*) override {}
    void ReportProgress(int) override {}
    void AddError(const std::wstring& m) override { errors.AddError(m); }
    std::size_t ErrorCount() const override { return errors.Count(); }
    void ClearErrors() override { errors.Clear(); }
    void ShowErrorDialog() override {}
    ErrorList errors;
};

struct VirtualFigures {
    RunOutcome outcome = RunOutcome::Failed;
    double virtualSeconds = 0; // the run's length on virtual time
    double ptyFloorSeconds = 0; // the same with the line time a pseudo-terminal takes
    std::size_t exchanges = 0;  // frames the host sent
    double wallSeconds = 0;     // real time this process took for it
    double cpuSeconds = 0;
};

double CpuNow()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

VirtualFigures RunVirtual(int family, const EraseOptions& options, sim::Faults faults = {})
{
    VirtualFigures f;
    SimulatedRun run(family - 1, faults);
    QuietReporter reporter;
    // The line's byte time while the link's settings are on it.
    double byteUs = 0, ptyByteUs = 0;
    run.computer->SetReplyHook([&](std::vector<std::uint8_t>&, platform::Duration&) {
        byteUs = run.line.ByteTime();
        ptyByteUs = 10 * 1e6 / run.line.settings.BaudRate;
    });

    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuNow();
    f.outcome = run.Run(options, false, reporter).outcome;
    f.cpuSeconds = CpuNow() - cpu0;
    f.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();

    f.virtualSeconds = static_cast<double>(run.clock.now().count()) / 1e6;
    std::size_t hostBytes = 0, replyBytes = 0;
    for (const auto& w : run.line.HostWrites()) hostBytes += w.bytes.size();
    for (const auto& frame : run.computer->FrameLog()) {
        if (frame.fromHost) ++f.exchanges;
        else replyBytes += frame.bytes.size();
    }
    f.ptyFloorSeconds = f.virtualSeconds - (static_cast<double>(hostBytes) * byteUs -
                                            static_cast<double>(replyBytes) * (ptyByteUs - byteUs)) / 1e6;
    return f;
}

struct RealFigures {
    int exitStatus = -1;
    double wallSeconds = 0;
    double cpuSeconds = 0; // kelvaro-cli's user and system time
};

pid_t Spawn(const std::vector<std::string>& args, int outFd)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(outFd >= 0 ? outFd : null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

RealFigures RunOnPty(const std::string& cli, const std::string& simPath, int family, const std::vector<std::string>& flags)
{
    RealFigures r;
    int out[2];
    if (pipe(out) != 0) return r;
    const pid_t sim = Spawn({simPath, "--type", std::to_string(family)}, out[1]);
    close(out[1]);
    std::string port;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') port += c;
    close(out[0]);
    if (port.empty()) {
        std::fprintf(stderr, "bench: kelvaro-sim gave no port\n");
        kill(sim, SIGTERM);
        waitpid(sim, nullptr, 0);
        return r;
    }

    std::vector<std::string> args{cli, "--port", port, "--type", std::to_string(family)};
    args.insert(args.end(), flags.begin(), flags.end());
    const auto wall0 = std::chrono::steady_clock::now();
    const pid_t host = Spawn(args, -1);
    int status = 0;
    rusage usage{};
    wait4(host, &status, 0, &usage);
    r.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    r.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    r.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    kill(sim, SIGTERM);
    waitpid(sim, nullptr, 0);
    return r;
}

EraseOptions OptionsOf(const std::vector<std::string>& flags)
{
    EraseOptions o;
    for (const auto& f : flags) {
        o.clearHistory = o.clearHistory || f == "--clear-history";
        o.clearPersonal = o.clearPersonal || f == "--clear-personal";
        o.clearProfile = o.clearProfile || f == "--clear-profile";
    }
    return o;
}

// "7.6 s", or "6 min 18 s" from a minute on.
std::string Duration(double seconds)
{
    char text[32];
    if (seconds < 60) std::snprintf(text, sizeof text, "%.1f s", seconds);
    else {
        const long whole = static_cast<long>(seconds + 0.5);
        std::snprintf(text, sizeof text, "%ld min %02ld s", whole / 60, whole % 60);
    }
    return text;
}

// How long each family's run takes for each set of options, on virtual time:
// the pauses the procedures and links mandate and the line time at the
// family's baud rate, with the simulated computer's reply delays. A Markdown
// table for the user's guide, from the same estimate that the terminal program
// counts its time left from. The last three columns are the time `--backup`
// adds: the reads of everything the erase is about to write.
int PrintDurations()
{
    struct Row {
        std::string name;
        EraseOptions options;
        bool silent;
    };
    // Every choice of the three parts, then all four, then no computer.
    std::vector<Row> rows;
    for (int parts = 0; parts < 8; ++parts) {
        EraseOptions o;
        o.clearHistory = (parts & 1) != 0;
        o.clearPersonal = (parts & 2) != 0;
        o.clearProfile = (parts & 4) != 0;
        std::string name;
        if (o.clearHistory) name += " --clear-history";
        if (o.clearPersonal) name += " --clear-personal";
        if (o.clearProfile) name += " --clear-profile";
        rows.push_back({name.empty() ? "none (connect only)" : "`" + name.substr(1) + "`", o, false});
    }
    rows.push_back({"`--all` (factory new with the other three)", {true, true, true, true}, false});
    rows.push_back({"no computer answering (\"Device TypeN Not Found\")", {true, false, false, false}, true});
    bool ok = true;
    std::printf("| options | type 1 | type 2 | type 3 | `--backup` adds: type 1 | type 2 | type 3 |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|\n");
    for (const Row& row : rows) {
        std::printf("| %s |", row.name.c_str());
        for (int family = 1; family <= 3; ++family) {
            if (!row.silent) {
                const std::optional<RunEstimate> estimate = EstimateRun(family - 1, row.options, false);
                if (!estimate) {
                    std::printf(" failed? |");
                    ok = false;
                    continue;
                }
                std::printf(" %s |", Duration(static_cast<double>(estimate->total.count()) / 1e6).c_str());
                continue;
            }
            sim::Faults faults;
            faults.silent = true;
            const VirtualFigures v = RunVirtual(family, row.options, faults);
            if (v.outcome != RunOutcome::DeviceNotFound) {
                std::printf(" %s? |", ToString(v.outcome));
                ok = false;
                continue;
            }
            std::printf(" %s |", Duration(v.virtualSeconds).c_str());
        }
        // A backup is taken only of an erase that clears something.
        const bool backup =
            !row.silent && (row.options.clearHistory || row.options.clearPersonal || row.options.clearProfile);
        for (int family = 1; family <= 3; ++family) {
            if (!backup) {
                std::printf(" – |");
                continue;
            }
            const std::optional<platform::Duration> adds = EstimateBackup(family - 1, row.options);
            if (!adds) {
                std::printf(" failed? |");
                ok = false;
                continue;
            }
            std::printf(" %s |", Duration(static_cast<double>(adds->count()) / 1e6).c_str());
        }
        std::printf("\n");
    }
    return ok ? 0 : 1;
}

// ---- Backups and restores against their floors ----

// What one command takes alone on virtual time, by the data bytes it
// carries: the pause the device keeps before it, the line time of its
// frames, the computer's reply delay and the link's wait for the end of the
// reply. A type 1 write includes its preparation and the pause before it; a
// type 2 write shorter than a block the read of the block it patches.
struct CommandCosts {
    int family = 0;
    std::int32_t shortest = 1, longest = 0; // of a read command
    std::uint32_t top = 0;
    std::vector<double> read, write; // seconds, by length
    double reset = 0;                 // the reset command, where the family has one
    int stepPauseMs = 0;
};

template <typename Bench, typename Device>
CommandCosts MeasureCommands(int family, std::int32_t shortest, std::int32_t longest, std::int32_t shortestWrite,
                             int stepPauseMs)
{
    Bench bench;
    Device device(bench.platform, L"/dev/ttyS0", &bench.cancel, 3);
    device.Connect(1);
    CommandCosts c;
    c.family = family;
    c.shortest = shortest;
    c.longest = longest;
    c.top = device.GetMaxAddress();
    c.stepPauseMs = stepPauseMs;
    c.read.assign(static_cast<std::size_t>(longest + 1), 0);
    c.write.assign(static_cast<std::size_t>(longest + 1), 0);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(longest));
    const auto timed = [&](auto&& command) {
        const auto t0 = bench.clock.now();
        command();
        return static_cast<double>((bench.clock.now() - t0).count()) / 1e6;
    };
    constexpr std::uint32_t kAt = 0x200;
    for (std::int32_t n = 1; n <= longest; ++n) {
        if (n >= std::min(shortest, 40) || family == 1)
            c.read[static_cast<std::size_t>(n)] = timed([&] { device.Read(kAt, std::max(n, shortest), bytes.data(), false); });
        if (n >= shortestWrite) c.write[static_cast<std::size_t>(n)] = timed([&] { device.Write(kAt, n, bytes.data(), false); });
    }
    if (family != 1) {
        std::uint8_t scratch[8];
        c.reset = timed([&] {
            device.Transfer(static_cast<std::int32_t>(erase_data::ResetCommand.size()), erase_data::ResetCommand.data(), 0,
                            scratch);
        });
    }
    return c;
}

const CommandCosts& CostsOf(int family)
{
    static const CommandCosts costs[] = {
        MeasureCommands<Type1Bench, Device_Type1_Control>(1, 1, Device_Type1_Control::kBlock, 1,
                                                          erase_type1::kStepPauseMs),
        MeasureCommands<Type2Bench, Device_TypeD_Control>(2, Device_TypeD_Control::kMinBlock, Device_TypeD_Control::kBlock,
                                                          1, erase_type2::kStepPauseMs),
        MeasureCommands<Type3Bench, Device_TypeC2V2_Control>(3, Device_TypeC2V2_Control::kMinBlock,
                                                             Device_TypeC2V2_Control::kMaxBlock,
                                                             Device_TypeC2V2_Control::kMinBlock, erase_type3::kStepPauseMs),
    };
    return costs[family - 1];
}

// The least the reads that bring every byte of `ranges` can take: each read
// one command of `shortest` to `longest` bytes, ending no higher than the
// top; a command may bring bytes between the ranges where that saves one.
double ReadsFloor(const std::vector<MemoryRange>& ranges, const CommandCosts& c)
{
    std::vector<std::uint32_t> bytes;
    for (const MemoryRange& r : ranges)
        for (std::uint32_t a = r.address; a < r.End(); ++a) bytes.push_back(a);
    std::sort(bytes.begin(), bytes.end());
    bytes.erase(std::unique(bytes.begin(), bytes.end()), bytes.end());
    // reach[k]: the least time that brings the first k bytes; relaxed forward.
    std::vector<double> reach(bytes.size() + 1, 1e300);
    reach[0] = 0;
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        for (std::int32_t n = c.shortest; n <= c.longest; ++n) {
            const std::uint32_t from = std::min(bytes[k], c.top + 1 - static_cast<std::uint32_t>(n));
            const auto past = std::lower_bound(bytes.begin() + static_cast<std::ptrdiff_t>(k), bytes.end(),
                                               from + static_cast<std::uint32_t>(n));
            const auto j = static_cast<std::size_t>(past - bytes.begin());
            reach[j] = std::min(reach[j], reach[k] + c.read[static_cast<std::size_t>(n)]);
        }
    }
    return reach.back();
}

// The pauses the family's erase keeps around a write of the part: before
// it, and between it and its read-back.
std::pair<int, int> ErasePacing(int family, ErasePart part)
{
    if (family == 2 && part == ErasePart::ProfileMemory) return {0, erase_type2::kFillReadBackPauseMs};
    if (family != 3) return {0, 0};
    switch (part) {
    case ErasePart::Owner:
    case ErasePart::History: return {0, erase_type3::kBlockReadBackPauseMs};
    case ErasePart::Profiles: return {0, erase_type3::kFillReadBackPauseMs};
    case ErasePart::ProfileMemory: return {erase_type3::kFillBlockPauseMs, erase_type3::kFillReadBackPauseMs};
    }
    return {0, 0};
}

struct FloorRow {
    double backupAdds = 0, backupFloor = 0;
    double restoreTakes = 0, restoreFloor = 0;
    double restoreNeeds = 0; // the same floor with the reads of what connecting did not read
};

// What connecting reads of the memory: a type 1 computer's probe, the
// profile pointers of types 2 and 3.
MemoryRange ReadOnConnect(int family)
{
    if (family == 1)
        return {Device_Type1_Control::kProbeAddress, static_cast<std::uint32_t>(Device_Type1_Control::kProbeLength)};
    return {type23::kProfilePointers, static_cast<std::uint32_t>(type23::kShortestCommand)};
}

std::vector<MemoryRange> Without(const std::vector<MemoryRange>& ranges, const MemoryRange& known)
{
    std::vector<MemoryRange> rest;
    for (const MemoryRange& r : ranges)
        for (std::uint32_t a = r.address; a < r.End(); ++a) {
            if (a >= known.address && a < known.End()) continue;
            if (!rest.empty() && rest.back().End() == a) ++rest.back().length;
            else rest.push_back({a, 1});
        }
    return rest;
}

// A restore's floor: one read of each range (the fewest that bring them),
// then for each write it sends that write, its read-back and the pauses the
// erase keeps around such a write, the erase's rest after each step (a run
// of writes of one block, the fill with its top block) but its last when it
// clears the profiles, and the reset the erase ends with, after its pause.
template <typename Bench>
bool MeasureRestore(const EraseOptions& o, const CommandCosts& c, FloorRow& row)
{
    Bench bench;
    const MemoryBackup backup = BackupFromMemory(bench.computer, o);
    if (bench.Run(o) != RunOutcome::Cleared) return false;
    bench.computer.ClearLog();
    RecordingReporter reporter;
    std::optional<platform::TimePoint> began;
    reporter.onStatus = [&](const std::wstring& s) {
        if (s == L"Comparing Memory with the Backup" && !began) began = bench.clock.now();
    };
    if (RestoreOn(bench, backup, false, &reporter).outcome != RunOutcome::Restored || !began) return false;
    row.restoreTakes = static_cast<double>((bench.clock.now() - *began).count()) / 1e6;

    std::vector<MemoryRange> ranges;
    for (const SavedRange& r : backup.ranges) ranges.push_back(r.Range());
    double floor = 0;
    const WritePlan plan = WritePlanFor(c.family, o);
    std::vector<int> lastSteps;
    int steps = 0;
    for (const std::vector<std::uint8_t>& f : bench.HostFrames()) {
        if (f.empty() || f[0] != 0x06) continue;
        const bool type1 = c.family == 1;
        const std::uint32_t address = type1 ? (f.at(1) << 8 | f.at(2)) : (f.at(3) << 8 | f.at(4));
        const std::int32_t n = type1 ? f.at(3) : f.at(5);
        // The erase's writes its bytes last belong to: their parts set the
        // pauses around it, their steps the rests.
        std::vector<int> stepsOf;
        int before = 0, between = 0;
        for (std::uint32_t a = address; a < address + static_cast<std::uint32_t>(n); ++a) {
            const PlannedWrite* last = nullptr;
            for (const PlannedWrite& w : plan.Writes())
                if (a >= w.address && a < w.Range().End()) last = &w;
            if (!last) continue;
            const int step = static_cast<int>(last->block == Block::TopBlock ? Block::Fill : last->block);
            if (std::find(stepsOf.begin(), stepsOf.end(), step) == stepsOf.end()) stepsOf.push_back(step);
            const auto [b, m] = ErasePacing(c.family, last->Part());
            before = std::max(before, b);
            between = std::max(between, m);
        }
        std::sort(stepsOf.begin(), stepsOf.end());
        floor += c.write[static_cast<std::size_t>(n)] + c.read[static_cast<std::size_t>(std::max(n, c.shortest))] +
                 (before + between) / 1000.0;
        if (stepsOf != lastSteps) ++steps;
        lastSteps = stepsOf;
    }
    const bool profiles = ErasesPart(o, ErasePart::Profiles);
    floor += (steps - (profiles && steps > 0 ? 1 : 0)) * c.stepPauseMs / 1000.0;
    if ((c.family == 2 && profiles) || c.family == 3)
        floor += c.reset + (profiles ? (c.family == 2 ? erase_type2::kResetPauseMs : erase_type3::kResetPauseMs) : 0) / 1000.0;
    row.restoreFloor = floor + ReadsFloor(ranges, c);
    row.restoreNeeds = floor + ReadsFloor(Without(ranges, ReadOnConnect(c.family)), c);
    return true;
}

// Per family and choice of parts: what a backup adds to the erase (the run
// with it less the run without, on virtual time) against the floor of the
// fewest reads that bring what the erase writes; and what a restore after
// that erase takes, from its first read on, against its floor. Each ratio
// must stay within 1.02.
int PrintFloors()
{
    constexpr double kLimit = 1.02;
    bool ok = true;
    std::printf("| family | options | backup adds s | reads floor s | ratio | restore s | restore floor s | ratio | "
                "ratio, what connecting read not read again |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|\n");
    std::vector<EraseOptions> sets;
    for (int parts = 1; parts < 8; ++parts) sets.push_back({(parts & 1) != 0, (parts & 2) != 0, (parts & 4) != 0, false});
    sets.push_back({true, true, true, true});
    for (int family = 1; family <= 3; ++family) {
        const CommandCosts& c = CostsOf(family);
        double worstBackup = 0, worstRestore = 0, worstNeeds = 0;
        for (const EraseOptions& o : sets) {
            std::string name;
            if (o.clearHistory) name += " history";
            if (o.clearPersonal) name += " personal";
            if (o.clearProfile) name += " profile";
            if (o.factoryNew) name += " factory-new";
            FloorRow row;
            const std::optional<platform::Duration> adds = EstimateBackup(family - 1, o);
            row.backupAdds = adds ? static_cast<double>(adds->count()) / 1e6 : -1;
            row.backupFloor = ReadsFloor(WritePlanFor(family, o).Ranges(), c);
            const bool restored = family == 1   ? MeasureRestore<Type1Bench>(o, c, row)
                                  : family == 2 ? MeasureRestore<Type2Bench>(o, c, row)
                                                : MeasureRestore<Type3Bench>(o, c, row);
            const double backupRatio = row.backupAdds / row.backupFloor;
            const double restoreRatio = row.restoreTakes / row.restoreFloor;
            const double needsRatio = row.restoreTakes / row.restoreNeeds;
            if (!adds || !restored || backupRatio > kLimit || restoreRatio > kLimit) ok = false;
            worstBackup = std::max(worstBackup, backupRatio);
            worstRestore = std::max(worstRestore, restoreRatio);
            worstNeeds = std::max(worstNeeds, needsRatio);
            char restore[32] = "failed";
            if (restored) std::snprintf(restore, sizeof restore, "%.3f", row.restoreTakes);
            std::printf("| type %d |%s | %.3f | %.3f | %.4f | %s | %.3f | %.4f | %.4f |\n", family, name.c_str(),
                        row.backupAdds, row.backupFloor, backupRatio, restore, row.restoreFloor, restoreRatio, needsRatio);
        }
        std::printf("| type %d | **highest** | | | **%.4f** | | | **%.4f** | %.4f |\n", family, worstBackup, worstRestore,
                    worstNeeds);
    }
    std::printf("\nEach ratio within %.2f: %s\n", kLimit, ok ? "ok" : "NO");
    return ok ? 0 : 1;
}

// What a detection sends and how long it takes, on virtual time, with each
// family's simulated computer on the port and with nothing there at all: a
// Markdown table for the user's guide, then the sentence it and the man
// pages give of it.
int PrintDetection()
{
    struct Sent {
        const char* name;
        std::vector<std::uint8_t> frame;
    };
    const Sent kinds[] = {
        {"type 1 probe", {0x05, 0x00, 0x1B, 0x1B, 0x05}},
        {"identify", {0x0F, 0x00, 0x00, 0x0F}},
        {"read at 400", {0x05, 0x00, 0x03, 0x01, 0x90, 0x28, 0xBF}},
    };
    bool ok = true;
    std::vector<std::string> took;
    std::printf("| computer on the port | found | takes | frames sent |\n");
    std::printf("|---|---|---:|---|\n");
    for (int family = 1; family <= 4; ++family) {
        const bool none = family == 4;
        platform::VirtualClock clock;
        const std::unique_ptr<sim::SimulatedComputer> computer = none ? nullptr : sim::MakeComputer(family);
        platform::VirtualLine line(clock, computer.get());
        platform::VirtualPortOpener opener;
        opener.Add("/dev/ttyS0", line);
        platform::Platform platform{clock, opener};
        RunController controller(clock, MakeDefaultKit(platform));
        QuietReporter reporter;
        const RunResult result = controller.Detect({L"/dev/ttyS0", nullptr}, reporter);
        const bool right = none ? result.outcome == RunOutcome::DeviceNotFound
                                : result.outcome == RunOutcome::Detected && result.detected &&
                                      result.detected->family == family;
        ok = ok && right;

        // The bytes on the wire, frame by frame; anything else is named as such.
        std::vector<std::uint8_t> wire;
        for (const auto& w : line.HostWrites()) wire.insert(wire.end(), w.bytes.begin(), w.bytes.end());
        int counts[3] = {0, 0, 0};
        bool other = false;
        for (std::size_t at = 0; at < wire.size() && !other;) {
            other = true;
            for (int k = 0; k < 3; ++k) {
                const auto& f = kinds[k].frame;
                const auto here = wire.begin() + static_cast<std::ptrdiff_t>(at);
                if (wire.size() - at >= f.size() && std::equal(f.begin(), f.end(), here)) {
                    ++counts[k];
                    at += f.size();
                    other = false;
                    break;
                }
            }
        }
        ok = ok && !other;
        std::string sent;
        for (int k = 0; k < 3; ++k)
            if (counts[k] > 0)
                sent += (sent.empty() ? "" : ", ") + std::string(kinds[k].name) + " × " + std::to_string(counts[k]);
        if (other) sent += ", OTHER BYTES";

        const std::string time = Duration(static_cast<double>(clock.now().count()) / 1e6);
        took.push_back(time);
        const std::string type = "type " + std::to_string(family);
        std::printf("| %s | %s | %s | %s |\n", none ? "none (nothing answers)" : type.c_str(),
                    right ? (none ? "no known computer" : type.c_str()) : "WRONG", time.c_str(), sent.c_str());
    }
    std::printf("\nA detection takes about %s when a type 1 computer answers, %s for type 2 and %s for type 3, and "
                "%s when none does.\n",
                took[0].c_str(), took[1].c_str(), took[2].c_str(), took[3].c_str());
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::string cli, simPath;
    bool onlyVirtual = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--cli" && i + 1 < argc) cli = argv[++i];
        else if (a == "--sim" && i + 1 < argc) simPath = argv[++i];
        else if (a == "--only-virtual") onlyVirtual = true;
        else if (a == "--durations" && argc == 2) return PrintDurations();
        else if (a == "--detection" && argc == 2) return PrintDetection();
        else if (a == "--floors" && argc == 2) return PrintFloors();
        else {
            std::fprintf(stderr, "usage: kelvaro_bench --cli PATH --sim PATH [--only-virtual]\n"
                                 "       kelvaro_bench --durations\n"
                                 "       kelvaro_bench --detection\n"
                                 "       kelvaro_bench --floors\n");
            return 2;
        }
    }
    bool ok = true;

    struct Typical {
        int family;
        const char* name;
        std::vector<std::string> flags;
    };
    const Typical typical[] = {
        {1, "type 1 personal + history + profile", {"--clear-personal", "--clear-history", "--clear-profile"}},
        {2, "type 2 history + profile", {"--clear-history", "--clear-profile"}},
        {3, "type 3 personal", {"--clear-personal"}},
    };
    if (!onlyVirtual) {
        std::printf("Real time, kelvaro-cli against kelvaro-sim on a pseudo-terminal:\n\n");
        std::printf("| run | exchanges | wall s | floor s | wall/floor | CPU s | CPU/wall | host ms per exchange |\n");
        std::printf("|---|---:|---:|---:|---:|---:|---:|---:|\n");
        std::fflush(stdout);
        for (const Typical& t : typical) {
            const VirtualFigures v = RunVirtual(t.family, OptionsOf(t.flags));
            const RealFigures r = RunOnPty(cli, simPath, t.family, t.flags);
            if (r.exitStatus != 0 || v.outcome != RunOutcome::Cleared) {
                std::printf("| %s | run failed: exit status %d, virtual run '%s' | | | | | | |\n", t.name, r.exitStatus,
                            ToString(v.outcome));
                ok = false;
                continue;
            }
            const double overMs = (r.wallSeconds - v.ptyFloorSeconds) * 1000.0 / static_cast<double>(v.exchanges);
            std::printf("| %s | %zu | %.3f | %.3f | %.4f | %.3f | %.2f %% | %.2f |\n", t.name, v.exchanges, r.wallSeconds,
                        v.ptyFloorSeconds, r.wallSeconds / v.ptyFloorSeconds, r.cpuSeconds,
                        100.0 * r.cpuSeconds / r.wallSeconds, overMs);
            std::fflush(stdout);
        }
        std::printf("\n");
    }

    std::printf("Virtual time, factory-new runs (all four options) in this process:\n\n");
    std::printf("| run | exchanges | protocol time s | wall s | CPU s | host µs per exchange |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (int family = 1; family <= 3; ++family) {
        const VirtualFigures v = RunVirtual(family, {true, true, true, true});
        if (v.outcome != RunOutcome::Cleared) ok = false;
        std::printf("| type %d factory new (%s) | %zu | %.1f | %.3f | %.3f | %.1f |\n", family, ToString(v.outcome),
                    v.exchanges, v.virtualSeconds, v.wallSeconds, v.cpuSeconds,
                    v.wallSeconds * 1e6 / static_cast<double>(v.exchanges));
    }

    std::printf("\nVirtual time, backups and restores against their floors:\n\n");
    if (PrintFloors() != 0) ok = false;

    // The real clock waits in slices so that the window and Ctrl-C are
    // heard during every pause; a slice that runs long is a stall.
    {
        platform::RealClock clock;
        int idles = 0;
        auto last = std::chrono::steady_clock::now();
        std::chrono::steady_clock::duration longest{};
        clock.setIdleHook([&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, now - last);
            last = now;
            ++idles;
        });
        clock.sleep(std::chrono::seconds(1));
        const double longestMs = std::chrono::duration<double, std::milli>(longest).count();
        const bool sliced = longestMs <= 40.0;
        ok = ok && sliced;
        std::printf("\nReal clock: a 1 s pause in %d slices, the longest %.1f ms (limit 40 ms): %s\n", idles,
                    longestMs, sliced ? "ok" : "TOO LONG");
    }
    return ok ? 0 : 1;
}

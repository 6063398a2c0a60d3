// kelvaro_bench: how close typical runs come to the protocol's floor.
//
//   kelvaro_bench --cli PATH --sim PATH [--only-virtual]
//   kelvaro_bench --durations
//   kelvaro_bench --detection
//
// Each family's typical run goes through kelvaro-cli against kelvaro-sim on
// a pseudo-terminal in real time; the factory-new runs go on virtual time in
// this process. The floor of a run is the virtual-time run of the same
// options: exactly the pauses the procedures and links mandate, the line
// time and the computer's reply delays, with the line time counted as the
// pseudo-terminal carries it (host bytes leave at once; replies are paced at
// 10 bits a byte, since a pseudo-terminal keeps no parity).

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

#include "run/default_kit.hpp"
#include "run/detection.hpp"
#include "run/error_list.hpp"
#include "run/run_estimate.hpp"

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
// table for the README, from the same estimate that the terminal program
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

// What a detection sends and how long it takes, on virtual time, with each
// family's simulated computer on the port and with nothing there at all: a
// Markdown table for the README, then the sentence the README and the man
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
        else {
            std::fprintf(stderr, "usage: kelvaro_bench --cli PATH --sim PATH [--only-virtual]\n"
                                 "       kelvaro_bench --durations\n"
                                 "       kelvaro_bench --detection\n");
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

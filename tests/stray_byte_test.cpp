// A single stray byte on a type 1 line (noise, a cable waking up) must never
// shift a read: a backup holds only what the computer holds, and an erase
// writes back nothing but what a sound erase writes. Each sweep puts one
// stray byte at every moment around one of the backup's reads, from before
// the previous reply to the end of the read's own reply, once with the value
// of that reply's check byte (which a shifted frame needs to pass) and once
// with another.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backup_samples.hpp"
#include "run/backup_file.hpp"
#include "sweep.hpp"
#include "test_support.hpp"
#include "type1_bench.hpp"

using namespace std::chrono_literals;

namespace {

using Memory = std::vector<std::uint8_t>;

constexpr std::uint8_t kRead = 0x05;
constexpr std::uint8_t kPrepare = 0x07;

struct Frame {
    int number; // among the frames from the host, from 1
    platform::TimePoint heard;
    platform::TimePoint replyEnd;
    std::uint8_t checkByte; // of the reply
};

// The backup's reads of a sound run: the reads after the connection and
// before the first write.
std::vector<Frame> BackupReads(const sim::SimulatedComputer& computer)
{
    const double byteTime = 11e6 / 2400; // 8 data bits, parity, stop bit at 2400 baud
    std::vector<Frame> frames;
    bool probed = false;
    for (const auto& f : computer.FrameLog()) {
        if (f.fromHost) {
            if (f.bytes.at(0) == kPrepare) break;
            frames.push_back({static_cast<int>(frames.size()) + 1, f.time, {}, 0});
        } else if (!f.bytes.empty() && !frames.empty()) {
            frames.back().replyEnd =
                f.time + platform::Duration(std::llround(byteTime * static_cast<double>(f.bytes.size())));
            frames.back().checkByte = f.bytes.back();
        }
    }
    // The first read is the connection's probe.
    std::vector<Frame> reads;
    for (const Frame& f : frames) {
        if (!probed) {
            probed = true;
            continue;
        }
        reads.push_back(f);
    }
    return reads;
}

} // namespace

TEST(StrayByte, Type1BackupHoldsOnlyWhatTheComputerHolds)
{
    const std::filesystem::path shm("/dev/shm");
    ScratchFolder folder("kelvaro-stray", std::filesystem::is_directory(shm) ? shm : std::filesystem::temp_directory_path());
    const std::string path = folder.Utf8("backup.json");
    const EraseOptions options{true, true, true, false};

    Type1Bench sound;
    const Memory before = sound.computer.Memory();
    ASSERT_EQ(sound.RunWithBackup(options, path).outcome, RunOutcome::Cleared);
    const Memory cleared = sound.computer.Memory();
    const std::vector<Frame> reads = BackupReads(sound.computer);
    ASSERT_GE(reads.size(), 3u);
    std::vector<Frame> frames; // every host frame up to the last read, to anchor each stray on the one before
    for (const auto& f : sound.computer.FrameLog())
        if (f.fromHost) frames.push_back({static_cast<int>(frames.size()) + 1, f.time, {}, 0});

    for (const Frame& read : reads) {
        const Frame& previous = frames.at(static_cast<std::size_t>(read.number) - 2);
        const int span = static_cast<int>((read.replyEnd - previous.heard) / 1ms) + 20;
        for (const std::uint8_t value : {read.checkByte, static_cast<std::uint8_t>(~read.checkByte)}) {
            char title[160];
            std::snprintf(title, sizeof title,
                          "type 1 backup, a stray byte %02X after frame %d, before the reply to backup read frame %d "
                          "(ms after frame %d)",
                          value, previous.number, read.number, previous.number);
            Sweep(title, 0, span, 2, [&](int ms) {
                Type1Bench bench;
                std::filesystem::remove(path);
                bench.computer.Faults().strays.push_back({previous.number, std::chrono::milliseconds(ms), value});
                const RunResult r = bench.RunWithBackup(options, path);
                const Memory& after = bench.computer.Memory();
                const std::wstring status = bench.reporter.statuses.empty() ? L"" : bench.reporter.statuses.back();
                Ending e{ToString(r.outcome), after == cleared ? "cleared" : after == before ? "unchanged" : "part", status,
                         true, {}};
                for (std::size_t a = 0; a < after.size(); ++a)
                    if (after[a] != before[a] && after[a] != cleared[a]) {
                        e.memory = "SHIFTED";
                        e.right = false;
                        e.why = "wrote bytes a sound erase does not";
                    }
                if (r.backup && r.backup->Saved()) {
                    JudgeBackup(path, before, e);
                } else if (after != before) {
                    e.right = false;
                    e.why = "wrote without a backup";
                }
                if (r.outcome == RunOutcome::Cleared && after != cleared) {
                    e.right = false;
                    e.why = "said cleared without the memory a sound erase leaves";
                }
                return e;
            });
        }
    }
}

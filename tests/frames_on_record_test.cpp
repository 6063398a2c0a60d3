// Every frame the host sends, for every family, every option set and every
// kind of run (erase, check, backup, restore, and the failures that make a
// device retry or recover), held against a list on record: a change to the
// device classes or the procedures that alters one byte on the wire, when
// it goes out, or what the run reports, shows here as the line that moved.
//
// The list is tests/frames_on_record.txt. After a change that is meant to
// alter frames, KELVARO_RECORD_FRAMES=1 writes the list anew; the diff of
// the list then says which runs changed.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "backup_samples.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "restore_bench.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

#ifndef KELVARO_FRAMES_ON_RECORD
#error "the build names the list on record"
#endif

namespace {

// Reduces each simulated run to one text line: what ran, how it ended, and digests of its frames
// and reports. RecordFamily drives the benches of one family and appends those lines, Record
// strings the families together, and the test at the end either writes the result out or compares
// it with what OnRecord reads back. The comparison goes by position, so the order in which runs
// are made is part of the record. Digests show that a run changed, not which byte did.
std::string Short(const std::string& text) { return platform::Sha256Hex(text).substr(0, 16); }

// Host frames `from` to `to`: their bytes, and their bytes with the moment
// each was complete, counted from the first of them.
template <typename Bench>
std::string FramesLine(const Bench& bench, std::size_t from, std::size_t to = static_cast<std::size_t>(-1))
{
    std::string bytes, timed;
    std::size_t n = 0, i = 0;
    platform::TimePoint first{};
    for (const auto& f : bench.computer.FrameLog()) {
        if (!f.fromHost || f.bytes.empty()) continue;
        // `i` is already one past the frame's index when it meets `to`, so `from` is included and
        // `to` is not: with 0 and 5, frames 0 to 4 are taken. The default `to` sets no upper end.
        if (i++ < from || i > to) continue;
        if (n++ == 0) first = f.time;
        const std::string frame(f.bytes.begin(), f.bytes.end());
        // The length before each frame keeps the frame boundaries in the digest: frames A and B
        // give "1:A1:B", one frame AB gives "2:AB".
        bytes += std::to_string(frame.size()) + ":" + frame;
        timed += std::to_string((f.time - first).count()) + "@" + std::to_string(frame.size()) + ":" + frame;
    }
    return "frames=" + std::to_string(n) + " bytes=" + Short(bytes) + " timed=" + Short(timed);
}

// Counts by the same filter as FramesLine, so a count taken during or between runs can serve there
// as `from` or `to`.
std::size_t HostFrameCount(const sim::SimulatedComputer& computer)
{
    std::size_t n = 0;
    for (const auto& f : computer.FrameLog()) n += f.fromHost && !f.bytes.empty();
    return n;
}

// What the run told the user: statuses, gauge, errors.
std::string ReportsLine(RecordingReporter& r)
{
    std::string text;
    for (const std::wstring& s : r.statuses) text += platform::ToUtf8(s) + "\n";
    for (int p : r.progress) text += std::to_string(p) + ",";
    for (const std::wstring& e : r.errors.Listing()) text += "\n!" + platform::ToUtf8(e);
    return "reports=" + Short(text);
}

std::string Named(const EraseOptions& o)
{
    std::string s;
    if (o.clearHistory) s += "+history";
    if (o.clearPersonal) s += "+personal";
    if (o.clearProfile) s += "+profile";
    if (o.factoryNew) s += "+factory-new";
    // Each name brings its own plus sign, and the first is cut off: "+history+profile" becomes
    // "history+profile".
    return s.empty() ? "none" : s.substr(1);
}

// Counts through the four flags as bits, the lowest being the history flag: 5 is binary 0101 and
// gives "history+profile". The order fixes the order of lines in the record.
std::vector<EraseOptions> EveryOptionSet()
{
    std::vector<EraseOptions> sets;
    for (int bits = 0; bits < 16; ++bits)
        sets.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    return sets;
}

template <typename Bench>
std::string Ended(const Bench& bench)
{
    // The clock counts microseconds; the division drops any part of a millisecond.
    return " ms=" + std::to_string(bench.clock.now().count() / 1000);
}

template <typename Bench>
void RecordFamily(int family, std::vector<std::string>& lines)
{
    const std::string type = "type" + std::to_string(family) + " ";
    ScratchFolder folder{"kelvaro-frames-on-record"};
    for (const EraseOptions& o : EveryOptionSet()) {
        {
            // A new bench for each run keeps frames, reports and clock time of earlier runs out of
            // its line.
            Bench bench;
            const RunOutcome outcome = bench.Run(o);
            lines.push_back(type + "erase " + Named(o) + " " + ToString(outcome) + " " + FramesLine(bench, 0) + " " +
                            ReportsLine(bench.reporter) + Ended(bench));
        }
        {
            // The backup's reads, then the erase after them.
            Bench bench;
            // Stays 0 if the status never comes; the backup line then covers no frames and the
            // erase line covers them all.
            std::size_t saved = 0;
            // Called while the run is still going, so the count marks where the backup's frames
            // end. It hangs on the exact status text.
            bench.reporter.onStatus = [&](const std::wstring& s) {
                if (s == L"Backup Saved") saved = HostFrameCount(bench.computer);
            };
            const RunResult result = bench.RunWithBackup(o, folder.Utf8("backup.json"));
            lines.push_back(type + "backup " + Named(o) + " " + ToString(result.outcome) + " " +
                            FramesLine(bench, 0, saved) + " " + ReportsLine(bench.reporter) + Ended(bench));
            // Starts at the index where the backup line stopped, so no frame falls in both lines
            // or between them.
            lines.push_back(type + "erase-after-backup " + Named(o) + " " + FramesLine(bench, saved));
        }
        for (BackupCut cut : {BackupCut::Joined, BackupCut::PartByPart}) {
            Bench bench;
            // Must be taken before the erase, while the memory still holds what the restore is to
            // put back.
            const MemoryBackup backup = BackupFromMemory(bench.computer, o, cut);
            bench.Run(o);
            // The erase shares this bench, so its frames and its time are left out by noting both
            // here; the restore also gets a reporter of its own.
            const std::size_t from = HostFrameCount(bench.computer);
            const auto startedUs = bench.clock.now().count();
            RecordingReporter reporter;
            const RunResult result = RestoreOn(bench, backup, false, &reporter);
            lines.push_back(type + "restore-" + (cut == BackupCut::Joined ? "joined " : "part-by-part ") + Named(o) +
                            " " + ToString(result.outcome) + " " + FramesLine(bench, from) + " " +
                            ReportsLine(reporter) + " ms=" + std::to_string((bench.clock.now().count() - startedUs) / 1000));
        }
    }
    for (bool profileMemory : {false, true}) {
        Bench bench;
        const RunResult result = bench.Check(profileMemory);
        lines.push_back(type + "check" + (profileMemory ? " profile-memory " : " ") + ToString(result.outcome) + " " +
                        FramesLine(bench, 0) + " " + ReportsLine(bench.reporter) + Ended(bench));
    }

    // The paths where the devices and links try again or recover.
    struct Fault {
        // The name and the options both go into the recorded line, so changing either moves the
        // record even if the frames stay the same.
        const char* name;
        EraseOptions options;
        std::function<void(sim::Faults&)> set;
    };
    const std::vector<Fault> faults = {
        {"silent", {true, false, false, false}, [](sim::Faults& f) { f.silent = true; }},
        {"dropped-reply", {true, true, true, false}, [](sim::Faults& f) { f.dropReplies = 1; }},
        {"bad-check-byte", {true, true, true, false}, [](sim::Faults& f) { f.badCheckReplies = 2; }},
        {"stops-answering", {true, true, true, false}, [](sim::Faults& f) { f.stopAnsweringFrom = 6; }},
        {"failing-fill-block", {true, true, true, true}, [](sim::Faults& f) {
             f.failBlockAt = 696;
             f.failBlockTimes = 5;
         }},
        {"read-back-differs", {true, true, true, false}, [](sim::Faults& f) { f.readBackDiffersAt = 400; }},
    };
    for (const Fault& fault : faults) {
        Bench bench;
        // Has to come before Run, so that the fault is in place from the first frame.
        fault.set(bench.computer.Faults());
        const RunOutcome outcome = bench.Run(fault.options);
        lines.push_back(type + "fault " + fault.name + " " + Named(fault.options) + " " + ToString(outcome) + " " +
                        FramesLine(bench, 0) + " " + ReportsLine(bench.reporter) + Ended(bench));
    }
}

// Each family gives 88 lines: five for each of the 16 option sets, two checks and six faults.
// Three families make 264.
std::vector<std::string> Record()
{
    std::vector<std::string> lines;
    RecordFamily<Type1Bench>(1, lines);
    RecordFamily<Type2Bench>(2, lines);
    RecordFamily<Type3Bench>(3, lines);
    return lines;
}

std::vector<std::string> OnRecord()
{
    std::vector<std::string> lines;
    std::ifstream in(KELVARO_FRAMES_ON_RECORD);
    // Skips the two heading lines that recording writes. A file that can't be opened gives an
    // empty list, which the test refuses.
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') lines.push_back(line);
    return lines;
}

} // namespace

TEST(FramesOnRecord, EveryRunOfEveryFamilySendsTheFramesOnRecord)
{
    const std::vector<std::string> now = Record();
    // Only the exact value "1" records. The test then ends as skipped, so a recording is not
    // mistaken for a comparison that passed.
    if (const char* record = std::getenv("KELVARO_RECORD_FRAMES"); record && std::string(record) == "1") {
        std::ofstream out(KELVARO_FRAMES_ON_RECORD);
        out << "# Written by frames_on_record_test with KELVARO_RECORD_FRAMES=1: one run a line,\n"
               "# its host frames' bytes, and their bytes with their times, as short SHA-256 digests.\n";
        for (const std::string& line : now) out << line << "\n";
        GTEST_SKIP() << "wrote " << now.size() << " lines to " << KELVARO_FRAMES_ON_RECORD;
    }
    const std::vector<std::string> held = OnRecord();
    ASSERT_FALSE(held.empty()) << "nothing on record in " << KELVARO_FRAMES_ON_RECORD;
    // Doesn't stop the test, so the lines both lists have are still compared. A run added in the
    // middle shifts every later line against its partner.
    EXPECT_EQ(now.size(), held.size());
    // The number reported counts runs, not lines of the file: below the two heading lines, run 1
    // stands on the file's third line.
    for (std::size_t i = 0; i < std::min(now.size(), held.size()); ++i)
        EXPECT_EQ(now[i], held[i]) << "line " << i + 1;
}

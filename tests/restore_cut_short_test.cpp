// A restore stopped at every moment of its run, for each family on virtual
// time: its report says of each range what happened on the line. "Written"
// exactly when a write frame of the range went out; "back" exactly when
// every byte was last read holding the backup's byte or last written by a
// write the computer acknowledged; never "back" where the computer holds
// something else; and the closing line lists the ranges as the report does.
//
// The moments come from a restore that ran to its end: around each frame
// and reply in its frame log, and within the gaps between them (the pauses
// before a write and before a read-back). Each cut run starts from the same
// state, so it follows that run up to its cut. What the device acknowledged
// is taken from the device itself, which logs every read and write that
// returned.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "run/run_summary.hpp"
#include "device/type1_control.hpp"
#include "device/typeC2V2_control.hpp"
#include "device/typeD_control.hpp"
#include "restore_bench.hpp"
#include "type1_bench.hpp"
#include "type2_bench.hpp"
#include "type3_bench.hpp"

namespace {

constexpr EraseOptions kThree{true, true, true, false};

// A read or write the device carried out and returned from.
struct Done {
    bool write;
    MemoryRange range;
};

// The family's device, logging every read and write that returned.
template <typename Base>
class LoggingDevice : public Base {
public:
    LoggingDevice(platform::Platform& platform, const wchar_t* path, const CancelFlag* cancel, int retries,
                  std::vector<Done>& done)
        : Base(platform, path, cancel, retries), done_(done)
    {
    }
    std::int32_t Read(std::uint32_t address, std::int32_t length, std::uint8_t* buffer, bool count) override
    {
        const std::int32_t n = Base::Read(address, length, buffer, count);
        done_.push_back({false, {address, static_cast<std::uint32_t>(length)}});
        return n;
    }
    std::int32_t Write(std::uint32_t address, std::int32_t length, const std::uint8_t* data, bool count) override
    {
        const std::int32_t n = Base::Write(address, length, data, count);
        done_.push_back({true, {address, static_cast<std::uint32_t>(length)}});
        return n;
    }

private:
    std::vector<Done>& done_;
};

struct Type1 {
    using Bench = Type1Bench;
    using Device = Device_Type1_Control;
    // A write frame: 06, address high and low, length, data, check byte.
    static std::optional<MemoryRange> WriteOf(const std::vector<std::uint8_t>& f)
    {
        if (f.size() < 6 || f[0] != 0x06) return std::nullopt;
        return MemoryRange{static_cast<std::uint32_t>(f[1] << 8 | f[2]), f[3]};
    }
};
struct Type2 {
    using Bench = Type2Bench;
    using Device = Device_TypeD_Control;
    // 06, 00, length + 3, address high and low, length, data, check byte.
    static std::optional<MemoryRange> WriteOf(const std::vector<std::uint8_t>& f)
    {
        if (f.size() < 8 || f[0] != 0x06) return std::nullopt;
        return MemoryRange{static_cast<std::uint32_t>(f[3] << 8 | f[4]), f[5]};
    }
};
struct Type3 : Type2 {
    using Bench = Type3Bench;
    using Device = Device_TypeC2V2_Control;
};

bool Overlap(const MemoryRange& a, const MemoryRange& b) { return a.address < b.End() && b.address < a.End(); }

// A bench whose run controller makes logging devices on the recorded ports,
// as the product's kit does.
template <typename Family>
struct CutBench {
    typename Family::Bench bench;
    std::vector<Done> done;
    platform::SentBytes sent;
    platform::SentBytesOpener opener{bench.opener, sent};
    platform::Platform ports{bench.clock, opener};

    RunResult Restore(const MemoryBackup& backup)
    {
        DeviceKit kit = MakeDefaultKit(ports);
        kit.sent = std::shared_ptr<platform::SentBytes>(&sent, [](platform::SentBytes*) {});
        kit.families[static_cast<std::size_t>(Family::Bench::kTypeIndex)].make =
            [this](const wchar_t* path, const CancelFlag* cancel, int retries) -> std::unique_ptr<oAPI::Device> {
            return std::make_unique<LoggingDevice<typename Family::Device>>(ports, path, cancel, retries, done);
        };
        RunController controller(bench.clock, std::move(kit));
        return controller.Restore({L"/dev/ttyS0", backup, false, &bench.cancel}, bench.reporter);
    }
};

template <typename Family>
struct RestoreCutShortTest : ::testing::Test {};

using Families = ::testing::Types<Type1, Type2, Type3>;
TYPED_TEST_SUITE(RestoreCutShortTest, Families);

TYPED_TEST(RestoreCutShortTest, TheReportSaysWhatHappenedOnTheLineWhereverTheRestoreIsStopped)
{
    // The state every run starts from: erased, with the backup taken before.
    const auto prepare = [](CutBench<TypeParam>& b) {
        const MemoryBackup backup = BackupFromMemory(b.bench.computer, kThree);
        EXPECT_EQ(b.bench.Run(kThree), RunOutcome::Cleared);
        return backup;
    };

    // The moments of a restore run to its end.
    std::vector<platform::TimePoint> moments;
    {
        CutBench<TypeParam> whole;
        const MemoryBackup backup = prepare(whole);
        const std::size_t from = whole.bench.computer.FrameLog().size();
        ASSERT_EQ(whole.Restore(backup).outcome, RunOutcome::Restored);
        const auto& log = whole.bench.computer.FrameLog();
        std::vector<platform::TimePoint> times;
        for (std::size_t i = from; i < log.size(); ++i)
            if (log[i].note.empty()) times.push_back(log[i].time);
        const platform::Duration us{1};
        for (std::size_t i = 0; i < times.size(); ++i) {
            moments.push_back(times[i] - us);
            moments.push_back(times[i] + us);
            if (i + 1 < times.size())
                for (int quarter = 1; quarter < 4; ++quarter)
                    moments.push_back(times[i] + (times[i + 1] - times[i]) * quarter / 4);
        }
    }

    int cut = 0, cancelled = 0, writtenSome = 0, unacknowledged = 0;
    for (const platform::TimePoint moment : moments) {
        SCOPED_TRACE("stopped at " + std::to_string(moment.count()) + " us");
        CutBench<TypeParam> b;
        const MemoryBackup backup = prepare(b);
        const std::size_t frames = b.bench.computer.FrameLog().size();
        b.bench.clock.at(moment, [&] { b.bench.cancel = 1; });
        const RunResult result = b.Restore(backup);
        ++cut;
        ASSERT_TRUE(result.outcome == RunOutcome::Cancelled || result.outcome == RunOutcome::Restored)
            << ToString(result.outcome);
        cancelled += result.outcome == RunOutcome::Cancelled;

        // The write frames the computer heard, and those of them the device
        // never returned from.
        std::vector<MemoryRange> frameWrites, unanswered;
        const auto& log = b.bench.computer.FrameLog();
        for (std::size_t i = frames; i < log.size(); ++i)
            if (log[i].fromHost)
                if (const auto w = TypeParam::WriteOf(log[i].bytes)) frameWrites.push_back(*w);
        // Stopped while connecting: the restore itself never began.
        if (!result.restore) {
            EXPECT_TRUE(frameWrites.empty());
            EXPECT_TRUE(result.wroteNothing);
            continue;
        }
        const RestoreFindings& findings = *result.restore;
        EXPECT_EQ(result.wroteNothing, frameWrites.empty());
        for (const MemoryRange& w : frameWrites) {
            const bool returned =
                std::any_of(b.done.begin(), b.done.end(), [&](const Done& d) { return d.write && d.range == w; });
            if (!returned) unanswered.push_back(w);
        }
        unacknowledged += !unanswered.empty();

        // Byte by byte, what the last read or write of it that returned says,
        // unless a write frame went out after it unanswered.
        std::vector<std::uint8_t> want(b.bench.computer.Memory().size());
        for (const SavedRange& s : backup.ranges) std::copy(s.bytes.begin(), s.bytes.end(), want.begin() + s.address);
        const auto& memory = b.bench.computer.Memory();
        const auto byteBack = [&](std::uint32_t a) {
            for (const MemoryRange& w : unanswered)
                if (a >= w.address && a < w.End()) return false;
            for (auto d = b.done.rbegin(); d != b.done.rend(); ++d)
                if (a >= d->range.address && a < d->range.End()) return d->write || memory[a] == want[a];
            return false;
        };

        for (const RestoredRange& r : findings.ranges) {
            SCOPED_TRACE(RangeName(r));
            const bool written = std::any_of(frameWrites.begin(), frameWrites.end(),
                                             [&](const MemoryRange& w) { return Overlap(w, r.range); });
            EXPECT_EQ(r.written, written);
            writtenSome += r.written;
            bool back = true;
            for (std::uint32_t a = r.range.address; a < r.range.End(); ++a) back = back && byteBack(a);
            EXPECT_EQ(r.back, back);
            if (r.back) {
                for (std::uint32_t a = r.range.address; a < r.range.End(); ++a) {
                    ASSERT_EQ(memory[a], want[a]) << "called back, but address " << a << " is not";
                }
            }
        }
        EXPECT_EQ(findings.WroteAny(), !frameWrites.empty());

        // The closing line lists each range where the report puts it.
        const std::string line = RestoreClosingLine(result, std::chrono::seconds(1));
        if (findings.AllBack()) {
            EXPECT_NE(line.find("Every range of the backup is back."), std::string::npos) << line;
        } else {
            const std::size_t notBack = line.find("Not back: ");
            const std::string backList = line.substr(0, notBack);
            const std::string notBackList = notBack == std::string::npos ? "" : line.substr(notBack);
            for (const RestoredRange& r : findings.ranges) {
                EXPECT_EQ(backList.find(RangeName(r)) != std::string::npos, r.back) << line;
                EXPECT_EQ(notBackList.find(RangeName(r)) != std::string::npos, !r.back) << line;
            }
            EXPECT_EQ(line.find("Nothing was written.") != std::string::npos, !findings.WroteAny()) << line;
        }
    }
    std::printf("  type %d: %d restores stopped (%d before their end), %d ranges written, %d with a write "
                "frame unanswered\n",
                TypeParam::Bench::kTypeIndex + 1, cut, cancelled, writtenSome, unacknowledged);
    EXPECT_GT(cancelled, 0);
    EXPECT_GT(unacknowledged, 0);
}

} // namespace

// Finding the family of the computer on the port, on virtual time: each
// family's simulated computer is named with its model code and identity,
// nothing but the connections' own frames goes out (no write, no reset, no
// other read), a silent line ends in "no known computer" within its time,
// Exit ends the search at once, and the port is always given back as found.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "device/typeC2V2_control.hpp"
#include "platform/virtual_line.hpp"
#include "recording_reporter.hpp"
#include "run/default_kit.hpp"
#include "run/detection.hpp"
#include "run/failure_hint.hpp"
#include "run/families.hpp"
#include "platform/port_path.hpp"
#include "platform/text.hpp"
#include "sim/simulated_computer.hpp"
#include "window/texts.hpp"

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Everything a connection of any family sends: the type 1 probe, the
// identify of types 2 and 3, and their read of the profile pointers at 400.
const std::vector<Bytes> kConnectionFrames = {
    {0x05, 0x00, 0x1B, 0x1B, 0x05},
    {0x0F, 0x00, 0x00, 0x0F},
    {0x05, 0x00, 0x03, 0x01, 0x90, 0x28, 0xBF},
};

// A cable that carries every byte both ways whatever the modem lines say,
// as a pseudo-terminal does: every family's frames reach the computer, and
// its answers reach every family's link.
class BothWays : public platform::FarEnd {
public:
    explicit BothWays(sim::SimulatedComputer& computer) : computer_(computer) {}
    void Attach(platform::HostSink* sink) override { computer_.Attach(sink); }
    void HostByte(platform::TimePoint t, std::uint8_t b) override { computer_.HostByte(t, b); }
    bool PassesToDevice(bool, bool) const override { return true; }
    bool PassesToHost(bool, bool) const override { return true; }
    platform::EchoTiming Echo() const override { return computer_.Echo(); }

private:
    sim::SimulatedComputer& computer_;
};

enum class Cable { Directed, BothWays };

// A simulated computer of one family on a virtual line at /dev/ttyS0, and
// the product's detection in front of it.
struct DetectBench {
    platform::VirtualClock clock;
    std::unique_ptr<sim::SimulatedComputer> computer;
    std::optional<BothWays> bothWays;
    platform::VirtualLine line{clock};
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    DeviceKit kit = MakeDefaultKit(platform);
    RecordingReporter reporter;
    CancelFlag cancel{0};
    platform::LineSettings settingsFound;
    platform::Timeouts timeoutsFound;

    explicit DetectBench(int family, Cable cable = Cable::Directed, const Bytes& identity = {})
        : computer(sim::MakeComputer(family, identity))
    {
        if (cable == Cable::BothWays) {
            bothWays.emplace(*computer);
            line.SetFarEnd(&*bothWays);
        } else {
            line.SetFarEnd(computer.get());
        }
        // Devices open the path itself; a search opens what the port text maps to.
        opener.Add("/dev/ttyS0", line);
        opener.Add(platform::ToUtf8(platform::PortPathFromText(L"/dev/ttyS0")), line);
        settingsFound = line.settings;
        timeoutsFound = line.timeouts;
    }

    RunResult Detect()
    {
        RunController controller(clock, kit);
        return controller.Detect({L"/dev/ttyS0", &cancel}, reporter);
    }

    // Only these families are tried.
    void OnlyFamilies(std::initializer_list<int> numbers)
    {
        for (const Family& f : Families())
            if (std::find(numbers.begin(), numbers.end(), f.number) == numbers.end()) kit.Of(f).make = nullptr;
    }

    // The bytes the host put on the wire, cut into the connections' frames;
    // the first stretch that is none of them, if any.
    std::optional<Bytes> NotAConnectionFrame() const
    {
        Bytes sent;
        for (const auto& w : line.HostWrites()) sent.insert(sent.end(), w.bytes.begin(), w.bytes.end());
        for (std::size_t at = 0; at < sent.size();) {
            bool matched = false;
            for (const Bytes& frame : kConnectionFrames) {
                const auto here = sent.begin() + static_cast<std::ptrdiff_t>(at);
                if (sent.size() - at >= frame.size() && std::equal(frame.begin(), frame.end(), here)) {
                    at += frame.size();
                    matched = true;
                    break;
                }
            }
            if (!matched) return Bytes(sent.begin() + static_cast<std::ptrdiff_t>(at), sent.end());
        }
        return std::nullopt;
    }

    bool ResetHeard() const
    {
        for (const auto& f : computer->FrameLog())
            if (f.note == "reset" || (f.fromHost && !f.bytes.empty() && (f.bytes[0] == 0x0B || f.bytes[0] == 0x06 ||
                                                                           f.bytes[0] == 0x07)))
                return true;
        return false;
    }

    void ExpectPortGivenBack() const
    {
        EXPECT_FALSE(line.isOpen);
        EXPECT_TRUE(line.settings == settingsFound);
        EXPECT_TRUE(line.timeouts == timeoutsFound);
    }
};

// The identity a family's connection reads from this computer: the identify
// reply and the pointer words at 400 (low byte first, in the record's order
// D, A, C, D, B) for types 2 and 3, the bytes at 36 and 37 for type 1.
DeviceIdentity ExpectedIdentity(const sim::SimulatedComputer& computer)
{
    if (computer.Family() == 1) return {computer.Identity(), {}};
    const auto word = [&](int i) {
        return static_cast<std::uint16_t>(computer.Memory()[400 + 2 * i] | computer.Memory()[401 + 2 * i] << 8);
    };
    return {computer.Identity(), {word(3), word(0), word(2), word(3), word(1)}};
}

const Family& FamilyNumbered(int number) { return Families()[static_cast<std::size_t>(number - 1)]; }

} // namespace

// Each family's computer, on a cable that keeps the directions apart and on
// one that carries everything (as a pseudo-terminal): named with its model
// code and the identity its connection reads (an identity of its own, so
// it cannot be a constant), found in the first round, with nothing on the
// wire but connection frames and nothing written or reset.
TEST(Detection, NamesEachFamilysComputerWithItsModelCodeAndIdentity)
{
    const Bytes identities[] = {{0x5A, 0xC3}, {0x0A, 0x1B, 0x2C, 0x3D}, {0x9E, 0x01, 0x77, 0x42}};
    for (int family = 1; family <= 3; ++family) {
        for (Cable cable : {Cable::Directed, Cable::BothWays}) {
            SCOPED_TRACE("type " + std::to_string(family) + (cable == Cable::BothWays ? ", both ways" : ", directed"));
            DetectBench bench(family, cable, identities[family - 1]);
            const RunResult result = bench.Detect();
            ASSERT_EQ(result.outcome, RunOutcome::Detected) << ToString(result.outcome);
            ASSERT_TRUE(result.detected);
            EXPECT_TRUE(result.detection);
            EXPECT_EQ(result.detected->family, family);
            EXPECT_EQ(result.detected->modelCode, FamilyNumbered(family).modelCode);
            EXPECT_EQ(result.typeIndex, family - 1);
            const DeviceIdentity expected = ExpectedIdentity(*bench.computer);
            EXPECT_EQ(result.detected->identity.bytes, identities[family - 1]);
            EXPECT_EQ(result.detected->identity.bytes, expected.bytes);
            EXPECT_EQ(result.detected->identity.profilePointers, expected.profilePointers);
            ASSERT_TRUE(result.identity);
            EXPECT_EQ(result.identity->bytes, expected.bytes);

            EXPECT_EQ(bench.reporter.statuses.front(), L"Searching for Device");
            EXPECT_EQ(bench.reporter.statuses.back(), L"Device Found");
            EXPECT_EQ(bench.reporter.progress.front(), 100);
            EXPECT_EQ(bench.reporter.progress.back(), 0);
            // Found in the first round: at most the families before it were given up on.
            EXPECT_GE(*std::min_element(bench.reporter.progress.begin(), bench.reporter.progress.end() - 1),
                      100 - 100 * (family - 1) / 12 - 1);
            EXPECT_EQ(bench.NotAConnectionFrame(), std::nullopt);
            EXPECT_TRUE(bench.computer->WriteLog().empty());
            EXPECT_FALSE(bench.ResetHeard());
            bench.ExpectPortGivenBack();
        }
    }
}

// Each family's computer offered every other family's search, all four
// rounds of it, on either cable: no known computer, and nothing written,
// reset or asked for but the connections' own frames.
TEST(Detection, OtherFamiliesSearchesWriteNothingAndResetNothing)
{
    for (int family = 1; family <= 3; ++family) {
        for (Cable cable : {Cable::Directed, Cable::BothWays}) {
            SCOPED_TRACE("type " + std::to_string(family) + (cable == Cable::BothWays ? ", both ways" : ", directed"));
            DetectBench bench(family, cable);
            std::vector<int> others;
            for (int f = 1; f <= 3; ++f)
                if (f != family) others.push_back(f);
            bench.OnlyFamilies({others[0], others[1]});
            const RunResult result = bench.Detect();
            EXPECT_EQ(result.outcome, RunOutcome::DeviceNotFound) << ToString(result.outcome);
            EXPECT_FALSE(result.detected);
            EXPECT_EQ(bench.reporter.statuses.back(), kNoKnownComputer);
            EXPECT_FALSE(bench.line.HostWrites().empty());
            EXPECT_EQ(bench.NotAConnectionFrame(), std::nullopt);
            EXPECT_TRUE(bench.computer->WriteLog().empty());
            EXPECT_FALSE(bench.ResetHeard());
            bench.ExpectPortGivenBack();
        }
    }
}

// A silent line (no echo either): every family tried in every round, the
// gauge counting the attempts down, "No Known Computer Found" within
// 2 min 10 s (the user's guide states what it takes), and a hint that says what
// to check.
TEST(Detection, ASilentLineIsNoKnownComputerWithinItsTime)
{
    DetectBench bench(1);
    bench.computer->Faults().silent = true;
    const RunResult result = bench.Detect();
    EXPECT_EQ(result.outcome, RunOutcome::DeviceNotFound);
    EXPECT_EQ(bench.reporter.statuses, (std::vector<std::wstring>{L"Searching for Device", kNoKnownComputer}));
    EXPECT_EQ(bench.reporter.progress, (std::vector<int>{100, 91, 83, 75, 66, 58, 50, 41, 33, 25, 16, 8, 0}));
    EXPECT_LT(bench.clock.now(), platform::TimePoint(130s)) << bench.clock.now().count();
    // The type 1 probe once a round, the identify of types 2 and 3 as often as their links try it.
    EXPECT_EQ(bench.computer->HostFrames(), 4u);
    EXPECT_EQ(bench.NotAConnectionFrame(), std::nullopt);
    bench.ExpectPortGivenBack();

    const std::string terminal = FailureHint(result, "/dev/ttyS0", HintFor::Terminal);
    EXPECT_EQ(terminal.rfind("no known computer answered on /dev/ttyS0", 0), 0u) << terminal;
    EXPECT_NE(terminal.find("--help"), std::string::npos) << terminal;
    const std::string window = FailureHint(result, "/dev/ttyS0", HintFor::Window);
    EXPECT_NE(window.find("Then choose Detect Computer again."), std::string::npos) << window;
    EXPECT_EQ(window.find("--"), std::string::npos) << window;
}

// The order finds a computer soonest: each family's one attempt costs less,
// answered and unanswered, than the next family's.
TEST(Detection, TriesTheCheapestFamiliesFirst)
{
    std::vector<platform::Duration> silent, answered;
    for (const int family : kDetectionOrder) {
        DetectBench quiet(family);
        quiet.computer->Faults().silent = true;
        quiet.OnlyFamilies({family});
        EXPECT_EQ(quiet.Detect().outcome, RunOutcome::DeviceNotFound);
        silent.push_back(quiet.clock.now() / kDetectionRounds);

        DetectBench found(family);
        found.OnlyFamilies({family});
        EXPECT_EQ(found.Detect().outcome, RunOutcome::Detected);
        answered.push_back(found.clock.now());
    }
    for (std::size_t i = 1; i < silent.size(); ++i) {
        EXPECT_LT(silent[i - 1], silent[i]) << i;
        EXPECT_LT(answered[i - 1], answered[i]) << i;
    }
}

// Exit anywhere in the search (in a settle pause, a type 1 wait, type 2's
// retries, type 3's silence, a later round): "Canceled" within half a
// second, nothing sent after it, and the port given back as found.
TEST(Detection, ExitEndsTheSearchWithinHalfASecondAndGivesThePortBack)
{
    for (const auto at : {50ms, 1000ms, 4000ms, 15000ms, 40000ms, 70000ms}) {
        SCOPED_TRACE(std::to_string(at.count()) + " ms");
        DetectBench bench(1);
        bench.computer->Faults().silent = true;
        bench.clock.setWatchSlice(20ms);
        bench.clock.at(platform::TimePoint(at), [&] { bench.cancel = 1; });
        const RunResult result = bench.Detect();
        EXPECT_EQ(result.outcome, RunOutcome::Cancelled);
        EXPECT_EQ(bench.reporter.statuses.back(), L"Canceled");
        EXPECT_LE(bench.clock.now() - platform::TimePoint(at), 500ms);
        for (const auto& w : bench.line.HostWrites()) EXPECT_LT(w.time, platform::TimePoint(at));
        bench.ExpectPortGivenBack();
    }
}

// A cable that wakes up as its modem lines come up may put a byte on the
// line while the port settles: not read as the head of the answer.
TEST(Detection, ABytePutOnTheLineWhileThePortSettlesIsNotTakenForAnAnswer)
{
    DetectBench bench(3);
    bench.OnlyFamilies({3});
    bench.clock.at(platform::TimePoint(kDetectionSettle / 2), [&] { bench.line.NoiseToHost(bench.clock.now(), 0x00); });
    const RunResult result = bench.Detect();
    EXPECT_EQ(result.outcome, RunOutcome::Detected);
    EXPECT_EQ(bench.computer->HostFrames(), 2u) << "the identify and the read at 400, each once";
}

// A computer that answers a family's connection with another family's model
// code is no computer this program knows: never taken for that family.
TEST(Detection, AModelCodeNotTheFamilysIsNoKnownComputer)
{
    DetectBench bench(3);
    // The type 2 slot opens the port with the type 3 class, whose connection
    // the type 3 computer answers with model code 4.
    bench.kit.Of(FamilyNumbered(2)).make = [&](const wchar_t* path, const CancelFlag* cancel, int retries) {
        return std::unique_ptr<oAPI::Device>(
            std::make_unique<Device_TypeC2V2_Control>(bench.platform, path, cancel, retries));
    };
    bench.kit.Of(FamilyNumbered(3)).make = nullptr;
    const RunResult result = bench.Detect();
    EXPECT_EQ(result.outcome, RunOutcome::DeviceNotFound) << ToString(result.outcome);
    EXPECT_FALSE(result.detected);
    EXPECT_GE(bench.computer->HostFrames(), 8u) << "the computer answered, and was asked again each round";
}

// A port that cannot be opened ends the search at once, as a run's does;
// a search while a run is going is refused.
TEST(Detection, APortThatCannotBeOpenedEndsItAtOnce)
{
    DetectBench bench(1);
    RunController controller(bench.clock, bench.kit);
    const RunResult result = controller.Detect({L"/dev/nowhere", &bench.cancel}, bench.reporter);
    EXPECT_EQ(result.outcome, RunOutcome::PortNotFound);
    EXPECT_EQ(bench.reporter.statuses.back(), L"Comm Port Not Found");
    EXPECT_EQ(bench.clock.now(), platform::TimePoint(0));
    EXPECT_NE(FailureHint(result, "/dev/nowhere", HintFor::Terminal), "");

    RecordingReporter inner;
    bench.reporter.onStatus = [&](const std::wstring&) {
        if (!inner.statuses.empty()) return;
        inner.statuses.push_back(L"asked");
        EXPECT_EQ(controller.Detect({L"/dev/ttyS0", nullptr}, inner).outcome, RunOutcome::AlreadyRunning);
    };
    EXPECT_EQ(controller.Detect({L"/dev/ttyS0", &bench.cancel}, bench.reporter).outcome, RunOutcome::Detected);
}

// What the terminal and the window say of a computer found: the family as
// each names it, the model code, the identity and the family's models.
TEST(Detection, SaysWhatItFoundInEachFrontEndsWords)
{
    const DetectedComputer found{3, 4, {{0x12, 0x34, 0x56, 0x78}, {1, 2, 3, 4, 5}}};
    EXPECT_EQ(FoundLines(found, HintFor::Terminal),
              (std::vector<std::string>{"Found a type 3 (--type 3) computer: model code 4, identity bytes 12 34 56 78.",
                                        "Type 3 is the family of Abyssal, Abyssal Tec."}));
    EXPECT_EQ(FoundLines(found, HintFor::Window),
              (std::vector<std::string>{"Found a Type3 computer: model code 4, identity bytes 12 34 56 78.",
                                        "Type3 is the family of Abyssal, Abyssal Tec."}));
}

// The family table's models are those the window's Help lists under Device
// Type, so that the terminal's help and the detection's words say the same.
TEST(Detection, TheFamiliesModelsAreTheHelpTexts)
{
    std::vector<std::string> listed;
    for (const std::wstring& line : window::HelpText()) {
        const std::string text = platform::ToUtf8(line);
        const std::size_t dash = text.find(" - ");
        if (text.rfind("\tType ", 0) == 0 && dash != std::string::npos) {
            listed.push_back(text.substr(dash + 3));
        } else if (!listed.empty() && text.rfind("\t ", 0) == 0) {
            listed.back() += " " + text.substr(text.find_first_not_of("\t "));
        }
    }
    ASSERT_EQ(listed.size(), kFamilyCount);
    for (const Family& f : Families()) EXPECT_EQ(listed[static_cast<std::size_t>(f.number - 1)], f.models);
}

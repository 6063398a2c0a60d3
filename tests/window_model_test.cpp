// The window's rules without a window: a recording view, a settings map and
// a queue that stands for the view's thread.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <regex>
#include <variant>

#include "platform/port_path.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "run/backup_file.hpp"
#include "sim/simulated_computer.hpp"
#include "sim/type1_computer.hpp"
#include "window/gauge_range.hpp"
#include "window/saved_settings.hpp"
#include "window/texts.hpp"
#include "window/window_model.hpp"

using namespace window;
using namespace std::chrono_literals;

namespace {

constexpr int U = check_state::Unchecked, C = check_state::Checked, G = check_state::Grayed;

// Puts the four states side by side for comparison, in index order: history, personal, profile,
// Factory New.
std::array<int, 4> States(const OptionStates& o) { return {o.State(0), o.State(1), o.State(2), o.State(3)}; }

// Settings in memory; every write is logged in order.
class MapStore : public SettingsStore {
public:
    using Value = std::variant<std::wstring, long long>;
    // The variant keeps text and number apart, because restoring and saving depend on which of the
    // two a value was stored as.
    std::map<std::string, Value> values;
    std::vector<std::string> writes;
    // Makes Flush alone fail. The Set calls still succeed, as with a store that takes values in
    // memory and cannot write them out.
    bool failFlush = false;

    // An empty section leaves the bare name: "Port" stays "Port", while section "FormState" and
    // name "Left" give "FormState/Left".
    static std::string Key(const std::string& section, const std::string& name)
    {
        return section.empty() ? name : section + "/" + name;
    }
    bool Exists(const std::string& s, const std::string& n) const override { return values.count(Key(s, n)) != 0; }
    // False for a missing value as well as for a number, so a caller cannot tell these two apart
    // from this answer.
    bool IsString(const std::string& s, const std::string& n) const override
    {
        const auto it = values.find(Key(s, n));
        return it != values.end() && std::holds_alternative<std::wstring>(it->second);
    }
    // A number is not converted to text: it reads as if nothing were stored. GetInteger treats
    // text the same way, so parsing a number out of text is left to the code under test.
    std::optional<std::wstring> GetString(const std::string& s, const std::string& n) const override
    {
        const auto it = values.find(Key(s, n));
        if (it == values.end() || !std::holds_alternative<std::wstring>(it->second)) return std::nullopt;
        return std::get<std::wstring>(it->second);
    }
    std::optional<long long> GetInteger(const std::string& s, const std::string& n) const override
    {
        const auto it = values.find(Key(s, n));
        if (it == values.end() || !std::holds_alternative<long long>(it->second)) return std::nullopt;
        return std::get<long long>(it->second);
    }
    // Replaces the value together with its kind. A number stored before becomes text here, so
    // keeping the kind is the caller's job.
    bool SetString(const std::string& s, const std::string& n, const std::wstring& v) override
    {
        writes.push_back(Key(s, n));
        values[Key(s, n)] = v;
        return true;
    }
    bool SetInteger(const std::string& s, const std::string& n, long long v) override
    {
        writes.push_back(Key(s, n));
        values[Key(s, n)] = v;
        return true;
    }
    bool Flush() override { return !failFlush; }
};

} // namespace

TEST(OptionRules, KeepFactoryNewCheckedOnlyWithTheOtherThree)
{
    struct Row {
        const char* name;
        std::array<int, 4> before;
        std::vector<std::pair<int, int>> changes;
        std::array<int, 4> after;
    };
    // Checking Factory New remembers the other three and checks them; unchecking or graying it
    // puts them back. So {G, U, C, U} becomes four checks and then {G, U, C, U} again. If another
    // option leaves the checked state while Factory New is on, Factory New goes off and the
    // remaining two stay as they are, without a restore: clearing the profile gives {C, C, U, U}.
    const Row rows[] = {
        {"checking Factory New checks the rest", {C, U, U, U}, {{kFactoryNew, C}}, {C, C, C, C}},
        {"unchecking it puts them back", {C, U, U, U}, {{kFactoryNew, C}, {kFactoryNew, U}}, {C, U, U, U}},
        {"put back as they were just before, grayed too", {G, U, C, U}, {{kFactoryNew, C}, {kFactoryNew, U}}, {G, U, C, U}},
        {"unchecking another unchecks Factory New only", {C, C, C, C}, {{kClearProfile, U}}, {C, C, U, U}},
        {"graying another unchecks it too", {C, C, C, C}, {{kClearHistory, G}}, {G, C, C, U}},
        {"grayed Factory New puts the rest back", {U, C, U, U}, {{kFactoryNew, C}, {kFactoryNew, G}}, {U, C, U, U}},
        {"checking the last of three leaves Factory New alone", {C, C, U, U}, {{kClearProfile, C}}, {C, C, C, U}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OptionStates o;
        // Factory New has the last index, so when a row starts with it checked, the other three
        // are already in place before its rule runs.
        for (int i = 0; i < 4; ++i) o.Change(i, row.before[static_cast<std::size_t>(i)]);
        for (const auto& [item, state] : row.changes) o.Change(item, state);
        EXPECT_EQ(States(o), row.after);
    }
}

TEST(OptionRules, TheViewHearsEveryChangeTheRulesMakeAndTheSnapshotFollows)
{
    OptionStates o;
    EXPECT_EQ(States(o), (std::array<int, 4>{C, C, C, U})) << "the design states";
    std::vector<std::pair<int, int>> shown;
    // The callback calls back into Change, as a check box does when it is set by program. Change
    // has to ignore a state that is already in force, or the two would call each other without
    // end.
    o.SetViewUpdate([&](int item, int state) {
        shown.emplace_back(item, state);
        o.Change(item, state); // a view whose boxes report back what it is told changes nothing
    });
    o.Change(kClearHistory, U);
    o.Change(kFactoryNew, C);
    // Checking Factory New reports itself and then history, the one option it had to alter.
    // Personal and profile were checked already, so the view hears nothing of them.
    EXPECT_EQ(shown, (std::vector<std::pair<int, int>>{{kClearHistory, U}, {kFactoryNew, C}, {kClearHistory, C}}));
    EXPECT_EQ(o.Snapshot(), (EraseOptions{true, true, true, true}));
    o.Change(kFactoryNew, U);
    // History goes back to unchecked, its state before Factory New was checked, and the snapshot
    // shows it in the first place.
    EXPECT_EQ(o.Snapshot(), (EraseOptions{false, true, true, false}));
    // The rule applied to plain flags: Factory New alone turns on the other three, and without it
    // the flags pass unchanged.
    EXPECT_EQ(WithFactoryRule({false, false, false, true}), (EraseOptions{true, true, true, true}));
    EXPECT_EQ(WithFactoryRule({true, false, false, false}), (EraseOptions{true, false, false, false}));
}

TEST(SavedSettings, RestoreReadsDefaultsGarbledValuesAndRunsTheRules)
{
    struct Row {
        const char* name;
        std::map<std::string, MapStore::Value> values;
        std::wstring port;
        std::array<int, 4> options;
        int device;
    };
    // Stored states are 0, 1 and 2, and 2 is grayed. A missing or unreadable state restores as
    // unchecked, so a first start shows four empty boxes and not the design states. A device
    // number is clamped to -1 through 2, whereas text that gives no number falls back to 0.
    // Decimal text too long for 64 bits counts as such text: it ends at 0, not at 2 like an
    // oversized number.
    const Row rows[] = {
        {"first start", {}, L"COM1", {U, U, U, U}, 0},
        {"all four saved checked",
         {{"Port", L"/dev/ttyUSB0"}, {"History", 1LL}, {"Personal", 1LL}, {"Factory", 1LL}, {"Profile", 1LL}, {"Device", 1LL}},
         L"/dev/ttyUSB0", {C, C, C, C}, 1},
        {"decimal text is read as a number", {{"History", L" 2 "}, {"Device", L"2"}}, L"COM1", {G, U, U, U}, 2},
        {"garbled text and numbers out of range fall back",
         {{"History", L"yes"}, {"Personal", 3LL}, {"Profile", -1LL}, {"Device", L"1x"}}, L"COM1", {U, U, U, U}, 0},
        {"a device beyond the types is clamped", {{"Device", 7LL}}, L"COM1", {U, U, U, U}, 2},
        {"a device below none is none", {{"Device", -4LL}}, L"COM1", {U, U, U, U}, -1},
        // Clamped before it is narrowed: cut to 32 bits these would be 1 and 1.
        {"a device beyond 32 bits is clamped", {{"Device", 4294967297LL}}, L"COM1", {U, U, U, U}, 2},
        {"a device below -2^32 is none", {{"Device", -4294967295LL}}, L"COM1", {U, U, U, U}, -1},
        {"a huge device text is clamped", {{"Device", L"99999999999999999999"}}, L"COM1", {U, U, U, U}, 0},
        {"a port stored as a number is no port", {{"Port", 5LL}}, L"COM1", {U, U, U, U}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new store and new Choices for each row, so that nothing restored by one row shows in
        // the next.
        MapStore store;
        store.values = row.values;
        Choices choices;
        RestoreChoices(store, choices);
        EXPECT_EQ(choices.Port(), row.port);
        EXPECT_EQ(States(choices.Options()), row.options);
        EXPECT_EQ(choices.DeviceIndex(), row.device);
    }

    // Restored with all four checked, the rules kept the three: unchecking
    // Factory New leaves them checked.
    MapStore all;
    all.values = {{"History", 1LL}, {"Personal", 1LL}, {"Factory", 1LL}, {"Profile", 1LL}};
    Choices choices;
    RestoreChoices(all, choices);
    choices.Options().Change(kFactoryNew, U);
    EXPECT_EQ(States(choices.Options()), (std::array<int, 4>{C, C, C, U}));
}

TEST(SavedSettings, SaveWritesInOrderAndKeepsTextAsText)
{
    MapStore store;
    store.values["Device"] = L"0"; // written as text by someone else: stays text
    Choices choices;
    choices.SetPort(L"sim:type2");
    choices.SetDeviceIndex(1);
    choices.Options().Change(kClearPersonal, U);
    choices.SetBackUpBeforeErasing(true);
    // The placement is saved before the choices, which is why its four entries lead the list of
    // writes below.
    ASSERT_TRUE(WritePlacement(store, {12, -30, true}));
    ASSERT_TRUE(SaveChoices(store, choices));
    // The order is fixed: the position goes before the "Saved" mark that makes it count, and
    // Factory is written between Personal and Profile, unlike the index order of the options.
    EXPECT_EQ(store.writes, (std::vector<std::string>{"FormState/Maximized", "FormState/Left", "FormState/Top",
                                                      "FormState/Saved", "Port", "History", "Personal", "Factory",
                                                      "Profile", "Device", "Backup"}));
    // Device was text before and stays text. Personal and Backup were not stored yet and are
    // written as numbers.
    EXPECT_EQ(store.GetString("", "Device"), std::wstring(L"1"));
    EXPECT_EQ(store.GetInteger("", "Personal"), 0);
    EXPECT_EQ(store.GetInteger("", "Backup"), 1);
    // The marks for saved and maximized are text even in a store that held neither before.
    EXPECT_EQ(store.GetString(kPlacementSection, "Saved"), std::wstring(L"1"));
    EXPECT_EQ(store.GetString(kPlacementSection, "Maximized"), std::wstring(L"1"));

    // The fallback passed in differs from what was saved in all three parts, so a match can come
    // only from the store.
    EXPECT_EQ(ReadPlacement(store, {0, 0, false}), (Placement{12, -30, true}));
    Choices back;
    RestoreChoices(store, back);
    EXPECT_EQ(back.Port(), L"sim:type2");
    EXPECT_EQ(back.DeviceIndex(), 1);
    EXPECT_EQ(States(back.Options()), (std::array<int, 4>{C, U, C, U}));
    EXPECT_TRUE(back.BackUpBeforeErasing());

    // Switching it off must write a 0. Leaving the entry out would keep the old 1, and the next
    // start would tick the box again.
    back.SetBackUpBeforeErasing(false);
    ASSERT_TRUE(SaveChoices(store, back));
    EXPECT_EQ(store.GetInteger("", "Backup"), 0);
}

// "Back Up Before Erasing" backs up only when it was saved on: whatever else
// is stored reads as off, so that an edited value never backs up unasked
// (nor leaves it off when the user ticked it: 1 in either form is on).
// A first start backs up; a saved value keeps its meaning, and one that
// makes no sense reads as off, as it always has.
TEST(SavedSettings, TheBackupValueIsOnWhenItIsOneOrMissing)
{
    EXPECT_TRUE(Choices().BackUpBeforeErasing()) << "before anything is restored";
    const struct {
        const char* what;
        std::optional<MapStore::Value> stored;
        bool on;
    } cases[] = {
        {"missing", std::nullopt, true},  {"1", 1LL, true},           {"0", 0LL, false},
        {"text 1", L"1", true},           {"text 1 in blanks", L" 1 ", true}, {"text 0", L"0", false},
        {"2", 2LL, false},                {"-1", -1LL, false},        {"yes", L"yes", false},
        {"empty text", L"", false},       {"1x", L"1x", false},       {"1 beyond 32 bits", 4294967297LL, false},
    };
    for (const auto& [what, stored, on] : cases) {
        SCOPED_TRACE(what);
        MapStore store;
        if (stored) store.values["Backup"] = *stored;
        Choices choices;
        std::vector<bool> shown;
        choices.onBackUpShown = [&](bool value) { shown.push_back(value); };
        RestoreChoices(store, choices);
        EXPECT_EQ(choices.BackUpBeforeErasing(), on);
        EXPECT_EQ(shown, on ? std::vector<bool>{} : std::vector<bool>{false}) << "the view hears a change only";
    }
}

TEST(SavedSettings, PlacementOnlyWhenSavedAndGarbledPositionsKeepTheCurrentOne)
{
    MapStore store;
    EXPECT_EQ(ReadPlacement(store, {5, 6, false}), std::nullopt);
    // Each part falls back by itself: "abc" is no number, so left stays 5; 2000000000 fits an int
    // but is no believable position, so top stays 6; "2" is not 1, so the window is not maximized.
    store.values = {{"FormState/Saved", L"1"}, {"FormState/Left", L"abc"}, {"FormState/Top", 2000000000LL},
                    {"FormState/Maximized", L"2"}};
    EXPECT_EQ(ReadPlacement(store, {5, 6, false}), (Placement{5, 6, false}));
    // A mark that is present but 0 counts like a missing one, whatever positions are stored beside
    // it.
    store.values["FormState/Saved"] = L"0";
    EXPECT_EQ(ReadPlacement(store, {5, 6, false}), std::nullopt);
}

TEST(WindowPortList, RealPortsThenSimulatedOnesAndAFailureKeepsTheList)
{
    // The lambda below captures this by reference, so the test can make the system's listing fail
    // between two refills of the same list.
    bool fail = false;
    SERIALPORTS system{{L"/dev/ttyS0", L"built-in"}, {L"/dev/ttyUSB0", L"USB cable"}};
    PortList list([&](SERIALPORTS& out) {
        if (fail) return false;
        out = system;
        return true;
    }, {{L"sim:type1", L"simulated type 1 computer"}});
    ASSERT_TRUE(list.Refill());
    const std::vector<PortEntry> expected{
        {L"/dev/ttyS0", L"built-in"}, {L"/dev/ttyUSB0", L"USB cable"}, {L"sim:type1", L"simulated type 1 computer"}};
    EXPECT_EQ(list.Entries(), expected);
    fail = true;
    EXPECT_FALSE(list.Refill());
    // The list must not be emptied before the system has answered. After the failure the two real
    // ports and the simulated one are all still there.
    EXPECT_EQ(list.Entries(), expected);
}

TEST(WindowPortList, AComNameSaysWhichDeviceItStandsFor)
{
    const std::vector<PortEntry> listed{{L"/dev/ttyS0", L"16550A"}, {L"/dev/ttyS1", L""}, {L"/dev/ttyUSB0", L"cable"}};
    const struct {
        const wchar_t* text;
        std::optional<PortEntry> entry;
    } cases[] = {
        {L"COM1", PortEntry{L"COM1", L"/dev/ttyS0, 16550A"}},
        {L"com2", PortEntry{L"com2", L"/dev/ttyS1"}},
        {L"COM12", PortEntry{L"COM12", L"/dev/ttyS11"}}, // not present: still says which device it would be
        {L"/dev/ttyS0", std::nullopt},
        {L"ttyUSB0", std::nullopt},
        {L"COM", std::nullopt},
        {L"COM1x", std::nullopt},
        {L"sim:type1", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::ToUtf8(c.text));
        EXPECT_EQ(window::ComNameEntry(c.text, listed), c.entry);
    }
    // A COMn name the system lists itself needs no explaining.
    EXPECT_EQ(window::ComNameEntry(L"COM3", {{L"COM3", L"USB serial"}}), std::nullopt);

    // In the drop-down the device a COMn name stands for is listed once, as that name.
    EXPECT_EQ(window::DropDownEntries(L"COM1", listed),
              (std::vector<PortEntry>{{L"COM1", L"/dev/ttyS0, 16550A"}, {L"/dev/ttyS1", L""}, {L"/dev/ttyUSB0", L"cable"}}));
    EXPECT_EQ(window::DropDownEntries(L"COM12", listed).size(), listed.size() + 1);
    EXPECT_EQ(window::DropDownEntries(L"/dev/ttyS0", listed), listed);
}

TEST(GaugeRange, ShareTextAndWidthFollowThePositionWithinTheRange)
{
    // Shares and widths are cut, not rounded up: 1 of 3 gives 33% and 77 of 232 pixels, from
    // 77.33. A range of 5 to 5 has no width to divide by and counts as full. From INT_MIN to
    // INT_MAX the span is 4294967295, which does not fit an int, so the arithmetic must be wider;
    // 0 then lies at 50% and 116 pixels.
    const struct {
        const char* name;
        int min, max, asked, kept;
        const wchar_t* text;
        int pixels; // of 232
    } cases[] = {
        {"42 of 100", 0, 100, 42, 42, L"42%", 97},
        {"1 of 3", 0, 3, 1, 1, L"33%", 77},
        {"empty range is full", 5, 5, 3, 5, L"100%", 232},
        {"above the range", 0, 100, 150, 100, L"100%", 232},
        {"below the range", 0, 100, -5, 0, L"0%", 0},
        {"whole integer span", INT_MIN, INT_MAX, 0, 0, L"50%", 116},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window::GaugeRange range;
        // The maximum goes first, because SetMin lowers a minimum to the maximum in force at that
        // moment.
        range.SetMax(c.max);
        range.SetMin(c.min);
        range.SetProgress(c.asked);
        EXPECT_EQ(range.Progress(), c.kept);
        EXPECT_EQ(range.PercentText(), c.text);
        EXPECT_EQ(range.FilledWidth(232), c.pixels);
    }

    window::GaugeRange range;
    range.SetProgress(80);
    // Lowering the maximum below the position drags the position along, from 80 to 50. The return
    // value tells the caller whether it has to redraw.
    EXPECT_TRUE(range.SetMax(50));
    EXPECT_EQ(range.Progress(), 50);
    // The minimum asked for was 120, but 50 is what takes effect. That still differs from the old
    // minimum, so the answer is true; asking for 50 afterwards changes nothing.
    EXPECT_TRUE(range.SetMin(120));
    EXPECT_EQ(range.Min(), 50) << "a minimum above the maximum is the maximum";
    EXPECT_FALSE(range.SetMin(50)) << "nothing changed, nothing to draw";
}

namespace {

// The view's thread: work posted to it runs when the test pumps it.
class ViewQueue {
public:
    // The returned function holds a pointer to this queue and may be called from any thread, so
    // the queue has to outlive whoever posts.
    PostToView Poster()
    {
        return [this](std::function<void()> work) {
            {
                // The lock covers the push alone and is released before the notification, so the
                // woken thread does not run straight into a held mutex.
                std::lock_guard lock(mutex_);
                queue_.push_back(std::move(work));
            }
            ready_.notify_all();
        };
    }
    // Runs posted work on this thread until `done` holds; false after 20 s.
    bool PumpUntil(const std::function<bool()>& done)
    {
        // One deadline covers the whole call; work that keeps arriving does not extend it.
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // Tested between pieces of work, on the thread that runs them. That is why `done` may read
        // what the listener recorded without a lock.
        while (!done()) {
            std::unique_lock lock(mutex_);
            // The condition is tested again on every wake-up, so a spurious one does no harm.
            // False means that the time ran out with the queue still empty.
            if (!ready_.wait_until(lock, deadline, [this] { return !queue_.empty(); })) return false;
            // Taken out and unlocked before it runs: the work may post more work, and with the
            // mutex still held that would deadlock.
            auto work = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            work();
        }
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::function<void()>> queue_;
};

class RecordingView : public WindowListener {
public:
    std::thread::id viewThread = std::this_thread::get_id();
    bool offThread = false;
    std::vector<std::wstring> statuses;
    std::vector<int> progress;
    std::vector<std::wstring> messages;
    std::vector<RunOutcome> ended;
    std::vector<std::wstring> hints;
    std::vector<Verdict> verdicts;
    std::vector<std::pair<std::wstring, std::wstring>> times; // title, the gauge's description
    std::vector<Question> questions;
    std::size_t answer = 0; // what every question is answered
    std::vector<std::string> order; // "dialog", "verdict", "ended", as they came
    int dialogs = 0;
    int closeWanted = 0;
    std::function<void()> onDialog;

    void Check() { offThread = offThread || std::this_thread::get_id() != viewThread; }
    void StatusShown(const std::wstring& text) override { Check(); statuses.push_back(text); }
    void ProgressShown(int percent) override { Check(); progress.push_back(percent); }
    void ErrorDialogWanted() override
    {
        Check();
        ++dialogs;
        order.push_back("dialog");
        if (onDialog) onDialog();
    }
    void RunEnded(const RunResult& result, const std::wstring& hint) override
    {
        Check();
        order.push_back("ended");
        ended.push_back(result.outcome);
        hints.push_back(hint);
    }
    void VerdictShown(const Verdict& verdict) override
    {
        Check();
        order.push_back("verdict");
        verdicts.push_back(verdict);
    }
    void TimeShown(const std::wstring& title, const std::wstring& description) override
    {
        Check();
        times.emplace_back(title, description);
    }
    std::size_t QuestionWanted(const Question& question) override
    {
        Check();
        questions.push_back(question);
        return answer;
    }
    void MessageWanted(const std::wstring& text) override { Check(); messages.push_back(text); }
    void CloseWanted() override { Check(); ++closeWanted; }
};

// A type 1 computer on a virtual line behind the model.
struct ModelBench {
    // The order of these members matters. Each one uses those above it, and they are destroyed
    // from the bottom up, so the model goes first, while the queue, the view and the line it works
    // with still exist.
    platform::VirtualClock clock;
    sim::Type1Computer computer;
    platform::VirtualLine line{clock, &computer};
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    ViewQueue view;
    RecordingView listener;
    // The listing function always fails here, which the drop-down test relies on. The other tests
    // set the port by name and need no list.
    WindowModel model{{platform, [](SERIALPORTS&) { return false; }, {}, view.Poster()}, listener};

    ModelBench()
    {
        opener.Add(platform::ToUtf8(platform::PortPathFromText(L"/dev/ttyS0")), line);
        model.choices().SetPort(L"/dev/ttyS0");
        // The benches erase without a backup unless a test asks for one.
        model.choices().SetBackUpBeforeErasing(false);
    }
    bool RunToEnd()
    {
        const std::size_t before = listener.ended.size();
        return view.PumpUntil([&] { return listener.ended.size() > before; });
    }
};

} // namespace

TEST(WindowModelRun, ReportsReachTheViewOnItsThreadAndDoItWaitsForTheEnd)
{
    ModelBench bench;
    // DoIt returns once the run is started. Nothing is pumped before RunToEnd, so in the lines
    // between, the view has not yet been told of an end, and a second DoIt must be refused.
    ASSERT_TRUE(bench.model.DoIt());
    EXPECT_TRUE(bench.model.RunActive());
    EXPECT_FALSE(bench.model.DoIt()) << "held off while a run is active";
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_FALSE(bench.model.RunActive());
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::Cleared});
    // Covers all the reports of the run, because the flag keeps a single wrong thread in mind.
    EXPECT_FALSE(bench.listener.offThread);
    ASSERT_FALSE(bench.listener.statuses.empty());
    EXPECT_EQ(bench.listener.statuses.front(), L"Beginning Reset Procedure");
    EXPECT_EQ(bench.listener.statuses.back(), L"Memory Cleared Successfully");
    EXPECT_EQ(bench.listener.progress.back(), 100);
    EXPECT_EQ(bench.listener.dialogs, 0);

    // A second run starts once the first has ended.
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.ended.size(), 2u);
}

TEST(WindowModelRun, TheRunWaitsWhileTheViewShowsItsMessages)
{
    ModelBench bench;
    // A fault in the read-back is what brings up the error dialog in this test; the erase then
    // cannot end as Cleared.
    bench.computer.Faults().readBackDiffersAt = 50;
    std::vector<std::wstring> shown;
    bool endedBeforeClose = false;
    bench.listener.onDialog = [&] {
        // True asks for the first message and false for the next one; an empty text means there
        // are no more.
        for (std::wstring m = bench.model.NextError(true); !m.empty(); m = bench.model.NextError(false)) shown.push_back(m);
        // While the dialog is up, the run has not ended: give it time to prove it.
        std::this_thread::sleep_for(50ms);
        endedBeforeClose = !bench.listener.ended.empty();
        // This is what lets the run go on. Without it the run would stay held, and RunToEnd would
        // give up after 20 seconds.
        bench.model.ErrorDialogClosed();
    };
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.dialogs, 1);
    EXPECT_FALSE(shown.empty());
    EXPECT_FALSE(endedBeforeClose);
    EXPECT_NE(bench.listener.ended.back(), RunOutcome::Cleared);
}

TEST(WindowModelRun, ClosingDuringARunStopsItThenSavesOnce)
{
    ModelBench bench;
    MapStore store;
    // The run is held at the computer's first reply until the close has been asked for.
    std::mutex gate;
    std::condition_variable opened;
    bool closeAsked = false;
    // The hook runs while the computer answers, so blocking in it holds the run inside an
    // exchange. The close request then surely meets a run that is still going.
    bench.computer.SetReplyHook([&](std::vector<std::uint8_t>&, platform::Duration&) {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return closeAsked; });
    });
    ASSERT_TRUE(bench.model.DoIt());
    // The second status shows that the run is properly under way before the close is requested.
    ASSERT_TRUE(bench.view.PumpUntil([&] { return bench.listener.statuses.size() >= 2; }));
    // False means "not yet": the request raises the cancel flag, shows the stopping text and
    // leaves the window open until the run has ended.
    EXPECT_FALSE(bench.model.RequestClose());
    {
        // The flag is changed under the mutex the hook waits with. Otherwise the change could fall
        // between the hook's test and its wait, and the notification would be lost.
        std::lock_guard lock(gate);
        closeAsked = true;
    }
    opened.notify_all();
    EXPECT_TRUE(bench.model.Cancel().load() != 0);
    EXPECT_EQ(bench.listener.statuses.back(), WindowModel::kStopping);
    EXPECT_TRUE(store.writes.empty()) << "nothing is saved before the port is back";
    // The closing window must not start another run, although the present one is already
    // cancelled.
    EXPECT_FALSE(bench.model.DoIt());

    // Once the run has ended, the model itself asks for the close. The view then repeats its
    // request, which is now granted, and saves.
    ASSERT_TRUE(bench.view.PumpUntil([&] { return bench.listener.closeWanted > 0; }));
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::Cancelled});
    EXPECT_EQ(bench.listener.statuses.back(), WindowModel::kStopping) << "the line keeps saying so";
    EXPECT_FALSE(bench.line.isOpen) << "the port is given back";
    EXPECT_TRUE(bench.model.RequestClose());
    bench.model.SaveSettings(store, {1, 2, false}, L"the map");
    // Four entries for the placement and seven for the choices. The second SaveSettings adds none,
    // so a close that is asked for twice does no harm.
    EXPECT_EQ(store.writes.size(), 11u);
    EXPECT_TRUE(bench.model.RequestClose());
    bench.model.SaveSettings(store, {1, 2, false}, L"the map");
    EXPECT_EQ(store.writes.size(), 11u) << "saved once";
    EXPECT_TRUE(bench.listener.messages.empty());
}

TEST(WindowModelRun, AStoreThatCannotBeWrittenIsSaidOnceAndTheCloseGoesOn)
{
    ModelBench bench;
    MapStore store;
    // The failure shows at the flush, after the values have been set, so SaveSettings has to look
    // at that result as well to be able to report it.
    store.failFlush = true;
    EXPECT_TRUE(bench.model.RequestClose());
    bench.model.SaveSettings(store, {}, L"~/.config/x.conf");
    // The message names the place that was handed in, so the user learns which file could not be
    // written.
    EXPECT_EQ(bench.listener.messages, std::vector<std::wstring>{CantSaveSettings(L"~/.config/x.conf")});
}

TEST(WindowModelRun, ThePortListFailureIsShown)
{
    ModelBench bench;
    // The bench's listing function returns false, so the failure must reach both the return value
    // and the view.
    EXPECT_FALSE(bench.model.DropDownPorts());
    EXPECT_EQ(bench.listener.messages, std::vector<std::wstring>{kCantEnumerate});
}

// "Check Computer" and "Save Report...": a check runs like a run and writes
// nothing; the report of the last run that ended can be saved, and a file
// that cannot be written is said without touching the run's result.
TEST(WindowModelRun, CheckComputerThenSaveReport)
{
    ModelBench bench;
    std::string error;
    // No run has ended yet, so there is nothing to report; the refusal must come with a reason.
    EXPECT_FALSE(bench.model.SaveReport("unused.json", error));
    EXPECT_FALSE(error.empty());

    ASSERT_TRUE(bench.model.CheckComputer());
    EXPECT_FALSE(bench.model.DoIt()) << "held off while a check is active";
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::Checked});
    EXPECT_FALSE(bench.listener.offThread);
    EXPECT_EQ(bench.listener.statuses.front(), L"Beginning Check");
    EXPECT_EQ(bench.listener.statuses.back(), L"Memory Holds Data");
    ASSERT_TRUE(bench.model.LastResult().findings);
    EXPECT_TRUE(bench.model.LastResult().findings->HoldsData());
    // The simulator's own log proves that the check wrote nothing, whatever the statuses say.
    EXPECT_TRUE(bench.computer.WriteLog().empty());

    const std::string dir = ::testing::TempDir();
    ASSERT_TRUE(bench.model.SaveReport(dir + "kelvaro-window-check.json", error)) << error;
    std::ifstream json(dir + "kelvaro-window-check.json");
    // The extra parentheses around the first argument keep the compiler from reading this line as
    // the declaration of a function.
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"kind\": \"check\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"name\": \"kelvaro\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"text\": \"Memory Holds Data\""), std::string::npos) << text;

    // A failed save names the path in its reason and leaves the last outcome as it was, so the
    // report can still be saved elsewhere.
    EXPECT_FALSE(bench.model.SaveReport("/nonexistent-folder/report.json", error));
    EXPECT_NE(error.find("/nonexistent-folder/report.json"), std::string::npos) << error;
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::Checked);

    // After an erase, the report is the erase's.
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    ASSERT_NE(bench.model.LastRecord(), nullptr);
    EXPECT_FALSE(bench.model.LastRecord()->check);
    EXPECT_EQ(bench.model.LastRecord()->statuses.back().text, "Memory Cleared Successfully");
    // One comparison for each write. The check before wrote nothing, so the log holds the writes
    // of this erase alone.
    EXPECT_EQ(bench.model.LastRecord()->comparisons.size(), bench.computer.WriteLog().size());
    std::remove((dir + "kelvaro-window-check.json").c_str());
}

namespace {

// Holds the opening of the port from the `holdAt`th on until the test lets
// it go on.
class GatedOpener : public platform::PortOpener {
public:
    GatedOpener(platform::PortOpener& inner, int holdAt) : inner_(inner), holdAt_(holdAt) {}
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        std::unique_lock lock(mutex_);
        if (++calls_ >= holdAt_) {
            reached_ = true;
            changed_.notify_all();
            changed_.wait(lock, [this] { return released_; });
        }
        return inner_.MakeHandle(path);
    }
    bool Reached()
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, [this] { return reached_; });
    }
    void Release()
    {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    platform::PortOpener& inner_;
    const int holdAt_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool reached_ = false, released_ = false;
};

// A computer of any family on a virtual line behind the model, Type1 chosen.
struct DetectModelBench {
    platform::VirtualClock clock;
    std::unique_ptr<sim::SimulatedComputer> computer;
    platform::VirtualLine line{clock, computer.get()};
    platform::VirtualPortOpener lines;
    GatedOpener opener;
    platform::Platform platform{clock, opener};
    ViewQueue view;
    RecordingView listener;
    WindowModel model{{platform, [](SERIALPORTS&) { return false; }, {}, view.Poster()}, listener};
    std::vector<std::string> seen; // the device shown and the run's end, in order
    platform::LineSettings found = line.settings;

    explicit DetectModelBench(int family, int holdAt = 1000) : computer(sim::MakeComputer(family)), opener(lines, holdAt)
    {
        lines.Add(platform::ToUtf8(platform::PortPathFromText(L"/dev/ttyS0")), line);
        model.choices().SetPort(L"/dev/ttyS0");
        model.choices().SetDeviceIndex(0);
        model.choices().onDeviceShown = [this](int index) { seen.push_back("device " + std::to_string(index)); };
    }
    bool RunToEnd()
    {
        const std::size_t before = listener.ended.size();
        if (!view.PumpUntil([&] { return listener.ended.size() > before; })) return false;
        seen.push_back("ended");
        return true;
    }
};

} // namespace

// "Detect Computer" with Type1 chosen and a type 3 computer on the port: it
// runs as a run does, sends nothing that writes, and selects Type3 before
// it ends, which the view then says; its report is a detection's.
TEST(WindowModelDetect, SelectsTheFamilyFoundBeforeTheRunEnds)
{
    DetectModelBench bench(3);
    ASSERT_TRUE(bench.model.DetectComputer());
    EXPECT_FALSE(bench.model.DoIt()) << "held off while a detection is active";
    EXPECT_FALSE(bench.model.CheckComputer());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::Detected});
    EXPECT_FALSE(bench.listener.offThread);
    EXPECT_EQ(bench.listener.statuses.front(), L"Searching for Device");
    EXPECT_EQ(bench.listener.statuses.back(), L"Device Found");
    EXPECT_EQ(bench.listener.progress.front(), 100);
    EXPECT_EQ(bench.seen, (std::vector<std::string>{"device 2", "ended"}));
    EXPECT_EQ(bench.model.choices().DeviceIndex(), 2);
    EXPECT_EQ(bench.listener.hints, std::vector<std::wstring>{L""});
    const std::optional<std::wstring> shown = DetectionToShow(bench.model.LastResult());
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->rfind(L"Found a Type3 computer: model code 4, identity bytes " +
                               platform::FromUtf8(platform::HexBytes(bench.computer->Identity().data(), 4)) + L".\n" +
                               L"Type3 is the family of Abyssal, Abyssal Tec.\n\nType3 is now selected under Device Type.",
                           0),
              0u)
        << platform::ToUtf8(*shown);
    EXPECT_TRUE(bench.computer->WriteLog().empty());
    EXPECT_FALSE(bench.line.isOpen);
    EXPECT_TRUE(bench.line.settings == bench.found);

    ASSERT_NE(bench.model.LastRecord(), nullptr);
    EXPECT_TRUE(bench.model.LastRecord()->detection);
    EXPECT_EQ(bench.model.LastRecord()->typeIndex, 2);
    const std::string path = ::testing::TempDir() + "kelvaro-window-detect.json";
    std::string error;
    ASSERT_TRUE(bench.model.SaveReport(path, error)) << error;
    std::ifstream json(path);
    const std::string text((std::istreambuf_iterator<char>(json)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"kind\": \"detect\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"detected\": {"), std::string::npos) << text;
    std::remove(path.c_str());

    // Do It then runs for the family found.
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.ended.back(), RunOutcome::Cleared);
}

// Nothing answers: the device type stays as it was, and the hint says what
// to check and to choose Detect Computer again; no message of a find.
TEST(WindowModelDetect, NothingAnsweringLeavesTheDeviceTypeAndSaysWhatToCheck)
{
    DetectModelBench bench(2);
    bench.computer->Faults().silent = true;
    ASSERT_TRUE(bench.model.DetectComputer());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::DeviceNotFound});
    EXPECT_EQ(bench.listener.statuses.back(), L"No Known Computer Found");
    EXPECT_EQ(bench.model.choices().DeviceIndex(), 0);
    EXPECT_EQ(bench.seen, std::vector<std::string>{"ended"});
    EXPECT_FALSE(DetectionToShow(bench.model.LastResult()));
    const std::wstring& hint = bench.listener.hints.back();
    EXPECT_EQ(hint.rfind(L"No known computer answered on /dev/ttyS0. Check that:\n", 0), 0u) << platform::ToUtf8(hint);
    EXPECT_NE(hint.find(L"Then choose Detect Computer again."), std::wstring::npos) << platform::ToUtf8(hint);
}

// Closing the window during a detection stops it, gives the port back as it
// was found, and leaves the device type as it was.
TEST(WindowModelDetect, ClosingDuringADetectionStopsItAndGivesThePortBack)
{
    DetectModelBench bench(3, 2); // held as it opens the port for type 2
    bench.computer->Faults().silent = true;
    ASSERT_TRUE(bench.model.DetectComputer());
    ASSERT_TRUE(bench.opener.Reached());
    EXPECT_FALSE(bench.model.RequestClose());
    bench.opener.Release();
    ASSERT_TRUE(bench.view.PumpUntil([&] { return bench.listener.closeWanted > 0; }));
    EXPECT_EQ(bench.listener.ended, std::vector<RunOutcome>{RunOutcome::Cancelled});
    EXPECT_EQ(bench.listener.statuses.back(), WindowModel::kStopping);
    EXPECT_FALSE(bench.line.isOpen);
    EXPECT_TRUE(bench.line.settings == bench.found);
    EXPECT_EQ(bench.model.choices().DeviceIndex(), 0);
    // Nothing went out after the close was asked for: type 1's probe alone.
    EXPECT_EQ(bench.line.HostWrites().size(), 1u);
}

namespace {

// An environment variable set (or unset, with nothing) for a test, and put
// back afterwards.
class ScopedEnv {
public:
    // The old value is copied into a string before the variable is changed, because the pointer
    // from getenv may no longer hold after setenv.
    ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name)) old_ = old;
        Set(value);
    }
    // If the variable did not exist before, old_ is empty and Set removes it again. Nested objects
    // for the same variable unwind in reverse order, back to the first value.
    ~ScopedEnv() { Set(old_); }
    // A copy would put the old value back a second time, possibly after someone else had set a new
    // one.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const std::optional<std::string>& value)
    {
        if (value)
            setenv(name_, value->c_str(), 1);
        else
            unsetenv(name_);
    }
    // The pointer is kept, not the text, so the name has to outlive the object; string literals
    // do.
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// The run reads "Back Up Before Erasing" and the folder in one place, and
// "Open Backups Folder" makes the folder before it is shown; what cannot be
// made or shown is said, naming the folder.
TEST(WindowModelBackups, TheRunsBackupAndTheFolderItGoesTo)
{
    // The process number keeps test programs that run at the same time out of each other's folder.
    // Clearing it first removes what an aborted run with the same number may have left.
    const std::string scratch = ::testing::TempDir() + "kelvaro-backups-" + std::to_string(getpid());
    std::filesystem::remove_all(scratch);
    const ScopedEnv xdg("XDG_DATA_HOME", scratch + "/data");
    const std::string folder = scratch + "/data/kelvaro/backups";
    ModelBench bench;
    EXPECT_FALSE(bench.model.BackupForRun().wanted);
    EXPECT_EQ(bench.model.BackupForRun().folder, folder);
    bench.model.choices().SetBackUpBeforeErasing(true);
    EXPECT_TRUE(bench.model.BackupForRun().wanted);
    EXPECT_FALSE(std::filesystem::exists(folder)) << "naming the folder makes nothing";

    std::vector<std::string> opened;
    std::string refusal; // what the opener says, when it fails
    // Stands for the system's file manager. It reads `refusal` at each call, so giving that a text
    // later turns the same opener into one that fails.
    const WindowModel::FolderOpener open = [&](const std::string& path, std::string& reason) {
        opened.push_back(path);
        reason = refusal;
        return refusal.empty();
    };
    EXPECT_TRUE(bench.model.OpenBackupsFolder(open));
    EXPECT_EQ(opened, std::vector<std::string>{folder});
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_TRUE(bench.listener.messages.empty());

    refusal = "no file manager";
    // The folder exists by now and only showing it fails, so the message still tells the user
    // where it is.
    EXPECT_FALSE(bench.model.OpenBackupsFolder(open));
    EXPECT_EQ(bench.listener.messages,
              std::vector<std::wstring>{platform::FromUtf8("The backups folder is " + folder +
                                                           ", but it cannot be shown: no file manager.")});

    // Something that is not a folder where one must go.
    std::ofstream(scratch + "/file") << "x";
    // Set on top of the first override: the data folder now lies below a plain file, so no folder
    // can be made there.
    const ScopedEnv blocked("XDG_DATA_HOME", scratch + "/file");
    opened.clear();
    bench.listener.messages.clear();
    EXPECT_FALSE(bench.model.OpenBackupsFolder(open));
    // The opener must not be reached when the folder could not be made.
    EXPECT_TRUE(opened.empty());
    ASSERT_EQ(bench.listener.messages.size(), 1u);
    // The message gives both the folder that was wanted and the path that is in the way, here its
    // ancestor "/file".
    EXPECT_EQ(bench.listener.messages[0],
              platform::FromUtf8("Cannot make the backups folder " + scratch + "/file/kelvaro/backups: " + scratch +
                                 "/file: something that is not a folder has its name."));

    // A backups folder that is a file.
    const ScopedEnv fileFolder("XDG_DATA_HOME", scratch + "/other");
    std::filesystem::create_directories(scratch + "/other/kelvaro");
    // This time the last part of the path is itself a file. The obstacle and the folder are the
    // same, so the message gives the path just once.
    std::ofstream(scratch + "/other/kelvaro/backups") << "x";
    bench.listener.messages.clear();
    EXPECT_FALSE(bench.model.OpenBackupsFolder(open));
    ASSERT_EQ(bench.listener.messages.size(), 1u);
    EXPECT_EQ(bench.listener.messages[0],
              platform::FromUtf8("Cannot make the backups folder " + scratch +
                                 "/other/kelvaro/backups: something that is not a folder has its name."));
    std::filesystem::remove_all(scratch);
}

namespace {

// A scratch data folder for the backups, under XDG_DATA_HOME for the test.
struct BackupsBench : ModelBench {
    std::string scratch = ::testing::TempDir() + "kelvaro-window-runs-" + std::to_string(getpid());
    // Optional, so that the variable is set in the constructor's body, after the scratch folder
    // has been cleared, and not while the members are being built.
    std::optional<ScopedEnv> xdg;
    // Spelled out here and not asked of the model, so the tests compare the model's folder with an
    // independent value. It is built from scratch and has to be declared after it.
    std::string folder = scratch + "/data/kelvaro/backups";

    BackupsBench()
    {
        std::filesystem::remove_all(scratch);
        xdg.emplace("XDG_DATA_HOME", scratch + "/data");
        line.KeepHistoryAcrossOpens(true);
    }
    ~BackupsBench() { std::filesystem::remove_all(scratch); }

    // An erase of history and owner information that backs up first; the path of its backup.
    std::string EraseWithBackup()
    {
        model.choices().Options().Change(kClearProfile, U);
        model.choices().SetBackUpBeforeErasing(true);
        // Any step that fails gives an empty path, so a test has to check the result before it
        // uses it. The steps are tried in order: a run that did not start is not waited for.
        if (!model.DoIt() || !RunToEnd() || model.LastOutcome() != RunOutcome::Cleared) return {};
        return model.LastResult().backup ? model.LastResult().backup->path : std::string();
    }
};

} // namespace

// With "Back Up Before Erasing" ticked, Do It keeps what the erase
// overwrites in the backups folder, named by the time, the family and the
// identity, before the erase writes; the report names it.
TEST(WindowModelBackups, DoItBacksUpIntoTheBackupsFolderThenErases)
{
    BackupsBench bench;
    // A copy, not a reference: the erase changes the simulator's memory in place, and the old
    // contents are needed for comparison.
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty()) << ToString(bench.model.LastOutcome());
    EXPECT_NE(bench.computer.Memory(), before) << "the erase ran";

    const std::vector<std::uint8_t> identity = bench.computer.Identity();
    std::string hex;
    // Converted one byte at a time, because the file name runs the digits together, whereas a call
    // for several bytes may put blanks between them.
    for (std::uint8_t b : identity) hex += platform::HexBytes(&b, 1);
    const std::string name = std::filesystem::path(path).filename().string();
    EXPECT_EQ(std::filesystem::path(path).parent_path().string(), bench.folder);
    // Eight digits of date and six of time before the Z, then the family and the identity. The
    // time cannot be known in advance, so the pattern leaves its digits open.
    EXPECT_TRUE(std::regex_match(name, std::regex("kelvaro-backup-\\d{8}-\\d{6}Z-type1-" + hex + "\\.json"))) << name;
    const BackupReading reading = ReadBackupFile(path);
    ASSERT_TRUE(reading.file) << reading.error;
    // The name is worked out again from the file's contents, so a name that does not agree with
    // what is inside would show here.
    EXPECT_EQ(BackupFileName(*reading.file), name);
    EXPECT_EQ(reading.file->program, "kelvaro");
    EXPECT_EQ(reading.file->backup.identity, identity);
    // The digest from reading the file equals the one the run reported, which ties the result to
    // this very file.
    EXPECT_EQ(reading.digest, bench.model.LastResult().backup->digest);
    EXPECT_TRUE(bench.listener.hints.back().empty());

    std::string error;
    const std::string report = bench.scratch + "/report.txt";
    ASSERT_TRUE(bench.model.SaveReport(report, error)) << error;
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Backup:      " + path), std::string::npos) << text;

    // Unticked, a run backs up nothing.
    bench.model.choices().SetBackUpBeforeErasing(false);
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_FALSE(bench.model.LastResult().backup);
    // Counts the entries in the folder: still the one file from the first run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bench.folder), {}), 1);
}

// "Save Report..." onto the run's own backup, under any of its names, is
// refused and the backup stays as it was; so it is after a restore, for the
// backup put back. Another name takes the report.
TEST(WindowModelBackups, SaveReportOverTheRunsBackupIsRefused)
{
    BackupsBench bench;
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty());
    auto contents = [](const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string kept = contents(path);
    const std::string link = bench.scratch + "/link.json";
    std::filesystem::create_symlink(path, link);
    const std::string alias = bench.folder + "/../backups/" + std::filesystem::path(path).filename().string();
    auto refused = [&](const char* when) {
        for (const std::string& target : {path, alias, link}) {
            SCOPED_TRACE(std::string(when) + ": " + target);
            std::string error;
            EXPECT_FALSE(bench.model.SaveReport(target, error));
            EXPECT_EQ(error, "cannot write the report to " + target +
                                 ": it is the backup of the run, which a report there would replace");
        }
        EXPECT_EQ(contents(path), kept);
    };
    refused("after the erase");

    const RestoreOffer offer = bench.model.OfferRestore(link);
    ASSERT_TRUE(offer.Usable()) << platform::ToUtf8(offer.refusal);
    ASSERT_TRUE(bench.model.StartRestore(offer));
    ASSERT_TRUE(bench.RunToEnd());
    ASSERT_EQ(bench.model.LastOutcome(), RunOutcome::Restored);
    refused("after the restore");

    std::string error;
    EXPECT_TRUE(bench.model.SaveReport(bench.scratch + "/report.json", error)) << error;
}

// A backups folder that cannot be made: said, and no run starts, so not one
// frame goes out on the line.
TEST(WindowModelBackups, NoBackupsFolderNoRun)
{
    BackupsBench bench;
    // The bench removed its scratch folder when it was built, so it has to be made again before a
    // file can be put into it.
    std::filesystem::create_directories(bench.scratch);
    std::ofstream(bench.scratch + "/file") << "x";
    // Replaces the bench's own setting for this test and gives it back before the bench is
    // destroyed.
    const ScopedEnv blocked("XDG_DATA_HOME", bench.scratch + "/file");
    bench.model.choices().SetBackUpBeforeErasing(true);
    EXPECT_FALSE(bench.model.DoIt());
    EXPECT_FALSE(bench.model.RunActive());
    ASSERT_EQ(bench.listener.messages.size(), 1u);
    // Only the beginning is compared; what follows the colon is the reason, and the folder test
    // above covers its wording.
    EXPECT_EQ(bench.listener.messages[0].rfind(L"Cannot make the backups folder " +
                                                   platform::FromUtf8(bench.scratch + "/file/kelvaro/backups: "),
                                               0),
              0u)
        << platform::ToUtf8(bench.listener.messages[0]);
    EXPECT_TRUE(bench.listener.statuses.empty());
    // An empty line log is stronger than an empty write log: not even a read or an identity
    // request was sent.
    EXPECT_TRUE(bench.line.Log().empty());
    EXPECT_TRUE(bench.computer.WriteLog().empty());
}

// A backup that cannot be kept (here past a file-size limit) ends the run
// before anything is written to the computer, with its own status line, the
// reason in the error list and the window's message.
TEST(WindowModelBackups, ABackupThatCannotBeKeptWritesNothing)
{
    BackupsBench bench;
    bench.model.choices().SetBackUpBeforeErasing(true);
    std::vector<std::wstring> listed;
    bench.listener.onDialog = [&] {
        for (std::wstring m = bench.model.NextError(true); !m.empty(); m = bench.model.NextError(false)) listed.push_back(m);
        bench.model.ErrorDialogClosed();
    };
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN); // the limit fails the write instead of ending the tests
    rlimit small = old;
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool started = bench.model.DoIt();
    const bool ended = started && bench.RunToEnd();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    ASSERT_TRUE(ended);

    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::BackupFailed);
    EXPECT_NE(std::find(bench.listener.statuses.begin(), bench.listener.statuses.end(), L"Backup Not Saved"),
              bench.listener.statuses.end());
    EXPECT_EQ(bench.listener.dialogs, 1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_NE(platform::ToUtf8(listed[0]).find("ile too large"), std::string::npos) << platform::ToUtf8(listed[0]);
    EXPECT_EQ(bench.listener.hints.back(), kBackupNotKept);
    EXPECT_TRUE(bench.computer.WriteLog().empty());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(bench.folder), {}), 0) << "no file left behind";
}

// "Restore Backup...": the file is read and checked before anything else,
// the question names the computer, the date, the parts and the port, and
// the restore puts the memory back byte for byte.
TEST(WindowModelRestore, OfferThenRestoreBringsTheMemoryBack)
{
    BackupsBench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty());

    // Making the offer starts no run. The result carries the question, the port and the digest,
    // and StartRestore takes it back unchanged, so what the user agreed to is what gets restored.
    const RestoreOffer offer = bench.model.OfferRestore(path);
    ASSERT_TRUE(offer.Usable()) << platform::ToUtf8(offer.refusal);
    EXPECT_TRUE(offer.refusal.empty());
    const std::string question = platform::ToUtf8(offer.question);
    const std::vector<std::uint8_t> identity = bench.computer.Identity();
    // The question is checked piece by piece, because the date and the counts in it vary.
    for (const std::string& part :
         {std::string("Computer: Type1, model code "),
          "identity bytes " + platform::HexBytes(identity.data(), identity.size()), std::string("(local time)"),
          std::string("Holds: history counters and owner information ("), std::string("Port: /dev/ttyS0")})
        EXPECT_NE(question.find(part), std::string::npos) << part << "\n" << question;
    EXPECT_EQ(offer.port, L"/dev/ttyS0");

    // The erase has already filled the write log, so the restore has to be measured against this
    // count and not against zero.
    const std::size_t writes = bench.computer.WriteLog().size();
    ASSERT_TRUE(bench.model.StartRestore(offer));
    EXPECT_FALSE(bench.model.DoIt()) << "held off while a restore is going";
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::Restored);
    EXPECT_FALSE(bench.listener.offThread);
    EXPECT_EQ(bench.listener.statuses.back(), L"Memory Restored Successfully");
    EXPECT_TRUE(bench.listener.hints.back().empty());
    EXPECT_EQ(bench.computer.Memory(), before);
    EXPECT_GT(bench.computer.WriteLog().size(), writes);
    // A restore that succeeded leaves no second question behind.
    EXPECT_FALSE(bench.model.ForceQuestion());
    EXPECT_FALSE(bench.line.isOpen);

    // The report is the restore's, naming the backup.
    std::string error;
    const std::string report = bench.scratch + "/restore.json";
    ASSERT_TRUE(bench.model.SaveReport(report, error)) << error;
    std::ifstream in(report);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("\"kind\": \"restore\""), std::string::npos) << text;
    // The digest ties the report to the file that was offered.
    EXPECT_NE(text.find(offer.digest), std::string::npos) << text;
}

// A spoilt file is refused with the reason, and cannot be started.
TEST(WindowModelRestore, ASpoiltFileIsRefusedWithTheReason)
{
    BackupsBench bench;
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty());
    std::string text;
    {
        // The inner block closes the file before its text is altered.
        std::ifstream in(path);
        text.assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    // The text searched for is 10 characters long, so this points at the first digit of the bytes.
    // If it were missing, npos plus 10 would wrap to 9, and the check on the next line would stop
    // the test.
    const std::size_t at = text.find("\"bytes\": \"") + 10;
    ASSERT_GT(at, 10u);
    // One hex digit is exchanged for another, so the file stays well formed and only its SHA-256
    // can give the change away.
    text[at] = text[at] == '0' ? '1' : '0';
    const std::string spoilt = bench.scratch + "/spoilt.json";
    std::ofstream(spoilt) << text;

    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } cases[] = {
        {"one byte changed", spoilt, "SHA-256"},
        {"no such file", bench.scratch + "/missing.json", "missing.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const RestoreOffer offer = bench.model.OfferRestore(c.path);
        EXPECT_FALSE(offer.Usable());
        EXPECT_TRUE(offer.question.empty());
        const std::string refusal = platform::ToUtf8(offer.refusal);
        EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
        EXPECT_EQ(refusal.back(), '.');
        // An unusable offer must be turned down by StartRestore too, not just by a view that
        // happens to look at Usable first.
        EXPECT_FALSE(bench.model.StartRestore(offer));
        EXPECT_FALSE(bench.model.RunActive());
    }
}

// A computer that logged a dive since the erase: the restore writes nothing
// and the second question says which range changed; Yes restores over it.
// Another computer is refused with a message that says why.
TEST(WindowModelRestore, AChangedComputerIsAskedAboutThenRestoredByForce)
{
    BackupsBench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty());
    const RestoreOffer offer = bench.model.OfferRestore(path);
    ASSERT_TRUE(offer.Usable());

    constexpr std::uint32_t kHistory = 30;
    std::uint8_t& counter = bench.computer.Memory().at(kHistory + 1);
    counter = static_cast<std::uint8_t>(before.at(kHistory + 1) == 1 ? 2 : 1);
    const std::vector<std::uint8_t> dived = bench.computer.Memory();
    const std::size_t writes = bench.computer.WriteLog().size();

    ASSERT_TRUE(bench.model.StartRestore(offer));
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::RestoreRefused);
    EXPECT_TRUE(bench.listener.hints.back().empty()) << "asked about, not said";
    EXPECT_EQ(bench.computer.WriteLog().size(), writes);
    EXPECT_EQ(bench.computer.Memory(), dived);
    const std::optional<std::wstring> question = bench.model.ForceQuestion();
    ASSERT_TRUE(question);
    const std::string asked = platform::ToUtf8(*question);
    EXPECT_NE(asked.find("History counters (addresses 30 to 35) changed since the erase"), std::string::npos) << asked;
    EXPECT_NE(asked.find("Restore anyway? What the computer holds there now will be lost."),
              std::string::npos)
        << asked;

    ASSERT_TRUE(bench.model.ForceRestore());
    EXPECT_FALSE(bench.model.ForceQuestion());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::Restored);
    ASSERT_TRUE(bench.model.LastResult().restore);
    EXPECT_TRUE(bench.model.LastResult().restore->forced);
    EXPECT_EQ(bench.computer.Memory(), before);
    EXPECT_FALSE(bench.model.ForceQuestion());

    // Another computer: no question, a message naming both identities.
    ASSERT_TRUE(bench.computer.SetIdentity({0x0A, 0x1B}));
    const std::size_t frames = bench.computer.WriteLog().size();
    ASSERT_TRUE(bench.model.StartRestore(offer));
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::RestoreRefused);
    EXPECT_FALSE(bench.model.ForceQuestion());
    const std::string said = platform::ToUtf8(bench.listener.hints.back());
    EXPECT_NE(said.find("This is not the computer the backup was taken from: its identity bytes are 0A 1B"),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("Nothing was written."), std::string::npos) << said;
    EXPECT_EQ(bench.computer.WriteLog().size(), frames);
}

// Cut short by a cable pulled out, a restore says what is back, what is
// not, and that running it again finishes it, in the window's words.
TEST(WindowModelRestore, ARestoreCutShortSaysWhatIsBack)
{
    BackupsBench bench;
    const std::vector<std::uint8_t> before = bench.computer.Memory();
    const std::string path = bench.EraseWithBackup();
    ASSERT_FALSE(path.empty());
    const RestoreOffer offer = bench.model.OfferRestore(path);
    ASSERT_TRUE(offer.Usable());
    const std::size_t writes = bench.computer.WriteLog().size();
    bench.computer.SetReplyHook([&](std::vector<std::uint8_t>&, platform::Duration&) {
        // The restore's first write leaves the log at writes + 1 and passes. With the second it
        // reaches writes + 2, and the line goes away during that reply, so one part is back and
        // the rest is unconfirmed.
        if (bench.computer.WriteLog().size() > writes + 1) bench.line.GoAway(); // the second write
    });
    ASSERT_TRUE(bench.model.StartRestore(offer));
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::PortLost);
    const std::string said = platform::ToUtf8(bench.listener.hints.back());
    EXPECT_NE(said.find("went away during the restore"), std::string::npos) << said;
    EXPECT_NE(said.find("choose Restore Backup\u2026 again"), std::string::npos) << said;
    EXPECT_NE(said.find("Back: "), std::string::npos) << said;
    EXPECT_NE(said.find("Not back: "), std::string::npos) << said;
    EXPECT_NE(said.find("Running the same restore again finishes it"), std::string::npos) << said;
    // The hint has to name the window's command for a restore; a mention of "Do It" would send the
    // user to the erase.
    EXPECT_EQ(said.find("Do It"), std::string::npos) << said;
}

// Once a run has ended and its messages' dialog is closed, the status line
// gives the run's verdict in the terminal program's words: a failure, or a
// run that did nothing, never reads as success. While the run goes the line
// keeps the run's own texts.
TEST(WindowModelVerdict, AFailedOrEmptyRunNeverReadsAsSuccess)
{
    struct Row {
        const char* what;
        std::function<void(ModelBench&)> setUp;
        bool success;
        std::string line; // up to the time, when it names one
        std::string rest;
    };
    const Row rows[] = {
        {"cleared", [](ModelBench&) {}, true, "Cleared history, owner information and dive profiles in ", " s."},
        {"the owner block reads back wrong", [](ModelBench& b) { b.computer.Faults().readBackDiffersAt = 50; }, false,
         "Finished in ",
         " s with 1 error (listed in Errors Produced): history, owner information and dive profiles may not all be "
         "cleared."},
        {"no part ticked",
         [](ModelBench& b) {
             for (int item : {kClearHistory, kClearPersonal, kClearProfile}) b.model.choices().Options().Change(item, U);
         },
         false, "Nothing was chosen to clear: the computer answered and was left as it was (", " s)."},
        {"no port", [](ModelBench& b) { b.model.choices().SetPort(L"/dev/kelvaro-no-such-port"); }, false,
         "Nothing cleared: the port could not be opened.", ""},
        {"the computer stops answering",
         [](ModelBench& b) {
             b.computer.SetReplyHook([&b, replies = 0](std::vector<std::uint8_t>&, platform::Duration&) mutable {
                 if (++replies == 6) b.computer.Faults().silent = true;
             });
         },
         false, "The run failed after ", " s (Listen: Serial Port Timed Out); the memory may be partly cleared."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModelBench bench;
        bench.listener.onDialog = [&] { bench.model.ErrorDialogClosed(); };
        row.setUp(bench);
        ASSERT_TRUE(bench.model.DoIt());
        ASSERT_TRUE(bench.RunToEnd());
        ASSERT_EQ(bench.listener.verdicts.size(), 1u);
        const Verdict& verdict = bench.listener.verdicts[0];
        const std::string text = platform::ToUtf8(verdict.text);
        EXPECT_EQ(verdict.success, row.success) << text;
        EXPECT_EQ(text.rfind(row.line, 0), 0u) << text;
        EXPECT_TRUE(text.size() >= row.rest.size() && text.compare(text.size() - row.rest.size(), row.rest.size(), row.rest) == 0)
            << text;
        EXPECT_EQ(bench.model.LastVerdict()->text, verdict.text);
        // After the messages, before the end; the run's own texts stay as they were.
        const std::vector<std::string> order =
            bench.listener.dialogs ? std::vector<std::string>{"dialog", "verdict", "ended"}
                                   : std::vector<std::string>{"verdict", "ended"};
        EXPECT_EQ(bench.listener.order, order);
        EXPECT_EQ(std::find(bench.listener.statuses.begin(), bench.listener.statuses.end(), verdict.text),
                  bench.listener.statuses.end());
    }
}

// The time a run takes in its closing line is the run's own: the time the
// user spends reading its messages does not count.
TEST(WindowModelVerdict, TheTimeTheMessagesAreReadIsNotTheRuns)
{
    ModelBench bench;
    bench.computer.Faults().readBackDiffersAt = 50;
    bench.listener.onDialog = [&] {
        bench.clock.advanceTo(bench.clock.now() + std::chrono::minutes(10)); // a long read, on the run's clock
        bench.model.ErrorDialogClosed();
    };
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    ASSERT_EQ(bench.listener.verdicts.size(), 1u);
    const std::string text = platform::ToUtf8(bench.listener.verdicts[0].text);
    EXPECT_EQ(text.find("min"), std::string::npos) << text;
}

namespace {

// Opening the port takes `takes` on the run's clock, and then waits until
// the test lets it go on: a long wait while the run reports nothing.
class SlowOpener : public platform::PortOpener {
public:
    SlowOpener(platform::PortOpener& inner, platform::VirtualClock& clock, platform::Duration takes)
        : gate_(inner, 1), clock_(clock), takes_(takes)
    {
    }
    std::unique_ptr<platform::SerialHandle> MakeHandle(const std::string& path) override
    {
        clock_.sleep(takes_);
        return gate_.MakeHandle(path);
    }
    bool Held() { return gate_.Reached(); }
    void Release() { gate_.Release(); }

private:
    GatedOpener gate_; // holds from the first open on
    platform::VirtualClock& clock_;
    const platform::Duration takes_;
};

int ElapsedSeconds(const std::wstring& description)
{
    std::wsmatch m;
    if (!std::regex_search(description, m, std::wregex(L"^(\\d+):(\\d\\d) elapsed"))) return -1;
    return std::stoi(m[1].str()) * 60 + std::stoi(m[2].str());
}

} // namespace

// While a run goes, the title says about how long is left, from the same
// estimate as the terminal program's, and the gauge's description says the
// time spent and left in the terminal's words; afterwards the title is the
// caption again. Between reports, the view's timer moves them on.
TEST(WindowModelTime, TheTitleAndTheGaugeSayTheTimeSpentAndLeft)
{
    platform::VirtualClock clock;
    sim::Type1Computer computer;
    platform::VirtualLine line{clock, &computer};
    platform::VirtualPortOpener lines;
    lines.Add(platform::ToUtf8(platform::PortPathFromText(L"/dev/ttyS0")), line);
    SlowOpener opener(lines, clock, std::chrono::seconds(3));
    platform::Platform platform{clock, opener};
    ViewQueue view;
    RecordingView listener;
    WindowModel model{{platform, [](SERIALPORTS&) { return false; }, {}, view.Poster()}, listener};
    model.choices().SetPort(L"/dev/ttyS0");
    model.choices().SetBackUpBeforeErasing(false);

    const std::optional<RunEstimate> estimate = EstimateRun(0, {true, true, true, false}, false);
    ASSERT_TRUE(estimate);
    ASSERT_TRUE(model.DoIt());
    ASSERT_FALSE(listener.times.empty());
    EXPECT_EQ(listener.times.front().second,
              L"0:00 elapsed, about " +
                  platform::FromUtf8(ClockText(std::chrono::ceil<std::chrono::seconds>(estimate->total).count())) + L" left");
    EXPECT_EQ(listener.times.front().first, RunTitle({{}, estimate->total, false}));

    ASSERT_TRUE(opener.Held());
    ASSERT_TRUE(view.PumpUntil([&] { return listener.statuses.size() >= 2; }));
    const int before = ElapsedSeconds(listener.times.back().second);
    ASSERT_GE(before, 0);
    model.Tick();
    const int ticked = ElapsedSeconds(listener.times.back().second);
    EXPECT_EQ(ticked, before + 3) << "the timer moved the time on: " << platform::ToUtf8(listener.times.back().second);
    EXPECT_NE(listener.times.back().second.find(L", about "), std::wstring::npos);
    opener.Release();
    const auto ended = [&] { return !listener.ended.empty(); };
    ASSERT_TRUE(view.PumpUntil(ended));

    const std::wregex title(L"Kelvaro \u2014 (about \\d+ min|less than a minute) left");
    for (std::size_t i = 0; i + 1 < listener.times.size(); ++i)
        EXPECT_TRUE(std::regex_match(listener.times[i].first, title)) << platform::ToUtf8(listener.times[i].first);
    EXPECT_EQ(listener.times.back(), (std::pair<std::wstring, std::wstring>{kWindowCaption, L""}));
    const std::size_t told = listener.times.size();
    model.Tick();
    EXPECT_EQ(listener.times.size(), told) << "no run, nothing to move on";
}

// A factory-new erase that backs up reads the whole profile memory first,
// which takes minutes: asked once, naming that time (the estimate's), the
// answer backs up, erases without a backup or starts nothing. Back up is
// the default; Esc cancels. Other erases are not asked about.
TEST(WindowModelBackups, AFactoryNewEraseAsksOnceAboutItsLongBackup)
{
    const EraseOptions factoryNew{true, true, true, true};
    for (int typeIndex = 0; typeIndex < 3; ++typeIndex) {
        const std::optional<platform::Duration> takes = EstimateBackup(typeIndex, factoryNew);
        ASSERT_TRUE(takes);
        const std::wstring question = BackupQuestion(typeIndex + 1, takes);
        EXPECT_NE(question.find(AboutDuration(*takes) + L" on a type " + std::to_wstring(typeIndex + 1) + L" computer"),
                  std::wstring::npos);
        // The figures the window names, as the estimate gives them.
        static const wchar_t* const kMinutes[] = {L"about 4 minutes", L"about 3 minutes", L"about 21 minutes"};
        EXPECT_EQ(AboutDuration(*takes), kMinutes[typeIndex]);
    }

    // Worked out before any run: an estimate is a run of its own, on the
    // simulated computer, and only one run goes at a time.
    const std::wstring type1Question = BackupQuestion(1, EstimateBackup(0, factoryNew));
    struct Row {
        BackupAnswer answer;
        bool runs;
        bool backedUp;
    };
    for (const Row row : {Row{BackupAnswer::BackUp, true, true}, Row{BackupAnswer::EraseWithoutBackup, true, false},
                          Row{BackupAnswer::Cancel, false, false}}) {
        SCOPED_TRACE(static_cast<int>(row.answer));
        BackupsBench bench;
        bench.model.choices().Options().Change(kFactoryNew, C);
        bench.model.choices().SetBackUpBeforeErasing(true);
        bench.listener.answer = static_cast<std::size_t>(row.answer);
        EXPECT_EQ(bench.model.DoIt(), row.runs);
        ASSERT_EQ(bench.listener.questions.size(), 1u);
        const Question& asked = bench.listener.questions[0];
        EXPECT_EQ(asked.text, type1Question);
        EXPECT_EQ(asked.answers, (std::vector<std::wstring>{L"&Back Up", L"Erase &Without Backup", L"Cancel"}));
        EXPECT_EQ(asked.defaultAnswer, 0u);
        EXPECT_EQ(asked.cancelAnswer, 2u);
        if (!row.runs) {
            EXPECT_FALSE(bench.model.RunActive());
            EXPECT_TRUE(bench.line.Log().empty()) << "nothing went out on the line";
            continue;
        }
        bool backingUpShown = false;
        ASSERT_TRUE(bench.view.PumpUntil([&] {
            for (const auto& [title, description] : bench.listener.times)
                backingUpShown = backingUpShown || (title.find(L"backing up, about ") != std::wstring::npos &&
                                                    description.rfind(L"Backing up: ", 0) == 0);
            return bench.listener.ended.size() == 1;
        }));
        EXPECT_EQ(bench.model.LastOutcome(), RunOutcome::Cleared);
        EXPECT_EQ(bench.model.LastResult().backup.has_value(), row.backedUp);
        EXPECT_EQ(backingUpShown, row.backedUp) << "the title says a backup is being read";
        EXPECT_TRUE(bench.model.BackupForRun().wanted) << "the tick stays: the answer is for this run";
    }

    // No question without Factory New, nor with the backup unticked.
    BackupsBench bench;
    bench.model.choices().SetBackUpBeforeErasing(true);
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    ASSERT_TRUE(bench.model.LastResult().backup);
    bench.model.choices().Options().Change(kFactoryNew, C);
    bench.model.choices().SetBackUpBeforeErasing(false);
    ASSERT_TRUE(bench.model.DoIt());
    ASSERT_TRUE(bench.RunToEnd());
    EXPECT_TRUE(bench.listener.questions.empty());
}

// The menu bar holds every command once; within a menu no two entries share
// a letter, and the menus' own letters differ from each other and from the
// form's Alt+E (Exit), so Alt and a letter always reach one thing.
TEST(WindowTexts, TheMenuBarHoldsEveryCommandOnceAndItsLettersDoNotClash)
{
    std::vector<Command> commands;
    std::vector<wchar_t> titles{Mnemonic(kExitCaption)};
    for (const Menu& menu : kMenuBar) {
        SCOPED_TRACE(platform::ToUtf8(menu.title));
        const wchar_t title = Mnemonic(menu.title);
        ASSERT_NE(title, 0);
        EXPECT_EQ(std::count(titles.begin(), titles.end(), title), 0);
        titles.push_back(title);
        std::vector<wchar_t> letters;
        for (const MenuEntry& entry : menu.entries) {
            const wchar_t letter = Mnemonic(entry.text);
            ASSERT_NE(letter, 0) << platform::ToUtf8(entry.text);
            EXPECT_EQ(std::count(letters.begin(), letters.end(), letter), 0) << platform::ToUtf8(entry.text);
            letters.push_back(letter);
            commands.push_back(entry.command);
        }
    }
    std::sort(commands.begin(), commands.end());
    std::vector<Command> every;
    for (int c = 0; c <= static_cast<int>(Command::About); ++c) every.push_back(static_cast<Command>(c));
    EXPECT_EQ(commands, every);
    EXPECT_EQ(std::wstring(kHelpMenuEntries[0].shortcut), L"F1");
    EXPECT_EQ(Mnemonic(L"Save && &Go"), L'g') << "&& is the character itself";
    EXPECT_EQ(Mnemonic(L"None"), 0);
}

TEST(WindowTexts, TheAboutBoxGivesTheVersionTheCopyrightAndTheWebPage)
{
    EXPECT_EQ(AboutText({L"Copyright \u00A9 WEDRA", L"3.3.0"}),
              L"Kelvaro version 3.3.0\n"
              L"Resets the memory of a diver's wrist computer through a serial interface cable.\n\n"
              L"Copyright \u00A9 WEDRA\n" + HomePage());
    EXPECT_EQ(HomePage().rfind(L"https://", 0), 0u);
    EXPECT_EQ(AboutText({}), L"Kelvaro\nResets the memory of a diver's wrist computer through a serial interface cable.\n\n" +
                                 HomePage())
        << "without a version record";
}

TEST(WindowTexts, TheTimeInTheTitleAndTheQuestion)
{
    using std::chrono::seconds;
    const struct {
        RunTime time;
        const wchar_t* title;
        const wchar_t* description;
    } rows[] = {
        {{seconds(13), seconds(14), false}, L"Kelvaro \u2014 less than a minute left", L"0:13 elapsed, about 0:14 left"},
        {{seconds(65), seconds(12 * 60 + 29), false}, L"Kelvaro \u2014 about 12 min left", L"1:05 elapsed, about 12:29 left"},
        {{seconds(65), seconds(12 * 60 + 31), true}, L"Kelvaro \u2014 backing up, about 13 min left",
         L"Backing up: 1:05 elapsed, about 12:31 left"},
        {{seconds(3725), std::nullopt, false}, L"Kelvaro \u2014 1:02:05 elapsed", L"1:02:05 elapsed"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(RunTitle(row.time), row.title);
        EXPECT_EQ(RunTimeDescription(row.time), row.description);
    }
    EXPECT_EQ(AboutDuration(seconds(3)), L"about 10 seconds");
    EXPECT_EQ(AboutDuration(seconds(44)), L"about 40 seconds");
    EXPECT_EQ(AboutDuration(seconds(95)), L"about 2 minutes");
    EXPECT_EQ(AboutDuration(seconds(60 * 21 + 10)), L"about 21 minutes");
    EXPECT_EQ(BackupQuestion(3, seconds(60 * 21)),
              L"Back up the whole profile memory before this erase?\n\n"
              L"With Factory New ticked, the erase rewrites all of the profile memory, and the backup reads all of it "
              L"first: about 21 minutes on a type 3 computer. Without a backup, the erase cannot be undone.");
}

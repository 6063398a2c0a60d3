// The Windows serial backend: its failures on a port that does not exist or
// is no port, the exclusive open, and a port without modem lines, as Wine
// tolerates it and as Windows does not.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "comm/comm_model1.hpp"
#include "comm/errors.hpp"
#include "platform/clock.hpp"
#include "platform/serial_win32.hpp"
#include "platform/text.hpp"

namespace {

using platform::Win32SerialHandle;

constexpr int Code(DWORD e) { return static_cast<int>(e); }

struct TempFile {
    std::filesystem::path path = std::filesystem::temp_directory_path() / "kelvaro-not-a-port.bin";
    TempFile() { std::ofstream(path) << "x"; }
    ~TempFile() { std::filesystem::remove(path); }
};

// Every operation of the handle, each returning what the handle returned.
const std::pair<const char*, std::function<bool(Win32SerialHandle&)>> kOperations[] = {
    {"GetSettings", [](Win32SerialHandle& h) { platform::LineSettings s; return h.GetSettings(s); }},
    {"SetSettings", [](Win32SerialHandle& h) { return h.SetSettings(platform::LineSettings{}); }},
    {"GetTimeouts", [](Win32SerialHandle& h) { platform::Timeouts t; return h.GetTimeouts(t); }},
    {"SetTimeouts", [](Win32SerialHandle& h) { return h.SetTimeouts(platform::Timeouts{}); }},
    {"GetEventMask", [](Win32SerialHandle& h) { std::uint32_t m; return h.GetEventMask(m); }},
    {"SetEventMask", [](Win32SerialHandle& h) { return h.SetEventMask(platform::CommEvent::TxEmpty); }},
    {"WaitEvent", [](Win32SerialHandle& h) { std::uint32_t o; return h.WaitEvent(o, std::chrono::milliseconds(50)); }},
    {"SetupQueues", [](Win32SerialHandle& h) { return h.SetupQueues(32640, 1280); }},
    {"SetRts", [](Win32SerialHandle& h) { return h.SetRts(true); }},
    {"SetDtr", [](Win32SerialHandle& h) { return h.SetDtr(false); }},
    {"ClearErrors", [](Win32SerialHandle& h) { return h.ClearErrors(); }},
    {"PurgeTransmit", [](Win32SerialHandle& h) { return h.PurgeTransmit(); }},
    {"PurgeReceive", [](Win32SerialHandle& h) { return h.PurgeReceive(); }},
    {"Read", [](Win32SerialHandle& h) { std::uint8_t b[4]; std::size_t got; return h.Read(b, 4, got); }},
    {"Write", [](Win32SerialHandle& h) { const std::uint8_t b[1] = {0x55}; std::size_t n; return h.Write(b, 1, n); }},
};

} // namespace

TEST(Win32Serial, PortThatDoesNotExist)
{
    platform::RealClock clock;
    Win32SerialHandle handle(clock);
    EXPECT_FALSE(handle.Open("\\\\.\\COM231"));
    EXPECT_FALSE(handle.IsOpen());
    EXPECT_TRUE(handle.LastError() == Code(ERROR_FILE_NOT_FOUND) || handle.LastError() == Code(ERROR_PATH_NOT_FOUND))
        << handle.LastError();

    for (const auto& [name, operation] : kOperations) {
        EXPECT_FALSE(operation(handle)) << name;
        EXPECT_EQ(handle.LastError(), Code(ERROR_INVALID_HANDLE)) << name;
    }
    handle.Close(); // nothing to do, twice over
    handle.Close();
}

TEST(Win32Serial, SomethingThatOpensButIsNoPortRefusesEverySetting)
{
    TempFile file;
    platform::RealClock clock;
    Win32SerialHandle handle(clock);
    ASSERT_TRUE(handle.Open(file.path.string()));
    for (const auto& [name, operation] : kOperations) {
        const std::string op = name;
        if (op == "Read" || op == "Write") continue; // a file reads and writes
        EXPECT_FALSE(operation(handle)) << name;
        EXPECT_NE(handle.LastError(), 0) << name;
    }
}

TEST(Win32Serial, SecondOpenerIsRefusedUntilTheFirstCloses)
{
    TempFile file;
    platform::RealClock clock;
    Win32SerialHandle first(clock);
    Win32SerialHandle second(clock);
    ASSERT_TRUE(first.Open(file.path.string()));
    EXPECT_FALSE(first.Open(file.path.string()));
    EXPECT_EQ(first.LastError(), Code(ERROR_BUSY));
    EXPECT_FALSE(second.Open(file.path.string()));
    EXPECT_EQ(second.LastError(), Code(ERROR_SHARING_VIOLATION));
    first.Close();
    EXPECT_TRUE(second.Open(file.path.string()));
}

TEST(Win32Serial, PortClassReportsEachOpeningFailure)
{
    TempFile file;
    platform::RealClock clock;
    platform::Win32PortOpener opener(clock);
    platform::Platform system{clock, opener};
    const CancelFlag cancel{0};

    const auto failure = [&](const std::wstring& path) -> std::wstring {
        try {
            CommModel1 port(system, path.c_str(), &cancel, 0);
        } catch (const oAPI::Error& e) {
            return e.what();
        }
        return L"(opened)";
    };
    EXPECT_EQ(failure(L"\\\\.\\COM231"), L"Comm Port Not Found");
    EXPECT_EQ(failure(L"\\\\.\\"), L"Comm Port Not Found");
    EXPECT_EQ(failure(file.path.wstring()), L"Invalid Port Specified");

    // What failed to open was given back: the file opens again, and held
    // open it keeps the port class out.
    Win32SerialHandle holder(clock);
    ASSERT_TRUE(holder.Open(file.path.string()));
    EXPECT_EQ(failure(file.path.wstring()), L"Comm Port Not Found");
}

namespace {

// A COM port that Wine maps to a pseudo-terminal, which has no modem lines;
// scripts/test-windows names one (with a silent simulated computer at its
// far end).
std::optional<std::string> PortWithoutModemLines()
{
    const char* name = std::getenv("KELVARO_PORT_WITHOUT_MODEM_LINES");
    if (!name || !*name) return std::nullopt;
    return std::string("\\\\.\\") + name;
}

// Writes and waits for the transmit queue to run empty, on a fresh opening
// of the port each time; counts the waits that reported it.
int TransmitEmptyReported(const std::string& path, bool underWine, int times)
{
    platform::RealClock clock;
    const std::uint8_t frame[8] = {};
    int reported = 0;
    for (int i = 0; i < times; ++i) {
        Win32SerialHandle handle(clock, underWine);
        std::size_t written = 0;
        std::uint32_t occurred = 0;
        if (handle.Open(path) && handle.SetEventMask(platform::CommEvent::TxEmpty) &&
            handle.Write(frame, sizeof frame, written) && handle.WaitEvent(occurred, std::chrono::seconds(2)) &&
            occurred == platform::CommEvent::TxEmpty)
            ++reported;
    }
    return reported;
}

} // namespace

TEST(Win32Serial, OnlyUnderWineDoesTheLineTimeStandInForTransmitEmpty)
{
    using platform::CommEvent::RxChar;
    using platform::CommEvent::TxEmpty;
    const DWORD aborted = ERROR_OPERATION_ABORTED;
    const struct {
        bool underWine;
        std::uint32_t mask, occurred;
        DWORD error;
        bool stands;
    } cases[] = {
        {true, TxEmpty, 0, 0, true},                   // ended at once without its event
        {true, TxEmpty, 0, aborted, true},             // ended as aborted
        {true, TxEmpty, TxEmpty, 0, false},            // the event came
        {true, TxEmpty, 0, ERROR_ACCESS_DENIED, false}, // the adapter was pulled
        {true, RxChar, 0, 0, false},                   // a wait for a reply
        {true, RxChar | TxEmpty, 0, aborted, false},
        {false, TxEmpty, 0, 0, false},                 // Windows: the answer stands
        {false, TxEmpty, 0, aborted, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::LineTimeStandsIn(c.underWine, c.mask, c.occurred, c.error), c.stands)
            << c.underWine << " mask " << c.mask << " occurred " << c.occurred << " error " << c.error;
}

TEST(Win32Serial, WhetherWeRunUnderWineIsFoundOut)
{
    // scripts/test-windows runs this program under Wine with WINEPREFIX set.
    EXPECT_EQ(platform::RunningUnderWine(), std::getenv("WINEPREFIX") != nullptr);
}

TEST(Win32Serial, PortWithoutModemLinesIsToleratedUnderWineOnly)
{
    const auto path = PortWithoutModemLines();
    if (!path) GTEST_SKIP() << "KELVARO_PORT_WITHOUT_MODEM_LINES names no port";
    platform::RealClock clock;

    // The line changes: no-ops under Wine, the port's refusal on Windows.
    for (const bool underWine : {true, false}) {
        SCOPED_TRACE(underWine ? "under Wine" : "on Windows");
        Win32SerialHandle handle(clock, underWine);
        ASSERT_TRUE(handle.Open(*path)) << handle.LastError();
        for (const bool on : {true, false}) {
            EXPECT_EQ(handle.SetRts(on), underWine);
            if (!underWine) {
                EXPECT_EQ(handle.LastError(), Code(ERROR_NOT_SUPPORTED));
            }
            EXPECT_EQ(handle.SetDtr(on), underWine);
            if (!underWine) {
                EXPECT_EQ(handle.LastError(), Code(ERROR_NOT_SUPPORTED));
            }
        }
    }

    // Wine ends some transmit-empty waits at once as aborted, and reports
    // the event for others; each wait reports the queue empty.
    EXPECT_EQ(TransmitEmptyReported(*path, true, 5), 5);

    // Through the port class, which raises DTR last when it opens: the
    // link's error on Windows, an open port under Wine.
    const CancelFlag cancel{0};
    const std::wstring wide = platform::FromUtf8(*path);
    const auto opening = [&](bool underWine) -> std::wstring {
        platform::Win32PortOpener opener(clock, underWine);
        platform::Platform system{clock, opener};
        try {
            CommModel1 port(system, wide.c_str(), &cancel, 0);
        } catch (const oAPI::Error& e) {
            return e.what();
        }
        return L"(opened)";
    };
    EXPECT_EQ(opening(true), L"(opened)");
    EXPECT_EQ(opening(false), L"SetDTR");
}

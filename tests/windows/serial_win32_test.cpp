// The Windows serial backend where no serial port is needed: its failures on
// a port that does not exist or is no port, and the exclusive open.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "comm/comm_model1.hpp"
#include "comm/errors.hpp"
#include "platform/clock.hpp"
#include "platform/serial_win32.hpp"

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

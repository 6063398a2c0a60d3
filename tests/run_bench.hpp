#pragma once
// A simulated computer of one family on a virtual line at /dev/ttyS0, with
// the product's device kit and run controller in front of it, all on
// virtual time.

#include <chrono>
#include <string>
#include <vector>

#include "platform/port_path.hpp"
#include "platform/text.hpp"
#include "platform/virtual_line.hpp"
#include "recording_reporter.hpp"
#include "run/default_kit.hpp"
#include "run/run_controller.hpp"

template <typename Computer, int TypeIndex>
struct RunBench {
    static constexpr int kTypeIndex = TypeIndex;

    platform::VirtualClock clock;
    Computer computer;
    platform::VirtualLine line{clock, &computer};
    platform::VirtualPortOpener opener;
    platform::Platform platform{clock, opener};
    RecordingReporter reporter;
    CancelFlag cancel{0};
    EraseOptions options;

    RunBench()
    {
        // Devices open the path itself; runs open what the port text maps to.
        opener.Add("/dev/ttyS0", line);
        opener.Add(platform::ToUtf8(platform::PortPathFromText(L"/dev/ttyS0")), line);
    }

    RunOutcome Run(EraseOptions chosen, std::wstring port = L"/dev/ttyS0")
    {
        options = chosen;
        RunController controller(clock, MakeDefaultKit(platform));
        RunRequest request{std::move(port), kTypeIndex, [this] { return options; }, &cancel};
        return controller.Run(request, reporter).outcome;
    }

    // A check instead of an erase; `profileMemory` asks for the profile memory too.
    RunResult Check(bool profileMemory = false, Reporter* through = nullptr)
    {
        options = EraseOptions{false, false, false, profileMemory};
        RunController controller(clock, MakeDefaultKit(platform));
        RunRequest request{L"/dev/ttyS0", kTypeIndex, [this] { return options; }, &cancel};
        return controller.Check(request, through ? *through : reporter);
    }

    // An erase that takes a backup into `path` first; `through` as below.
    RunResult RunWithBackup(EraseOptions chosen, const std::string& path, Reporter* through = nullptr)
    {
        options = chosen;
        RunController controller(clock, MakeDefaultKit(platform));
        RunRequest request{L"/dev/ttyS0", kTypeIndex, [this] { return options; }, &cancel,
                           BackupRequest{path, "kelvaro-test", "3.3.0"}};
        return controller.Run(request, through ? *through : reporter);
    }

    // An erase seen through another reporter (a recorder in front of this one).
    RunResult RunThrough(EraseOptions chosen, Reporter& through)
    {
        options = chosen;
        RunController controller(clock, MakeDefaultKit(platform));
        RunRequest request{L"/dev/ttyS0", kTypeIndex, [this] { return options; }, &cancel};
        return controller.Run(request, through);
    }

    // Frames the computer heard from the host, in order.
    std::vector<std::vector<std::uint8_t>> HostFrames() const
    {
        std::vector<std::vector<std::uint8_t>> frames;
        for (const auto& f : computer.FrameLog())
            if (f.fromHost) frames.push_back(f.bytes);
        return frames;
    }
};

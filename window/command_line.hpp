#pragma once
// The window program's own command line, the same for both windows: read
// before any toolkit starts, so that --help, --version and a mistyped option
// are answered even where no window can open. Options of the toolkit under
// the window (Qt's -platform, -style, ...) are let through to it.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "window/texts.hpp"

namespace window {

// Exit statuses of the window program.
inline constexpr int kExitClosed = 0;      // the window was closed, or --help or --version answered
inline constexpr int kExitCannotStart = 1; // no display, no version record, or an error before the window showed
inline constexpr int kExitBadCommandLine = 2;

// An option that the toolkit reads itself, written with one dash as it
// also takes it with two.
struct ToolkitOption {
    enum class Value {
        None,        // -reverse
        Next,        // -platform offscreen
        NextOrJoined // -style Fusion, or -style=Fusion
    };
    std::string_view name;
    Value value = Value::None;
};

// The toolkit under the window: its name for the usage ("Qt"; empty where
// the window is the system's own), a sentence on its options, and those
// options.
struct Toolkit {
    std::string_view name;
    std::string_view note;
    std::span<const ToolkitOption> options;
};

struct LaunchRequest {
    enum class Action { Open, Help, Version, Refuse };
    Action action = Action::Open;
    bool simulators = false;                 // --simulators: list the built-in simulated computers
    std::vector<std::string> toolkitOptions; // the toolkit's options given, by name with one dash
    std::string refusal;                     // for Refuse: what is wrong, as "unknown option '--x'"
};

// Reads the arguments after the program's name, in order: the first of
// --help, --version or a mistake decides, and what follows it is not read.
LaunchRequest ParseLaunch(const std::vector<std::string>& args, const Toolkit& toolkit = {});

// The usage, as kelvaro(1) gives it, ending in a newline.
std::string LaunchUsage(const Toolkit& toolkit = {});
// "kelvaro 3.3.0" and the copyright line, from the version record; empty
// when the program has none.
std::string LaunchVersion(const VersionLabels& labels);
// The one line that refuses a command line, without a newline.
std::string LaunchRefusal(const LaunchRequest& request);

} // namespace window

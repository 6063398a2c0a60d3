/*
 * Turns the argument list into one launch request and builds the texts that answer it. Parsing
 * goes left to right and stops at the first help, version or refusal, while the simulator switch
 * and toolkit options gather in the request as it goes. The toolkit's option table decides which
 * other options are known and how they take values, and the same toolkit data extends the usage
 * text.
 */
#include "window/command_line.hpp"

#include "platform/text.hpp"

namespace window {

namespace {

constexpr std::string_view kHelp[] = {"--help", "-h"};
constexpr std::string_view kVersion[] = {"--version", "-V"};
constexpr std::string_view kSimulators = "--simulators";

bool OneOf(std::string_view arg, std::span<const std::string_view> names)
{
    for (std::string_view name : names)
        if (arg == name) return true;
    return false;
}

LaunchRequest Refused(std::string why)
{
    // Starts from a fresh request, so simulators or toolkit options gathered before the mistake
    // are not carried into the refusal.
    LaunchRequest request;
    request.action = LaunchRequest::Action::Refuse;
    request.refusal = std::move(why);
    return request;
}

} // namespace

LaunchRequest ParseLaunch(const std::vector<std::string>& args, const Toolkit& toolkit)
{
    LaunchRequest request;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (OneOf(arg, kHelp)) {
            request.action = LaunchRequest::Action::Help;
            return request;
        }
        if (OneOf(arg, kVersion)) {
            request.action = LaunchRequest::Action::Version;
            return request;
        }
        if (arg == kSimulators) {
            request.simulators = true;
            continue;
        }
        // The size test comes first, which keeps arg[0] in bounds for an empty argument; a lone
        // '-' is refused here too.
        if (arg.size() < 2 || arg[0] != '-') return Refused("unexpected argument '" + args[i] + "'");

        // Without '=', find gives npos and the whole argument is the name. The exact spellings
        // were handled above, so a match here means a value was joined, as in '--help=x'.
        const std::string_view name = arg.substr(0, arg.find('='));
        if (OneOf(name, kHelp) || OneOf(name, kVersion) || name == kSimulators)
            return Refused("option '" + std::string(name) + "' takes no value");

        // The toolkit takes its options with one dash or two.
        const std::string_view single = arg.starts_with("--") ? arg.substr(1) : arg;
        bool taken = false;
        // After '-style', the rest must begin with '=' to count as joined, so '-styles' does not
        // match '-style'.
        for (const ToolkitOption& option : toolkit.options) {
            const bool exact = single == option.name;
            const bool joined = single.starts_with(option.name) && single.substr(option.name.size()).starts_with('=');
            if (!exact && !joined) continue;
            const std::string shown(option.name);
            if (joined && option.value == ToolkitOption::Value::None)
                return Refused("option '" + shown + "' takes no value");
            if (joined && option.value == ToolkitOption::Value::Next)
                return Refused("option '" + shown + "' takes its value as the next argument");
            if (exact && option.value != ToolkitOption::Value::None) {
                if (i + 1 == args.size()) return Refused("option '" + shown + "' needs a value");
                // The next argument is stepped over unread, so after '-platform' even '--help' is
                // taken as its value.
                ++i;
            }
            // Only the name is kept, in its one-dash form: '--style=Fusion' is recorded as
            // '-style'.
            request.toolkitOptions.push_back(shown);
            taken = true;
            break;
        }
        if (!taken) return Refused("unknown option '" + args[i] + "'");
    }
    return request;
}

std::string LaunchUsage(const Toolkit& toolkit)
{
    std::string usage = "Usage: kelvaro [--simulators]";
    if (!toolkit.name.empty()) usage += " [" + std::string(toolkit.name) + " options]";
    usage += "\n"
             "  or:  kelvaro --help | --version\n"
             "\n"
             "Resets the memory of a dive computer through its interface cable, in a\n"
             "desktop window.\n"
             "\n"
             "      --simulators   also list the built-in simulated computers sim:type1 to\n"
             "                     sim:type3 in the port drop-down\n"
             "  -h, --help         show this text\n"
             "  -V, --version      show the version\n";
    if (!toolkit.note.empty()) usage += "\n" + std::string(toolkit.note) + "\n";
    usage += "\n"
             "Exit status:\n"
             "  0  the window was closed\n"
             "  1  the window could not start (without a display, for one)\n"
             "  2  bad command line\n";
    return usage;
}

std::string LaunchVersion(const VersionLabels& labels)
{
    if (labels.version.empty()) return {};
    return "kelvaro " + platform::ToUtf8(labels.version) + "\n" + platform::ToUtf8(labels.copyright) + "\n";
}

std::string LaunchRefusal(const LaunchRequest& request)
{
    return "kelvaro: " + request.refusal + "; 'kelvaro --help' lists the options";
}

} // namespace window

#include "cli/options.hpp"

namespace {
ParseResult Fail(std::string message)
{
    ParseResult r;
    r.error = std::move(message);
    return r;
}
} // namespace

const char* UsageText()
{
    return "Usage: kelvaro-cli --port PORT --type N [options]\n"
           "       kelvaro-cli --list-ports | --help | --version\n"
           "\n"
           "Resets the memory of a dive computer through its interface cable.\n"
           "\n"
           "  --port PORT        serial port: /dev/ttyUSB0, ttyUSB0, COM1 (= /dev/ttyS0),\n"
           "                     or sim:type1 for the built-in simulated computer\n"
           "  --type N           device family: 1, 2 or 3\n"
           "  --clear-history    clear the history counters\n"
           "  --clear-personal   clear the owner information\n"
           "  --clear-profile    clear the dive profiles\n"
           "  --factory-new      rewrite the profile memory as new (brings the three above)\n"
           "  --all              all four of the above\n"
           "  --trace            write every frame and modem-line change to standard error\n"
           "  --list-ports       list the serial ports: name, a tab, description\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "\n"
           "Exit status: 0 memory cleared without errors, 1 the run failed or reported\n"
           "errors, 2 bad command line.\n";
}

ParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    CliOptions& o = result.options;
    bool havePort = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        if (a == "--port") {
            if (!value(o.port)) return Fail("option '--port' needs a port name");
            havePort = true;
        } else if (a == "--type") {
            std::string t;
            if (!value(t)) return Fail("option '--type' needs 1, 2 or 3");
            if (t != "1" && t != "2" && t != "3") return Fail("invalid device type '" + t + "': use 1, 2 or 3");
            o.typeIndex = t[0] - '1';
        } else if (a == "--clear-history") {
            o.erase.clearHistory = true;
        } else if (a == "--clear-personal") {
            o.erase.clearPersonal = true;
        } else if (a == "--clear-profile") {
            o.erase.clearProfile = true;
        } else if (a == "--factory-new" || a == "--all") {
            // Factory New only makes sense with the other three, as in the window.
            o.erase = {true, true, true, true};
        } else if (a == "--trace") {
            o.trace = true;
        } else if (a == "--list-ports") {
            o.action = CliOptions::Action::ListPorts;
        } else if (a == "--help" || a == "-h") {
            o.action = CliOptions::Action::Help;
        } else if (a == "--version") {
            o.action = CliOptions::Action::Version;
        } else {
            return Fail("unknown option '" + a + "'");
        }
    }
    if (o.action == CliOptions::Action::Run) {
        if (!havePort) return Fail("missing --port");
        if (o.typeIndex < 0) return Fail("missing --type");
    }
    result.ok = true;
    return result;
}

#include "cli/options.hpp"

#include <getopt.h>

#include <cstring>
#include <string>

#include "run/families.hpp"

#include "cli/port_help.hpp"
#include "platform/same_file.hpp"
#include "window/option_rules.hpp"

namespace {

// Starts from a fresh result, so options already parsed before the error do not reach the caller.
ParseResult Fail(std::string message)
{
    ParseResult r;
    r.error = std::move(message);
    return r;
}

enum LongOnly : int {
    kClearHistory = 256,
    kClearPersonal,
    kClearProfile,
    kFactoryNew,
    kAll,
    kTrace,
    kListPorts,
    kCheck,
    kReport,
    kRestore,
    kForce,
    kBackup,
    kDetect,
    kHelpAll,
};

// The leading colon makes getopt_long return ':' for a missing value instead of the '?' it gives
// for other errors, which lets the parser tell the two apart. A colon after a letter means that
// the option takes a value.
constexpr char kShortOptions[] = ":p:t:hV";

const option kLongOptions[] = {
    {"port", required_argument, nullptr, 'p'},
    {"type", required_argument, nullptr, 't'},
    {"clear-history", no_argument, nullptr, kClearHistory},
    {"clear-personal", no_argument, nullptr, kClearPersonal},
    {"clear-profile", no_argument, nullptr, kClearProfile},
    {"factory-new", no_argument, nullptr, kFactoryNew},
    {"all", no_argument, nullptr, kAll},
    {"trace", no_argument, nullptr, kTrace},
    {"list-ports", no_argument, nullptr, kListPorts},
    {"check", no_argument, nullptr, kCheck},
    {"report", required_argument, nullptr, kReport},
    {"restore", required_argument, nullptr, kRestore},
    {"force", no_argument, nullptr, kForce},
    {"backup", required_argument, nullptr, kBackup},
    {"detect", no_argument, nullptr, kDetect},
    {"help", no_argument, nullptr, 'h'},
    {"help-all", no_argument, nullptr, kHelpAll},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The option as the user wrote it, for messages: "-p/--port".
std::string Spelling(int value)
{
    for (const option* o = kLongOptions; o->name; ++o) {
        if (o->val != value) continue;
        // Values from 256 up have no short letter, so kReport gives just "--report", while 'p'
        // gives "-p/--port".
        if (value >= 256) return std::string("--") + o->name;
        return "-" + std::string(1, static_cast<char>(value)) + "/--" + o->name;
    }
    return "-" + std::string(1, static_cast<char>(value));
}

// Why getopt_long refused the long option `arg` ("--name" or "--name=value").
std::string LongOptionError(const std::string& arg)
{
    // For "--check=1" the '=' is at 7, so the name is the 5 characters from position 2; without
    // '=' it runs to the end.
    const std::size_t eq = arg.find('=');
    const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::vector<std::string> candidates;
    for (const option* o = kLongOptions; o->name; ++o) {
        // A name that matches in full was refused for its value, since a missing value is reported
        // through ':' and never gets here.
        if (name == o->name) return "option '--" + name + "' takes no value";
        // An empty name, as in "--=x", would be the beginning of every option, so it is kept out
        // and ends up as unknown.
        if (!name.empty() && std::string(o->name).rfind(name, 0) == 0) candidates.push_back(std::string("--") + o->name);
    }
    // "--re" fits both --report and --restore, and the message lists the two.
    if (candidates.size() > 1) {
        std::string list;
        for (const std::string& c : candidates) list += (list.empty() ? "" : ", ") + c;
        return "ambiguous option '" + arg + "': could be " + list;
    }
    // A shortened name that fits one option is valid in itself, so again the value was the
    // trouble: "--he=1" is reported as '--help' taking no value.
    if (candidates.size() == 1) return "option '" + candidates[0] + "' takes no value";
    return "unknown option '" + arg + "'";
}

// Every option that takes a file name: one that begins with '-' is most
// likely the next option, taken as the file's name because the name was left
// out ("--report -p ..."), so it is refused rather than written to.
std::string FileNameRefusal(const std::string& option, const std::string& name)
{
    // "--report=" hands over an empty string. An empty name in the options stands for an option
    // that was not given, so letting it through would drop the user's request without a word.
    if (name.empty()) return "option '" + option + "' needs a file name";
    if (name[0] == '-')
        return "option '" + option + "' takes a file name, not '" + name + "': write ./" + name +
               " if that is really meant";
    return {};
}

} // namespace

std::string SameFileRefusal(const CliOptions& options)
{
    if (options.report.empty()) return {};
    const bool backup = !options.backup.empty();
    const std::string& kept = backup ? options.backup : options.restore;
    if (kept.empty() || !platform::SameFile(options.report, kept)) return {};
    const std::string names = options.report == kept ? "--report and " + std::string(backup ? "--backup" : "--restore") +
                                                           " both name " + kept
                                                     : "--report " + options.report + " is the same file as " +
                                                           (backup ? "--backup " : "--restore ") + kept;
    return names + ": the report would take the backup's place; give the report another name";
}

const char* UsageText()
{
    static const std::string text = [] {
        std::string families;
        for (const Family& f : Families()) families += "  " + std::to_string(f.number) + "  " + f.models + "\n";
        return "Usage: kelvaro-cli -p PORT [-t N|auto] --clear-...|--check|--detect [options]\n"
               "  or:  kelvaro-cli --restore=FILE -p PORT [--force] [options]\n"
               "\n"
               "  -p, --port=PORT      serial port (" + PortExamples() + ") or sim:type1 to 3\n"
               "  -t, --type=N         family 1, 2 or 3 (below); auto, or none: detect it first\n"
               "      --detect         only say which family's computer answers\n"
               "      --clear-history  clear the history counters\n"
               "      --clear-personal clear the owner information\n"
               "      --clear-profile  clear the dive profiles\n"
               "      --factory-new    rewrite the profile memory as new (with the three above)\n"
               "      --all            all four of the above\n"
               "      --check          only read, and say which parts hold data\n"
               "      --backup=FILE    before the erase, keep in FILE what it overwrites\n"
               "      --restore=FILE   put a backup back onto the computer it came from\n"
               "      --force          with --restore: also over a computer changed since\n"
               "      --report=FILE    write a report of the run (JSON; plain text for .txt)\n"
               "      --trace          write every frame and line change to standard error\n"
               "      --list-ports     list the serial ports\n"
               "  -h, --help           show this text\n"
               "      --help-all       show every detail of the options and exit statuses\n"
               "  -V, --version        show the version\n"
               "Families and their models:\n" +
               families +
               "Exit status: 0 done, 1 failed, 2 bad command line, 3 --check found data,\n"
               "  4 backup not kept, 5 backup refused, 6 another computer, 7 computer changed\n"
               "  since the erase, 130 stopped (Ctrl-C). Nothing was written for 4 to 7.\n"
               "Every detail: kelvaro-cli --help-all, or man kelvaro-cli (kelvaro-cli(1)).\n";
    }();
    return text.c_str();
}

const char* FullHelpText()
{
    static const std::string text = [] {
        std::string families;
        for (const Family& f : Families())
            families += "  " + std::to_string(f.number) + "    " + f.models + "\n";
        return std::string(
                   "Usage: kelvaro-cli -p PORT [-t N|auto] [options]\n"
                   "  or:  kelvaro-cli [-t N|auto] [options] [--] PORT\n"
                   "  or:  kelvaro-cli --backup=FILE -p PORT [-t N] --clear-... [options]\n"
                   "  or:  kelvaro-cli --check -p PORT [-t N] [--factory-new] [--report=FILE]\n"
                   "  or:  kelvaro-cli --detect -p PORT [--report=FILE]\n"
                   "  or:  kelvaro-cli --restore=FILE -p PORT [-t auto] [--force] [--report=FILE]\n"
                   "  or:  kelvaro-cli --list-ports | --help | --help-all | --version\n"
                   "\n"
                   "Resets the memory of a dive computer through its interface cable; with\n"
                   "--check, looks at it without writing anything; with --detect, finds out\n"
                   "which family it is of; with --restore, puts back a backup taken before an\n"
                   "erase.\n"
                   "\n"
                   "  -p, --port=PORT        " + PortHelp() +
                   "                         or sim:type1 for the built-in simulated computer;\n"
                   "                         may also be given as the one operand (after '--'\n"
                   "                         when it starts with '-')\n"
                   "  -t, --type=N           device family: 1, 2 or 3 (the models of each are\n"
                   "                         listed below), or auto: find it first as --detect\n"
                   "                         does, say it in one line, then run as that family;\n"
                   "                         an erase, a check or a backup without -t does so too\n"
                   "      --detect           say which family's computer answers on PORT, with its\n"
                   "                         model code, its identity and its family's models:\n"
                   "                         each family's own connection is tried in turn (type\n"
                   "                         1, 2, 3; four rounds), which sends only that\n"
                   "                         connection's frames: the type 1 probe, the type 2\n"
                   "                         and 3 identify and their read of the profile\n"
                   "                         pointers; nothing is written and nothing reset\n"
                   "      --clear-history    clear the history counters\n"
                   "      --clear-personal   clear the owner information\n"
                   "      --clear-profile    clear the dive profiles\n"
                   "      --factory-new      rewrite the profile memory as new (brings the three above)\n"
                   "      --all              all four of the above\n"
                   "      --check            read the computer without writing to it: show its identity\n"
                   "                         and say whether the owner information, history counters\n"
                   "                         and profile bookkeeping already hold what an erase leaves;\n"
                   "                         with --factory-new also the profile memory (takes long)\n"
                   "      --report=FILE      write a report of the run (erase, check, detect or\n"
                   "                         restore) to FILE: JSON, or plain text when FILE ends\n"
                   "                         in .txt; written whole or not at all and readable by\n"
                   "                         its owner alone (as a backup is); an existing FILE\n"
                   "                         is replaced only by a complete report; a FILE that is\n"
                   "                         a device (the port), a FIFO, a directory or a socket\n"
                   "                         is refused before the run starts, as are the FILE\n"
                   "                         of --backup or --restore under any name, and a FILE\n"
                   "                         that begins with '-' (write ./-name for such a file)\n"
                   "      --backup=FILE      before the erase writes anything, read every byte it is\n"
                   "                         about to overwrite (with --factory-new the whole profile\n"
                   "                         memory) and keep it in FILE, JSON with a SHA-256 digest;\n"
                   "                         the erase starts only once FILE is complete on disk and\n"
                   "                         read back. The reads add seconds, or with --factory-new\n"
                   "                         about 4 min on type 1, 3 min on type 2 and 21 min on\n"
                   "                         type 3; the time is said before they start. A FILE\n"
                   "                         that is not a file is refused before the run (exit\n"
                   "                         status 4), one that begins with '-' as for --report\n"
                   "      --restore=FILE     put the backup in FILE back onto the computer it was\n"
                   "                         taken from; the device type is the file's (a --type\n"
                   "                         that differs is refused; with -t auto the computer\n"
                   "                         is detected first and one of another family refused,\n"
                   "                         exit status 6). Nothing is written when\n"
                   "                         FILE is damaged, edited or of a newer format, when\n"
                   "                         the computer is another one, or when it has changed\n"
                   "                         since the erase (logged a dive); run it again to\n"
                   "                         finish a restore that was cut short. A FILE that\n"
                   "                         begins with '-' is refused as for --report\n"
                   "      --force            with --restore: restore over a computer that changed\n"
                   "                         since the erase; what it logged since is lost\n"
                   "      --trace            write every frame and modem-line change to standard error,\n"
                   "                         timed in ms from the start of the run\n"
                   "      --list-ports       list the serial ports: name, a tab, description\n"
                   "  -h, --help             show the options, one line each\n"
                   "      --help-all         show this text\n"
                   "  -V, --version          show the version\n"
                   "\n"
                   "Device families and their models:\n") +
               families +
               "\n"
               "Exit status:\n"
               "  0    the chosen memory was cleared without errors;\n"
               "       with --check: every part checked is already cleared;\n"
               "       with --detect: a computer of a known family answered;\n"
               "       with --restore: every range of the backup is back\n"
               "  1    the run failed, found no port or no computer, or reported errors;\n"
               "       with --detect: no known computer answered;\n"
               "       with --restore: not every range is back\n"
               "  2    bad command line, a --report FILE that is not a file or is the\n"
               "       --backup or --restore FILE, or a --type that is not the --restore FILE's\n"
               "  3    with --check: some part holds data (the check itself went well)\n"
               "  4    with --backup: the backup could not be kept (FILE is not a file, its\n"
               "       folder cannot be written, no room), so nothing was written to the computer\n"
               "  5    with --restore: FILE refused (it cannot be read, is damaged or edited,\n"
               "       or is of a newer format); nothing was sent\n"
               "  6    with --restore: not the computer the backup was taken from (or, with\n"
               "       -t auto, a computer of another family); nothing was written\n"
               "  7    with --restore: the computer changed since the erase; nothing was\n"
               "       written (--force restores anyway)\n"
               "  130  stopped by the user (Ctrl-C)\n"
               "A report that cannot be written after the run (no such directory, no room)\n"
               "is said on standard error, leaves an existing FILE as it was, and leaves the\n"
               "exit status as the run made it.\n";
    }();
    return text.c_str();
}

ParseResult ParseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    CliOptions& o = result.options;
    if (args.empty()) {
        o.action = CliOptions::Action::Usage;
        result.ok = true;
        return result;
    }

    // getopt_long wants a writable argv that ends in a null pointer.
    std::vector<std::string> storage;
    storage.reserve(args.size() + 1);
    storage.emplace_back("kelvaro-cli");
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(storage.size());

    // 0 makes glibc start afresh, so the parser can be called more than once.
    optind = 0;
    opterr = 0;
    bool havePort = false;
    bool all = false;
    bool autoType = false; // -t auto, the last -t given
    for (;;) {
        const int c = getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (c == -1) break;
        switch (c) {
        case 'p':
            o.port = optarg;
            havePort = true;
            break;
        case 't': {
            const std::string t = optarg;
            if (t == "auto") {
                o.typeIndex = -1;
                autoType = true;
                break;
            }
            if (t != "1" && t != "2" && t != "3") return Fail("invalid device type '" + t + "': use 1, 2, 3 or auto");
            o.typeIndex = t[0] - '1';
            autoType = false;
            break;
        }
        case kClearHistory: o.erase.clearHistory = true; break;
        case kClearPersonal: o.erase.clearPersonal = true; break;
        case kClearProfile: o.erase.clearProfile = true; break;
        case kFactoryNew: o.erase.factoryNew = true; break;
        case kAll:
            o.erase.factoryNew = true;
            all = true;
            break;
        case kTrace: o.trace = true; break;
        case kCheck: o.check = true; break;
        case kReport:
            if (std::string refusal = FileNameRefusal("--report", optarg); !refusal.empty()) return Fail(refusal);
            o.report = optarg;
            break;
        case kRestore:
            if (std::string refusal = FileNameRefusal("--restore", optarg); !refusal.empty()) return Fail(refusal);
            o.restore = optarg;
            break;
        case kForce: o.force = true; break;
        case kBackup:
            if (std::string refusal = FileNameRefusal("--backup", optarg); !refusal.empty()) return Fail(refusal);
            o.backup = optarg;
            break;
        case kDetect: o.detect = true; break;
        case kListPorts: o.action = CliOptions::Action::ListPorts; break;
        case 'h': o.action = CliOptions::Action::Help; break;
        case kHelpAll: o.action = CliOptions::Action::HelpAll; break;
        case 'V': o.action = CliOptions::Action::Version; break;
        case ':': return Fail("option '" + Spelling(optopt) + "' needs a value");
        default: {
            // An unknown short option leaves its letter in optopt. A refused
            // long option leaves 0 there (unknown, ambiguous) or the option's
            // own value (a value it does not take), and is the argument just
            // read; optind does not move inside a group of short options.
            const bool shortOption = optopt > 0 && optopt < 256 && optopt != ':' &&
                                     std::strchr(kShortOptions, optopt) == nullptr;
            if (shortOption) return Fail("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
            return Fail(LongOptionError(argv[static_cast<std::size_t>(optind - 1)]));
        }
        }
    }

    // getopt_long has moved the operands to the end of argv.
    for (int i = optind; i < argc; ++i) {
        const std::string operand = argv[static_cast<std::size_t>(i)];
        if (havePort) return Fail("unexpected argument '" + operand + "': the port is already given");
        o.port = operand;
        havePort = true;
    }
    if (o.action == CliOptions::Action::Run && !havePort) return Fail("missing --port");
    if (o.detect) {
        if (o.typeIndex >= 0 || autoType) return Fail("--detect finds the device type: give no --type with it");
        if (!o.restore.empty() || !o.backup.empty() || o.check || o.force || all || o.erase.clearHistory ||
            o.erase.clearPersonal || o.erase.clearProfile || o.erase.factoryNew)
            return Fail("--detect only says which computer answers: it takes no --clear-... option, --all, "
                        "--factory-new, --check, --backup, --restore or --force");
        result.ok = true;
        return result;
    }
    // Without a type, an erase, a check or a backup finds it first; a
    // restore's family is its file's.
    o.detectType = o.action == CliOptions::Action::Run && (autoType || (o.typeIndex < 0 && o.restore.empty()));
    if (!o.restore.empty()) {
        if (o.check) return Fail("--restore writes and --check only reads: give one of them");
        if (!o.backup.empty())
            return Fail("--restore puts a backup back and --backup takes one before an erase: give one of them");
        if (all || o.erase.clearHistory || o.erase.clearPersonal || o.erase.clearProfile || o.erase.factoryNew)
            return Fail("--restore puts back the parts its backup holds and takes no --clear-... option, "
                        "--factory-new or --all");
        result.ok = true;
        return result;
    }
    if (o.force) return Fail("--force goes with --restore");
    if (o.check && !o.backup.empty())
        return Fail("--backup keeps what an erase is about to overwrite; a --check writes nothing");
    if (o.check) {
        // A check reads everything an erase writes; only the long profile memory is asked for.
        if (all || o.erase.clearHistory || o.erase.clearPersonal || o.erase.clearProfile)
            return Fail("--check reads every part an erase clears and takes no --clear-... option or --all "
                        "(--factory-new adds the profile memory)");
        result.ok = true;
        return result;
    }
    // Factory New brings the other three, as in the window.
    o.erase = window::WithFactoryRule(o.erase);
    if (!o.backup.empty() && !o.erase.clearHistory && !o.erase.clearPersonal && !o.erase.clearProfile)
        return Fail("--backup keeps what an erase overwrites, and no part is chosen to clear "
                    "(--clear-history, --clear-personal, --clear-profile, --factory-new or --all)");
    result.ok = true;
    return result;
}

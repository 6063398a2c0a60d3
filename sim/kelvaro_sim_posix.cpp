// kelvaro-sim: a simulated dive computer on a pseudo-terminal, for trying
// the program end to end without hardware.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.hpp"
#include "platform/whole_file.hpp"
#include "sim/pty_server_posix.hpp"
#include "sim/simulated_computer.hpp"

namespace {

// Returned for bad arguments and also when the memory image, identity or addresses don't suit the
// chosen computer. Failures of the pseudo-terminal or of saving files return 1 instead.
constexpr int kUsageError = 2;

// Written by hand beside ParseArguments, which compares flags with its own strings. A new option,
// default or limit has to be changed in both places.
const char kHelp[] =
    "Usage: kelvaro-sim --type N [--identity HEX] [--memory FILE] [faults] [--log FILE]\n"
    "\n"
    "Serves a simulated dive computer of family N on a new pseudo-terminal\n"
    "until interrupted (Ctrl-C, SIGTERM, or its terminal closing). The first\n"
    "line printed is the terminal's path, for the port of the program under test.\n"
    "It serves run after run, and keeps what they wrote until it ends.\n"
    "\n"
    "  --type N                  the family: 1, 2 or 3\n"
    "  --identity HEX            the identity the computer gives when asked who it\n"
    "                            is, as hex pairs: 2 bytes for type 1 (e.g. 0A1B),\n"
    "                            4 for types 2 and 3 (e.g. 0A1B2C3D); two computers\n"
    "                            with different identities are different computers\n"
    "  --memory FILE             start from the memory image in FILE, if there is\n"
    "                            one, and save the memory to FILE as it starts\n"
    "                            and again on exit; the image is the family's\n"
    "                            whole memory, byte for byte (8192 bytes for type\n"
    "                            1, 32767 for type 2, 32760 for type 3). A type 1\n"
    "                            computer keeps its identity in memory, so the\n"
    "                            image holds it (--identity wins over it); types\n"
    "                            2 and 3 take theirs from --identity each time\n"
    "  --log FILE                on exit, write the frames seen and the final\n"
    "                            memory image to FILE\n"
    "What the protocol leaves open:\n"
    "  --echo WAY                how the type 2 cable's echo shares the wire with\n"
    "                            a reply: interleaved (the default), after-reply\n"
    "                            (held until a reply in progress has ended) or\n"
    "                            behind-queued (held behind every reply begun or\n"
    "                            about to begin)\n"
    "  --reply-header WHAT       what a reply's header bytes hold: request (the\n"
    "                            request's own bytes, the default) or other\n"
    "Faults (counts apply to the next N replies or frames):\n"
    "  --silent                  hear frames but answer none\n"
    "  --drop-replies N          send no reply (the command is still carried out)\n"
    "  --bad-check N             send a wrong check byte\n"
    "  --short-replies N         leave out the last byte\n"
    "  --extra-byte N            add a byte after the check byte\n"
    "  --bad-write-length N      give a write reply a length one too high (type 1)\n"
    "  --read-back-differs ADDR  reads return the byte at ADDR altered\n"
    "  --fail-block ADDR[:TIMES]\n"
    "                            reads and writes of the block at ADDR go unanswered\n"
    "                            (a write stores nothing), TIMES times (default 1),\n"
    "                            then the block answers again\n"
    "  --stop-answering-from N   answer nothing from the Nth frame from the host on\n"
    "  --hang-up-after N         the line goes away after N frames from the host\n"
    "  --late-reply N:MS         send the Nth reply (counting from 1) MS ms late;\n"
    "                            may be given more than once\n"
    "  --stray N:MS:HEX          one stray byte HEX goes to the host MS ms after\n"
    "                            the Nth frame from the host; may be given more\n"
    "                            than once\n"
    "  --set-memory ADDR:HEX     before serving, put the bytes HEX (two hex digits\n"
    "                            each) into the memory from ADDR on; may be given\n"
    "                            more than once\n"
    "  --help                    show this text\n"
    "Numbers are decimal or 0x hexadecimal.\n";

// The one thing the signal handler touches. Serve is handed this flag, and main does its saving
// after Serve returns, so no file work happens inside a handler.
std::atomic<bool> g_stop{false};
// A handler may interrupt the very thread that uses the flag. An atomic built on a lock could then
// deadlock, so the build stops on a platform where it isn't lock-free.
static_assert(std::atomic<bool>::is_always_lock_free);

// Stays at a single store: printing, allocating or writing files is not allowed in a signal
// handler.
void OnStopSignal(int) { g_stop.store(true); }

// What the command line asked for, before it is checked against a real computer. Addresses and the
// identity's length depend on the family, so main checks them once the computer exists.
struct Options {
    int type = 0;
    // Unset leaves the computer the identity it has, whether built in or loaded with its memory
    // image.
    std::optional<std::vector<std::uint8_t>> identity;
    std::optional<std::string> memoryPath;
    sim::Faults faults;
    sim::Behaviour behaviour;
    // `behaviour` holds an echo timing whether or not the option was given, so this flag is what
    // lets ParseArguments refuse --echo for the other types.
    bool echoGiven = false;
    int hangUpAfter = 0; // 0: never
    std::optional<std::string> logPath;
    // Keyed by reply number, so giving the same number twice keeps the later delay.
    std::map<std::uint32_t, std::uint32_t> lateReplies; // reply number (from 1) -> ms late
    // A list rather than a map: SetMemory applies the changes in command-line order, and where two
    // overlap the later one wins.
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> memoryChanges;
};

// Thrown by the parsing and checking helpers and caught in main, which prints the message after
// the program's name. It does not derive from std::exception, so a handler for that type would not
// catch it.
struct UsageError {
    std::string message;
};

// Decimal or 0x hexadecimal, at most `max`.
std::uint32_t ParseNumber(const std::string& flag, const std::string& text, std::uint32_t max)
{
    // More than two characters are required, so a bare "0x" is read as decimal and refused at its
    // 'x'.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const std::string digits = hex ? text.substr(2) : text;
    const int base = hex ? 16 : 10;
    // Empty text never enters the loop and would otherwise pass as 0.
    bool ok = !digits.empty();
    unsigned long long value = 0;
    for (char c : digits) {
        // Signs, spaces and points keep d at -1 and are refused, so "-1" cannot wrap round to a
        // large number.
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        if (d < 0) {
            ok = false;
            break;
        }
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        // Tested after each digit, so the value is at most `max` when it is next multiplied and
        // cannot overflow 64 bits. With max 65535, "70000" goes 7, 70, 700, 7000 and is refused at
        // 70000.
        if (value > max) {
            ok = false;
            break;
        }
    }
    if (!ok) throw UsageError{flag + ": '" + text + "' is not a number from 0 to " + std::to_string(max)};
    return static_cast<std::uint32_t>(value);
}

// Hex digits, two per byte.
std::vector<std::uint8_t> ParseHexBytes(const std::string& flag, const std::string& text)
{
    auto bytes = platform::ParseHexPairs(text);
    if (!bytes) throw UsageError{flag + ": '" + text + "' is not bytes in hex digits, two per byte"};
    return *bytes;
}

// "A:B" split at its first colon; the colon is required.
std::pair<std::string, std::string> SplitPair(const std::string& flag, const std::string& text, const char* form)
{
    // Only the first colon splits, so the second half may hold more of them. --stray relies on
    // this and splits twice: "3:20:FF" gives "3" and "20:FF", then "20" and "FF".
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw UsageError{flag + ": '" + text + "' is not " + form};
    return {text.substr(0, colon), text.substr(colon + 1)};
}

// Counts are parsed unsigned but stored as int, and this bound keeps the casts from changing a
// value.
constexpr std::uint32_t kMaxCount = std::numeric_limits<int>::max();
// Ten minutes: later than any read of the program under test waits.
constexpr std::uint32_t kMaxLateMs = 600000;
// Addresses are checked against the family's memory once the family is known.
constexpr std::uint32_t kMaxAddress = 0xFFFF;

// Works through the arguments from left to right and throws UsageError at the first bad one, even
// if --help is also present. Checks that involve two options wait until the loop is done, so their
// order on the command line doesn't matter.
Options ParseArguments(const std::vector<std::string>& args, bool& help)
{
    Options o;
    bool typeGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // Accepts "--flag=value" as well as "--flag value". The split is at the first '=', so
        // "--log=a=b" names the file "a=b".
        if (const auto eq = flag.find('='); flag.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = flag.substr(eq + 1);
            flag.resize(eq);
        }
        // Moves `i` on when the value is the next argument, so a branch must call it once at most.
        // The next argument is taken as it is: in "--log --silent", "--silent" is the file name.
        auto value = [&]() -> std::string {
            if (inlineValue) return *inlineValue;
            if (i + 1 >= args.size()) throw UsageError{flag + ": a value is missing"};
            return args[++i];
        };
        auto count = [&] { return static_cast<int>(ParseNumber(flag, value(), kMaxCount)); };
        // Called by the switches, so that "--silent=0" is an error rather than turning silence on.
        auto noValue = [&] {
            if (inlineValue) throw UsageError{flag + ": takes no value"};
        };

        if (flag == "--help" || flag == "-h") {
            noValue();
            help = true;
        } else if (flag == "--type") {
            // Takes a wide range here; the test after the loop gives the clearer message that
            // names 1, 2 and 3.
            o.type = static_cast<int>(ParseNumber(flag, value(), kMaxCount));
            typeGiven = true;
        } else if (flag == "--log") {
            o.logPath = value();
            if (o.logPath->empty()) throw UsageError{"--log: the file name is empty"};
        } else if (flag == "--identity") {
            const std::string text = value();
            // Checks the hex form alone. The right length depends on the type, which may come
            // later on the line, so SetIdentity judges it in main.
            o.identity = platform::ParseHexPairs(text);
            if (!o.identity) throw UsageError{"--identity: '" + text + "' is not bytes in hex pairs (e.g. 0A1B2C3D)"};
        } else if (flag == "--memory") {
            o.memoryPath = value();
            if (o.memoryPath->empty()) throw UsageError{"--memory: the file name is empty"};
        } else if (flag == "--silent") {
            noValue();
            o.faults.silent = true;
        } else if (flag == "--drop-replies") {
            o.faults.dropReplies = count();
        } else if (flag == "--bad-check") {
            o.faults.badCheckReplies = count();
        } else if (flag == "--short-replies") {
            o.faults.shortReplies = count();
        } else if (flag == "--extra-byte") {
            o.faults.extraByteReplies = count();
        } else if (flag == "--bad-write-length") {
            o.faults.badWriteLengthReplies = count();
        } else if (flag == "--read-back-differs") {
            o.faults.readBackDiffersAt = static_cast<std::uint16_t>(ParseNumber(flag, value(), kMaxAddress));
        } else if (flag == "--fail-block") {
            const std::string v = value();
            const auto colon = v.find(':');
            // When there is no colon, substr(0, npos) is the whole text. "0x100:3" fails the block
            // at 256 three times, and "0x100" fails it once.
            o.faults.failBlockAt = static_cast<std::uint16_t>(ParseNumber(flag, v.substr(0, colon), kMaxAddress));
            o.faults.failBlockTimes =
                colon == std::string::npos ? 1 : static_cast<int>(ParseNumber(flag, v.substr(colon + 1), kMaxCount));
        } else if (flag == "--stop-answering-from") {
            o.faults.stopAnsweringFrom = count();
            if (o.faults.stopAnsweringFrom == 0) throw UsageError{"--stop-answering-from: must be at least 1"};
        } else if (flag == "--late-reply") {
            const auto [nth, ms] = SplitPair(flag, value(), "N:MS");
            const std::uint32_t n = ParseNumber(flag, nth, kMaxCount);
            if (n == 0) throw UsageError{"--late-reply: replies count from 1"};
            o.lateReplies[n] = ParseNumber(flag, ms, kMaxLateMs);
        } else if (flag == "--echo") {
            const std::string way = value();
            // Writes the timing straight into the behaviour when the name is known. Otherwise the
            // throw drops the half-filled options.
            if (!platform::EchoTimingFromName(way.c_str(), o.behaviour.echo))
                throw UsageError{"--echo: '" + way + "' is not interleaved, after-reply or behind-queued"};
            o.echoGiven = true;
        } else if (flag == "--reply-header") {
            const std::string what = value();
            if (what == "request")
                o.behaviour.header = sim::Behaviour::Header::Request;
            else if (what == "other")
                o.behaviour.header = sim::Behaviour::Header::Other;
            else
                throw UsageError{"--reply-header: '" + what + "' is not request or other"};
        } else if (flag == "--stray") {
            const auto [nth, rest] = SplitPair(flag, value(), "N:MS:HEX");
            const auto [ms, hex] = SplitPair(flag, rest, "N:MS:HEX");
            const std::uint32_t n = ParseNumber(flag, nth, kMaxCount);
            if (n == 0) throw UsageError{"--stray: frames count from 1"};
            // Parsed into a list first, so that "FFEE" can be refused by its length instead of
            // losing a byte.
            const std::vector<std::uint8_t> byte = ParseHexBytes(flag, hex);
            if (byte.size() != 1) throw UsageError{"--stray: '" + hex + "' is not one byte in two hex digits"};
            o.faults.strays.push_back(
                {static_cast<int>(n), std::chrono::milliseconds(ParseNumber(flag, ms, kMaxLateMs)), byte[0]});
        } else if (flag == "--set-memory") {
            const auto [address, hex] = SplitPair(flag, value(), "ADDR:HEX");
            o.memoryChanges.emplace_back(ParseNumber(flag, address, kMaxAddress), ParseHexBytes(flag, hex));
        } else if (flag == "--hang-up-after") {
            o.hangUpAfter = count();
            // 0 stands for "never" in hangUpAfter, so accepting it would quietly turn the option
            // off.
            if (o.hangUpAfter == 0) throw UsageError{"--hang-up-after: must be at least 1"};
        } else {
            // Shows the argument as typed, with any "=value". `i` still points at it, because
            // value() has not been called on this path.
            throw UsageError{"unknown option '" + args[i] + "' (see --help)"};
        }
    }
    // Comes before the required options are checked, so --help works without --type.
    if (help) return o;
    if (!typeGiven) throw UsageError{"--type is required (see --help)"};
    if (o.type < 1 || o.type > 3) throw UsageError{"--type: '" + std::to_string(o.type) + "' is not 1, 2 or 3"};
    // Has to wait for the whole line, since --type may follow --echo.
    if (o.echoGiven && o.type != 2) throw UsageError{"--echo: only the type 2 cable echoes"};
    return o;
}

// Faults that name an address must name one the computer has.
void CheckAddresses(const sim::Faults& faults, std::size_t memorySize)
{
    auto check = [memorySize](const char* flag, const std::optional<std::uint16_t>& address) {
        if (address && *address >= memorySize)
            throw UsageError{std::string(flag) + ": address " + std::to_string(*address) +
                             " is beyond this computer's memory (0 to " + std::to_string(memorySize - 1) + ")"};
    };
    check("--read-back-differs", faults.readBackDiffersAt);
    check("--fail-block", faults.failBlockAt);
}

// Applies the changes in turn and throws at the first that doesn't fit. Earlier ones are by then
// in memory, which does no harm because main exits before anything is saved.
void SetMemory(const Options& options, std::vector<std::uint8_t>& memory)
{
    for (const auto& [address, bytes] : options.memoryChanges) {
        // Tests the end of the range, not just its start. With 8192 bytes of memory, two bytes at
        // 8190 end at 8192 and fit, while two at 8191 do not. Without this the copy would write
        // past the vector.
        if (address + bytes.size() > memory.size())
            throw UsageError{"--set-memory: " + std::to_string(bytes.size()) + " bytes at " + std::to_string(address) +
                             " run beyond this computer's memory (0 to " + std::to_string(memory.size() - 1) + ")"};
        std::copy(bytes.begin(), bytes.end(), memory.begin() + address);
    }
}

// The frames seen and the final memory image, as text.
std::string LogText(const sim::SimulatedComputer& computer)
{
    std::string text = "# frames: time in ms, sender, bytes\n";
    char line[64];
    for (const auto& frame : computer.FrameLog()) {
        // The count is divided by 1000 to give milliseconds with three decimals: 12345 prints as
        // "12.345".
        std::snprintf(line, sizeof line, "%.3f ", static_cast<double>(frame.time.count()) / 1000.0);
        text += line;
        // An entry with a note is printed as the note alone, in place of the sender and bytes.
        if (!frame.note.empty())
            text += "note " + frame.note;
        else
            text += std::string(frame.fromHost ? "host " : "computer ") +
                    platform::HexBytes(frame.bytes.data(), frame.bytes.size());
        text += '\n';
    }
    text += "# memory\n";
    const auto& memory = computer.Memory();
    for (std::size_t a = 0; a < memory.size(); a += 16) {
        std::snprintf(line, sizeof line, "%04zX: ", a);
        text += line;
        // The last row may be short, and min keeps it inside the memory. An image of 32760 bytes
        // ends with a row of 8 at 7FF0.
        text += platform::HexBytes(memory.data() + a, std::min<std::size_t>(16, memory.size() - a));
        text += '\n';
    }
    return text;
}

enum class Loaded { Image, NoFile };

// The memory image in `path` into the computer; none there is no fault: the
// computer starts fresh and its memory is saved there on exit.
Loaded LoadMemory(const std::string& path, sim::SimulatedComputer& computer, int family)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // Just a missing file means a fresh start. With any other error, such as a denied folder,
        // an image may exist, and going on could later save over it.
        if (errno == ENOENT) return Loaded::NoFile;
        throw UsageError{"--memory: cannot read " + path + ": " + std::strerror(errno)};
    }
    // Checked before opening, because opening a named pipe for reading can block until a writer
    // appears.
    if (!S_ISREG(st.st_mode)) throw UsageError{"--memory: " + path + " is not a regular file"};
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw UsageError{"--memory: cannot read " + path + ": " + std::strerror(errno)};
    // One byte more than the image needs, which shows up a file that is too long without reading
    // it all. For 8192 bytes, a file of 9000 reads as 8193 and is reported as "more than 8192".
    std::vector<std::uint8_t> image(computer.Memory().size() + 1);
    const std::size_t n = std::fread(image.data(), 1, image.size(), f);
    // Asked before fclose, after which the stream must not be used. It tells a read error from a
    // file that is merely short.
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw UsageError{"--memory: cannot read " + path};
    if (n != computer.Memory().size())
        throw UsageError{"--memory: " + path + " is not a type " + std::to_string(family) + " memory image (" +
                         (n > computer.Memory().size() ? "more than " + std::to_string(computer.Memory().size())
                                                       : std::to_string(n)) +
                         " bytes, where the image is " + std::to_string(computer.Memory().size()) + ")"};
    // Drops the spare byte, so the computer's memory keeps its exact size.
    image.resize(n);
    computer.Memory() = std::move(image);
    return Loaded::Image;
}

} // namespace

// The order matters: options, computer, image, identity, memory changes, a trial save, the signal
// handlers, and then the path for the program under test. After serving, the memory is saved again
// and the log is written.
int main(int argc, char** argv)
{
    Options options;
    bool help = false;
    try {
        options = ParseArguments(std::vector<std::string>(argv + 1, argv + argc), help);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kelvaro-sim: %s\n", e.message.c_str());
        return kUsageError;
    }
    if (help) {
        // Help that was asked for goes to stdout with status 0; error messages go to stderr and
        // leave stdout empty.
        std::fputs(kHelp, stdout);
        return 0;
    }

    const std::unique_ptr<sim::SimulatedComputer> made = sim::MakeComputer(options.type, options.faults);
    if (!made) {
        std::fprintf(stderr, "kelvaro-sim: type %d is not simulated in this build\n", options.type);
        return kUsageError;
    }
    sim::SimulatedComputer& computer = *made;
    computer.Behaviour() = options.behaviour;
    // The computer's own memory and identity first; what the other options
    // change goes over them.
    try {
        // Comes before the identity is set: a type 1 image carries an identity of its own and
        // would otherwise overwrite the one from --identity.
        if (options.memoryPath) LoadMemory(*options.memoryPath, computer, options.type);
        // SetIdentity returning false is reported as a wrong length. The message takes the right
        // one from the computer's present identity: 2 bytes, 4 hex digits, for type 1.
        if (options.identity && !computer.SetIdentity(*options.identity))
            throw UsageError{"--identity: a type " + std::to_string(options.type) + " computer's identity is " +
                             std::to_string(computer.Identity().size()) + " bytes (" +
                             std::to_string(2 * computer.Identity().size()) + " hex digits), not " +
                             std::to_string(options.identity->size())};
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kelvaro-sim: %s\n", e.message.c_str());
        return kUsageError;
    }
    try {
        // Both steps need the computer's memory size. SetMemory comes after the image and
        // identity, so --set-memory has the last word on the bytes it names.
        CheckAddresses(options.faults, computer.Memory().size());
        SetMemory(options, computer.Memory());
    } catch (const UsageError& e) {
        std::fprintf(stderr, "kelvaro-sim: %s\n", e.message.c_str());
        return kUsageError;
    }
    if (!options.lateReplies.empty()) {
        std::uint32_t replies = 0;
        // `replies` is captured by value and the lambda is mutable, so the count lives in the hook
        // from one reply to the next. `options` is captured by reference and outlives the serving,
        // as it belongs to main.
        computer.SetReplyHook([&options, replies](std::vector<std::uint8_t>& reply, platform::Duration& delay) mutable {
            // An empty reply is passed over without being counted, so the numbers in --late-reply
            // refer to replies that have bytes.
            if (reply.empty()) return;
            const auto late = options.lateReplies.find(++replies);
            // Added to any delay already there. With "2:500" the second reply goes out 500 ms
            // later than it would have, and the others keep their timing.
            if (late != options.lateReplies.end()) delay += std::chrono::milliseconds(late->second);
        });
    }
    // Declared after the computer it serves, so it is destroyed first.
    sim::PtyServer server(computer);
    if (!server.Open()) {
        std::fprintf(stderr, "kelvaro-sim: cannot make a pseudo-terminal: %s\n", std::strerror(server.LastError()));
        return 1;
    }
    // Saved once before serving, so a file that cannot be written is known
    // now, not after a session whose memory it would lose.
    auto saveMemory = [&] {
        // Without --memory there is nothing to save, and that counts as success, so callers need
        // not test for the option.
        if (!options.memoryPath) return true;
        const auto& memory = computer.Memory();
        std::string reason;
        if (platform::WriteWholeFile(*options.memoryPath,
                                     std::string_view(reinterpret_cast<const char*>(memory.data()), memory.size()),
                                     reason))
            return true;
        std::fprintf(stderr, "kelvaro-sim: cannot save the memory to %s: %s\n", options.memoryPath->c_str(),
                     reason.c_str());
        return false;
    };
    // Stops before the path is printed, so a program waiting for that line never starts on a
    // session that can't be kept. After it the file exists even if it was missing before.
    if (!saveMemory()) return 1;
    if (options.hangUpAfter > 0) {
        const std::size_t limit = static_cast<std::size_t>(options.hangUpAfter);
        // The condition is "at least", so it stays true once the limit is reached and does not
        // depend on being asked at the exact frame.
        server.HangUpWhen([&computer, limit] { return computer.HostFrames() >= limit; });
    }

    // The handlers are in place before the path is printed, so a caller that stops the program
    // right after reading it still gets its memory and log saved. The zeroed flags leave out
    // SA_RESTART, so a signal can interrupt a blocking system call.
    struct sigaction action {};
    action.sa_handler = &OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A terminal that closes (its window, its session) stops the computer
    // like Ctrl-C, so the log is still written, and not cut off when the
    // hang-up follows a Ctrl-C while the log is being written.
    sigaction(SIGHUP, &action, nullptr);

    std::printf("%s\n", server.SlavePath().c_str());
    // stdout to a pipe is held in a buffer, and without the flush a script waiting for the path
    // would wait until the program ends.
    std::fflush(stdout);
    const std::vector<std::uint8_t> identity = computer.Identity();
    // Sent to stderr, so that stdout holds just the path for a script to read.
    std::fprintf(stderr, "Simulated type %d computer, identity %s, on %s; stop with Ctrl-C\n", options.type,
                 platform::HexBytes(identity.data(), identity.size()).c_str(), server.SlavePath().c_str());

    server.Serve(g_stop);

    // Saves the memory as the session left it. A failure is remembered rather than returned, so
    // the log still gets its chance to be written.
    bool written = saveMemory();
    if (written && options.memoryPath)
        std::fprintf(stderr, "kelvaro-sim: saved the memory to %s\n", options.memoryPath->c_str());
    if (options.logPath) {
        std::string reason;
        if (platform::WriteWholeFile(*options.logPath, LogText(computer), reason)) {
            std::fprintf(stderr, "kelvaro-sim: wrote %zu frames and the memory image to %s\n",
                         computer.FrameLog().size(), options.logPath->c_str());
        } else {
            std::fprintf(stderr, "kelvaro-sim: cannot write the log to %s: %s\n", options.logPath->c_str(),
                         reason.c_str());
            // Set to false on failure and never back to true, so a good log cannot hide a failed
            // memory save in the exit status.
            written = false;
        }
    }
    return written ? 0 : 1;
}

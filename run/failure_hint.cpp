#include "run/failure_hint.hpp"

#include "comm/errors.hpp"
#include "platform/open_failure_hint.hpp"
#include "platform/port_path.hpp"
#include "run/families.hpp"

namespace {

// Lets a sentence still read properly when the user gave no port, as in "answered on the port".
std::string Shown(const std::string& portText) { return portText.empty() ? "the port" : platform::PrintablePortName(portText); }

// The link gave up on the computer: it stopped answering, or its answers
// came spoilt.
bool LinkGaveUp(std::int16_t code)
{
    using namespace oAPI::Code;
    return code == DeviceTimedOut || code == ReadError || code == ChecksumError || code == BufferOverrun ||
           code == InterfaceNotDetected || code == WriteError;
}

// How the user starts it again: the terminal runs its command again; the
// window runs with Do It, checks with its Check Computer command, searches
// with Detect Computer and restores with Restore Backup.
std::string Again(const RunResult& result, HintFor audience, bool restore)
{
    if (audience == HintFor::Terminal) return "run again";
    return restore            ? "choose Restore Backup\u2026 again"
           : result.check     ? "choose Check Computer again"
           : result.detection ? "choose Detect Computer again"
                              : "run again";
}

std::string CheckThat()
{
    return ". Check that:\n"
           "  - the cable is seated firmly, in the computer and in the port;\n"
           "  - the computer is awake and in its transfer mode;\n";
}

std::string TraceIt() { return "Run again with --trace to see what goes over the line."; }

// Nothing answered any family's connection.
std::string NoKnownComputerHint(const std::string& portText, HintFor audience)
{
    const bool terminal = audience == HintFor::Terminal;
    return "no known computer answered on " + Shown(portText) + CheckThat() +
           "  - it is one of the models Kelvaro knows (" +
           (terminal ? "'kelvaro-cli --help' lists them by family" : "Help lists them by device type") + ").\n" +
           (terminal ? TraceIt() : "Then choose Detect Computer again.");
}

// An erase run that ended before it could write (its backup's reads
// failed, say): its hint says nothing was written rather than what stays
// cleared.
bool ErasedNothing(const RunResult& result, bool restore) { return !restore && !result.check && result.wroteNothing; }

} // namespace

std::string NotFoundHint(int typeIndex, const std::string& portText, HintFor audience, bool check, bool restore)
{
    const Family* family = FamilyOfTypeIndex(typeIndex);
    const std::string n = std::to_string(family ? family->number : typeIndex + 1);
    const std::string choice = audience == HintFor::Terminal ? "--type " + n : "Type" + n;
    // A restore's family is the backup's: no choice of the user's to change.
    const std::string familyLine =
        restore ? "  - it is the computer the backup was taken from, of family " + n + ".\n"
        : audience == HintFor::Terminal
            ? "  - it is of family " + n + " (" + choice +
                  "); the other families need another --type, which --detect finds.\n"
            : "  - it is of family " + n + " (" + choice +
                  "); the other families need another device type, which Detect Computer finds and selects.\n";
    return "no type " + n + " computer answered on " + Shown(portText) + CheckThat() + familyLine +
           (audience == HintFor::Terminal ? TraceIt()
           : restore                      ? "Then choose Restore Backup\u2026 again."
           : check                        ? "Then choose Check Computer again."
                                          : "Then press Do It again.");
}

std::string FailureHint(const RunResult& result, const std::string& portText, HintFor audience, bool restore)
{
    switch (result.outcome) {
    case RunOutcome::PortNotFound: {
        static constexpr platform::PortAdvice kWindowAdvice{"type one in Comm Port Select or pick it from its list",
                                                            "the Comm Port Select list shows the ports"};
        return platform::OpenFailureHint(result.cause.error, result.portPath,
                                         audience == HintFor::Terminal ? platform::kTerminalAdvice : kWindowAdvice);
    }
    case RunOutcome::PortLost:
        return Shown(portText) + " went away during the " +
               (restore ? "restore" : result.check ? "check" : result.detection ? "search" : "run") +
               " (cable unplugged?). Plug it back in and " + Again(result, audience, restore) +
               (ErasedNothing(result, restore) ? "; nothing was written to the computer." : ".");
    case RunOutcome::DeviceNotFound:
        if (result.detection) return NoKnownComputerHint(portText, audience);
        return NotFoundHint(result.typeIndex, portText, audience, result.check, restore);
    case RunOutcome::Failed:
        if (result.cause && result.cause.operation) {
            const std::string advice = platform::PortCallAdvice(result.cause.operation, result.cause.error);
            return Shown(portText) + ": could not " + result.cause.operation + " on the port: " +
                   platform::SystemErrorText(result.cause.error) + "." + (advice.empty() ? "" : " " + advice) +
                   (ErasedNothing(result, restore) ? " Nothing was written to the computer." : "");
        }
        if (LinkGaveUp(result.errorCode))
            return "the computer stopped answering on " + Shown(portText) +
                   " part-way through. Check that the cable is seated firmly and the computer stays in its "
                   "transfer mode, then " + Again(result, audience, restore) +
                   (result.check || result.detection ? "."
                    : restore                         ? "; what is back stays back."
                    : ErasedNothing(result, false)    ? "; nothing was written to the computer."
                                                      : "; what was cleared before stays cleared.");
        return {};
    default:
        return {};
    }
}

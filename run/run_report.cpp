#include "run/run_report.hpp"

#include <cstdio>

#include "platform/utc_text.hpp"
#include "platform/whole_file.hpp"
#include "run/families.hpp"

namespace {

// ---- JSON ----

std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // The loop variable is unsigned so that bytes from 0x80 up, the parts of a UTF-8 character, do
    // not turn negative and fall under the control-character test below; they pass through
    // unchanged.
    for (unsigned char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Durations count microseconds, so the remainder gives three decimals: 1234567 becomes 1234.567.
// The result goes into the JSON unquoted, as a number.
std::string Milliseconds(platform::Duration d)
{
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03lld", static_cast<long long>(d.count() / 1000),
                  static_cast<long long>(d.count() % 1000));
    return text;
}

std::string Bool(bool b) { return b ? "true" : "false"; }

// One JSON object written field by field, with the indentation of its depth.
class Object {
public:
    explicit Object(int depth) : depth_(depth) {}
    // The value is inserted as it stands, so it must already be valid JSON: text goes through
    // Quoted first, and numbers, true, false and null go in bare. Fields appear in the order of
    // the calls, and a repeated name is not caught.
    Object& Field(const std::string& name, const std::string& rawValue)
    {
        body_ += (body_.empty() ? "" : ",") + std::string("\n") + Indent(depth_ + 1) + Quoted(name) + ": " + rawValue;
        return *this;
    }
    // Only the closing brace is indented here, since the opening one follows the field name on the
    // parent's line. An object that is a field's value therefore needs a depth one greater than
    // its parent's.
    std::string Text() const { return "{" + body_ + "\n" + Indent(depth_) + "}"; }
    static std::string Indent(int depth) { return std::string(static_cast<std::size_t>(depth) * 2, ' '); }

private:
    int depth_;
    std::string body_;
};

// Calls render with each item and the depth its text must use, one more than the array's own. At
// depth 1 the items are indented by four spaces and the closing bracket by two; an empty list
// stays on one line as [].
template <typename Items, typename Render>
std::string Array(const Items& items, int depth, Render render)
{
    if (items.empty()) return "[]";
    std::string out = "[";
    bool first = true;
    for (const auto& item : items) {
        out += (first ? "\n" : ",\n") + Object::Indent(depth + 1) + render(item, depth + 1);
        first = false;
    }
    return out + "\n" + Object::Indent(depth) + "]";
}

template <typename List>
std::string Numbers(const List& numbers)
{
    std::string out = "[";
    // to_string widens byte-sized elements to int, so a byte of 65 is written as 65 and not as the
    // letter A.
    for (std::size_t i = 0; i < numbers.size(); ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
    return out + "]";
}

// Adds the two time fields to an object its caller has begun and returns the finished text, so
// they come after the caller's own fields. The same offset gives both: the wall-clock time is the
// run's start plus `at`.
std::string Timed(const RunRecord& r, platform::Duration at, Object& o)
{
    o.Field("time", Quoted(UtcText(r.Utc(at)))).Field("elapsed_ms", Milliseconds(at));
    return o.Text();
}

// Zero stands for a type index without a family; the JSON report turns it into null and the text
// report into "unknown".
int FamilyNumber(int typeIndex)
{
    const Family* f = FamilyOfTypeIndex(typeIndex);
    return f ? f->number : 0;
}

// These are the key names in the JSON report, so changing one changes the format for whoever reads
// it. The switch has no default; a value outside the listed parts falls through to the question
// mark.
const char* PartKey(CheckPart part)
{
    switch (part) {
    case CheckPart::Owner: return "owner_information";
    case CheckPart::History: return "history_counters";
    case CheckPart::Profiles: return "profile_bookkeeping";
    case CheckPart::ProfileMemory: return "profile_memory";
    }
    return "?";
}

// Sets which parts the JSON report lists and in what order. A new CheckPart must be added here as
// well as in PartKey, or the report leaves it out.
constexpr CheckPart kAllParts[] = {CheckPart::Owner, CheckPart::History, CheckPart::Profiles, CheckPart::ProfileMemory};

const char* Kind(const RunRecord& r)
{
    return r.restoreOf ? "restore" : r.detection ? "detect" : r.check ? "check" : "erase";
}

std::string FinalStatus(const RunRecord& r) { return r.statuses.empty() ? std::string() : r.statuses.back().text; }

// ---- plain text ----

std::string Seconds(platform::Duration d)
{
    char text[32];
    // Digits below a millisecond are cut off, not rounded: 1234567 microseconds become 1.234 s,
    // where Milliseconds keeps all of them.
    std::snprintf(text, sizeof text, "%lld.%03lld s", static_cast<long long>(d.count() / 1'000'000),
                  static_cast<long long>(d.count() / 1000 % 1000));
    return text;
}

std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    char b[4];
    for (std::uint8_t v : bytes) {
        // Two digits and the terminator fit in the four bytes; the bytes 10 and 255 come out as 0A
        // FF.
        std::snprintf(b, sizeof b, "%02X", v);
        out += (out.empty() ? "" : " ") + std::string(b);
    }
    return out;
}

std::string OptionsText(const EraseOptions& o, bool check)
{
    // For a check only factoryNew has a meaning, whether the profile memory is looked at, so the
    // clear options are not mentioned.
    if (check) return o.factoryNew ? "profile memory included" : "profile memory not included";
    std::string out;
    auto add = [&](bool on, const char* name) {
        if (on) out += (out.empty() ? "" : ", ") + std::string(name);
    };
    add(o.clearHistory, "clear history");
    add(o.clearPersonal, "clear personal");
    add(o.clearProfile, "clear profile");
    add(o.factoryNew, "factory new");
    return out.empty() ? "none" : out;
}

// The backup a restore put back, and what it found and did range by range.
std::string RestoreJson(const RunRecord& r)
{
    // The caller must have made sure that restoreOf is set; ReportJson calls this only then.
    const RunRecord::BackupRestored& of = *r.restoreOf;
    Object backup(2);
    backup.Field("path", Quoted(of.path))
        .Field("digest", Quoted(of.digest))
        .Field("family", std::to_string(of.backup.family))
        .Field("model_code", std::to_string(of.backup.modelCode))
        .Field("identity", Numbers(of.backup.identity));

    // Default findings stand in when the run ended without any, so the fields below can be filled
    // without asking each time. The verdict does ask r.restore itself and is null in that case.
    const RestoreFindings none;
    const RestoreFindings& f = r.restore ? *r.restore : none;
    std::string refusal = "null";
    if (f.refusal != RestoreRefusal::None) {
        Object o(2);
        o.Field("cause", Quoted(RefusalName(f.refusal))).Field("text", Quoted(f.refusalText));
        refusal = o.Text();
    }
    // The array is a field of the depth 1 object below, hence depth 2 here; its items are rendered
    // at depth 3.
    const std::string ranges = Array(f.ranges, 2, [](const RestoredRange& range, int depth) {
        Object o(depth);
        o.Field("part", Quoted(PartName(range.part)))
            .Field("address", std::to_string(range.range.address))
            .Field("length", std::to_string(range.range.length))
            .Field("found", Quoted(RangeStateName(range.found)))
            .Field("first_changed", range.firstChanged ? std::to_string(*range.firstChanged) : "null")
            .Field("written", Bool(range.written))
            .Field("back", Bool(range.back));
        return o.Text();
    });
    Object o(1);
    o.Field("backup", backup.Text())
        .Field("force", Bool(of.force))
        .Field("refusal", refusal)
        .Field("ranges", ranges)
        .Field("all_back", Bool(f.AllBack()))
        .Field("reset_sent", Bool(f.resetSent))
        .Field("verdict", r.restore ? Quoted(RestoreVerdict(f, "the restore can be forced")) : "null");
    return o.Text();
}

} // namespace

std::string ReportJson(const RunRecord& r)
{
    Object program(1);
    program.Field("name", Quoted(r.program)).Field("version", r.version.empty() ? "null" : Quoted(r.version));

    Object port(1);
    port.Field("text", Quoted(r.portText)).Field("path", Quoted(r.portPath));

    Object family(1);
    const int number = FamilyNumber(r.typeIndex);
    family.Field("type", number ? std::to_string(number) : "null");
    if (r.identity) {
        Object identity(2);
        identity.Field("bytes", Numbers(r.identity->bytes))
            .Field("profile_pointers", Numbers(r.identity->profilePointers));
        family.Field("identity", identity.Text());
    } else {
        family.Field("identity", "null");
    }
    if (r.detected) {
        Object detected(2);
        detected.Field("model_code", std::to_string(r.detected->modelCode))
            .Field("identity", Numbers(r.detected->identity.bytes));
        family.Field("detected", detected.Text());
    }

    Object options(1);
    options.Field("clear_history", Bool(r.options.clearHistory))
        .Field("clear_personal", Bool(r.options.clearPersonal))
        .Field("clear_profile", Bool(r.options.clearProfile))
        .Field("factory_new", Bool(r.options.factoryNew));

    const std::string statuses = Array(r.statuses, 1, [&](const RunRecord::Status& s, int depth) {
        Object o(depth);
        o.Field("text", Quoted(s.text));
        return Timed(r, s.at, o);
    });
    const std::string steps = Array(r.steps, 1, [&](const RunRecord::Step& s, int depth) {
        Object o(depth);
        o.Field("status", Quoted(s.status))
            .Field("started_ms", Milliseconds(s.started))
            .Field("percent", std::to_string(s.percent));
        return Timed(r, s.ended, o);
    });
    const std::string errors = Array(r.errors, 1, [&](const RunRecord::Message& m, int depth) {
        Object o(depth);
        o.Field("text", Quoted(m.text));
        return Timed(r, m.at, o);
    });
    const std::string comparisons = Array(r.comparisons, 1, [&](const RunRecord::Comparison& c, int depth) {
        Object o(depth);
        o.Field("address", std::to_string(c.address))
            .Field("length", std::to_string(c.length))
            .Field("equal", Bool(c.equal));
        return Timed(r, c.at, o);
    });

    std::string check = "null";
    if (r.findings) {
        Object parts(2);
        for (CheckPart part : kAllParts) parts.Field(PartKey(part), Quoted(StateName((*r.findings)[part])));
        Object o(1);
        o.Field("profile_memory_asked", Bool(r.findings->profileMemoryAsked))
            .Field("parts", parts.Text())
            .Field("owner_text", r.findings->ownerText ? Quoted(*r.findings->ownerText) : "null")
            .Field("complete", Bool(r.findings->Complete()))
            .Field("holds_data", Bool(r.findings->HoldsData()))
            .Field("verdict", Quoted(CheckVerdict(*r.findings)));
        check = o.Text();
    }

    std::string backup = "null";
    if (r.backup) {
        Object o(1);
        o.Field("file", Quoted(r.backup->path))
            .Field("saved", Bool(r.backup->Saved()))
            .Field("sha256", r.backup->Saved() ? Quoted(r.backup->digest) : "null")
            .Field("bytes", std::to_string(r.backup->bytes))
            .Field("error", r.backup->error.empty() ? "null" : Quoted(r.backup->error));
        backup = o.Text();
    }

    Object outcome(1);
    outcome.Field("result", Quoted(ToString(r.outcome)))
        .Field("final_status", Quoted(FinalStatus(r)))
        .Field("error_code", std::to_string(r.errorCode));
    if (!r.causeOperation.empty()) {
        Object cause(2);
        cause.Field("operation", Quoted(r.causeOperation))
            .Field("system_error", std::to_string(r.causeError))
            .Field("text", Quoted(r.causeText));
        outcome.Field("cause", cause.Text());
    } else {
        outcome.Field("cause", "null");
    }
    outcome.Field("hint", r.hint.empty() ? "null" : Quoted(r.hint));

    Object root(0);
    root.Field("schema", Quoted("kelvaro-run-report"))
        .Field("schema_version", std::to_string(kReportSchemaVersion))
        .Field("program", program.Text())
        .Field("kind", Quoted(Kind(r)))
        .Field("started", Quoted(UtcText(r.startUtc)))
        .Field("ended", Quoted(UtcText(r.Utc(r.ended))))
        .Field("duration_ms", Milliseconds(r.ended))
        .Field("port", port.Text())
        .Field("family", family.Text())
        .Field("options", options.Text())
        .Field("statuses", statuses)
        .Field("progress_steps", steps)
        .Field("errors", errors)
        .Field("error_dialog_shown", Bool(r.errorDialogShown))
        .Field("comparisons", comparisons)
        .Field("check", check)
        .Field("backup", backup);
    if (r.restoreOf) root.Field("restore", RestoreJson(r));
    root.Field("outcome", outcome.Text());
    return root.Text() + "\n";
}

std::string ReportText(const RunRecord& r)
{
    std::string out;
    auto line = [&](const std::string& text) { out += text + "\n"; };
    const int number = FamilyNumber(r.typeIndex);

    line("Kelvaro run report (" + r.program + " " + r.version + ")");
    line("Run:         " + std::string(r.restoreOf   ? "restore (puts a backup back)"
                                         : r.detection ? "detect (finds the family; sends only what connecting sends)"
                                         : r.check     ? "check (reads only)"
                                                       : "erase"));
    if (r.restoreOf) line("Backup:      " + r.restoreOf->path + " (SHA-256 " + r.restoreOf->digest + ")");
    line("Started:     " + UtcText(r.startUtc));
    line("Ended:       " + UtcText(r.Utc(r.ended)) + " (" + Seconds(r.ended) + ")");
    line("Port:        " + r.portText + (r.portPath.empty() || r.portPath == r.portText ? "" : " (" + r.portPath + ")"));
    line("Family:      " + (number ? "type " + std::to_string(number) : std::string("unknown")) +
         (r.detected ? " (detected: model code " + std::to_string(r.detected->modelCode) + ", identity " +
                           Hex(r.detected->identity.bytes) + ")"
                     : ""));
    if (r.identity) {
        line("Identity:    " + Hex(r.identity->bytes));
        std::string words;
        for (std::uint16_t w : r.identity->profilePointers) words += (words.empty() ? "" : " ") + std::to_string(w);
        line("Pointers:    " + (words.empty() ? std::string("none in this family's device record") : words));
    } else {
        line("Identity:    not read");
    }
    line("Options:     " + OptionsText(r.options, r.check) + (r.restoreOf ? " (the erase the backup was taken for)" : ""));
    if (r.restoreOf && r.restoreOf->force) line("Force:       restore over what changed since the erase");
    if (r.backup) {
        if (r.backup->Saved())
            line("Backup:      " + r.backup->path + " (" + std::to_string(r.backup->bytes) + " bytes, SHA-256 " +
                 r.backup->digest + ")");
        else
            line("Backup:      none kept: " + r.backup->error);
    }
    line("Outcome:     " + std::string(ToString(r.outcome)) + ": " + FinalStatus(r));
    if (r.errorCode != 0) line("Error code:  " + std::to_string(r.errorCode));
    if (!r.causeOperation.empty())
        line("Cause:       " + r.causeOperation + " failed: " + r.causeText + " (" + std::to_string(r.causeError) + ")");
    if (!r.hint.empty()) line("Hint:        " + r.hint);

    line("");
    line("Status lines:");
    for (const auto& s : r.statuses) line("  " + UtcText(r.Utc(s.at)) + "  +" + Seconds(s.at) + "  " + s.text);
    line("");
    line("Progress steps (where each ended):");
    if (r.steps.empty()) line("  none");
    for (const auto& s : r.steps)
        line("  " + UtcText(r.Utc(s.ended)) + "  +" + Seconds(s.ended) + "  " + std::to_string(s.percent) + " %  " +
             s.status);
    line("");
    line(r.check ? "Comparisons with what an erase leaves:" : "Read-back comparisons:");
    if (r.comparisons.empty()) line("  none");
    for (const auto& c : r.comparisons)
        line("  " + UtcText(r.Utc(c.at)) + "  +" + Seconds(c.at) + "  address " + std::to_string(c.address) + ", " +
             std::to_string(c.length) + (c.length == 1 ? " byte: " : " bytes: ") + (c.equal ? "equal" : "DIFFERENT"));
    line("");
    line("Errors collected:");
    if (r.errors.empty()) line("  none");
    for (const auto& e : r.errors) line("  " + UtcText(r.Utc(e.at)) + "  +" + Seconds(e.at) + "  " + e.text);
    if (r.findings) {
        line("");
        line("Check:");
        for (const std::string& f : FindingLines(*r.findings, "the factory-new option checks it; it takes long")) line("  " + f);
        line("  " + CheckVerdict(*r.findings));
    }
    if (r.restore) {
        line("");
        line("Restore:");
        for (const std::string& f : RestoreLines(*r.restore)) line("  " + f);
        line("  " + RestoreVerdict(*r.restore, "the restore can be forced"));
    }
    return out;
}

namespace {

std::string CannotWrite(const std::string& path, const std::string& reason)
{
    return "cannot write the report to " + path + ": " + reason;
}

} // namespace

bool WriteReport(const RunRecord& record, const std::string& path, std::string& error)
{
    const bool text = path.size() >= 4 && (path.compare(path.size() - 4, 4, ".txt") == 0 ||
                                           path.compare(path.size() - 4, 4, ".TXT") == 0);
    const std::string content = text ? ReportText(record) : ReportJson(record);
    std::string reason;
    // Readable by its owner alone, every report alike: a check's quotes what
    // the computer's owner entered (owner_text).
    if (!platform::WriteWholeFile(path, content, reason, platform::FileReaders::OwnerOnly)) {
        error = CannotWrite(path, reason);
        return false;
    }
    return true;
}

// Returns an empty string when there is no objection to the path. The record is not needed, so
// this can be asked before a run has produced anything to report.
std::string ReportTargetRefusal(const std::string& path)
{
    const std::string reason = platform::WholeFileRefusal(path);
    return reason.empty() ? std::string() : CannotWrite(path, reason);
}

/*
 * Turns a memory backup into JSON text sealed with a SHA-256 digest, and turns such text back into
 * a backup, refusing what does not fit. Content builds the members, Canonical gives the bytes that
 * are digested, and BackupJson adds the digest for the file. On the way back Interpret parses,
 * checks schema and version, then the digest, then the fields, and last the ranges against what an
 * erase with the stored options writes. The helpers give up by throwing Refused, which ParseBackup
 * turns into an error text. Writing runs through the same reader twice: on the text before it is
 * written, and on the file afterwards.
 */
#include "run/backup_file.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "erase/check.hpp"
#include "platform/read_file.hpp"
#include "platform/sha256.hpp"
#include "platform/text.hpp"
#include "platform/utc_text.hpp"
#include "platform/whole_file.hpp"
#include "run/families.hpp"

namespace {

using Json = nlohmann::json;                // members kept in the byte order of their names
using OrderedJson = nlohmann::ordered_json; // members kept as written, for a person reading the file

// Stands in the files themselves and is compared by Interpret, so another value here makes backups
// already written unreadable.
constexpr const char* kSchemaName = "kelvaro-backup";
constexpr const char* kDigestField = "sha256";
// A backup nests three deep (the file, its ranges, a range). A document
// nested deeper than this is no backup, and is refused while it is parsed:
// what is taken apart after it never meets a deep one.
constexpr int kMaxNesting = 8;
// The parts whose names a file may use. Content writes PartName of whatever part a range has, so a
// part left out here makes WriteBackupFileWith refuse the backup before it is written.
constexpr ErasePart kAllParts[] = {ErasePart::Owner, ErasePart::History, ErasePart::Profiles,
                                   ErasePart::ProfileMemory};

// ---- what the file holds ----

std::string LowerHex(const std::vector<std::uint8_t>& bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // High half first, the order in which Hex puts the digits together again: 0x3A becomes "3a".
    for (std::uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

// Everything but the digest, in the order a person reads it.
OrderedJson Content(const BackupFile& file)
{
    const MemoryBackup& b = file.backup;
    OrderedJson ranges = OrderedJson::array();
    for (const SavedRange& r : b.ranges)
        ranges.push_back({{"address", r.address}, {"part", PartName(r.part)}, {"bytes", LowerHex(r.bytes)}});
    // The order here is for the reader alone: BackupDigest converts to Json, which sorts the
    // members, so moving one leaves the digest as it is. A field added or renamed must also go
    // into the OnlyMembers lists in Interpret, or the program refuses its own files.
    return {
        {"schema", kSchemaName},
        {"format_version", kBackupFormatVersion},
        {"program", {{"name", file.program}, {"version", file.version}}},
        {"created", UtcText(file.created)},
        {"family", {{"type", b.family}, {"model_code", b.modelCode}, {"identity", LowerHex(b.identity)}}},
        {"options",
         {{"clear_history", b.options.clearHistory},
          {"clear_personal", b.options.clearPersonal},
          {"clear_profile", b.options.clearProfile},
          {"factory_new", b.options.factoryNew}}},
        {"ranges", std::move(ranges)},
    };
}

// The canonical content: the JSON without its digest (`content` holds
// none), every object's members in the byte order of their names, no
// whitespace outside strings, text as UTF-8. nlohmann::json keeps members so
// ordered and dumps them so.
std::string Canonical(const Json& content)
{
    return content.dump(-1, ' ', false, Json::error_handler_t::strict);
}

// ---- reading ----

// A refusal, with the words the user reads.
struct Refused {
    // Worded to follow "cannot use the backup PATH: ", which ReadBackupFile puts in front of it.
    std::string why;
};

// Thrown, so that a helper deep in the reading ends all of it without its callers testing results.
// Refused does not derive from std::exception, hence ParseBackup's separate catch for it.
[[noreturn]] void Refuse(std::string why) { throw Refused{std::move(why)}; }

// Quoted as read from the file, which may hold anything.
std::string Quote(const std::string& text) { return "\"" + platform::PrintableText(text) + "\""; }

// `end` is one past the last address, while the text shows the last one itself: 16 and 32 give
// "16..31". The range must not be empty, since for address 0 the subtraction would wrap.
std::string RangeText(std::uint64_t address, std::uint64_t end)
{
    return std::to_string(address) + ".." + std::to_string(end - 1);
}

std::string BytesText(std::uint64_t n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); }

// The result refers into the document, so it lives only as long as that member stays in it.
const Json& Member(const Json& object, const char* name, const std::string& where)
{
    const auto it = object.find(name);
    if (it == object.end()) Refuse(where + " lacks its field " + Quote(name));
    return *it;
}

// Every member named, and no other.
void OnlyMembers(const Json& object, std::initializer_list<const char*> names, const std::string& where)
{
    // Strange fields are looked for first, missing ones after. Once both loops have passed, the
    // callers can use at() on the listed names without meeting an exception.
    for (const auto& [key, value] : object.items()) {
        (void)value;
        if (std::none_of(names.begin(), names.end(), [&](const char* n) { return key == n; }))
            Refuse(where + " has a field this format does not have: " + Quote(key));
    }
    for (const char* n : names) Member(object, n, where);
}

// Hands back the same reference, so that the check can wrap the lookup where the value is taken.
// Callers use it before OnlyMembers, which expects an object.
const Json& Object(const Json& value, const std::string& what)
{
    if (!value.is_object()) Refuse(what + " is not a JSON object");
    return value;
}

// `max` itself is allowed. The parser stores only whole numbers without a sign as unsigned, so -1,
// 1.0 and "1" are all refused, as is a number too big for 64 bits, which it stores as a
// floating-point one.
std::uint64_t Unsigned(const Json& value, const std::string& what, std::uint64_t max)
{
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > max)
        Refuse(what + " is not a whole number from 0 to " + std::to_string(max));
    return value.get<std::uint64_t>();
}

bool Boolean(const Json& value, const std::string& what)
{
    if (!value.is_boolean()) Refuse(what + " is not true or false");
    return value.get<bool>();
}

// Printable ASCII only: what this program writes there, and what reads the
// same to every tool that recomputes the digest.
std::string Text(const Json& value, const std::string& what)
{
    if (!value.is_string()) Refuse(what + " is not a text");
    const std::string& text = value.get_ref<const std::string&>();
    // A byte of a multi-byte UTF-8 character fails one of the two comparisons whether char is
    // signed or not. An empty text passes, so a caller that needs some text must check that
    // itself.
    if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        Refuse(what + " holds a character other than printable ASCII");
    return text;
}

// Lower-case hex pairs, as this program writes them.
std::vector<std::uint8_t> Hex(const Json& value, const std::string& what)
{
    if (!value.is_string()) Refuse(what + " is not a text of hex digits");
    const std::string& text = value.get_ref<const std::string&>();
    const auto bad = std::find_if(text.begin(), text.end(),
                                  [](char c) { return !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')); });
    // The position counts from 1: in "0g" the bad digit is at position 2. Characters are checked
    // before the length, so a stray one is named rather than reported as an odd count.
    if (bad != text.end())
        Refuse(what + " has " + Quote(std::string(1, *bad)) + " at position " + std::to_string(bad - text.begin() + 1) +
               ", which is not a lower-case hex digit");
    if (text.size() % 2 != 0) Refuse(what + " has an odd number of hex digits");
    // Two digits make one byte: "3a" gives 3 << 4 | 10, which is 0x3A. An empty text gives no
    // bytes and is not refused here; Interpret decides where that is allowed.
    std::vector<std::uint8_t> bytes(text.size() / 2);
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    return bytes;
}

// "YYYY-MM-DDThh:mm:ss.sssZ", as the file is written.
std::chrono::system_clock::time_point Utc(const Json& value, const std::string& what)
{
    const std::string text = Text(value, what);
    // A 'd' stands for a digit and any other character for itself. The length is compared first,
    // which keeps text[i] in bounds and fixes the positions used below: year at 0, month at 5, day
    // at 8, hour at 11, milliseconds at 20.
    constexpr std::string_view kForm = "dddd-dd-ddTdd:dd:dd.dddZ";
    bool formed = text.size() == kForm.size();
    for (std::size_t i = 0; formed && i < kForm.size(); ++i)
        formed = kForm[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == kForm[i];
    // Called only once the form has matched, so stoi meets nothing but two to four digits and
    // cannot throw.
    auto number = [&](std::size_t at, std::size_t n) { return std::stoi(text.substr(at, n)); };
    using namespace std::chrono;
    if (formed) {
        const year_month_day date{year{number(0, 4)}, month{static_cast<unsigned>(number(5, 2))},
                                  day{static_cast<unsigned>(number(8, 2))}};
        const int h = number(11, 2), m = number(14, 2), s = number(17, 2);
        // The form lets through 30 February or hour 24; this does not, nor a leap second written
        // as 60. Three digits of milliseconds need no check. What fails here falls through to the
        // refusal below.
        if (date.ok() && h < 24 && m < 60 && s < 60)
            return sys_days{date} + hours{h} + minutes{m} + seconds{s} + milliseconds{number(20, 3)};
    }
    Refuse(what + " is not a time in UTC written as YYYY-MM-DDThh:mm:ss.sssZ");
}

// A family's identity length is what its device record gives.
std::size_t IdentityLength(int family)
{
    // Indexed by family number less one, so the entries must stay in the order of the numbers. The
    // length is counted on a value-initialized record. `family` must be from 1 to kFamilyCount;
    // Interpret makes sure by looking it up with FamilyNumbered first.
    static const std::array<DeviceIdentity (*)(const _DEVICE_DATA&), kFamilyCount> identityOf = {
        &Type1Identity, &Type2Identity, &Type3Identity};
    return identityOf[static_cast<std::size_t>(family - 1)](_DEVICE_DATA{}).bytes.size();
}

const Family* FamilyNumbered(std::uint64_t number)
{
    // Compared in 64 bits: narrowed to int, a large number from a file could turn into another
    // one. Null means no such family, and the caller must test for it.
    for (const Family& f : Families())
        if (static_cast<std::uint64_t>(f.number) == number) return &f;
    return nullptr;
}

std::string TypeText(int family) { return "type " + std::to_string(family); }

// The part each address of the family's memory belongs to under these
// options (-1: the erase does not write it).
std::vector<int> PartAt(int family, const EraseOptions& options)
{
    // One entry for each address of the memory. Where planned writes overlap, the later one in the
    // plan's order names the part. BackupLayout and CheckRanges both work from this map, so what
    // is laid out for saving and what is accepted on reading follow the same plan.
    const WritePlan plan = WritePlanFor(family, options);
    std::vector<int> part(plan.MemorySize(), -1);
    for (const PlannedWrite& w : plan.Writes())
        std::fill_n(part.begin() + w.address, w.length, static_cast<int>(w.Part()));
    return part;
}

// Needs a known family, the options already read and ranges that are not empty, all of which
// Interpret sees to first. A part's addresses may be split over several adjoining ranges: what
// counts is that each address the erase writes is held once, under the right part.
void CheckRanges(const MemoryBackup& b)
{
    const std::string family = TypeText(b.family);
    const std::vector<MemoryRange> mayWrite = EraseMayWrite(b.family);
    const std::vector<int> partAt = PartAt(b.family, b.options);
    std::uint64_t previousEnd = 0;
    std::size_t covered = 0;
    for (std::size_t i = 0; i < b.ranges.size(); ++i) {
        const SavedRange& r = b.ranges[i];
        const std::uint64_t address = r.address;
        // Summed in 64 bits, since an address near the top of 32 bits plus its length would wrap
        // to a small end and slip past the checks below.
        const std::uint64_t end = address + r.bytes.size();
        const std::string name = "the range at " + RangeText(address, end);
        // After a range at 100 with 10 bytes, previousEnd is 110: one at 110 may follow, one at
        // 105 overlaps, and one at 90 is out of order. Comparing with the previous range alone is
        // enough, because those before it have passed the same test.
        if (i > 0 && address < previousEnd)
            Refuse(r.address < b.ranges[i - 1].address
                       ? name + " comes after the range at " + std::to_string(b.ranges[i - 1].address) +
                             ": the ranges are not in address order"
                       : name + " overlaps the range before it, which ends at " + std::to_string(previousEnd - 1));
        previousEnd = end;
        const bool inside = std::any_of(mayWrite.begin(), mayWrite.end(), [&](const MemoryRange& m) {
            return address >= m.address && end <= static_cast<std::uint64_t>(m.address) + m.length;
        });
        // Tested before the loop below, which uses addresses taken from the file as indexes into
        // partAt.
        if (!inside)
            Refuse(name + " lies outside what an erase of a " + family +
                   " computer may write: restoring it would write where no erase does");
        for (std::uint64_t a = address; a < end; ++a) {
            const int part = partAt[a];
            if (part < 0)
                Refuse(name + " holds address " + std::to_string(a) +
                       ", which an erase with the backup's options does not write");
            if (part != static_cast<int>(r.part))
                Refuse(name + " is named " + Quote(PartName(r.part)) + ", but the erase writes " +
                       PartName(static_cast<ErasePart>(part)) + " at address " + std::to_string(a));
        }
        covered += r.bytes.size();
    }
    // Every address the erase writes is in the file; what is missing is named.
    const auto written = static_cast<std::size_t>(std::count_if(partAt.begin(), partAt.end(), [](int p) { return p >= 0; }));
    // The ranges do not overlap and hold only addresses the erase writes, so the sum can differ
    // only by being smaller, and equal counts mean nothing is missing. If 40 addresses are written
    // and 36 held, the search below is sure to find a gap.
    if (covered != written) {
        std::vector<bool> held(partAt.size());
        for (const SavedRange& r : b.ranges) std::fill_n(held.begin() + r.address, r.bytes.size(), true);
        std::uint32_t a = 0;
        while (a < partAt.size() && (partAt[a] < 0 || held[a])) ++a;
        // Only the first gap is reported. It runs on while addresses are missing, even into
        // another part, and is named after the part of its first address.
        std::uint32_t end = a;
        while (end < partAt.size() && partAt[end] >= 0 && !held[end]) ++end;
        Refuse("it lacks addresses " + RangeText(a, end) + " (" + PartName(static_cast<ErasePart>(partAt[a])) +
               "), which an erase with its options writes");
    }
}

// Keys met twice in one object would be taken silently (the last one wins):
// a parse that notes them refuses such a file. It also ends the parse of a
// document nested deeper than any backup, at the first value too deep.
class DuplicateKeys {
public:
    // Called by the parser at each event; returning true keeps the value in the document. The
    // outermost value starts at depth 0, so a start at depth 8 is the ninth level. Refuse throws
    // right through the parser, and ParseJson, which catches parse errors only, lets it pass.
    bool operator()(int depth, Json::parse_event_t event, Json& parsed)
    {
        if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
            depth >= kMaxNesting)
            Refuse("its JSON is nested more than " + std::to_string(kMaxNesting) +
                   " levels deep, which no backup is");
        switch (event) {
        // A set for every object still open, so the same name in two objects, as "address" in two
        // ranges, is no duplicate. Arrays need none, since keys occur only in objects.
        case Json::parse_event_t::object_start: keys_.emplace_back(); break;
        case Json::parse_event_t::object_end: keys_.pop_back(); break;
        case Json::parse_event_t::key:
            // Only the first duplicate is kept, and it is reported after the parse, so a syntax
            // error further on is what the user reads instead.
            if (!keys_.back().insert(parsed.get<std::string>()).second && duplicate_.empty())
                duplicate_ = parsed.get<std::string>();
            break;
        default: break;
        }
        return true;
    }
    const std::string& Duplicate() const { return duplicate_; }

private:
    std::vector<std::set<std::string>> keys_;
    std::string duplicate_;
};

Json ParseJson(const std::string& text)
{
    if (text.empty()) Refuse("the file is empty");
    // The parser takes a NUL byte for the end of the text, so what follows
    // one would never be looked at (nor digested): no JSON text holds one.
    if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
        Refuse("it holds a NUL byte (at byte " + std::to_string(nul + 1) +
               "), which no JSON text has: only white space may follow the backup's JSON");
    // Shared because the parser takes its callback as a std::function, which may be copied: with
    // the object captured by value, the duplicates would be noted in a copy and this one would
    // stay empty.
    auto keys = std::make_shared<DuplicateKeys>();
    Json root;
    try {
        root = Json::parse(text, [keys](int depth, Json::parse_event_t event, Json& parsed) {
            return (*keys)(depth, event, parsed);
        });
    } catch (const Json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 1: ..."
        std::string detail = e.what();
        const std::size_t at = detail.find("parse error");
        if (at != std::string::npos) detail.erase(0, at);
        detail = platform::PrintableText(detail); // it quotes what it last read
        if (e.byte >= text.size())
            Refuse("it is not complete JSON, it ends too early (cut short?): " + detail);
        Refuse("it is not JSON: " + detail);
    }
    if (!keys->Duplicate().empty()) Refuse("a field is there twice: " + Quote(keys->Duplicate()));
    return root;
}

// Returns only when every check has passed; otherwise it throws, mostly Refused. The digest goes
// along so that the caller need not compute it again.
std::pair<BackupFile, std::string> Interpret(const std::string& text)
{
    Json root = ParseJson(text);
    if (!root.is_object()) Refuse("it is not a Kelvaro backup: its JSON is not an object");

    // What it is and which version, before anything else is read: another
    // version may be laid out, or digested, otherwise.
    const auto schema = root.find("schema");
    if (schema == root.end() || !schema->is_string())
        Refuse("it is not a Kelvaro backup: it names no schema");
    if (*schema != kSchemaName) {
        std::string named = schema->dump();
        // dump() gives the text with its quotes, so a shortened one gets its closing quote back:
        // 56 bytes, three dots and the quote make 60.
        if (named.size() > 60) named = named.substr(0, 56) + "...\"";
        Refuse("it is not a Kelvaro backup: its schema is " + named + ", where a backup's is " + Quote(kSchemaName));
    }
    const std::uint64_t version =
        Unsigned(Member(root, "format_version", "the file"), "its format_version", std::numeric_limits<std::uint32_t>::max());
    // Versions from 1 up to the current one all go through the same steps below, which do not look
    // at the number again. Raising kBackupFormatVersion therefore also means deciding here how
    // older files are read.
    if (version > static_cast<std::uint64_t>(kBackupFormatVersion))
        Refuse("it is in backup format version " + std::to_string(version) +
               ", which a newer Kelvaro writes; this one reads version " + std::to_string(kBackupFormatVersion));
    if (version < 1) Refuse("its format_version is 0, which no Kelvaro writes");

    // Then the digest, over everything else.
    const Json& stated = Member(root, kDigestField, "the file");
    if (!stated.is_string() || stated.get_ref<const std::string&>().size() != 64)
        Refuse("its sha256 is not 64 lower-case hex digits");
    // Called for its check alone; the bytes are not needed, as the digests are compared as text.
    Hex(stated, "its sha256");
    // A copy, because `stated` refers to the string that the erase on the next line destroys.
    const std::string digest = stated.get<std::string>();
    root.erase(kDigestField); // taken out in place: the document is never copied
    // Digested from the parsed content, not from the file's bytes: other indentation or another
    // order of members still matches, while a changed value or a changed order of ranges does not.
    if (platform::Sha256Hex(Canonical(root)) != digest)
        Refuse("its content does not match its SHA-256 digest: the file was damaged, or edited after it was written");

    // The digest is not in this list because it has already been taken out. An unknown field is
    // refused even when the digest covers it, so nothing in a file is passed over silently.
    OnlyMembers(root, {"schema", "format_version", "program", "created", "family", "options", "ranges"}, "the file");
    BackupFile file;
    const Json& program = Object(root.at("program"), "its program");
    OnlyMembers(program, {"name", "version"}, "its program");
    file.program = Text(program.at("name"), "the program's name");
    file.version = Text(program.at("version"), "the program's version");
    if (file.program.empty()) Refuse("the program's name is empty");
    file.created = Utc(root.at("created"), "its time (created)");

    MemoryBackup& b = file.backup;
    const Json& family = Object(root.at("family"), "its family");
    OnlyMembers(family, {"type", "model_code", "identity"}, "its family");
    const std::uint64_t type = Unsigned(family.at("type"), "the family's type", std::numeric_limits<std::uint32_t>::max());
    const Family* row = FamilyNumbered(type);
    if (!row)
        Refuse("its family, type " + std::to_string(type) + ", is not one this program knows (types 1 to " +
               std::to_string(kFamilyCount) + ")");
    b.family = row->number;
    const std::uint64_t model = Unsigned(family.at("model_code"), "the model code", 255);
    // The model code follows from the type, so storing both lets a file that contradicts itself be
    // caught. What goes into the backup is the table's value.
    if (model != static_cast<std::uint64_t>(row->modelCode))
        Refuse("its model code " + std::to_string(model) + " is not that of a " + TypeText(b.family) +
               " computer (" + std::to_string(row->modelCode) + ")");
    b.modelCode = row->modelCode;
    b.identity = Hex(family.at("identity"), "the identity");
    if (b.identity.size() != IdentityLength(b.family))
        Refuse("its identity has " + BytesText(b.identity.size()) + ", where a " + TypeText(b.family) +
               " computer's has " + std::to_string(IdentityLength(b.family)));

    const Json& options = Object(root.at("options"), "its options");
    OnlyMembers(options, {"clear_history", "clear_personal", "clear_profile", "factory_new"}, "its options");
    // The options come before the ranges because CheckRanges works out from them which addresses
    // the file must hold.
    b.options.clearHistory = Boolean(options.at("clear_history"), "the option clear_history");
    b.options.clearPersonal = Boolean(options.at("clear_personal"), "the option clear_personal");
    b.options.clearProfile = Boolean(options.at("clear_profile"), "the option clear_profile");
    b.options.factoryNew = Boolean(options.at("factory_new"), "the option factory_new");

    const Json& ranges = root.at("ranges");
    if (!ranges.is_array()) Refuse("its ranges are not a JSON array");
    // Each range is checked here by itself, and CheckRanges compares them with one another and
    // with the plan. An empty array passes this loop; CheckRanges then refuses it if the erase
    // writes anything.
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const std::string where = "range " + std::to_string(i + 1);
        const Json& range = Object(ranges[i], where);
        OnlyMembers(range, {"address", "part", "bytes"}, where);
        SavedRange saved{};
        // The cast loses nothing: Unsigned has already refused what does not fit 32 bits.
        saved.address = static_cast<std::uint32_t>(
            Unsigned(range.at("address"), "the address of " + where, std::numeric_limits<std::uint32_t>::max()));
        const std::string part = Text(range.at("part"), "the part of " + where);
        const auto named = std::find_if(std::begin(kAllParts), std::end(kAllParts),
                                        [&](ErasePart p) { return part == PartName(p); });
        if (named == std::end(kAllParts)) Refuse(where + " names a part there is none of: " + Quote(part));
        saved.part = *named;
        saved.bytes = Hex(range.at("bytes"), "the hex of " + where);
        // Must come before CheckRanges, which takes every range to have a last address.
        if (saved.bytes.empty()) Refuse(where + " (at " + std::to_string(saved.address) + ") holds no bytes");
        b.ranges.push_back(std::move(saved));
    }
    CheckRanges(b);
    return {std::move(file), digest};
}

std::string TooLarge()
{
    return "it is larger than " + std::to_string(kMaxBackupFileBytes / 1024) + " KiB, more than any backup can be";
}

} // namespace

// Lists the stretches of memory that a backup for these options has to hold, in address order.
// Adjoining addresses of one part are joined; a change of part or a gap starts a new stretch. With
// one part at 10 and 11 and another at 12 and 14, the result is 10 with length 2, 12 with length 1
// and 14 with length 1.
std::vector<BackupStretch> BackupLayout(int family, const EraseOptions& options)
{
    std::vector<BackupStretch> layout;
    const std::vector<int> partAt = PartAt(family, options);
    for (std::uint32_t a = 0; a < partAt.size(); ++a) {
        if (partAt[a] < 0) continue;
        const auto part = static_cast<ErasePart>(partAt[a]);
        if (layout.empty() || layout.back().part != part || layout.back().range.End() != a)
            layout.push_back({part, {a, 0}});
        // Counts the first address too, which is why a new stretch starts with length 0.
        ++layout.back().range.length;
    }
    return layout;
}

// Takes the same road as the check in Interpret, through Canonical on sorted members, so both get
// the same digest for the same backup.
std::string BackupDigest(const BackupFile& file)
{
    return platform::Sha256Hex(Canonical(Json(Content(file))));
}

// The digest comes last in the file, since an ordered object appends a new member. The indentation
// and the final line break are outside what is digested.
std::string BackupJson(const BackupFile& file)
{
    OrderedJson json = Content(file);
    json[kDigestField] = BackupDigest(file);
    return json.dump(2) + "\n";
}

BackupReading ParseBackup(const std::string& text)
{
    // Either `file` is set or `error` says why not, and bad text is reported that way rather than
    // thrown. The size is tested first, so that an oversized text is not parsed at all.
    BackupReading reading;
    if (text.size() > kMaxBackupFileBytes) {
        reading.error = TooLarge();
        return reading;
    }
    try {
        auto [file, digest] = Interpret(text);
        reading.file = std::move(file);
        reading.digest = std::move(digest);
    } catch (const Refused& r) {
        reading.error = r.why;
    } catch (const std::exception& e) {
        // For what the checks did not foresee, such as an exception from the JSON library or from
        // running out of memory.
        reading.error = std::string("it could not be read: ") + platform::PrintableText(e.what());
    }
    return reading;
}

BackupReading ReadBackupFile(const std::string& utf8Path)
{
    BackupReading reading;
    // Asked before the file is opened, so that a path naming a port, a pipe or a folder is refused
    // rather than read from.
    std::string reason = utf8Path.empty() ? "no file name" : platform::WholeFileRefusal(utf8Path);
    std::string text;
    if (reason.empty() && platform::ReadWholeFile(utf8Path, kMaxBackupFileBytes, text, reason)) {
        reading = ParseBackup(text);
        reason = reading.error;
    }
    if (!reason.empty()) reading.error = "cannot use the backup " + platform::PrintableText(utf8Path) + ": " + reason;
    return reading;
}

// The usual writer: it replaces the target in one step and asks for a file its owner alone may
// read, as a backup holds what was in the computer's memory.
bool WriteBackupFile(const BackupFile& file, const std::string& utf8Path, std::string& digest, std::string& error)
{
    return WriteBackupFileWith(
        [](const std::string& path, std::string_view text, std::string& reason) {
            return platform::WriteWholeFile(path, text, reason, platform::FileReaders::OwnerOnly);
        },
        file, utf8Path, digest, error);
}

bool WriteBackupFileWith(const BackupWriter& write, const BackupFile& file, const std::string& utf8Path,
                         std::string& digest, std::string& error)
{
    // Sets the error and returns false, so that each way out is a single return. `digest` is set
    // only on success.
    auto fail = [&](const std::string& reason) {
        error = "cannot write the backup to " + utf8Path + ": " + reason;
        return false;
    };
    std::string text;
    try {
        text = BackupJson(file);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    // What this program could not read back is never written.
    if (const BackupReading meant = ParseBackup(text); !meant.file)
        return fail("it would not be a backup this program can use: " + meant.error);
    std::string reason;
    // Once this has succeeded the target is already replaced, so a failure further down returns
    // false with the new file in place.
    if (!write(utf8Path, text, reason)) return fail(reason);

    // From the disk, not from `text`: what counts is what a restore will read.
    const BackupReading back = ReadBackupFile(utf8Path);
    if (!back.file) return fail("reading it back failed: " + back.error);
    const BackupFile& read = *back.file;
    // The times are compared as text because the file keeps milliseconds only: `created` may be
    // finer, and as time points the two could then differ although nothing went wrong.
    if (read.backup != file.backup || read.program != file.program || read.version != file.version ||
        UtcText(read.created) != UtcText(file.created) || back.digest != BackupDigest(file))
        return fail("what is on disk is not what was written");
    digest = back.digest;
    return true;
}

std::string BackupFileName(const BackupFile& file)
{
    using namespace std::chrono;
    // Rounded down to whole seconds, so two backups of the same computer within one second get the
    // same name. The time of day is what remains after taking off the whole days.
    const auto s = floor<seconds>(file.created);
    const auto d = floor<days>(s);
    const year_month_day date{d};
    const hh_mm_ss<seconds> time{s - d};
    char stamp[32];
    // UTC, without colons, which Windows does not allow in file names: five seconds past 7:09
    // gives 070905Z.
    std::snprintf(stamp, sizeof stamp, "%04d%02u%02u-%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::string identity;
    // Digits sort below 'a' and stay as they are; letters move to upper case, so the bytes 0x0A
    // 0x3F read 0A3F. An empty identity is left out together with its dash.
    for (char c : LowerHex(file.backup.identity)) identity += static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    return "kelvaro-backup-" + std::string(stamp) + "-type" + std::to_string(file.backup.family) +
           (identity.empty() ? "" : "-" + identity) + ".json";
}

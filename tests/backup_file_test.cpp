// The backup file: written and read back for every family, its digest over
// a canonical content anyone can recompute, and every way a file may be
// spoilt or edited refused with words that say what is wrong. With
// KELVARO_BACKUP_DIR set, the files written are also kept there for
// tests/validate_backups.sh to check against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "backup_samples.hpp"
#include "platform/sha256.hpp"

namespace {

// Pins SHA-256 to known digests first, because later tests use the same function to work out the
// digests they expect. The backup tests build a BackupFile with SampleBackup, turn it into text
// with BackupJson, and pass that to ParseBackup directly or to ReadBackupFile through a file on
// disk. Refusal tests spoil the text in one of two ways: Replaced leaves the old digest standing,
// while Edited and EditedJson give the changed content a matching one, so that a check other than
// the digest must refuse it. The tests share no state: those that write files make their own
// ScratchFolder, and just the copies made by Keep outlive them.
std::string Contents(const std::filesystem::path& path)
{
    // Binary mode keeps line ends as they are on disk, so the result can be compared byte for byte
    // with BackupJson. A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Does nothing unless the environment variable is set. The folder must exist already, since
// opening a stream creates no folders, and a failed write goes unreported: it does not fail the
// test.
void Keep(const std::string& name, const std::string& text)
{
    if (const char* dir = std::getenv("KELVARO_BACKUP_DIR"))
        std::ofstream(std::filesystem::path(dir) / name, std::ios::binary) << text;
}

// The options of every run a front end can make, and some it cannot.
std::vector<EraseOptions> EveryOptionSet()
{
    // Each bit of the counter sets one option, in the order history, personal, profile, factory
    // new: 5 (binary 0101) gives history and profile. The 16 sets include 0, which erases nothing,
    // and 8, factory new without the three parts.
    std::vector<EraseOptions> sets;
    for (int bits = 0; bits < 16; ++bits)
        sets.push_back({(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0, (bits & 8) != 0});
    return sets;
}

} // namespace

TEST(Sha256, StandardTestVectors)
{
    // The lengths matter as much as the texts. The empty message is padding alone, 56 bytes leave
    // no room in a 64-byte block for the padding and the length (56 + 1 + 8 = 65), so a second
    // block is needed, and a million bytes run through many blocks.
    const struct {
        std::string message;
        const char* digest;
    } vectors[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1'000'000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& v : vectors) {
        // The length names the failing vector, as the million-byte message would be no use in a
        // test log.
        SCOPED_TRACE(std::to_string(v.message.size()) + " bytes");
        EXPECT_EQ(platform::Sha256Hex(v.message), v.digest);
    }
    // Bytes of every value, a zero among them, count as they are.
    std::string all;
    // The counter is an int because one of 8 bits would wrap before it reached 256 and the loop
    // would not end. The zero comes first, so code that took the text for a C string would digest
    // nothing.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(platform::Sha256Hex(all), "40aff2e9d2d8922e47afd4648e6967497158785fbd1da870e7110266bf944880");
}

TEST(BackupFile, LayoutCoversExactlyWhatTheEraseWritesOnePartAStretch)
{
    for (int family = 1; family <= 3; ++family) {
        for (const EraseOptions& options : EveryOptionSet()) {
            // The layout is cut by part, while the plan's ranges know nothing of parts. Joining
            // the layout's touching stretches makes the two comparable, and the comparison then
            // shows gaps, overlaps and wrong order alike.
            const std::vector<BackupStretch> layout = BackupLayout(family, options);
            const WritePlan plan = WritePlanFor(family, options);
            std::vector<MemoryRange> joined;
            for (const BackupStretch& s : layout) {
                EXPECT_TRUE(ErasesPart(options, s.part));
                // End() is the address just past the stretch. For type 2 with the three parts, 350
                // + 40 = 390 touches the history at 390, and 390 + 10 = 400 touches the profiles
                // at 400, so the three stretches become one range of 130 bytes at 350.
                if (!joined.empty() && joined.back().End() == s.range.address)
                    joined.back().length += s.range.length;
                else
                    joined.push_back(s.range);
            }
            EXPECT_EQ(joined, plan.Ranges()) << "type " << family;
        }
    }
    // Where two parts' writes cover an address, it is the later write's:
    // type 2's profile bookkeeping goes over the end of its history block,
    // type 1's placeholder dive over the start of its profile memory.
    const std::vector<BackupStretch> type2 = BackupLayout(2, {true, true, true, false});
    // The history block is 40 bytes at 390, up to 429, but the profile stretch starts at 400, so
    // 10 bytes of it stay with the history. The next check, without the profile option, has the
    // whole 40 there.
    EXPECT_EQ(type2, (std::vector<BackupStretch>{{ErasePart::Owner, {350, 40}},
                                                 {ErasePart::History, {390, 10}},
                                                 {ErasePart::Profiles, {400, 80}}}));
    EXPECT_EQ(BackupLayout(2, {true, false, false, false}),
              (std::vector<BackupStretch>{{ErasePart::History, {390, 40}}}));
    const std::vector<BackupStretch> type1 = BackupLayout(1, kEveryOption);
    // Profile memory comes last because stretches are in address order. It has to start exactly
    // where the placeholder dive's stretch ends, and its end, 8192, is exclusive: the last byte
    // written is at 8191.
    EXPECT_EQ(type1.back().part, ErasePart::ProfileMemory);
    EXPECT_EQ(type1[type1.size() - 2].part, ErasePart::Profiles);
    EXPECT_EQ(type1.back().range.address, type1[type1.size() - 2].range.End());
    EXPECT_EQ(type1.back().range.End(), 8192u);
}

// Every family with every option, Factory New among them: the file written
// is the backup read back, and says so in its digest.
TEST(BackupFile, RoundTripOfEveryFamilyAndOptionSet)
{
    for (int family = 1; family <= 3; ++family) {
        for (const EraseOptions& options : EveryOptionSet()) {
            // The seed differs between families, so that bytes of one family's backup do not pass
            // for another's.
            const BackupFile file = SampleBackup(family, options, static_cast<unsigned>(family * 100));
            const BackupReading reading = ParseBackup(BackupJson(file));
            // An ASSERT, because the lines below dereference the optional, which is empty when the
            // file was refused.
            ASSERT_TRUE(reading.file) << "type " << family << ": " << reading.error;
            EXPECT_EQ(reading.file->backup, file.backup);
            EXPECT_EQ(reading.file->program, file.program);
            EXPECT_EQ(reading.file->version, file.version);
            // The sample's time has a part of a second (.684), so a reader or writer that dropped
            // the milliseconds would be caught here.
            EXPECT_EQ(reading.file->created, file.created);
            EXPECT_EQ(reading.digest, BackupDigest(file));
        }
    }
}

TEST(BackupFile, FactoryNewBackupOfEachFamilyOnDiskWithItsSizeAndTimes)
{
    ScratchFolder folder("kelvaro-backup-test");
    for (int family = 1; family <= 3; ++family) {
        const BackupFile file = SampleBackup(family, kEveryOption, static_cast<unsigned>(family));
        const std::string path = folder.Utf8(BackupFileName(file));

        // A steady clock, since a change of the system's time during the test would spoil the
        // measurement. The first span covers writing and the read back that WriteBackupFile does
        // itself; the second is ReadBackupFile alone. Neither is held to a limit, as times depend
        // on the machine.
        const auto began = std::chrono::steady_clock::now();
        std::string digest, error;
        ASSERT_TRUE(WriteBackupFile(file, path, digest, error)) << error;
        const auto written = std::chrono::steady_clock::now();
        const BackupReading reading = ReadBackupFile(path);
        const auto read = std::chrono::steady_clock::now();

        ASSERT_TRUE(reading.file) << reading.error;
        EXPECT_EQ(reading.file->backup, file.backup);
        EXPECT_EQ(reading.digest, digest);
        EXPECT_EQ(digest, BackupDigest(file));
        // Read without the backup's own reader, so that a fault which writer and reader share
        // cannot hide what is really on disk.
        const std::string text = Contents(folder.Path() / BackupFileName(file));
        EXPECT_EQ(text, BackupJson(file));
        // Well inside the limit, so a file that passes it is no backup.
        EXPECT_LT(text.size() * 8, kMaxBackupFileBytes);
        // The scratch folder goes when the test ends, so a copy for the schema check has to be put
        // elsewhere. The fixed name takes the place of the one made from time and identity.
        Keep("factory-new-type" + std::to_string(family) + ".json", text);

        using ms = std::chrono::duration<double, std::milli>;
        std::printf("type %d, every option: %zu bytes, written and read back in %.1f ms, read in %.1f ms\n", family,
                    text.size(), ms(written - began).count(), ms(read - written).count());
        // Goes into the test report as a property of this test. The type is part of the key
        // because a second value under the same key would replace the first.
        RecordProperty("type" + std::to_string(family) + "_bytes", static_cast<int>(text.size()));
    }
    // The smallest of the usual backups, kept as well so that the schema check sees files with few
    // ranges beside those with every option. These are not written to the scratch folder.
    for (int family = 1; family <= 3; ++family)
        Keep("history-type" + std::to_string(family) + ".json", BackupJson(SampleBackup(family, {true, false, false, false})));
}

// The format pinned down: the canonical content is this text, byte for
// byte, and the digest is its SHA-256; a change to either breaks the
// recipe the user's guide gives.
TEST(BackupFile, DigestIsTheSha256OfTheCanonicalContent)
{
    BackupFile file = SampleBackup(1, {true, false, false, false});
    // Known bytes take the place of the random ones, so that the expected text can be spelt out
    // below. They keep the lengths of the layout: 6 bytes at 30 and 4 bytes at 92.
    file.backup.ranges[0].bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
    file.backup.ranges[1].bytes = {0x07, 0x08, 0x09, 0x0a};
    // The canonical form has its keys sorted at each level, no white space and no sha256 field,
    // since a digest cannot cover itself. Numbers are decimal and bytes lower-case hex. The
    // sample's 17:05 plus 8684 ms shows as 17:05:08.684.
    const std::string canonical =
        R"({"created":"2026-12-15T17:05:08.684Z","family":{"identity":"0a1b","model_code":1,"type":1},)"
        R"("format_version":1,"options":{"clear_history":true,"clear_personal":false,"clear_profile":false,)"
        R"("factory_new":false},"program":{"name":"kelvaro-cli","version":"3.3.0"},"ranges":[{"address":30,)"
        R"("bytes":"010203040506","part":"history counters"},{"address":92,"bytes":"0708090a",)"
        R"("part":"history counters"}],"schema":"kelvaro-backup"})";
    EXPECT_EQ(BackupDigest(file), platform::Sha256Hex(canonical));
    const std::string text = BackupJson(file);
    // The file itself is indented, with a space after the colon, yet carries the digest of the
    // compact form. That is why laying the file out differently does not change its digest.
    EXPECT_NE(text.find("\"sha256\": \"" + platform::Sha256Hex(canonical) + "\""), std::string::npos) << text;
    Keep("pinned-type1.json", text);
}

TEST(BackupFile, NameSaysWhenWhichFamilyAndWhichComputer)
{
    BackupFile file = SampleBackup(2, kEveryOption);
    // The time is cut to whole seconds here, 08.684 becoming 08, while the content keeps the
    // milliseconds.
    EXPECT_EQ(BackupFileName(file), "kelvaro-backup-20261215-170508Z-type2-02310752.json");
    // The sample identity of type 2 has no hex letters. These bytes show that the name writes them
    // in upper case, unlike the file's content, where upper case is refused.
    file.backup.identity = {0xAB, 0xCD};
    file.backup.family = 1;
    EXPECT_EQ(BackupFileName(file), "kelvaro-backup-20261215-170508Z-type1-ABCD.json");
}

namespace {

using OrderedJson = nlohmann::ordered_json;

// The file's text edited as JSON, with its digest made right again by code
// of the test's own, so that only the reader's other checks can refuse it.
std::string EditedJson(const BackupFile& file, const std::function<void(OrderedJson&)>& edit)
{
    // The ordered type keeps the fields in the order of the file, so that the edited text differs
    // from a real one by the edit alone.
    OrderedJson j = OrderedJson::parse(BackupJson(file));
    edit(j);
    // The old digest has to go before the new one is worked out, or it would be digested as
    // content. An edit of sha256 itself is therefore lost.
    j.erase("sha256");
    // Converting to the plain json type sorts the keys, and dump() without an argument writes no
    // white space: together they give the canonical form. dump() throws on text that is not valid
    // UTF-8, so such cases have to be made with Replaced.
    j["sha256"] = platform::Sha256Hex(nlohmann::json(j).dump());
    return j.dump(2);
}

// The backup edited, and written with a digest of its own.
std::string Edited(BackupFile file, const std::function<void(MemoryBackup&)>& edit)
{
    // The file was passed by value, so the caller's sample stays as it was for the next case.
    // BackupJson works out the digest from the edited content and does not itself refuse ranges
    // that make no sense.
    edit(file.backup);
    return BackupJson(file);
}

std::string Replaced(std::string text, const std::string& what, const std::string& with)
{
    // Just the first occurrence is replaced, and the digest stays the old one. A case built this
    // way must be refused before the digest is compared, as a newer format version is, or it would
    // get the digest's message instead.
    const std::size_t at = text.find(what);
    // Without this, a change of the file's layout would leave the text unedited and the case would
    // test nothing it claims to.
    if (at == std::string::npos) throw std::logic_error("no " + what + " in the file");
    return text.replace(at, what.size(), with);
}

} // namespace

TEST(BackupFile, RefusesSpoiltAndEditedFilesSayingWhatIsWrong)
{
    // Type 1 with history, owner information and profile bookkeeping: five
    // ranges, of three parts.
    const BackupFile good = SampleBackup(1, {true, true, true, false});
    const std::string text = BackupJson(good);
    // Shows that the unspoilt text is accepted, so each refusal below comes from its own edit.
    ASSERT_TRUE(ParseBackup(text).file);
    // The cases reach into the ranges by index, so their number must hold. The first is 30..35,
    // the second 44..72 (29 bytes of owner information) and the last 134 bytes long. Moving the
    // second to 32 makes it 32..60, which overlaps the first, ending at 35.
    ASSERT_EQ(good.backup.ranges.size(), 5u);

    // Each case gives the start of the message it expects, so details that may vary, such as a
    // byte position, can be left off. The range at the top of the address space needs arithmetic
    // wider than 32 bits: 4294967280 + 133 is 4294967413, where a 32-bit sum would wrap round to
    // 117 and seem to lie in memory.
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"one byte of a range changed", [&] {
             std::string t = text;
             // The 10 is the length of the searched text, which puts the position on the first hex
             // digit of the first range.
             const std::size_t at = t.find("\"bytes\": \"") + 10;
             // Either way the result is another valid digit, so the hex still reads well and the
             // digest alone can tell.
             t[at] = t[at] == '0' ? '1' : '0';
             return t;
         }(),
         "its content does not match its SHA-256 digest: the file was damaged, or edited after it was written"},
        {"a range moved below the erase set, digest recomputed",
         Edited(good, [](MemoryBackup& b) { b.ranges[0].address = 0; }),
         "the range at 0..5 lies outside what an erase of a type 1 computer may write"},
        {"a range moved past the memory's end, digest recomputed",
         Edited(good, [](MemoryBackup& b) { b.ranges.back().address = 8150; }),
         "the range at 8150..8283 lies outside what an erase of a type 1 computer may write"},
        {"a range at the top of the address space",
         Edited(good, [](MemoryBackup& b) { b.ranges.back().address = 0xFFFFFFF0; }),
         "the range at 4294967280..4294967413 lies outside"},
        {"cut short", text.substr(0, text.size() / 2), "it is not complete JSON, it ends too early"},
        {"another family's ranges under this family",
         Edited(SampleBackup(2, {true, true, true, false}),
                [](MemoryBackup& b) {
                    // Family, model code and identity are changed together. If one still belonged
                    // to type 2, it would be refused for that, and the ranges would not be what
                    // the message is about.
                    b.family = 1;
                    b.modelCode = 1;
                    b.identity = {0x0A, 0x1B};
                }),
         "the range at 350..389 holds address 350, which an erase with the backup's options does not write"},
        {"a newer format version", Replaced(text, "\"format_version\": 1", "\"format_version\": 2"),
         "it is in backup format version 2, which a newer Kelvaro writes; this one reads version 1"},
        {"bad hex", EditedJson(good, [](OrderedJson& j) { j["ranges"][1]["bytes"] = "zz"; }),
         "the hex of range 2 has \"z\" at position 1, which is not a lower-case hex digit"},
        {"upper-case hex",
         EditedJson(good, [](OrderedJson& j) { j["family"]["identity"] = "0A1B"; }),
         "the identity has \"A\" at position 2, which is not a lower-case hex digit"},
        {"an odd number of hex digits",
         EditedJson(good, [](OrderedJson& j) { j["ranges"][0]["bytes"] = "01234"; }),
         "the hex of range 1 has an odd number of hex digits"},
        {"overlapping ranges", Edited(good, [](MemoryBackup& b) { b.ranges[1].address = 32; }),
         "the range at 32..60 overlaps the range before it, which ends at 35"},
        {"ranges out of address order", Edited(good, [](MemoryBackup& b) { std::swap(b.ranges[0], b.ranges[1]); }),
         "the range at 30..35 comes after the range at 44: the ranges are not in address order"},
        {"an empty range", Edited(good, [](MemoryBackup& b) { b.ranges[2].bytes.clear(); }),
         "range 3 (at 81) holds no bytes"},
        {"an identity of the wrong length", Edited(good, [](MemoryBackup& b) { b.identity = {1, 2, 3}; }),
         "its identity has 3 bytes, where a type 1 computer's has 2"},
        {"an unknown family", EditedJson(good, [](OrderedJson& j) { j["family"]["type"] = 4; }),
         "its family, type 4, is not one this program knows (types 1 to 3)"},
        {"another family's model code", Edited(good, [](MemoryBackup& b) { b.modelCode = 4; }),
         "its model code 4 is not that of a type 1 computer (1)"},
        {"a range under another part's name",
         Edited(good, [](MemoryBackup& b) { b.ranges[0].part = ErasePart::Owner; }),
         "the range at 30..35 is named \"owner information\", but the erase writes history counters at address 30"},
        {"a part there is none of",
         EditedJson(good, [](OrderedJson& j) { j["ranges"][0]["part"] = "dive log"; }),
         "range 1 names a part there is none of: \"dive log\""},
        {"options that do not erase a range's part",
         Edited(good, [](MemoryBackup& b) { b.options.clearPersonal = false; }),
         "the range at 44..72 holds address 44, which an erase with the backup's options does not write"},
        {"a range left out", Edited(good, [](MemoryBackup& b) { b.ranges.erase(b.ranges.begin() + 1); }),
         "it lacks addresses 44..72 (owner information), which an erase with its options writes"},
        {"another schema", R"({"schema": "kelvaro-run-report", "schema_version": 1})",
         "it is not a Kelvaro backup: its schema is \"kelvaro-run-report\", where a backup's is \"kelvaro-backup\""},
        {"no schema", "{\"format_version\": 1}", "it is not a Kelvaro backup: it names no schema"},
        {"not JSON", "kelvaro backup\n", "it is not JSON: parse error at line 1, column 1"},
        {"an empty file", "", "the file is empty"},
        {"a field twice", Replaced(text, "{", "{\n  \"format_version\": 1,"), "a field is there twice: \"format_version\""},
        {"a field the format does not have",
         EditedJson(good, [](OrderedJson& j) { j["comment"] = "mine"; }),
         "the file has a field this format does not have: \"comment\""},
        {"no digest", Replaced(text, "\"sha256\"", "\"sha255\""), "the file lacks its field \"sha256\""},
        {"a version that is not a number", Replaced(text, "\"format_version\": 1", "\"format_version\": \"1\""),
         "its format_version is not a whole number"},
        {"a time that is no date",
         EditedJson(good, [](OrderedJson& j) { j["created"] = "2026-02-30T17:05:08.684Z"; }),
         "its time (created) is not a time in UTC written as YYYY-MM-DDThh:mm:ss.sssZ"},
        {"a control character in a text",
         EditedJson(good, [](OrderedJson& j) { j["program"]["name"] = "kelvaro\x1b[2J"; }),
         "the program's name holds a character other than printable ASCII"},
        {"JSON that is not an object", "[[1], {}]", "it is not a Kelvaro backup: its JSON is not an object"},
        // Refused as they are parsed: nothing after the parse meets a deep
        // document (copying one took the stack, 90 000 levels down).
        {"a field nested 90 000 levels deep, well under the size limit",
         Replaced(text, "{", "{\n  \"comment\": " + std::string(90000, '[') + std::string(90000, ']') + ","),
         "its JSON is nested more than 8 levels deep, which no backup is"},
        {"a document nested 200 000 levels deep", std::string(200000, '[') + std::string(200000, ']'),
         "its JSON is nested more than 8 levels deep, which no backup is"},
        {"nine levels", "[[[[[[[[[]]]]]]]]]", "its JSON is nested more than 8 levels deep, which no backup is"},
        // Only white space may follow the document: the parser takes a NUL
        // for the end of the text, which left the rest unread and undigested.
        {"a NUL byte and more after the document", text + std::string(1, '\0') + "{\"more\": 1}\n",
         "it holds a NUL byte (at byte "},
        {"a NUL byte after the document", text + std::string(1, '\0'), "it holds a NUL byte (at byte "},
        {"a NUL byte inside the document", Replaced(text, "\n", std::string("\n\0", 2)), "it holds a NUL byte (at byte 3)"},
        {"text after the document", text + "more", "it is not JSON: parse error"},
        {"a second document", text + "{}", "it is not JSON: parse error"},
        {"larger than any backup", text + std::string(kMaxBackupFileBytes, ' '),
         "it is larger than 1024 KiB, more than any backup can be"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BackupReading reading = ParseBackup(c.text);
        EXPECT_FALSE(reading.file);
        // A refused file yields no digest, so a caller cannot show or record one for content that
        // was not accepted.
        EXPECT_TRUE(reading.digest.empty());
        // Compares the start alone. If the message is shorter than expected, substr gives what
        // there is and the comparison fails without throwing.
        EXPECT_EQ(reading.error.substr(0, std::strlen(c.said)), c.said) << reading.error;
    }
    // White space after the document is no content.
    const BackupReading spaced = ParseBackup(text + " \r\n\t\n");
    // The digest covers the parsed content and not the file's bytes, so trailing blanks and line
    // ends leave it valid.
    ASSERT_TRUE(spaced.file) << spaced.error;
    EXPECT_EQ(spaced.file->backup, good.backup);
}

// What a refusal quotes from the file is shown escaped: bytes that are no
// UTF-8 and control characters as \xNN, so that neither a terminal nor a
// message box gets them raw.
TEST(BackupFile, RefusalsQuoteWhatTheFileHoldsEscaped)
{
    const BackupFile good = SampleBackup(1, {true, true, true, false});
    const std::string text = BackupJson(good);
    // The two cases with invalid UTF-8 use Replaced, because EditedJson could not dump them. In
    // the third the text is valid, but hex is checked byte by byte: position 2 is the first half
    // of a two-byte character, which quoted alone would no longer be UTF-8.
    const struct {
        const char* name;
        std::string text;
        const char* said;
    } cases[] = {
        {"a byte that is no UTF-8, in a text", Replaced(text, "\"kelvaro-cli\"", "\"kelvaro\xFF\""),
         "last read: '\"kelvaro\\xFF'"},
        {"a byte that is no UTF-8, outside a text", Replaced(text, "{", "{\xC3\xA9\x80"), "last read: '{\\xC3"},
        {"one byte of a character in the hex",
         EditedJson(good, [](OrderedJson& j) { j["ranges"][1]["bytes"] = "0\xC3\xA9"; }),
         "the hex of range 2 has \"\\xC3\" at position 2, which is not a lower-case hex digit"},
        {"a terminal's escape in a field's name",
         EditedJson(good, [](OrderedJson& j) { j["\x1b]0;owned\x07"] = 1; }),
         "the file has a field this format does not have: \"\\x1B]0;owned\\x07\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BackupReading reading = ParseBackup(c.text);
        EXPECT_FALSE(reading.file);
        // Searched for anywhere in the message, since the parser's own words may come before the
        // quoted part.
        EXPECT_NE(reading.error.find(c.said), std::string::npos) << reading.error;
        // Bytes from 0x80 fail whichever way char is signed: as negative numbers they are below
        // 0x20, as positive ones they are not below 0x7F. Line breaks are refused too, so the
        // message stays on one line.
        EXPECT_TRUE(std::all_of(reading.error.begin(), reading.error.end(), [](char ch) { return ch >= 0x20 && ch < 0x7F; }))
            << "something is left raw";
    }
}

TEST(BackupFile, ReadingRefusesWhatIsNoBackupFileByItsName)
{
    ScratchFolder folder("kelvaro-backup-test");
    const auto put = [&](const char* name, const std::string& content) {
        // The stream is a temporary, closed at the end of this statement, so the content is on
        // disk before the path is handed out.
        std::ofstream(folder.Path() / name, std::ios::binary) << content;
        return folder.Utf8(name);
    };
    const std::string good = BackupJson(SampleBackup(3, kEveryOption));
    // Where the wording comes from the system, the reason is cut short or left empty. The case
    // then checks that the file is refused and that the message names its path.
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.Utf8(""), "it is a "}, // the folder itself, in each system's words
        {folder.Utf8("missing.json"), ""},
        {put("empty.json", ""), "the file is empty"},
        {put("cut.json", good.substr(0, good.size() - 2)), "it is not complete JSON"},
        {put("large.json", good + std::string(kMaxBackupFileBytes, '\n')), "it is larger than 1024 KiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const BackupReading reading = ReadBackupFile(c.path);
        EXPECT_FALSE(reading.file);
        const std::string start = "cannot use the backup " + c.path + ": " + c.reason;
        EXPECT_EQ(reading.error.substr(0, start.size()), start) << reading.error;
    }
    // The same folder and the same way of writing, with a good file: the refusals above are not
    // due to the path or to put.
    EXPECT_TRUE(ReadBackupFile(put("good.json", good)).file);
}

// The file is read back from the disk, not from what was meant to be
// written: a writer that leaves an older backup there, damages the file or
// writes nothing is found out, and no digest is given.
TEST(BackupFile, WritingReadsTheFileBackFromTheDisk)
{
    ScratchFolder folder("kelvaro-backup-test");
    // The two backups share family, options and time and differ by seed, so the older one is a
    // valid file that just holds other bytes.
    const BackupFile file = SampleBackup(2, kEveryOption, 7);
    const BackupFile older = SampleBackup(2, kEveryOption, 8);
    const std::string target = folder.Utf8("backup.json");
    // An empty onDisk stands for a writer that touches nothing. With an older backup there,
    // reading back succeeds and the comparison with the intended content has to find the fault; in
    // the other rows the reading itself fails.
    const struct {
        const char* what;
        bool olderThere;
        std::function<std::string(const std::string&)> onDisk; // what the writer leaves, given the text
        const char* said;
    } rows[] = {
        {"an older backup left there", true, nullptr, "what is on disk is not what was written"},
        {"one digit changed", false,
         [](std::string text) {
             const std::size_t at = text.find("\"bytes\": \"") + 10;
             text[at] = text[at] == '0' ? '1' : '0';
             return text;
         },
         "reading it back failed: cannot use the backup " },
        {"cut short", false, [](const std::string& text) { return text.substr(0, text.size() - 10); },
         "reading it back failed: cannot use the backup "},
        {"nothing written", false, nullptr, "reading it back failed: cannot use the backup "},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Clears what the row before left, so that a writer which writes nothing really leaves no
        // file. Removing a file that is not there is no error.
        std::filesystem::remove(target);
        if (row.olderThere) std::ofstream(target, std::ios::binary) << BackupJson(older);
        // Reports success whatever it did, and leaves its error text empty, so the fault can be
        // found by reading back and in no other way.
        const BackupWriter writer = [&](const std::string& path, std::string_view text, std::string&) {
            if (row.onDisk) std::ofstream(path, std::ios::binary) << row.onDisk(std::string(text));
            return true;
        };
        std::string digest, error;
        EXPECT_FALSE(WriteBackupFileWith(writer, file, target, digest, error));
        EXPECT_NE(error.find(row.said), std::string::npos) << error;
        EXPECT_TRUE(digest.empty());
    }
    // Written as it should be, it is found whole.
    std::string digest, error;
    // The real writer, over the same target, shows that the path is usable and that the refusals
    // came from the writers above.
    ASSERT_TRUE(WriteBackupFile(file, target, digest, error)) << error;
    EXPECT_EQ(digest, BackupDigest(file));
}

TEST(BackupFile, WritingRefusesWhatCouldNotBeReadBackAndLeavesTheTargetAlone)
{
    ScratchFolder folder("kelvaro-backup-test");
    BackupFile outside = SampleBackup(2, {true, false, false, false});
    // The one range of this backup, 40 bytes at 390, moves to 100..139. The digest would be right
    // for it, so the refusal rests on the check of the ranges.
    outside.backup.ranges[0].address = 100;
    const std::string target = folder.Utf8("backup.json");
    std::ofstream(folder.Path() / "backup.json", std::ios::binary) << "what was there";

    // A marker: the refusal comes before anything is written, and the caller's digest is left as
    // it was, not cleared.
    std::string digest = "untouched", error;
    EXPECT_FALSE(WriteBackupFile(outside, target, digest, error));
    EXPECT_EQ(error, "cannot write the backup to " + target +
                         ": it would not be a backup this program can use: the range at 100..139 lies outside what "
                         "an erase of a type 2 computer may write: restoring it would write where no erase does");
    EXPECT_EQ(digest, "untouched");
    EXPECT_EQ(Contents(folder.Path() / "backup.json"), "what was there");

    // A folder where the file should be.
    std::filesystem::create_directory(folder.Path() / "taken.json");
    EXPECT_FALSE(WriteBackupFile(SampleBackup(2, kEveryOption), folder.Utf8("taken.json"), digest, error));
    // rfind with position 0 can match at the very start alone, so this tests a prefix. What
    // follows is left open, as the words for a folder may differ between systems.
    EXPECT_EQ(error.rfind("cannot write the backup to " + folder.Utf8("taken.json") + ": it is a", 0), 0u) << error;

    // A good one replaces what was there.
    ASSERT_TRUE(WriteBackupFile(SampleBackup(2, kEveryOption), target, digest, error)) << error;
    // Building the sample a second time gives the same text, because its time is fixed and its
    // bytes come from the default seed.
    EXPECT_EQ(Contents(folder.Path() / "backup.json"), BackupJson(SampleBackup(2, kEveryOption)));
}

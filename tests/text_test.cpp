// The conversions between UTF-8 and wide texts, as a table: characters of
// one to four bytes, and what becomes of broken UTF-8 and of surrogates
// without their other half. The same table runs on Linux, where wide texts
// are UTF-32, and under Wine, where they are UTF-16.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.hpp"

namespace {

const std::string kFffd = "\xEF\xBF\xBD"; // U+FFFD in UTF-8
const std::wstring kWideFffd(1, wchar_t(0xFFFD));

std::wstring Units(std::initializer_list<unsigned> units)
{
    std::wstring text;
    for (unsigned u : units) text += static_cast<wchar_t>(u);
    return text;
}

std::string Hex(const std::string& bytes)
{
    return platform::HexBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

std::string HexUnits(const std::wstring& text)
{
    std::string hex;
    for (wchar_t c : text) hex += (hex.empty() ? "" : " ") + std::to_string(static_cast<unsigned>(c));
    return hex;
}

} // namespace

TEST(Text, ValidTextGoesBothWaysUnchanged)
{
    struct Row {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const std::vector<Row> rows = {
        {"empty", "", L""},
        {"one byte", "A~\x7F", L"A~\x7F"},
        {"two bytes", "\xC2\x80 \xC3\xA9 \xDF\xBF", L"\u0080 \u00E9 \u07FF"},
        {"three bytes", "\xE0\xA0\x80 \xE2\x82\xAC \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBD",
         L"\u0800 \u20AC \uD7FF \uE000 \uFFFD"},
        {"four bytes", "\xF0\x90\x80\x80 \xF0\x9F\x90\xA0 \xF4\x8F\xBF\xBF", L"\U00010000 \U0001F420 \U0010FFFF"},
        {"all lengths in a path", "C:\\f\xC3\xA9t\xC3\xA9\\\xE6\xB8\xAC\\\xF0\x9F\x90\xA0\\report.json",
         L"C:\\f\u00E9t\u00E9\\\u6E2C\\\U0001F420\\report.json"},
        {"a NUL inside", std::string("a\0b", 3), std::wstring(L"a\0b", 3)},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Hex(platform::ToUtf8(r.wide)), Hex(r.utf8));
        EXPECT_EQ(HexUnits(platform::FromUtf8(r.utf8)), HexUnits(r.wide));
        EXPECT_EQ(platform::ToUtf8(platform::FromUtf8(r.utf8)), r.utf8);
    }
    // A character outside the basic plane: one wchar_t in UTF-32, a
    // surrogate pair in UTF-16.
    const std::wstring fish = platform::FromUtf8("\xF0\x9F\x90\xA0");
    if constexpr (sizeof(wchar_t) == 2)
        EXPECT_EQ(fish, Units({0xD83D, 0xDC20}));
    else
        EXPECT_EQ(fish, Units({0x1F420}));
}

TEST(Text, BrokenUtf8BecomesOneReplacementPerBrokenSequence)
{
    struct Row {
        const char* what;
        std::string utf8;
        std::wstring wide;
    };
    const std::wstring R = kWideFffd;
    const std::vector<Row> rows = {
        {"truncated at the end", "A\xF0\x9F\x90", L"A" + R},
        {"truncated before a character", "\xE2\x82" "A\xC3", R + L"A" + R},
        {"truncated by another lead", "\xF0\x9F\xE2\x82\xAC", R + L"\u20AC"},
        {"overlong two bytes", "\xC0\xAF" "b", R + L"b"},
        {"overlong three bytes", "\xE0\x80\xAF", R},
        {"overlong four bytes", "\xF0\x80\x80\xAF", R},
        {"overlong NUL", std::string("\xC0\x80", 2), R},
        {"stray continuation bytes", "a\x80\xBF" "b", L"a" + R + R + L"b"},
        {"after a whole character", "\xC3\xA9\xA9", L"\u00E9" + R},
        {"encoded high surrogate", "\xED\xA0\xBD", R},
        {"encoded low surrogate", "x\xED\xB0\xA0", L"x" + R},
        {"encoded surrogate pair", "\xED\xA0\xBD\xED\xB0\xA0", R + R},
        {"past U+10FFFF", "\xF4\x90\x80\x80", R},
        {"bytes that start nothing", "\xFE\xFF", R + R},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::wstring wide = platform::FromUtf8(r.utf8);
        EXPECT_EQ(HexUnits(wide), HexUnits(r.wide));
        // What came out is valid text and goes back as it is.
        EXPECT_EQ(platform::FromUtf8(platform::ToUtf8(wide)), wide);
    }
}

TEST(Text, SurrogatesWithoutTheirOtherHalfBecomeReplacements)
{
    struct Row {
        const char* what;
        std::wstring wide;
        std::string utf8;
    };
    const std::vector<Row> rows = {
        {"lone high", Units({'a', 0xD83D, 'b'}), "a" + kFffd + "b"},
        {"lone low", Units({'a', 0xDC20, 'b'}), "a" + kFffd + "b"},
        {"high at the end", Units({'a', 0xD83D}), "a" + kFffd},
        {"low at the start", Units({0xDC20, 'a'}), kFffd + "a"},
        {"the pair reversed", Units({0xDC20, 0xD83D}), kFffd + kFffd},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(Hex(platform::ToUtf8(r.wide)), Hex(r.utf8));
    }
    if constexpr (sizeof(wchar_t) == 2) {
        // A high half whose low half went missing; the next high one has its pair.
        EXPECT_EQ(Hex(platform::ToUtf8(Units({0xD83D, 0xD83D, 0xDC20}))), Hex(kFffd + "\xF0\x9F\x90\xA0"));
    } else {
        // In UTF-32, a pair is no pair: two halves are two replacements,
        // and so is a value past U+10FFFF.
        EXPECT_EQ(Hex(platform::ToUtf8(Units({0xD83D, 0xDC20}))), Hex(kFffd + kFffd));
        EXPECT_EQ(Hex(platform::ToUtf8(Units({0x110000, 'a'}))), Hex(kFffd + "a"));
    }
}

// Text from a file, made safe to print: what is no UTF-8 and every control
// character as \xNN, byte for byte; the rest as it is.
TEST(Text, PrintableTextEscapesBrokenUtf8AndControlCharacters)
{
    const struct {
        std::string text;
        std::string printed;
    } rows[] = {
        {"", ""},
        {"plain ASCII, \\ and \"quotes\"", "plain ASCII, \\ and \"quotes\""},
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x90\xA0", "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x90\xA0"},
        {"a\xFF" "b", "a\\xFFb"},
        {"\xC3", "\\xC3"},                         // a lead byte at the end
        {"\xC3(", "\\xC3("},                       // a lead byte without its continuation
        {"\x80\x80", "\\x80\\x80"},                // continuation bytes without a lead
        {"\xC0\xAF", "\\xC0\\xAF"},                // an overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},       // an encoded surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}, // past U+10FFFF
        {"line\nbreak\ttab\r", "line\\x0Abreak\\x09tab\\x0D"},
        {"\x1B[2J\x7F", "\\x1B[2J\\x7F"},
        {"\xC2\x9B" "31m", "\\xC2\\x9B31m"}, // a C1 control: a terminal's CSI
        {std::string("nul\0byte", 8), "nul\\x00byte"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(Hex(row.text));
        EXPECT_EQ(platform::PrintableText(row.text), row.printed);
    }
}

/*
 * Converts between UTF-32 wide texts and UTF-8 with the utf8 library, replacing whatever is not a
 * character. Each direction makes its input valid before the library encodes or decodes it.
 */
#include "platform/text.hpp"

#include <utf8/cpp17.h>
#include <utf8/unchecked.h>

#include <iterator>

namespace platform {

// Wide texts are UTF-32 here: one wchar_t per character.
static_assert(sizeof(wchar_t) == 4);

namespace {

constexpr std::uint32_t kReplacement = 0xFFFD;

bool IsCharacter(std::uint32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

} // namespace

std::string ToUtf8(const std::wstring& text)
{
    std::string out;
    out.reserve(text.size());
    for (const wchar_t wc : text) {
        // Where wchar_t is signed, a negative value becomes a huge one here and fails the range
        // test.
        const auto c = static_cast<std::uint32_t>(wc);
        utf8::append(IsCharacter(c) ? c : kReplacement, std::back_inserter(out));
    }
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    std::wstring out;
    out.reserve(text.size());
    // The unchecked decoder does no validation, so it may only be given text that passed this test
    // or was mended.
    if (utf8::is_valid(text)) {
        utf8::unchecked::utf8to32(text.begin(), text.end(), std::back_inserter(out));
    } else {
        const std::string mended = utf8::replace_invalid(text, kReplacement);
        utf8::unchecked::utf8to32(mended.begin(), mended.end(), std::back_inserter(out));
    }
    return out;
}

} // namespace platform

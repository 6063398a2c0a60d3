#include "platform/text.hpp"

#include <windows.h>

#include <utf8/cpp17.h>

#include <climits>
#include <stdexcept>

namespace platform {

// Wide texts are UTF-16 here: a character outside the basic plane is a
// surrogate pair. The system converts; for ill-formed UTF-8 it would put in
// U+FFFD as its version of Windows sees fit, so such text is mended first,
// the same way as on every other system.

namespace {

int Length(std::size_t size)
{
    if (size > static_cast<std::size_t>(INT_MAX)) throw std::length_error("text too long to convert");
    return static_cast<int>(size);
}

} // namespace

std::string ToUtf8(const std::wstring& text)
{
    if (text.empty()) return {};
    // Without WC_ERR_INVALID_CHARS the system writes U+FFFD for each
    // surrogate that is not half of a pair.
    const int size = Length(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const std::string& text)
{
    if (text.empty()) return {};
    std::string mended;
    if (!utf8::is_valid(text)) mended = utf8::replace_invalid(text, 0xFFFD);
    const std::string& source = mended.empty() ? text : mended;
    const int size = Length(source.size());
    // Mended text is well-formed; should the system still refuse some of it,
    // its own replacement is better than losing the text.
    DWORD flags = MB_ERR_INVALID_CHARS;
    int n = MultiByteToWideChar(CP_UTF8, flags, source.data(), size, nullptr, 0);
    if (n == 0) {
        flags = 0;
        n = MultiByteToWideChar(CP_UTF8, flags, source.data(), size, nullptr, 0);
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, flags, source.data(), size, out.data(), n);
    return out;
}

} // namespace platform

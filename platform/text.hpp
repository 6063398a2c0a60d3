#pragma once
// Conversions between the wide texts of the messages and 8-bit UTF-8. Wide
// texts are UTF-16 on Windows and UTF-32 elsewhere; a character outside the
// basic plane is one wchar_t in UTF-32 and a surrogate pair in UTF-16.
//
// Neither conversion fails. What cannot be converted becomes U+FFFD, the
// replacement character, the same way on every system:
// - in UTF-8, a sequence that breaks off (a lead byte followed by fewer
//   continuation bytes than it announces), an overlong form, an encoded
//   surrogate or a value past U+10FFFF each become one U+FFFD, continuation
//   bytes and all; a continuation byte with no lead, and a byte that can
//   start no sequence, each become one;
// - in a wide text, each surrogate that is not half of a pair becomes one
//   (and in UTF-32, each value past U+10FFFF).
// Valid text goes both ways unchanged.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string ToUtf8(const std::wstring& text);
std::wstring FromUtf8(const std::string& text);

// Text from outside (a file, a name), made safe to print on a terminal or
// in a log: each byte that is no part of valid UTF-8, and each byte of a
// control character (C0, DEL, C1: a line break, a terminal's escape), as
// \xNN with upper-case hex digits. Valid UTF-8 otherwise stays as it is.
std::string PrintableText(std::string_view text);

// Bytes as upper-case hex pairs separated by blanks: "05 00 1B".
std::string HexBytes(const std::uint8_t* data, std::size_t n);
// Hex pairs without blanks, either case ("0a1B"); none for an empty text,
// an odd number of digits or anything that is not a hex digit.
std::optional<std::vector<std::uint8_t>> ParseHexPairs(const std::string& text);

} // namespace platform

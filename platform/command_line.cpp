/*
 * Joins arguments into one quoted line and splits a line into tokens. ParamString splits once, in
 * its constructor, so Item and Count only read the stored result. Blanks alone separate unquoted
 * tokens.
 */
#include "platform/command_line.hpp"

#include "platform/text.hpp"

namespace platform {

std::wstring QuoteCommandLine(const std::vector<std::string>& args)
{
    std::wstring line;
    for (const std::string& arg : args) {
        if (!line.empty()) line += L' ';
        const std::wstring wide = FromUtf8(arg);
        // An empty argument needs quotes to show in the line at all, and one starting with a quote
        // would otherwise be read as a quoted token.
        const bool quote = wide.empty() || wide.find(L' ') != std::wstring::npos || wide.front() == L'"';
        if (!quote) {
            line += wide;
            continue;
        }
        line += L'"';
        for (wchar_t c : wide) {
            if (c == L'"') line += L'\\';
            line += c;
        }
        line += L'"';
    }
    return line;
}

ParamString::ParamString() : ParamString(ProcessCommandLine()) {}

ParamString::ParamString(std::wstring commandLine) : commandLine_(std::move(commandLine)) { Split(); }

void ParamString::Split()
{
    const std::wstring& s = commandLine_;
    const std::size_t n = s.size();
    if (n == 0) return;
    std::size_t pos = 0;
    for (;;) {
        std::wstring token;
        if (s[pos] == L'"') {
            // A quote after a backslash does not close the token; both stay in it.
            std::size_t close = pos + 1;
            while (close < n && !(s[close] == L'"' && s[close - 1] != L'\\')) ++close;
            if (close >= n) return; // unterminated: the token is dropped
            token = s.substr(pos + 1, close - pos - 1);
            pos = close + 1;
        } else {
            std::size_t end = pos;
            while (end < n && s[end] != L' ') ++end;
            token = s.substr(pos, end - pos);
            pos = end < n ? end + 1 : end;
        }
        // After a quoted token the position rests on the following blank, which yields an empty
        // token: "a b" c gives a b, nothing, then c. Dropping empties also absorbs repeated
        // blanks, and an argument quoted as "" is not counted.
        if (!token.empty()) {
            tokens_.push_back(std::move(token));
            ++count_;
        }
        if (pos >= n) return;
    }
}

const std::wstring& ParamString::Item(int index) const
{
    if (index < 0 || index >= count_) return empty_;
    return tokens_[static_cast<std::size_t>(index)];
}

} // namespace platform

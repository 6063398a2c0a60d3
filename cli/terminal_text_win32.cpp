#include "cli/terminal_text.hpp"

#include <windows.h>

#include <io.h>

#include <algorithm>
#include <string>

#include "platform/text.hpp"

namespace {

// The console behind `stream`, or none for a file, a pipe or the NUL
// device (GetConsoleMode answers for consoles only).
HANDLE ConsoleOf(std::FILE* stream)
{
    const int fd = _fileno(stream);
    if (fd < 0) return nullptr;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) return nullptr;
    return handle;
}

// Older consoles refuse very long writes; a pair of surrogates is never
// split between two of them.
constexpr std::size_t kChunk = 8192;

} // namespace

// Narrow text reaches a console through its code page (a legacy one by
// default, which holds few of the characters of a user's names), and
// changing that code page would outlast the program in the user's console;
// WriteConsoleW shows every character the console's font has, on every
// version of the system and under Wine alike.
void WriteText(std::FILE* stream, std::string_view utf8)
{
    if (utf8.empty()) return;
    const HANDLE console = ConsoleOf(stream);
    if (!console) {
        std::fwrite(utf8.data(), 1, utf8.size(), stream);
        return;
    }
    // What the stream still holds goes first.
    std::fflush(stream);
    const std::wstring wide = platform::FromUtf8(std::string(utf8));
    std::size_t at = 0;
    while (at < wide.size()) {
        std::size_t n = std::min(wide.size() - at, kChunk);
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) {
            // Should the console refuse, the bytes are better than nothing.
            const std::string rest = platform::ToUtf8(wide.substr(at));
            std::fwrite(rest.data(), 1, rest.size(), stream);
            return;
        }
        at += written;
    }
}

void WriteLine(std::FILE* stream, std::string_view utf8)
{
    WriteText(stream, std::string(utf8) + '\n');
}

// Consoles that turn virtual-terminal processing on do not all honour it:
// Wine's takes the mode and then ignores the erase-in-line escape, leaving
// the end of a longer line behind, and older consoles refuse the mode. A
// carriage return and blanks redraw the line alike on all of them.
LineRedraw TerminalLineRedraw() { return LineRedraw::Blanks; }

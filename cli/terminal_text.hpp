#pragma once
// What the terminal program writes to standard output and standard error.
// Every text in the program is UTF-8; on Windows a console is given it as
// the wide text it shows, whatever its code page, and a file or a pipe gets
// the UTF-8 bytes. Elsewhere the bytes go out as they are.

#include <cstdio>
#include <string_view>

// Writes `utf8` to `stream`. A console is written at once; a file or a
// pipe gets it through the stream's buffer, which the caller flushes as
// before.
void WriteText(std::FILE* stream, std::string_view utf8);
// `utf8` and a line break.
void WriteLine(std::FILE* stream, std::string_view utf8);

// How the progress bar is redrawn in place on this system's terminals: with
// the terminal's erase-to-end-of-line escape, or with blanks over whatever
// the last drawing left on the line.
enum class LineRedraw { EraseEscape, Blanks };
LineRedraw TerminalLineRedraw();

#include "cli/terminal_text.hpp"

void WriteText(std::FILE* stream, std::string_view utf8) { std::fwrite(utf8.data(), 1, utf8.size(), stream); }

void WriteLine(std::FILE* stream, std::string_view utf8)
{
    WriteText(stream, utf8);
    std::fputc('\n', stream);
}

// Every terminal the program meets here takes the escape.
LineRedraw TerminalLineRedraw() { return LineRedraw::EraseEscape; }

#include "platform/command_line.hpp"

#include <windows.h>

#include <vector>

#include "platform/text.hpp"

namespace platform {

std::wstring ProcessCommandLine()
{
    const wchar_t* reported = GetCommandLineW();
    const std::wstring line = reported ? reported : L"";

    // The first token is whatever started the program, often a bare name
    // found on the PATH; the program's own file is named by its full path
    // instead. The rest of the line stays as the system reports it.
    std::size_t pos = 0;
    if (!line.empty() && line[0] == L'"') {
        const std::size_t close = line.find(L'"', 1);
        pos = close == std::wstring::npos ? line.size() : close + 1;
    } else {
        pos = line.find_first_of(L" \t");
        if (pos == std::wstring::npos) pos = line.size();
    }
    while (pos < line.size() && (line[pos] == L' ' || line[pos] == L'\t')) ++pos;
    const std::wstring rest = line.substr(pos);

    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return line;
        if (n < buffer.size()) {
            const std::wstring self = QuoteCommandLine({ToUtf8(std::wstring(buffer.data(), n))});
            return rest.empty() ? self : self + L' ' + rest;
        }
        if (buffer.size() >= 32768) return line;
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace platform

#pragma once
// The fixed texts of the window and its dialogs, and the two labels read
// from the program's own version record.

#include <string>
#include <vector>

namespace window {

inline constexpr const wchar_t* kApplicationTitle = L"Kelvaro V3.0";
inline constexpr const wchar_t* kWindowCaption = L"Kelvaro";
inline constexpr const wchar_t* kHelpCaption = L"Kelvaro Help";
inline constexpr const wchar_t* kErrorsCaption = L"Errors Produced";
// Added to the status line's own text when the port went away during a run.
inline constexpr const wchar_t* kPortWentAway = L": the port went away (cable unplugged?)";
// In a check's findings, in brackets after "Profile memory: not checked".
inline constexpr const char* kAskForProfileMemory = "tick Factory New to check it too; it takes long";

// The help dialog's text, line by line.
const std::vector<std::wstring>& HelpText();

struct VersionLabels {
    std::wstring copyright; // "LegalCopyright"
    std::wstring version;   // "ProductVersion", shown right of the fixed "V"
};
// From the version record of the file the command line's first token names;
// both empty when there is none.
VersionLabels ReadVersionLabels();

} // namespace window

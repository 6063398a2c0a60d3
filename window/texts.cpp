#include "window/texts.hpp"

#include <algorithm>
#include <cwctype>

#include "erase/check.hpp"
#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "platform/version_info.hpp"
#include "run/run_controller.hpp"

namespace window {

std::wstring AsSentence(std::wstring text)
{
    const auto wordEnd = std::find(text.begin(), text.end(), L' ');
    if (wordEnd != text.begin() &&
        std::all_of(text.begin(), wordEnd, [](wchar_t c) { return c >= L'a' && c <= L'z'; }))
        text[0] = static_cast<wchar_t>(std::towupper(text[0]));
    if (!text.empty() && text.back() > L'.') text += L'.';
    return text;
}

std::wstring StatusTip(const std::wstring& hint, const std::wstring& commandsTip)
{
    return hint.empty() ? commandsTip : hint + L"\n\n" + commandsTip;
}

std::wstring CantMakeBackupsFolder(const std::string& folder, const std::string& reason)
{
    return AsSentence(
        platform::FromUtf8("cannot make the backups folder" + (folder.empty() ? "" : " " + folder) + ": " + reason));
}

std::wstring CantOpenBackupsFolder(const std::string& folder, const std::string& reason)
{
    return AsSentence(platform::FromUtf8("the backups folder is " + folder + ", but it cannot be shown: " + reason));
}

std::optional<CheckShown> CheckToShow(const RunResult& result)
{
    // Findings come only from a check that reached a computer.
    if (!result.check || !result.findings) return std::nullopt;
    CheckShown shown{platform::FromUtf8(CheckVerdict(*result.findings)), {}};
    for (const std::string& line : FindingLines(*result.findings, kAskForProfileMemory))
        shown.findings.push_back(platform::FromUtf8(line));
    return shown;
}

const std::vector<std::wstring>& HelpText()
{
    static const std::vector<std::wstring> text = {
        L"Usage -  ",
        L"\tSelect CommPort to use",
        L"\tSelect Erase Options",
        L"\tSelect Device Type",
        L"\tClick Do It!",
        L"",
        L"Erase Options -",
        L"\tHistory -",
        L"\t       Clear : Total Dives, Dive Time, Max Depth,",
        L"\t\t  Freedive Time, Freedive Max Depth.\t",
        L"\tPersonal - ",
        L"\t       Rewrite Personal Info to \"Orvane Diver\"",
        L"\tProfile - ",
        L"\t       Clear Dive Profiles from Memory.",
        L"\tFactory New -",
        L"\t      All The Above  and",
        L"\t      Rewrite Profile Memory to Factory New state.",
        L"\t      This option may not work on all computers! ",
        L"",
        L"Device Type -",
        L"\tType 1 - Tidewatch 100, Tidewatch 200, Tidewatch Air,",
        L"\t         Reefline, Reefline Nitrox",
        L"\tType 2 - Deepmark, Deepmark Pro",
        L"\tType 3 - Abyssal, Abyssal Tec",
    };
    return text;
}

VersionLabels ReadVersionLabels()
{
    platform::VersionInformation info;
    const platform::ParamString tokens;
    if (!tokens.Item(0).empty()) {
        info.SetFileName(tokens.Item(0));
        info.Load();
    }
    return {info.LegalCopyright(), info.ProductVersion()};
}

} // namespace window

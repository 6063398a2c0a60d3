/*
 * Composes the words the window shows: about box, run title, questions, error sentences, results
 * and help. The functions here only build and return text; showing it, and acting on an answer, is
 * left to the caller. Texts shared with the rest of the program arrive as UTF-8 and are turned
 * into wide strings at the end. Optional inputs decide the wording: a missing version, estimate or
 * finding drops its part of the text, or the whole text.
 */
#include "window/texts.hpp"

#include <algorithm>
#include <cwctype>

#include "erase/check.hpp"
#include "erase/restore.hpp"
#include "erase/write_plan.hpp"
#include "run/backup_file.hpp"
#include "run/detection.hpp"
#include "platform/command_line.hpp"
#include "platform/text.hpp"
#include "platform/version_info.hpp"
#include "run/run_controller.hpp"
#include "run/run_estimate.hpp"

namespace window {

// Gives the character after the first single ampersand in lower case, or 0 when the text is null,
// has no such ampersand or ends with it. "Save && E&xit" gives 'x', since the pair is stepped over
// as one.
wchar_t Mnemonic(const wchar_t* text)
{
    for (const wchar_t* c = text; c && *c; ++c) {
        if (*c != L'&') continue;
        if (c[1] != L'&') return static_cast<wchar_t>(std::towlower(c[1]));
        ++c; // "&&" stands for the character itself
    }
    return 0;
}

std::wstring AboutText(const VersionLabels& labels)
{
    std::wstring text = L"Kelvaro";
    if (!labels.version.empty()) text += L" version " + labels.version;
    text += L"\nResets the memory of a diver's wrist computer through a serial interface cable.\n";
    if (!labels.copyright.empty()) text += L"\n" + labels.copyright;
    return text + L"\n" + HomePage();
}

std::wstring HomePage() { return platform::FromUtf8(KELVARO_HOMEPAGE); }

std::wstring AboutDuration(std::chrono::microseconds duration)
{
    // Half a second is added because the cast cuts off the fraction; together they round to the
    // nearest second. Further on, 84 seconds read as 80, 85 as 90 and 3 as 10, while 150 seconds
    // become 3 minutes.
    const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(duration + std::chrono::milliseconds(500)).count();
    if (seconds < 90) {
        // To the nearest ten seconds, and never "about 0 seconds".
        const long long shown = std::max(10LL, (seconds + 5) / 10 * 10);
        return L"about " + std::to_wstring(shown) + L" seconds";
    }
    const long long minutes = (seconds + 30) / 60;
    return L"about " + std::to_wstring(minutes) + (minutes == 1 ? L" minute" : L" minutes");
}

std::wstring RunTitle(const RunTime& time)
{
    std::wstring title = std::wstring(kWindowCaption) + L" \u2014 ";
    if (time.backingUp) title += L"backing up, ";
    // Without an estimate of the time left, the title falls back to the time already spent.
    if (!time.left) return title + platform::FromUtf8(ClockText(std::chrono::duration_cast<std::chrono::seconds>(time.elapsed).count())) + L" elapsed";
    // Whole minutes, which change seldom enough for a title.
    const long long seconds = std::chrono::ceil<std::chrono::seconds>(*time.left).count();
    // The seconds were rounded up, so 59.2 left counts as 60 and still reads "about 1 min left";
    // this wording starts at 59. Above that, minutes go to the nearest: 89 seconds give 1, 90 give
    // 2.
    if (seconds < 60) return title + L"less than a minute left";
    return title + L"about " + std::to_wstring((seconds + 30) / 60) + L" min left";
}

std::wstring RunTimeDescription(const RunTime& time)
{
    const std::wstring text = platform::FromUtf8(ElapsedText(time.elapsed, time.left));
    return time.backingUp ? L"Backing up: " + text : text;
}

std::wstring BackupQuestion(int family, std::optional<std::chrono::microseconds> takes)
{
    std::wstring text = L"Back up the whole profile memory before this erase?\n\n"
                        L"With Factory New ticked, the erase rewrites all of the profile memory, "
                        L"and the backup reads all of it first";
    // The sentence is left open above so that the estimate can join it after a colon. The last
    // line closes it with the full stop in either case.
    if (takes) text += L": " + AboutDuration(*takes) + L" on a type " + std::to_wstring(family) + L" computer";
    return text + L". Without a backup, the erase cannot be undone.";
}

std::wstring AsSentence(std::wstring text)
{
    const auto wordEnd = std::find(text.begin(), text.end(), L' ');
    // Only a first word made wholly of a to z is capitalised, so a name such as "COM3" or
    // "sim:type1" keeps its spelling. The test for an empty word matters: all_of would accept it,
    // and text[0] would then be a space or lie past the end of an empty text.
    if (wordEnd != text.begin() &&
        std::all_of(text.begin(), wordEnd, [](wchar_t c) { return c >= L'a' && c <= L'z'; }))
        text[0] = static_cast<wchar_t>(std::towupper(text[0]));
    // Compares character codes: letters and digits come after the full stop and get one added,
    // while a text ending in '.', '!' or ')' stays as it is.
    if (!text.empty() && text.back() > L'.') text += L'.';
    return text;
}

std::wstring StatusTip(const std::wstring& hint, const std::wstring& commandsTip)
{
    return hint.empty() ? commandsTip : hint + L"\n\n" + commandsTip;
}

std::wstring CantMakeBackupsFolder(const std::string& folder, const std::string& reason)
{
    // With no folder known, its name and the space before it are both left out, giving "Cannot
    // make the backups folder: " and the reason.
    return AsSentence(
        platform::FromUtf8("cannot make the backups folder" + (folder.empty() ? "" : " " + folder) + ": " + reason));
}

std::wstring CantOpenBackupsFolder(const std::string& folder, const std::string& reason)
{
    return AsSentence(platform::FromUtf8("the backups folder is " + folder + ", but it cannot be shown: " + reason));
}

std::wstring RestoreQuestion(const BackupFile& file, const std::wstring& port, const std::tm& takenLocal)
{
    const MemoryBackup& backup = file.backup;
    // In the order of the window's options: history, personal, profile, factory new.
    std::vector<ErasePart> parts;
    std::size_t bytes = 0;
    // Each part is named once, however many ranges belong to it, and in this fixed order rather
    // than the order of the ranges in the file. The byte count below does add up every range.
    for (ErasePart part : {ErasePart::History, ErasePart::Owner, ErasePart::Profiles, ErasePart::ProfileMemory})
        if (std::any_of(backup.ranges.begin(), backup.ranges.end(), [part](const SavedRange& r) { return r.part == part; }))
            parts.push_back(part);
    for (const SavedRange& range : backup.ranges) bytes += range.bytes.size();
    std::string held;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The last name is joined with "and", those before it with commas: three parts read "a, b
        // and c", two read "a and b".
        if (i > 0) held += i + 1 == parts.size() ? " and " : ", ";
        held += PartName(parts[i]);
    }
    char taken[64] = {};
    // Printed as given: the caller must already have converted the time to local time, as the text
    // says it is.
    std::strftime(taken, sizeof taken, "%Y-%m-%d %H:%M:%S", &takenLocal);
    const std::string text =
        "Put this backup back onto the computer?\n\n"
        "Computer: Type" + std::to_string(backup.family) + ", model code " + std::to_string(backup.modelCode) +
        ", identity bytes " + platform::HexBytes(backup.identity.data(), backup.identity.size()) +
        "\nTaken: " + taken + " (local time)"
        "\nHolds: " + held + " (" + std::to_string(bytes) + " bytes)"
        "\nPort: " + platform::ToUtf8(port) +
        "\n\nOnly the computer the backup was taken from is written to, and only where the erase wrote.";
    return platform::FromUtf8(text);
}

std::wstring ForceRestoreQuestion(const RestoreFindings& findings)
{
    return platform::FromUtf8(findings.refusalText +
                              " Nothing was written.\n\nRestore anyway? What the computer holds there now will be "
                              "lost.");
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

std::optional<std::wstring> DetectionToShow(const RunResult& result)
{
    // Both the request for a detection and its result must be there, so a run that detected
    // nothing shows no text.
    if (!result.detection || !result.detected) return std::nullopt;
    std::string text;
    for (const std::string& line : FoundLines(*result.detected, HintFor::Window)) text += line + "\n";
    text += "\nType" + std::to_string(result.detected->family) + " is now selected under Device Type.";
    return platform::FromUtf8(text);
}

const std::vector<std::wstring>& HelpText()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers that hold on to it.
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
    // Item 0 names the program itself, whose version record is loaded. If it is empty nothing is
    // loaded, and the labels come from an info object that was never filled.
    if (!tokens.Item(0).empty()) {
        info.SetFileName(tokens.Item(0));
        info.Load();
    }
    return {info.LegalCopyright(), info.ProductVersion()};
}

} // namespace window

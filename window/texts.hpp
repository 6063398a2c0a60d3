#pragma once
// The fixed texts of the window and its dialogs, the same in the Qt window
// and the Windows one, and the two labels read from the program's own
// version record. A `&` marks the letter that Alt (or, in a menu, the letter
// alone) presses; both toolkits read it so.

#include <chrono>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct BackupFile;
struct RestoreFindings;
struct RunResult;

namespace window {

inline constexpr const wchar_t* kApplicationTitle = L"Kelvaro V3.0";
inline constexpr const wchar_t* kWindowCaption = L"Kelvaro";
inline constexpr const wchar_t* kHelpCaption = L"Kelvaro Help";
inline constexpr const wchar_t* kErrorsCaption = L"Errors Produced";

// The form's captions.
inline constexpr const wchar_t* kExitCaption = L"&Exit";
inline constexpr const wchar_t* kDoItCaption = L"Do It";
inline constexpr const wchar_t* kHelpButtonCaption = L"Help";
inline constexpr const wchar_t* kVersionPrefix = L"V";
inline constexpr const wchar_t* kPortBoxCaption = L" Comm Port Select ";
inline constexpr const wchar_t* kOptionsCaption = L" Options ";
inline constexpr const wchar_t* kOptionCaptions[] = {L"Clear History", L"Clear Personal", L"Clear Profile",
                                                     L"Factory New"};
inline constexpr const wchar_t* kDeviceTypeCaption = L" Device Type ";
inline constexpr const wchar_t* kDeviceTypeCaptions[] = {L"Type1", L"Type2", L"Type3"};

// The form's own commands, in its context menu (and at the foot of the
// system menu on Windows). The letters are clear of the port box's edit
// menu (Undo, Redo, Cut, Copy, Paste) and of the system menu (Restore,
// Move, Size, Minimize, Maximize, Close), and of each other. Below the
// first three, the backups: a check item the window remembers, the folder
// the backups go to, and putting one back.
inline constexpr const wchar_t* kDetectComputer = L"D&etect Computer";
inline constexpr const wchar_t* kCheckComputer = L"Chec&k Computer";
inline constexpr const wchar_t* kSaveReport = L"Sa&ve Report\u2026";
inline constexpr const wchar_t* kBackUpBeforeErasing = L"&Back Up Before Erasing";
inline constexpr const wchar_t* kOpenBackupsFolder = L"Open Backups &Folder";
inline constexpr const wchar_t* kRestoreBackup = L"Rest&ore Backup\u2026";

// The menu bar above the form: every command of the window, by what it
// works on. Each menu's letters differ, and the menus' own letters differ
// from each other and from the form's Alt+E (Exit). The context menu keeps
// the texts above.
enum class Command {
    SaveReport,
    RestoreBackup,
    OpenBackupsFolder,
    Exit,
    DetectComputer,
    CheckComputer,
    BackUpBeforeErasing, // a check item: the choice the window remembers
    Help,
    About,
};
struct MenuEntry {
    Command command;
    const wchar_t* text;
    const wchar_t* shortcut = nullptr; // shown beside the text ("F1"), pressed anywhere in the window
    bool separatorBefore = false;
    bool checkable = false;
};
struct Menu {
    const wchar_t* title;
    std::span<const MenuEntry> entries;
};
inline constexpr MenuEntry kFileMenuEntries[] = {
    {Command::SaveReport, L"&Save Report\u2026"},
    {Command::RestoreBackup, L"&Restore Backup\u2026"},
    {Command::OpenBackupsFolder, L"&Open Backups Folder"},
    {Command::Exit, L"E&xit", nullptr, true},
};
inline constexpr MenuEntry kComputerMenuEntries[] = {
    {Command::DetectComputer, L"&Detect Computer"},
    {Command::CheckComputer, L"&Check Computer"},
    {Command::BackUpBeforeErasing, L"&Back Up Before Erasing", nullptr, true, true},
};
inline constexpr MenuEntry kHelpMenuEntries[] = {
    {Command::Help, L"&Help", L"F1"},
    {Command::About, L"&About Kelvaro", nullptr, true},
};
inline constexpr Menu kMenuBar[] = {
    {L"&File", kFileMenuEntries},
    {L"&Computer", kComputerMenuEntries},
    {L"&Help", kHelpMenuEntries},
};
// The letter a `&` marks, in lower case; 0 when none.
wchar_t Mnemonic(const wchar_t* text);

// While a run goes: the window's title, with the time left when the
// estimate knows it and the time spent otherwise ("Kelvaro \u2014 about 12
// min left"), and whether a backup is being read; the gauge's description
// says the same as the terminal program beside its bar ("0:13 elapsed,
// about 0:14 left"). Once the run has ended the title is the caption again
// and the description empty.
struct RunTime {
    std::chrono::microseconds elapsed{0};
    std::optional<std::chrono::microseconds> left;
    bool backingUp = false;
};
std::wstring RunTitle(const RunTime& time);
std::wstring RunTimeDescription(const RunTime& time);
// "about 21 minutes", "about 1 minute", "about 40 seconds".
std::wstring AboutDuration(std::chrono::microseconds duration);

// Asked before a factory-new erase that backs up first: the backup reads
// the whole profile memory, which takes long. The answers in this order,
// backing up the default; Esc and the close box cancel.
enum class BackupAnswer { BackUp, EraseWithoutBackup, Cancel };
inline constexpr const wchar_t* kBackupAnswers[] = {L"&Back Up", L"Erase &Without Backup", L"Cancel"};
// `family` 1 to 3; `takes` what the backup adds to the run, when known.
std::wstring BackupQuestion(int family, std::optional<std::chrono::microseconds> takes);

// Nothing on the form shows that these commands exist: the status line says
// where they are until the first run speaks, and the tooltips of the form's
// free area and of the status line say it in full (on Windows with the
// system menu's sentence after it).
inline constexpr const wchar_t* kCommandsStatus = L"Right-click for checks, backups, reports";
// Broken into short lines here: a tooltip is no wider than its longest line.
inline constexpr const wchar_t* kCommandsTip =
    L"The commands are in the menus above, and in the menu that\n"
    L"a right click (or Shift+F10) opens anywhere in the window:\n"
    L"Detect Computer, Check Computer, Save Report\u2026,\n"
    L"Restore Backup\u2026, Back Up Before Erasing and\n"
    L"Open Backups Folder.";
inline constexpr const wchar_t* kSystemMenuTip =
    L"They are in the window menu too: click the icon\nat the left of the title bar.";
// The status line's tooltip: what to do about the last run, if anything,
// then where the commands are.
std::wstring StatusTip(const std::wstring& hint, const std::wstring& commandsTip);

// "Open Backups Folder" when the folder cannot be made, or made but not
// shown; `reason` as the system gave it.
std::wstring CantMakeBackupsFolder(const std::string& folder, const std::string& reason);
std::wstring CantOpenBackupsFolder(const std::string& folder, const std::string& reason);

// A run whose backup could not be kept wrote nothing; what the user can do.
inline constexpr const wchar_t* kBackupNotKept =
    L"The backup could not be kept (the reason is in Errors Produced), so nothing was written to the computer. "
    L"Make room for it and press Do It again, or untick Back Up Before Erasing to erase without one.";

// "Restore Backup...": the file dialog's title and what it lists, then the
// confirmation: the computer the backup was taken from (family, model code,
// identity bytes), when it was taken in the user's local time, the parts it
// holds and the port it goes to.
inline constexpr const wchar_t* kRestoreBackupTitle = L"Restore Backup";
inline constexpr const wchar_t* kBackupFilter = L"Kelvaro backups (*.json)";
std::wstring RestoreQuestion(const BackupFile& file, const std::wstring& port, const std::tm& takenLocal);
// The second question, after a restore refused because the computer changed
// since the erase: which range changed and what the program can tell of
// why, and that restoring anyway loses what the computer holds there now.
std::wstring ForceRestoreQuestion(const RestoreFindings& findings);

// "Save Report...": the dialog's title, and the kinds of report it offers,
// JSON first: the name the dialog lists (with its pattern in brackets) and
// the ending that a name typed without one takes.
inline constexpr const wchar_t* kSaveReportTitle = L"Save Report";
struct ReportKind {
    const wchar_t* filter;
    const wchar_t* suffix;
};
inline constexpr ReportKind kReportKinds[] = {{L"JSON report (*.json)", L"json"},
                                              {L"Plain text report (*.txt)", L"txt"}};

// Added to the status line's own text when the port went away during a run.
inline constexpr const wchar_t* kPortWentAway = L": the port went away (cable unplugged?)";
// In a check's findings, in brackets after "Profile memory: not checked".
inline constexpr const char* kAskForProfileMemory = "tick Factory New to check it too; it takes long";

// A message as a message box shows it, a sentence: the first letter a
// capital and, as the error box has it, a full stop after a last character
// that sorts after the full stop (a letter or a digit). A message that
// begins with a name (a port as it was typed, a path) keeps it as it is:
// only a first word of lower-case letters alone is taken for an ordinary one.
std::wstring AsSentence(std::wstring text);

// What a check shows when it ends: the verdict, and what it found, one
// line each, in the window's own words. A check cut short shows what it
// read before it stopped, and its verdict says that not every part was
// read; none for a run that is not a check, or a check that never reached
// a computer.
struct CheckShown {
    std::wstring verdict;
    std::vector<std::wstring> findings;
};
std::optional<CheckShown> CheckToShow(const RunResult& result);

// What "Detect Computer" found, for a message: the family with its model
// code and identity, the family's models, and that Device Type now shows
// it. None for a run that is not a detection, or one that found nothing
// (its hint says so).
std::optional<std::wstring> DetectionToShow(const RunResult& result);

// The help dialog's text, line by line.
const std::vector<std::wstring>& HelpText();

struct VersionLabels {
    std::wstring copyright; // "LegalCopyright"
    std::wstring version;   // "ProductVersion", shown right of the fixed "V"
};
// From the version record of the file the command line's first token names;
// both empty when there is none.
VersionLabels ReadVersionLabels();

// "About Kelvaro": the box's title, and its text: the product and its
// version, the copyright, each from the version record (a record that is
// missing leaves them out), and the web page.
inline constexpr const wchar_t* kAboutCaption = L"About Kelvaro";
std::wstring AboutText(const VersionLabels& labels);
// The web page, as the packages name it too.
std::wstring HomePage();

} // namespace window

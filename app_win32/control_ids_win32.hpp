#pragma once
// How the main window and its controls are found from outside: its window
// class and the controls' ids (tests and the test driver use them).

inline constexpr const wchar_t* kMainWindowClass = L"KelvaroWindow";
inline constexpr const wchar_t* kDialogClass = L"KelvaroDialog";
inline constexpr int kErrorListId = 101;

// Child control ids; tests and drivers find the controls by them.
enum ControlId {
    kIdProgressBar = 1001,
    kIdCopyRight,
    kIdVersion,
    kIdVLabel,
    kIdExit,
    kIdStatusBar,
    kIdExecute,
    kIdComSelectBox,
    kIdComSelect,
    kIdOptions,
    kIdOption0, // to kIdOption0 + 3
    kIdDeviceSelect = kIdOption0 + 4,
    kIdType0, // to kIdType0 + 2
    kIdHelp = kIdType0 + 3,
};

// The commands of the window's context menu and of its system menu, below
// the system's own items. System menu ids keep their low four bits clear.
enum CommandId {
    kIdCheckComputer = 0x0100,
    kIdSaveReport = 0x0110,
    kIdBackUpBeforeErasing = 0x0120,
    kIdOpenBackupsFolder = 0x0130,
    kIdRestoreBackup = 0x0140,
    kIdDetectComputer = 0x0150,
    // The menu bar's own: File's Exit, Help's Help (F1) and About.
    kIdMenuExit = 0x0160,
    kIdMenuHelp = 0x0170,
    kIdAbout = 0x0180,
};

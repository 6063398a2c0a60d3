#pragma once
// The window's button on the taskbar: the progress of a run on it while
// the run goes, red when a run failed, nothing otherwise. A system without
// the taskbar's interface (an old one, a Wine without a taskbar) shows
// nothing, and the window works as before.

#include <windows.h>

#include <shobjidl.h>

class TaskbarButton {
public:
    explicit TaskbarButton(HWND window) : window_(window) {}
    ~TaskbarButton();
    TaskbarButton(const TaskbarButton&) = delete;
    TaskbarButton& operator=(const TaskbarButton&) = delete;

    // The message the shell sends each time it makes the window's button
    // (also after it restarted); the window passes it on to ButtonMade.
    static UINT MadeMessage();
    // Connects to the taskbar, or again, and shows the state held.
    void ButtonMade();
    // Seam for tests: the taskbar's interface to use; nothing, as on a
    // system without one.
    void Use(ITaskbarList3* list);

    // The run's progress: `done` of `whole`; a whole of 0 shows only that a
    // run goes.
    void Progress(ULONGLONG done, ULONGLONG whole);
    // A run has ended: red for a failure until the next run starts, the
    // button as it is otherwise.
    void Ended(bool failed);

private:
    void Connect();
    void Apply();

    HWND window_;
    ITaskbarList3* list_ = nullptr;
    bool tried_ = false; // connecting was tried
    TBPFLAG state_ = TBPF_NOPROGRESS;
    ULONGLONG done_ = 0, whole_ = 0;
};

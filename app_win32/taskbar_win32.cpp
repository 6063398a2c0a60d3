#include "app_win32/taskbar_win32.hpp"

TaskbarButton::~TaskbarButton()
{
    if (list_) list_->Release();
}

UINT TaskbarButton::MadeMessage()
{
    static const UINT message = RegisterWindowMessageW(L"TaskbarButtonCreated");
    return message;
}

void TaskbarButton::Use(ITaskbarList3* list)
{
    if (list) list->AddRef();
    if (list_) list_->Release();
    list_ = list;
    tried_ = true;
    Apply();
}

void TaskbarButton::ButtonMade()
{
    // Also after the shell restarted: its new button shows the state held.
    Connect();
    Apply();
}

void TaskbarButton::Connect()
{
    if (tried_) return;
    tried_ = true;
    void* list = nullptr;
    // On the window's thread, whose apartment the program opened; a system
    // without the interface says so here, and the button stays as it is.
    if (FAILED(CoCreateInstance(__uuidof(TaskbarList), nullptr, CLSCTX_INPROC_SERVER, __uuidof(ITaskbarList3),
                                &list)) ||
        !list)
        return;
    list_ = static_cast<ITaskbarList3*>(list);
    if (FAILED(list_->HrInit())) {
        list_->Release();
        list_ = nullptr;
    }
}

void TaskbarButton::Apply()
{
    if (!list_) return;
    list_->SetProgressState(window_, state_);
    if (state_ == TBPF_NORMAL || state_ == TBPF_ERROR) list_->SetProgressValue(window_, done_, whole_);
}

void TaskbarButton::Progress(ULONGLONG done, ULONGLONG whole)
{
    const TBPFLAG state = whole == 0 ? TBPF_INDETERMINATE : TBPF_NORMAL;
    if (whole != 0 && done > whole) done = whole;
    if (state == state_ && done == done_ && whole == whole_) return;
    // The state first: a value set while none is shown turns the bar on by itself.
    const bool stateChanged = state != state_;
    state_ = state;
    done_ = done;
    whole_ = whole;
    Connect();
    if (!list_) return;
    if (stateChanged) list_->SetProgressState(window_, state_);
    if (state_ == TBPF_NORMAL) list_->SetProgressValue(window_, done_, whole_);
}

void TaskbarButton::Ended(bool failed)
{
    state_ = failed ? TBPF_ERROR : TBPF_NOPROGRESS;
    done_ = whole_ = failed ? 1 : 0;
    Connect();
    Apply();
}

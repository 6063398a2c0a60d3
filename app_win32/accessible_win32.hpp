#pragma once
// What a control of the window's own (the gauge) or a common control that
// the system describes too plainly (the status line) tells a screen reader
// through Active Accessibility: its role, name, value and description. The
// control answers WM_GETOBJECT for its client object with an object that
// gives these and leaves everything else (place, state, parent, focus) to
// the system's own object for the window. Changes are announced with
// NotifyWinEvent by the control itself.

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

class AccessibleObject;

namespace ui {

// What the control says of itself; an empty text is left to the system.
struct AccessibleFacts {
    long role = 0; // ROLE_SYSTEM_...
    std::wstring name;
    std::wstring value;
    std::wstring description;
};

class AccessibleAnnotation {
public:
    using Facts = std::function<AccessibleFacts()>;

    // `facts` is asked each time a client reads; it must stay valid until
    // Disconnect or the end of the annotation.
    AccessibleAnnotation(HWND control, Facts facts);
    ~AccessibleAnnotation();
    AccessibleAnnotation(const AccessibleAnnotation&) = delete;
    AccessibleAnnotation& operator=(const AccessibleAnnotation&) = delete;

    // The answer to WM_GETOBJECT: the object for the client area, nothing
    // for any other object id (the window procedure passes those on).
    std::optional<LRESULT> Answer(WPARAM wParam, LPARAM lParam);
    // The control is going: clients that still hold the object are told
    // it is gone from then on.
    void Disconnect();

    // Tells listening clients what changed (EVENT_OBJECT_NAMECHANGE and the like).
    void Announce(DWORD event) const;

private:
    HWND control_;
    Facts facts_;
    AccessibleObject* object_ = nullptr;
};

// A common control annotated from outside: WM_GETOBJECT taken through a
// subclass of the control, gone with it.
class AnnotatedControl {
public:
    AnnotatedControl(HWND control, AccessibleAnnotation::Facts facts);
    ~AnnotatedControl();
    AnnotatedControl(const AnnotatedControl&) = delete;
    AnnotatedControl& operator=(const AnnotatedControl&) = delete;

    void Announce(DWORD event) const { annotation_.Announce(event); }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                 DWORD_PTR data);
    HWND control_;
    AccessibleAnnotation annotation_;
    bool subclassed_ = false;
};

} // namespace ui

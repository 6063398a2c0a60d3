#include "app_win32/accessible_win32.hpp"

#include <commctrl.h>
#include <oleacc.h>

#include <atomic>
#include <utility>

// The client object of one control: the facts its control gives, and the
// system's own object for the rest. Once the control has gone every call
// says so.
class AccessibleObject final : public IAccessible, public IOleWindow {
public:
    AccessibleObject(HWND control, ui::AccessibleAnnotation::Facts facts) : control_(control), facts_(std::move(facts))
    {
        void* inner = nullptr;
        if (SUCCEEDED(CreateStdAccessibleObject(control, OBJID_CLIENT, __uuidof(IAccessible), &inner)))
            inner_ = static_cast<IAccessible*>(inner);
    }
    AccessibleObject(const AccessibleObject&) = delete;
    AccessibleObject& operator=(const AccessibleObject&) = delete;

    bool Usable() const { return inner_ != nullptr; }

    void Cut()
    {
        facts_ = nullptr;
        if (inner_) inner_->Release();
        inner_ = nullptr;
        control_ = nullptr;
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IDispatch) || iid == __uuidof(IAccessible))
            *out = static_cast<IAccessible*>(this);
        else if (iid == __uuidof(IOleWindow))
            *out = static_cast<IOleWindow*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --references_;
        if (left == 0) {
            Cut();
            delete this;
        }
        return left;
    }

    // IOleWindow: which window the object stands for (WindowFromAccessibleObject).
    HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override
    {
        if (!window) return E_POINTER;
        *window = control_;
        return control_ ? S_OK : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

    // IDispatch, as the system's object has it.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        return inner_ ? inner_->GetTypeInfoCount(count) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override
    {
        return inner_ ? inner_->GetTypeInfo(index, locale, info) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override
    {
        return inner_ ? inner_->GetIDsOfNames(iid, names, count, locale, ids) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* badArgument) override
    {
        return inner_ ? inner_->Invoke(id, iid, locale, flags, params, result, exception, badArgument)
                      : RPC_E_DISCONNECTED;
    }

    // IAccessible: what the control says of itself...
    HRESULT STDMETHODCALLTYPE get_accRole(VARIANT child, VARIANT* role) override
    {
        if (!role) return E_POINTER;
        if (!inner_) return RPC_E_DISCONNECTED;
        if (Self(child)) {
            if (const long given = facts_().role) {
                VariantInit(role);
                role->vt = VT_I4;
                role->lVal = given;
                return S_OK;
            }
        }
        return inner_->get_accRole(child, role);
    }
    HRESULT STDMETHODCALLTYPE get_accName(VARIANT child, BSTR* name) override
    {
        return Text(child, name, &ui::AccessibleFacts::name, &IAccessible::get_accName);
    }
    HRESULT STDMETHODCALLTYPE get_accValue(VARIANT child, BSTR* value) override
    {
        return Text(child, value, &ui::AccessibleFacts::value, &IAccessible::get_accValue);
    }
    HRESULT STDMETHODCALLTYPE get_accDescription(VARIANT child, BSTR* description) override
    {
        return Text(child, description, &ui::AccessibleFacts::description, &IAccessible::get_accDescription);
    }

    // ... and the rest as the system's object has it.
    HRESULT STDMETHODCALLTYPE get_accParent(IDispatch** parent) override
    {
        return inner_ ? inner_->get_accParent(parent) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accChildCount(long* count) override
    {
        return inner_ ? inner_->get_accChildCount(count) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accChild(VARIANT child, IDispatch** dispatch) override
    {
        return inner_ ? inner_->get_accChild(child, dispatch) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accState(VARIANT child, VARIANT* state) override
    {
        return inner_ ? inner_->get_accState(child, state) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accHelp(VARIANT child, BSTR* help) override
    {
        return inner_ ? inner_->get_accHelp(child, help) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accHelpTopic(BSTR* file, VARIANT child, long* topic) override
    {
        return inner_ ? inner_->get_accHelpTopic(file, child, topic) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accKeyboardShortcut(VARIANT child, BSTR* shortcut) override
    {
        return inner_ ? inner_->get_accKeyboardShortcut(child, shortcut) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accFocus(VARIANT* focus) override
    {
        return inner_ ? inner_->get_accFocus(focus) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accSelection(VARIANT* selection) override
    {
        return inner_ ? inner_->get_accSelection(selection) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE get_accDefaultAction(VARIANT child, BSTR* action) override
    {
        return inner_ ? inner_->get_accDefaultAction(child, action) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accSelect(long flags, VARIANT child) override
    {
        return inner_ ? inner_->accSelect(flags, child) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accLocation(long* left, long* top, long* width, long* height, VARIANT child) override
    {
        return inner_ ? inner_->accLocation(left, top, width, height, child) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accNavigate(long direction, VARIANT start, VARIANT* end) override
    {
        return inner_ ? inner_->accNavigate(direction, start, end) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accHitTest(long left, long top, VARIANT* child) override
    {
        return inner_ ? inner_->accHitTest(left, top, child) : RPC_E_DISCONNECTED;
    }
    HRESULT STDMETHODCALLTYPE accDoDefaultAction(VARIANT child) override
    {
        return inner_ ? inner_->accDoDefaultAction(child) : RPC_E_DISCONNECTED;
    }
    // The control's texts are its own to set.
    HRESULT STDMETHODCALLTYPE put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

private:
    ~AccessibleObject() = default;

    static bool Self(const VARIANT& child) { return child.vt == VT_I4 && child.lVal == CHILDID_SELF; }

    using Getter = HRESULT (STDMETHODCALLTYPE IAccessible::*)(VARIANT, BSTR*);
    HRESULT Text(VARIANT child, BSTR* out, std::wstring ui::AccessibleFacts::*field, Getter system)
    {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (!inner_) return RPC_E_DISCONNECTED;
        if (Self(child)) {
            const std::wstring text = facts_().*field;
            if (!text.empty()) {
                *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
                return *out ? S_OK : E_OUTOFMEMORY;
            }
        }
        return (inner_->*system)(child, out);
    }

    std::atomic<ULONG> references_{1};
    HWND control_;
    ui::AccessibleAnnotation::Facts facts_;
    IAccessible* inner_ = nullptr;
};

namespace ui {

AccessibleAnnotation::AccessibleAnnotation(HWND control, Facts facts) : control_(control), facts_(std::move(facts)) {}

AccessibleAnnotation::~AccessibleAnnotation() { Disconnect(); }

std::optional<LRESULT> AccessibleAnnotation::Answer(WPARAM wParam, LPARAM lParam)
{
    // The object id comes as a 32-bit value in a wider parameter.
    if (static_cast<DWORD>(lParam) != static_cast<DWORD>(OBJID_CLIENT) || !facts_) return std::nullopt;
    if (!object_) {
        object_ = new AccessibleObject(control_, facts_);
        // Without the system's object there is nothing to add to.
        if (!object_->Usable()) {
            object_->Release();
            object_ = nullptr;
            return std::nullopt;
        }
    }
    const LRESULT answer = LresultFromObject(__uuidof(IAccessible), wParam, static_cast<IAccessible*>(object_));
    if (FAILED(static_cast<HRESULT>(answer))) return std::nullopt;
    return answer;
}

void AccessibleAnnotation::Disconnect()
{
    facts_ = nullptr;
    if (!object_) return;
    object_->Cut();
    // Clients in other processes are cut off too.
    CoDisconnectObject(static_cast<IAccessible*>(object_), 0);
    object_->Release();
    object_ = nullptr;
}

void AccessibleAnnotation::Announce(DWORD event) const
{
    if (facts_) NotifyWinEvent(event, control_, OBJID_CLIENT, CHILDID_SELF);
}

AnnotatedControl::AnnotatedControl(HWND control, AccessibleAnnotation::Facts facts)
    : control_(control), annotation_(control, std::move(facts))
{
    subclassed_ = SetWindowSubclass(control_, &AnnotatedControl::Proc, 1, reinterpret_cast<DWORD_PTR>(this)) != FALSE;
}

AnnotatedControl::~AnnotatedControl()
{
    annotation_.Disconnect();
    if (subclassed_ && IsWindow(control_)) RemoveWindowSubclass(control_, &AnnotatedControl::Proc, 1);
}

LRESULT CALLBACK AnnotatedControl::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                        DWORD_PTR data)
{
    auto* self = reinterpret_cast<AnnotatedControl*>(data);
    if (message == WM_GETOBJECT) {
        if (const auto answer = self->annotation_.Answer(wParam, lParam)) return *answer;
    } else if (message == WM_NCDESTROY) {
        self->annotation_.Disconnect();
        RemoveWindowSubclass(window, &AnnotatedControl::Proc, 1);
        self->subclassed_ = false;
    }
    return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace ui

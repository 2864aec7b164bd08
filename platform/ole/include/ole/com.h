// Owning helpers for the caller's side of a late-bound call, beside ComPtr (ole.h):
//
//   ole::Variant     one VARIANT, cleared when it goes (BSTRs freed, interfaces released)
//   ole::Bstr        one BSTR, freed when it goes
//   ole::ExcepInfo   one EXCEPINFO, its BSTRs freed when it goes; the failure in words
//   PropertyGet/Put  one property access through IDispatch::Invoke
//   ole::ComFace     a nested interface face that forwards IUnknown to the object owning it
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "ole/ole.h"

namespace ole {

class Variant {
public:
    Variant() { VariantInit(&v_); }
    ~Variant() { VariantClear(&v_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    Variant(Variant&& o) noexcept : v_(o.v_) { VariantInit(&o.v_); }
    Variant& operator=(Variant&& o) noexcept {
        if (this != &o) {
            VariantClear(&v_);
            v_ = o.v_;
            VariantInit(&o.v_);
        }
        return *this;
    }

    static Variant I2(SHORT x) { return Of(VT_I2, &VARIANT::iVal, x); }
    static Variant I4(LONG x) { return Of(VT_I4, &VARIANT::lVal, x); }
    static Variant R4(float x) { return Of(VT_R4, &VARIANT::fltVal, x); }
    static Variant R8(double x) { return Of(VT_R8, &VARIANT::dblVal, x); }
    // UTF-8 text as a BSTR; throws std::bad_alloc when memory runs short.
    static Variant Text(std::string_view utf8);

    VARIANT* get() { return &v_; }
    const VARIANT& operator*() const { return v_; }
    const VARIANT* operator->() const { return &v_; }
    // For out parameters: clears what is held and returns the slot.
    VARIANT* Put() {
        VariantClear(&v_);
        return &v_;
    }
    // Hands the value over to the caller, who clears it; this one is left empty.
    VARIANT Detach() {
        VARIANT v = v_;
        VariantInit(&v_);
        return v;
    }
    // Converts in place by the automation rules (VariantChangeType); unchanged on failure.
    HRESULT ChangeType(VARTYPE vt, WORD flags = 0) {
        return VariantChangeType(&v_, &v_, flags, vt);
    }

private:
    template <class T>
    static Variant Of(VARTYPE vt, T VARIANT::*field, T x) {
        Variant v;
        v.v_.vt = vt;
        v.v_.*field = x;
        return v;
    }

    VARIANT v_;
};

// One BSTR that is ours to free, as an out parameter fills it or SysAllocString* makes it. Moved,
// never copied: two owners would free it twice.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(BSTR owned) noexcept : s_(owned) {}
    ~Bstr() { SysFreeString(s_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
    Bstr& operator=(Bstr&& o) noexcept {
        if (this != &o) {
            SysFreeString(s_);
            s_ = std::exchange(o.s_, nullptr);
        }
        return *this;
    }

    BSTR Get() const { return s_; }
    // For out parameters: frees what is held and returns the slot.
    BSTR* Put() {
        SysFreeString(s_);
        s_ = nullptr;
        return &s_;
    }
    // Hands the text over to the caller, who frees it; this one is left empty.
    BSTR Detach() { return std::exchange(s_, nullptr); }
    // The text as UTF-8; "" when none is held.
    std::string Utf8() const { return BstrToUtf8(s_); }

private:
    BSTR s_ = nullptr;
};

class ExcepInfo {
public:
    ExcepInfo() = default;
    ~ExcepInfo() {
        // Most calls succeed and leave the record empty; nothing to free then.
        if (e_.bstrSource != nullptr || e_.bstrDescription != nullptr ||
            e_.bstrHelpFile != nullptr) {
            Clear();
        }
    }
    ExcepInfo(const ExcepInfo&) = delete;
    ExcepInfo& operator=(const ExcepInfo&) = delete;

    EXCEPINFO* get() { return &e_; }
    const EXCEPINFO* operator->() const { return &e_; }
    // Frees the texts and empties the record.
    void Clear();
    // What the component said about its DISP_E_EXCEPTION (after a deferred fill-in): its
    // description, else the standard text of its scode; empty when it said neither.
    std::string Description();
    // The failure of the call that returned hr, in words for the user: Description() for
    // DISP_E_EXCEPTION when there is one, else the standard text of hr.
    std::string Message(HRESULT hr);

    // For a component failing a call: fills *out (when not null) with the source, the description
    // and the code, E_FAIL standing in for a code that is no failure.
    static void Fill(EXCEPINFO* out, std::string_view source, std::string_view description,
                     SCODE sc);

private:
    EXCEPINFO e_{};
};

}  // namespace ole

// A late-bound property put of one value (DISPATCH_PROPERTYPUT, named DISPID_PROPERTYPUT); the
// result of Invoke. ei (may be null) receives the component's exception.
HRESULT PropertyPut(IDispatch* disp, DISPID id, const VARIANT& value, ole::ExcepInfo* ei = nullptr,
                    LCID lcid = LOCALE_USER_DEFAULT);
// A late-bound property get into *result (cleared first); the result of Invoke.
HRESULT PropertyGet(IDispatch* disp, DISPID id, ole::Variant* result, ole::ExcepInfo* ei = nullptr,
                    LCID lcid = LOCALE_USER_DEFAULT);

namespace ole {

// One interface of an object that implements several: its IUnknown members go to the object, so
// every face shares one reference count and one QueryInterface. Owner offers
// InternalQueryInterface, InternalAddRef and InternalRelease. A face is a member of its owner and
// is given it where it is declared (`XFace m_xFace{this};`), so no face exists without an owner;
// it is never copied, which would leave the copy pointing at the first owner.
template <class Itf, class Owner>
struct ComFace : Itf {
    explicit ComFace(Owner* owner) : m_pOwner(owner) {}
    ComFace(const ComFace&) = delete;
    ComFace& operator=(const ComFace&) = delete;
    ~ComFace() = default;

    Owner* const m_pOwner;
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return m_pOwner->InternalQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_pOwner->InternalAddRef(); }
    ULONG Release() override { return m_pOwner->InternalRelease(); }
};

// Release of an object that owns its reference count: the last reference deletes it.
template <class Obj>
ULONG ReleaseOwned(Obj* self, std::atomic<ULONG>& refs) {
    const ULONG n = --refs;
    if (n == 0) {
        delete self;
    }
    return n;
}

// QueryInterface of an object seen through one face: that face, with a new reference, for
// IUnknown and each of iids; E_NOINTERFACE with *ppv null for any other interface.
template <class Itf>
HRESULT QueryFace(Itf* face, REFIID riid, std::initializer_list<IID> iids, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    bool known = riid == IID_IUnknown;
    for (const IID& iid : iids) {
        known = known || riid == iid;
    }
    if (!known) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    face->AddRef();
    *ppv = face;
    return S_OK;
}

}  // namespace ole

// COleControl: the base of a component's control class.
//
//   host --IDispatch::Invoke--> dispatch table entry --converted argument--> member function
//   host --IPersistStreamInit--> DoPropExchange (load / save / reset) --> the control's fields
//
// A control class derives from COleControl, lists its members in a dispatch table (see
// DispProperty / DispStockAboutBox below) and exchanges its persistent fields in DoPropExchange.
//
// Late-bound calls: a property put converts its argument to the member's declared type with
// VariantChangeType before the member runs; a conversion failure is returned (DISP_E_TYPEMISMATCH,
// DISP_E_OVERFLOW) with *puArgErr = 0 and the member does not run. A C++ exception thrown by a
// member becomes DISP_E_EXCEPTION with its text as the description in EXCEPINFO (std::bad_alloc
// becomes E_OUTOFMEMORY). No exception leaves an interface method.
//
// Saved state: IPersistStreamInit::Save writes the compact form of DoPropExchange. Load refuses a
// stream that ends before the exchange is complete (STG_E_READFAULT) and then keeps the state the
// control had before, so a control is never half-loaded. InitNew runs OnResetState.
//
// Design-time face (view.h): IViewObject::Draw runs OnDraw on the container's device context, and
// the Properties verb (IOleControlVerbs) runs OnProperties, which shows the control's pages in the
// window layer's property frame. AboutBox-style members show dialogs through CDialog (dialog.h).
//
// Lifetime: created by a factory with one reference; deleted when the last reference goes. Each
// live control counts as an object of its module (AfxDllCanUnloadNow).
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "ole/com.h"
#include "olectl/afx.h"
#include "olectl/gdi.h"
#include "olectl/propexchange.h"

class COleControl;
namespace ole {
class TypeLibCache;
}
using CTypeLibCache = ole::TypeLibCache;

// ---------------------------------------------------------------------------------------------
// Dispatch tables
struct AFX_DISPMAP_ENTRY {
    enum class Kind { Property, Method };

    const char* lpszName;
    DISPID lDispID;  // DISPID_UNKNOWN: the id follows from the entry's position (see below)
    Kind kind;
    VARTYPE vt;  // a property's type; a method's result type (VT_EMPTY for none)
    void (*pfnGet)(COleControl* pThis, VARIANT* pResult);      // properties
    void (*pfnSet)(COleControl* pThis, const VARIANT& value);  // value already of type vt
    void (*pfnMethod)(COleControl* pThis);                     // methods (no parameters)
};

// A class's own entries, linked to its base class's table. An entry without a fixed id gets its
// position in its table plus one (1, 2, 3, ...); entries of the base class's table get the same
// numbering with the depth of that table in the high 16 bits, so ids never collide.
struct AFX_DISPMAP {
    const AFX_DISPMAP* pBaseMap;
    const AFX_DISPMAP_ENTRY* lpEntries;
    size_t nEntries;
};

// Event tables. A control declares one linked to its base class's even when it fires no event (see
// docs/component.md), so the table keeps that shape; nothing here fires events, so it has no
// entries.
struct AFX_EVENTMAP {
    const AFX_EVENTMAP* pBaseMap;
};

namespace olectl_detail {
template <class T>
struct DispType;
template <>
struct DispType<LONG> {
    static constexpr VARTYPE vt = VT_I4;
    static void Set(VARIANT* v, LONG x) { v->lVal = x; }
    static LONG Get(const VARIANT& v) { return v.lVal; }
};
template <>
struct DispType<SHORT> {
    static constexpr VARTYPE vt = VT_I2;
    static void Set(VARIANT* v, SHORT x) { v->iVal = x; }
    static SHORT Get(const VARIANT& v) { return v.iVal; }
};
template <>
struct DispType<double> {
    static constexpr VARTYPE vt = VT_R8;
    static void Set(VARIANT* v, double x) { v->dblVal = x; }
    static double Get(const VARIANT& v) { return v.dblVal; }
};

template <class M>
struct MemberOf;
template <class C, class R>
struct MemberOf<R (C::*)()> {
    using Class = C;
    using Result = R;
};
template <class C, class R>
struct MemberOf<R (C::*)() const> {
    using Class = C;
    using Result = R;
};
template <class C, class A>
struct MemberOf<void (C::*)(A)> {
    using Class = C;
    using Arg = A;
};
}  // namespace olectl_detail

// A property served by a get and a put member: DispProperty<&C::GetX, &C::SetX>("X").
template <auto Getter, auto Setter>
constexpr AFX_DISPMAP_ENTRY DispProperty(const char* lpszName) {
    using G = olectl_detail::MemberOf<decltype(Getter)>;
    using S = olectl_detail::MemberOf<decltype(Setter)>;
    using T = typename G::Result;
    static_assert(std::is_same_v<T, typename S::Arg>, "get and put must agree on the type");
    using D = olectl_detail::DispType<T>;
    return AFX_DISPMAP_ENTRY{lpszName,
                             DISPID_UNKNOWN,
                             AFX_DISPMAP_ENTRY::Kind::Property,
                             D::vt,
                             [](COleControl* p, VARIANT* r) {
                                 T x = (static_cast<typename G::Class*>(p)->*Getter)();
                                 r->vt = D::vt;
                                 D::Set(r, x);
                             },
                             [](COleControl* p, const VARIANT& v) {
                                 (static_cast<typename S::Class*>(p)->*Setter)(D::Get(v));
                             },
                             nullptr};
}

// A method without parameters or result, with a fixed id or one from its position.
template <auto Method>
constexpr AFX_DISPMAP_ENTRY DispFunction(const char* lpszName, DISPID id = DISPID_UNKNOWN) {
    using M = olectl_detail::MemberOf<decltype(Method)>;
    return AFX_DISPMAP_ENTRY{
        lpszName,
        id,
        AFX_DISPMAP_ENTRY::Kind::Method,
        VT_EMPTY,
        nullptr,
        nullptr,
        [](COleControl* p) { (static_cast<typename M::Class*>(p)->*Method)(); }};
}

// The standard "AboutBox" method (id DISPID_ABOUTBOX) calling the control's AboutBox member.
template <class C>
constexpr AFX_DISPMAP_ENTRY DispStockAboutBox() {
    return DispFunction<&C::AboutBox>("AboutBox", DISPID_ABOUTBOX);
}

// Thrown by a member to fail a late-bound call with its own description and code.
class COleDispatchException : public std::runtime_error {
public:
    explicit COleDispatchException(const std::string& description, SCODE sc = E_FAIL)
        : std::runtime_error(description), m_scError(sc) {}
    SCODE m_scError;
};

// ---------------------------------------------------------------------------------------------
class COleControl : public CCmdTarget {
public:
    COleControl();
    ~COleControl() override;

    // --- what a control class overrides ---
    // IPersist: the control's class id.
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
    // Number of type descriptions offered through IDispatch (0 or 1).
    virtual UINT GetTypeInfoCount();
    // The module-wide cache of the control's type library (AfxGetTypeLibCache); null when the
    // control has none.
    virtual CTypeLibCache* GetTypeLibCache();
    // Loads the control's type library for a locale; the result of the loader unchanged.
    virtual HRESULT GetTypeLib(LCID lcid, ITypeLib** ppTypeLib);
    virtual const AFX_DISPMAP* GetDispatchMap() const;
    virtual const AFX_EVENTMAP* GetEventMap() const;
    // Base: the platform's own data: the extent (cx, cy in 0.01 mm) and the stock-property mask.
    virtual void DoPropExchange(CPropExchange* pPX);
    // Base: DoPropExchange in reset mode.
    virtual void OnResetState();
    // The control's property pages (class ids) and their count; base: none.
    virtual const CLSID* GetPropPageIDs(ULONG& cPropPages);
    // String resource id of the user type name; base: 0 (none).
    virtual UINT GetUserTypeNameID();
    // OLEMISC_* bits of the class; base: 0.
    virtual DWORD GetMiscStatus();
    // Opens the frame of the control's property pages and returns when it is closed; FALSE when it
    // cannot be shown, with *pError saying why.
    virtual BOOL OnProperties(std::string* pError);
    // Draws the control into rcBounds of pdc; base: nothing. May throw: the view interface then
    // reports the failure.
    virtual void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid);

    // --- services for the control class ---
    // Marks the state modified (also when nothing changed; containers then save it).
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }
    // The primary dispatch interface of the control (for QueryInterface and type info). The event
    // interface is taken for the call's fixed shape only (docs/component.md): no event is fired.
    void InitializeIIDs(const IID* piidPrimary, const IID* piidEvents);
    // Exchanges the control's version word; after a load GetVersionLoaded gives the stored one.
    BOOL ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert = TRUE);
    DWORD GetVersionLoaded() const { return m_dwVersionLoaded; }
    void GetControlSize(LONG* pcx, LONG* pcy) const;
    void SetControlSize(LONG cx, LONG cy);

    // --- the object's interfaces ---
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

    // The dispatch id of a table entry and the entry of an id (null when none).
    static DISPID DispIdOf(size_t depth, size_t index, const AFX_DISPMAP_ENTRY& entry);
    const AFX_DISPMAP_ENTRY* FindDispEntry(DISPID id) const;
    // Case-insensitive lookup of a member name; DISPID_UNKNOWN when none.
    DISPID FindDispId(std::string_view name) const;

    // Default extent: the size of a 24 x 22 pixel toolbox picture at 96 dots per inch.
    static constexpr LONG kDefaultExtentX = 635;
    static constexpr LONG kDefaultExtentY = 582;

protected:
    IUnknown* GetControllingUnknown() override { return &m_xDispatch; }

    // Runs a member for a caller that comes through an interface of the control's own rather than
    // Invoke, and fails it as Invoke fails a member: DISP_E_EXCEPTION with *pExcepInfo (may be
    // null) filled from the exception, E_OUTOFMEMORY for std::bad_alloc. S_OK when it returns.
    template <class F>
    HRESULT CallMember(EXCEPINFO* pExcepInfo, F member) {
        try {
            member();
            return S_OK;
        } catch (...) {
            return MemberFailure(pExcepInfo);
        }
    }

private:
    HRESULT Invoke(DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr);
    HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo);
    HRESULT Load(IStream* pStm);
    HRESULT Save(IStream* pStm, BOOL fClearDirty);
    HRESULT SaveToBytes(std::string* out);
    void FillException(EXCEPINFO* pExcepInfo, const std::string& description, SCODE sc);
    // Called in a catch block: the exception being handled as the result of a failed member.
    HRESULT MemberFailure(EXCEPINFO* pExcepInfo);

    struct XDispatch : ole::ComFace<IDispatch, COleControl> {
        using ComFace::ComFace;
        HRESULT GetTypeInfoCount(UINT* pctinfo) override;
        HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
        HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                              DISPID* rgDispId) override;
        HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                       DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                       UINT* puArgErr) override;
    } m_xDispatch{this};

    struct XPersistStreamInit : ole::ComFace<IPersistStreamInit, COleControl> {
        using ComFace::ComFace;
        HRESULT GetClassID(CLSID* pClassID) override;
        HRESULT IsDirty() override;
        HRESULT Load(IStream* pStm) override;
        HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
        HRESULT GetSizeMax(uint64_t* pCbSize) override;
        HRESULT InitNew() override;
    } m_xPersistStreamInit{this};

    struct XViewObject : ole::ComFace<IViewObject, COleControl> {
        using ComFace::ComFace;
        HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, void* ptd, HDC hdcTargetDev,
                     HDC hdcDraw, const RECTL* lprcBounds, const RECTL* lprcWBounds,
                     void* pfnContinue, uintptr_t dwContinue) override;
        HRESULT GetColorSet(DWORD, LONG, void*, void*, HDC, void**) override { return E_NOTIMPL; }
        HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
        HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
        HRESULT SetAdvise(DWORD, DWORD, IUnknown*) override { return E_NOTIMPL; }
        HRESULT GetAdvise(DWORD*, DWORD*, IUnknown**) override { return E_NOTIMPL; }
    } m_xViewObject{this};

    struct XVerbs : ole::ComFace<IOleControlVerbs, COleControl> {
        using ComFace::ComFace;
        HRESULT DoVerb(LONG iVerb, BSTR* pszError) override;
    } m_xVerbs{this};

    const IID* m_piidPrimary = nullptr;
    BOOL m_bModified = TRUE;
    DWORD m_dwVersionLoaded = 0;
    LONG m_cxExtent = kDefaultExtentX;
    LONG m_cyExtent = kDefaultExtentY;
};

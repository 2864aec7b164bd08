/*
 * Implements a control as one reference-counted object with several interface faces (dispatch,
 * persistence, view, verbs), whose methods check their arguments and forward to the owning
 * COleControl. Calls by name or id are resolved through the chain of dispatch maps, from the most
 * derived class to the base. Saving, loading and resetting all run the same DoPropExchange, each
 * with a different exchange object, so a property is described in one place. Property pages are
 * made by the module's own factories and handed to the installed frame runner.
 */
#include "olectl/control.h"

#include <new>

#include "base/text.h"
#include "ole/typelib.h"
#include "olectl/dialog.h"
#include "olectl/factory.h"
#include "olectl/proppage.h"
#include "olectl/registration.h"

namespace {

// Names in the dispatch maps are ASCII; a caller's name with any other unit never matches one.
bool SameNameIgnoringCase(std::u16string_view a, const char* b) {
    std::string_view name(b);
    if (a.size() != name.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // The step through unsigned char keeps a byte above 0x7F from being sign-extended into an
        // unrelated 16-bit unit where char is signed.
        auto unit = static_cast<char16_t>(static_cast<unsigned char>(name[i]));
        if (a[i] >= 0x80 || base::LowerAscii(a[i]) != base::LowerAscii(unit)) {
            return false;
        }
    }
    return true;
}

bool SameNameIgnoringCase(std::string_view a, const char* b) {
    return base::EqualsIgnoringAsciiCase(a, std::string_view(b));
}

// Runs one interface method body; nothing may leave an interface method as an exception.
template <class F>
HRESULT Guarded(F body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
COleControl::COleControl() = default;

COleControl::~COleControl() = default;

// With 0 here GetTypeInfo answers DISP_E_BADINDEX for any index. A control with a type library
// overrides this together with GetTypeLib.
UINT COleControl::GetTypeInfoCount() {
    return 0;
}

CTypeLibCache* COleControl::GetTypeLibCache() {
    return nullptr;
}

HRESULT COleControl::GetTypeLib(LCID lcid, ITypeLib** ppTypeLib) {
    static_cast<void>(lcid);
    if (ppTypeLib != nullptr) {
        *ppTypeLib = nullptr;
    }
    return TYPE_E_LIBNOTREGISTERED;
}

// The end of the chain: an empty map with no base. The walks over pBaseMap stop after it.
const AFX_DISPMAP* COleControl::GetDispatchMap() const {
    static const AFX_DISPMAP map{nullptr, nullptr, 0};
    return &map;
}

const AFX_EVENTMAP* COleControl::GetEventMap() const {
    static const AFX_EVENTMAP map{nullptr};
    return &map;
}

// Runs in both directions: pPX decides whether the members are written, read or set to the
// defaults given here.
void COleControl::DoPropExchange(CPropExchange* pPX) {
    PX_Long(pPX, "_ExtentX", m_cxExtent, kDefaultExtentX);
    PX_Long(pPX, "_ExtentY", m_cyExtent, kDefaultExtentY);
    // The mask says which stock properties follow in the state. These controls have none, so a
    // save always writes 0 and a loaded mask is read past.
    LONG stockProps = 0;
    PX_Long(pPX, "_StockProps", stockProps, 0);
}

// Sends the reset exchange through the same DoPropExchange as loading and saving, so an override
// that adds a property there has it reset too.
void COleControl::OnResetState() {
    CResetPropExchange px;
    DoPropExchange(&px);
}

const CLSID* COleControl::GetPropPageIDs(ULONG& cPropPages) {
    cPropPages = 0;
    return nullptr;
}

UINT COleControl::GetUserTypeNameID() {
    return 0;
}

DWORD COleControl::GetMiscStatus() {
    return 0;
}

// On FALSE *pError holds the reason, so pError must not be null. The call returns when the runner
// does, and the pages live until then.
BOOL COleControl::OnProperties(std::string* pError) {
    AfxPropertyFrameRunner runner = AfxGetPropertyFrameRunner();
    if (runner == nullptr) {
        *pError =
            "This module was built without its window layer, so it cannot show its "
            "property pages. Use a build made with the graphical parts (KIT_GUI).";
        return FALSE;
    }
    AfxPropertyFrameRequest request;
    request.hInstance = AfxGetInstanceHandle();
    request.pControl = &m_xDispatch;
    request.caption = AfxLoadString(GetUserTypeNameID());
    // A type name "Clock" gives "Clock Properties"; without a type name the caption is just
    // "Properties".
    request.caption = request.caption.empty() ? "Properties" : request.caption + " Properties";
    // Pages are made by the module's own factories, so the frame can reach their templates.
    struct Pages {
        std::vector<COlePropertyPage*>& list;
        ~Pages() {
            for (COlePropertyPage* p : list) {
                p->InternalRelease();
            }
        }
    } hold{request.pages};
    ULONG count = 0;
    const CLSID* ids = GetPropPageIDs(count);
    // Pages enter the request in the order of GetPropPageIDs. One page that cannot be made stops
    // the whole frame.
    for (ULONG i = 0; i < count; ++i) {
        COlePropertyPage* page = nullptr;
        for (COleObjectFactory* f = AfxGetModuleState()->m_factoryList; f != nullptr;
             f = f->m_pNextFactory) {
            if (f->GetClassID() == ids[i]) {
                CCmdTarget* made = f->OnCreateObject();
                page = made != nullptr ? made->AsPropertyPage() : nullptr;
                // The factory made something that is not a property page; it never reaches the
                // list, so its reference is given back here.
                if (page == nullptr && made != nullptr) {
                    made->InternalRelease();
                }
                break;
            }
        }
        if (page == nullptr) {
            *pError = "Property page " + GuidToString(ids[i]) +
                      " is not served by this module, so the property frame cannot be shown.";
            return FALSE;
        }
        // The page gets its control before the runner sees it.
        page->SetControl(&m_xDispatch);
        request.pages.push_back(page);
    }
    // Only -1 means that the frame failed; any other result, whatever the user chose in the frame,
    // counts as shown.
    if (runner(request, pError) == -1) {
        if (pError->empty()) {
            *pError = "The property frame could not be shown.";
        }
        return FALSE;
    }
    return TRUE;
}

// Draws nothing by default. IViewObject::Draw still reports S_OK then, since failure is signalled
// by an exception.
void COleControl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) {
    static_cast<void>(pdc);
    static_cast<void>(rcBounds);
    static_cast<void>(rcInvalid);
}

// Only the pointer is kept, so the IID must outlive the control. It is used twice: as an extra
// interface id in InternalQueryInterface and to pick the type description in GetTypeInfo.
void COleControl::InitializeIIDs(const IID* piidPrimary, const IID* piidEvents) {
    static_cast<void>(piidEvents);
    m_piidPrimary = piidPrimary;
}

BOOL COleControl::ExchangeVersion(CPropExchange* pPX, DWORD dwVersionDefault, BOOL bConvert) {
    return pPX->ExchangeVersion(m_dwVersionLoaded, dwVersionDefault, bConvert);
}

void COleControl::GetControlSize(LONG* pcx, LONG* pcy) const {
    *pcx = m_cxExtent;
    *pcy = m_cyExtent;
}

// Takes the values as they are, without a range check, and does not mark the control as modified.
void COleControl::SetControlSize(LONG cx, LONG cy) {
    m_cxExtent = cx;
    m_cyExtent = cy;
}

// Every face shares the one reference count of the control. IUnknown, IDispatch and the primary
// interface give the same pointer, so asking any face for IUnknown yields one address, which COM
// uses to tell whether two interfaces belong to the same object.
HRESULT COleControl::InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    IUnknown* itf = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch ||
        (m_piidPrimary != nullptr && iid == *m_piidPrimary)) {
        itf = &m_xDispatch;
    } else if (iid == IID_IPersist || iid == IID_IPersistStreamInit) {
        itf = &m_xPersistStreamInit;
    } else if (iid == IID_IViewObject) {
        itf = &m_xViewObject;
    } else if (iid == IID_IOleControlVerbs) {
        itf = &m_xVerbs;
    }
    if (itf == nullptr) {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    InternalAddRef();
    *ppv = itf;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Dispatch
DISPID COleControl::DispIdOf(size_t depth, size_t index, const AFX_DISPMAP_ENTRY& entry) {
    if (entry.lDispID != DISPID_UNKNOWN) {
        return entry.lDispID;
    }
    return static_cast<DISPID>((depth << 16) | (index + 1));
}

// Computes each entry's id afresh with DispIdOf, so the walk must count depth and index exactly as
// the name lookups do. If two entries share an id, the one in the more derived map wins.
const AFX_DISPMAP_ENTRY* COleControl::FindDispEntry(DISPID id) const {
    size_t depth = 0;
    for (const AFX_DISPMAP* map = GetDispatchMap(); map != nullptr; map = map->pBaseMap, ++depth) {
        for (size_t i = 0; i < map->nEntries; ++i) {
            if (DispIdOf(depth, i, map->lpEntries[i]) == id) {
                return &map->lpEntries[i];
            }
        }
    }
    return nullptr;
}

// The first match wins, so a derived class's member hides a base member of the same name,
// regardless of case.
DISPID COleControl::FindDispId(std::string_view name) const {
    size_t depth = 0;
    for (const AFX_DISPMAP* map = GetDispatchMap(); map != nullptr; map = map->pBaseMap, ++depth) {
        for (size_t i = 0; i < map->nEntries; ++i) {
            if (SameNameIgnoringCase(name, map->lpEntries[i].lpszName)) {
                return DispIdOf(depth, i, map->lpEntries[i]);
            }
        }
    }
    return DISPID_UNKNOWN;
}

void COleControl::FillException(EXCEPINFO* pExcepInfo, const std::string& description, SCODE sc) {
    if (pExcepInfo == nullptr) {
        return;
    }
    // The class name is the fallback source; it is replaced by the ProgID when a factory of the
    // current module serves this class and has one.
    std::string source = GetRuntimeClass()->m_lpszClassName;
    CLSID clsid;
    if (SUCCEEDED(GetClassID(&clsid))) {
        for (COleObjectFactory* f = AfxGetModuleState()->m_factoryList; f != nullptr;
             f = f->m_pNextFactory) {
            if (f->GetClassID() == clsid && f->GetProgID() != nullptr) {
                source = f->GetProgID();
            }
        }
    }
    ole::ExcepInfo::Fill(pExcepInfo, source, description, sc);
}

// Checks run from the member to the call kind to the arguments, and no member function runs until
// all have passed. Failures found here come back as plain codes; only exceptions thrown while the
// member is handled go through MemberFailure into pExcepInfo.
HRESULT COleControl::Invoke(DISPID dispIdMember, WORD wFlags, DISPPARAMS* pDispParams,
                            VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    const DISPPARAMS& params = pDispParams != nullptr ? *pDispParams : none;
    const AFX_DISPMAP_ENTRY* entry = FindDispEntry(dispIdMember);
    if (entry == nullptr) {
        return DISP_E_MEMBERNOTFOUND;
    }
    try {
        if (entry->kind == AFX_DISPMAP_ENTRY::Kind::Property) {
            // Tested before the read flags, so a call that carries both is treated as a write.
            if ((wFlags & DISPATCH_PROPERTYPUT) != 0) {
                if (params.cArgs != 1 || params.rgvarg == nullptr) {
                    return DISP_E_BADPARAMCOUNT;
                }
                // By the automation convention the new value of a property is passed as a named
                // argument with the id DISPID_PROPERTYPUT, so exactly one is expected.
                if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
                    params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT) {
                    return DISP_E_PARAMNOTFOUND;
                }
                // The conversion goes into a local variant: the caller's argument stays untouched
                // and the setter receives the type the map declares.
                ole::Variant arg;
                HRESULT hr = VariantChangeType(arg.get(), &params.rgvarg[0], 0, entry->vt);
                if (FAILED(hr)) {
                    if (puArgErr != nullptr) {
                        *puArgErr = 0;
                    }
                    return hr;
                }
                entry->pfnSet(this, *arg);
                return S_OK;
            }
            // DISPATCH_METHOD is accepted for a read too, because some callers cannot tell a
            // property from a method without arguments.
            if ((wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0) {
                return DISP_E_MEMBERNOTFOUND;
            }
            if (params.cNamedArgs != 0) {
                return DISP_E_NONAMEDARGS;
            }
            if (params.cArgs != 0) {
                return DISP_E_BADPARAMCOUNT;
            }
            // The local variant owns the value until Detach, so it is released if the getter
            // throws or the caller wants no result.
            ole::Variant result;
            entry->pfnGet(this, result.get());
            if (pVarResult != nullptr) {
                *pVarResult = result.Detach();
            }
            return S_OK;
        }
        if ((wFlags & DISPATCH_METHOD) == 0) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (params.cNamedArgs != 0) {
            return DISP_E_NONAMEDARGS;
        }
        if (params.cArgs != 0) {
            return DISP_E_BADPARAMCOUNT;
        }
        entry->pfnMethod(this);
        // A method has no return value; the caller gets an empty variant. The old content is
        // overwritten, not released, as is usual for a result parameter.
        if (pVarResult != nullptr) {
            VariantInit(pVarResult);
        }
        return S_OK;
    } catch (...) {
        return MemberFailure(pExcepInfo);
    }
}

// Must be called from inside a catch block: the bare throw raises the exception in flight again to
// sort it by type, and without one it would end the process.
HRESULT COleControl::MemberFailure(EXCEPINFO* pExcepInfo) {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const COleDispatchException& e) {
        FillException(pExcepInfo, e.what(), e.m_scError);
    } catch (const std::exception& e) {
        FillException(pExcepInfo, e.what(), E_FAIL);
    } catch (...) {
        FillException(pExcepInfo, "An unexpected error occurred in the control.", E_UNEXPECTED);
    }
    return DISP_E_EXCEPTION;
}

HRESULT COleControl::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    if (ppTInfo == nullptr) {
        return E_POINTER;
    }
    *ppTInfo = nullptr;
    // There is a single type description, at index 0: the one in the type library for the primary
    // interface.
    if (iTInfo != 0 || GetTypeInfoCount() == 0) {
        return DISP_E_BADINDEX;
    }
    if (m_piidPrimary == nullptr) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    ComPtr<ITypeLib> lib;
    HRESULT hr = GetTypeLib(lcid, lib.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return lib->GetTypeInfoOfGuid(*m_piidPrimary, ppTInfo);
}

// ---------------------------------------------------------------------------------------------
// Persistence
HRESULT COleControl::SaveToBytes(std::string* out) {
    CCompactPropExchange px;
    DoPropExchange(&px);
    *out = px.Saved();
    return S_OK;
}

HRESULT COleControl::Load(IStream* pStm) {
    if (pStm == nullptr) {
        return E_POINTER;
    }
    // The state before the load, put back when the stored state turns out to be short: a control
    // is either loaded completely or left as it was.
    std::string before;
    SaveToBytes(&before);
    DWORD versionBefore = m_dwVersionLoaded;
    // Guarded turns an exception in DoPropExchange into a failure code, so the restore below runs
    // for that case as well as for a short stream.
    HRESULT hr = Guarded([&] {
        CCompactPropExchange px(pStm);
        DoPropExchange(&px);
        return px.HasFailed() ? STG_E_READFAULT : S_OK;
    });
    if (FAILED(hr)) {
        // Reads the snapshot back through the same exchange. The loaded version is put back
        // separately, since the failed load may have changed it; the modified flag has not been
        // touched yet.
        CCompactPropExchange restore{std::string_view(before)};
        DoPropExchange(&restore);
        m_dwVersionLoaded = versionBefore;
        return hr;
    }
    m_bModified = FALSE;
    return S_OK;
}

HRESULT COleControl::Save(IStream* pStm, BOOL fClearDirty) {
    if (pStm == nullptr) {
        return E_POINTER;
    }
    // The state is gathered completely before the stream is touched, so a failure while gathering
    // it writes nothing.
    std::string bytes;
    HRESULT hr = SaveToBytes(&bytes);
    if (FAILED(hr)) {
        return hr;
    }
    ULONG written = 0;
    hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) {
        return hr;
    }
    // A stream may report success for a partial write; 40 of 52 bytes written is still a failed
    // save, and the control stays modified.
    if (written != bytes.size()) {
        return STG_E_WRITEFAULT;
    }
    if (fClearDirty) {
        m_bModified = FALSE;
    }
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Interface faces
HRESULT COleControl::XDispatch::GetTypeInfoCount(UINT* pctinfo) {
    if (pctinfo == nullptr) {
        return E_POINTER;
    }
    *pctinfo = m_pOwner->GetTypeInfoCount();
    return S_OK;
}

HRESULT COleControl::XDispatch::GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) {
    return Guarded([&] { return m_pOwner->GetTypeInfo(iTInfo, lcid, ppTInfo); });
}

HRESULT COleControl::XDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                                              LCID lcid, DISPID* rgDispId) {
    static_cast<void>(lcid);
    // The interface id is a reserved parameter of IDispatch and must be GUID_NULL.
    if (!(riid == GUID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (cNames == 0) {
        return S_OK;
    }
    if (rgszNames == nullptr || rgDispId == nullptr) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    // All ids start as unknown, so the caller can see which names failed even when the call as a
    // whole does.
    for (UINT i = 0; i < cNames; ++i) {
        rgDispId[i] = DISPID_UNKNOWN;
    }
    // Members of these controls take no parameters, so only the member name can be known.
    const AFX_DISPMAP_ENTRY* found = nullptr;
    if (rgszNames[0] != nullptr) {
        std::u16string_view name(rgszNames[0]);
        size_t depth = 0;
        for (const AFX_DISPMAP* map = m_pOwner->GetDispatchMap();
             map != nullptr && found == nullptr; map = map->pBaseMap, ++depth) {
            for (size_t i = 0; i < map->nEntries; ++i) {
                if (SameNameIgnoringCase(name, map->lpEntries[i].lpszName)) {
                    found = &map->lpEntries[i];
                    // Must be the same formula and the same count of depth and index as in
                    // FindDispEntry, or Invoke would not find the member again.
                    rgDispId[0] = DispIdOf(depth, i, *found);
                    break;
                }
            }
        }
    }
    // Further names would be parameter names. For a known member plus one such name the first id
    // is filled in, the second stays DISPID_UNKNOWN and the call reports DISP_E_UNKNOWNNAME.
    if (found == nullptr || cNames > 1) {
        hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT COleControl::XDispatch::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                       DISPPARAMS* pDispParams, VARIANT* pVarResult,
                                       EXCEPINFO* pExcepInfo, UINT* puArgErr) {
    static_cast<void>(lcid);
    if (!(riid == GUID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    return m_pOwner->Invoke(dispIdMember, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
}

HRESULT COleControl::XPersistStreamInit::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) {
        return E_POINTER;
    }
    return m_pOwner->GetClassID(pClassID);
}

HRESULT COleControl::XPersistStreamInit::IsDirty() {
    // S_FALSE is a success code too, so callers have to compare with S_OK instead of using
    // SUCCEEDED.
    return m_pOwner->IsModified() ? S_OK : S_FALSE;
}

HRESULT COleControl::XPersistStreamInit::Load(IStream* pStm) {
    return Guarded([&] { return m_pOwner->Load(pStm); });
}

HRESULT COleControl::XPersistStreamInit::Save(IStream* pStm, BOOL fClearDirty) {
    return Guarded([&] { return m_pOwner->Save(pStm, fClearDirty); });
}

HRESULT COleControl::XPersistStreamInit::GetSizeMax(uint64_t* pCbSize) {
    if (pCbSize == nullptr) {
        return E_POINTER;
    }
    // Measures by saving into memory, so the figure is the exact size of the present state; it can
    // change with the next property change.
    return Guarded([&] {
        std::string bytes;
        HRESULT hr = m_pOwner->SaveToBytes(&bytes);
        *pCbSize = bytes.size();
        return hr;
    });
}

HRESULT COleControl::XPersistStreamInit::InitNew() {
    return Guarded([&] {
        // A new control starts from the defaults in DoPropExchange. The modified flag is left as
        // it is.
        m_pOwner->OnResetState();
        return S_OK;
    });
}

// ---------------------------------------------------------------------------------------------
// Design-time view and verbs
HRESULT COleControl::XViewObject::Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, void* ptd,
                                       HDC hdcTargetDev, HDC hdcDraw, const RECTL* lprcBounds,
                                       const RECTL* lprcWBounds, void* pfnContinue,
                                       uintptr_t dwContinue) {
    static_cast<void>(lindex);
    static_cast<void>(pvAspect);
    static_cast<void>(ptd);
    static_cast<void>(hdcTargetDev);
    static_cast<void>(lprcWBounds);
    static_cast<void>(pfnContinue);
    static_cast<void>(dwContinue);
    if (dwDrawAspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (hdcDraw == nullptr || lprcBounds == nullptr) {
        return E_POINTER;
    }
    try {
        CDC dc(hdcDraw);
        const CRect bounds(*lprcBounds);
        // The full bounds serve as the invalid area too, so the control is asked to draw all of
        // itself each time.
        m_pOwner->OnDraw(&dc, bounds, bounds);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT COleControl::XVerbs::DoVerb(LONG iVerb, BSTR* pszError) {
    // Cleared before anything can fail, so the caller may free the string whatever the result is.
    if (pszError != nullptr) {
        *pszError = nullptr;
    }
    if (iVerb != OLEIVERB_PROPERTIES) {
        return OLEOBJ_E_INVALIDVERB;
    }
    try {
        std::string why;
        if (m_pOwner->OnProperties(&why)) {
            return S_OK;
        }
        if (pszError != nullptr) {
            *pszError = SysAllocStringUtf8(why);
        }
        return E_FAIL;
    } catch (const std::bad_alloc&) {
        // No text is given here, since making the string would need memory as well.
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        if (pszError != nullptr) {
            *pszError = SysAllocStringUtf8(e.what());
        }
        return E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

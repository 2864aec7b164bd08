// Read-only ITypeLib / ITypeInfo objects over a decoded library. Registration lives in
// typelib_registration.cpp, the per-process cache in typelib_cache.cpp.
#include "ole/typelib.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "error.h"
#include "ole/com.h"
#include "utf.h"

namespace {

using ole::typelib::LibraryDesc;
using ole::typelib::MemberDesc;
using ole::typelib::MemberKind;
using ole::typelib::TypeDesc;

// Serves a decoded library through ITypeLib and ITypeInfo. TypeLibImpl owns the LibraryDesc and
// one TypeInfoImpl per type; the type infos hold plain pointers into that description and back to
// the library. The only reference count is the library's, and type infos forward AddRef and
// Release to it, so a reference to either keeps both alive. References between types are worked
// out once, during construction, as indexes or reserved handles that GetRefTypeInfo turns back
// into objects. Attributes and descriptors handed out are separate heap structs that must go back
// through the matching Release method.
constexpr HREFTYPE kUnresolved = 0xFFFFFFFF;
// The base of a dispatch interface: IDispatch of the imported stdole.
constexpr HREFTYPE kStdoleIDispatch = 0xFFFFFFFE;

// Type library objects of this copy of the layer that are alive (see LiveTypeLibObjects).
std::atomic<long> g_liveTypeLibs{0};

BSTR MakeBstr(const std::string& s) {
    return SysAllocStringUtf8(s);
}

// A null out pointer means the caller does not want that string, so no BSTR is made that nobody
// could free.
void SetOut(BSTR* out, const std::string& s) {
    if (out != nullptr) {
        *out = MakeBstr(s);
    }
}

class TypeLibImpl;

// Created and owned by TypeLibImpl; callers only ever hold references. Properties are exposed as
// variables and methods as functions, each numbered from 0 on its own. With members P, M, Q where
// only M is a method, GetFuncDesc(0) describes M and GetVarDesc(1) describes Q.
class TypeInfoImpl final : public ITypeInfo {
public:
    TypeInfoImpl(TypeLibImpl* lib, UINT index, const TypeDesc* desc, const LibraryDesc* libDesc);
    // Called once per type info, by the library's constructor; a second call would append the same
    // references again and break the match with implTypes.
    void ResolveRefs();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT GetTypeAttr(TYPEATTR** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        auto* a = new (std::nothrow) TYPEATTR{};
        if (a == nullptr) {
            return E_OUTOFMEMORY;
        }
        a->guid = desc_->guid;
        a->lcid = libDesc_->lcid;
        a->typekind = desc_->kind;
        // The counts fit a WORD for a decoded library, because Decode refuses a type with more
        // than 0xFFFF members or implemented types.
        a->cFuncs = static_cast<WORD>(funcs_.size());
        a->cVars = static_cast<WORD>(vars_.size());
        a->cImplTypes = static_cast<WORD>(desc_->implTypes.size());
        a->wTypeFlags = desc_->flags;
        a->wMajorVerNum = desc_->major;
        a->wMinorVerNum = desc_->minor;
        *pp = a;
        return S_OK;
    }

    // The result may own a second allocation, the parameter array, so it has to go back through
    // ReleaseFuncDesc; deleting the struct alone would leak the array.
    HRESULT GetFuncDesc(UINT index, FUNCDESC** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        *pp = nullptr;
        if (index >= funcs_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        const MemberDesc& m = *funcs_[index];
        auto* f = new (std::nothrow) FUNCDESC{};
        if (f == nullptr) {
            return E_OUTOFMEMORY;
        }
        f->memid = m.id;
        f->funckind = FUNC_DISPATCH;
        f->invkind = INVOKE_FUNC;
        // Decode refuses a method with more than 0x7FFF parameters, so the count of a decoded
        // method fits a SHORT.
        f->cParams = static_cast<SHORT>(m.params.size());
        f->cParamsOpt = 0;
        f->elemdescFunc = ELEMDESC{m.type, PARAMFLAG_NONE};
        f->wFuncFlags = m.flags;
        // Without parameters the array pointer stays null from the value-initialization above, and
        // delete[] in ReleaseFuncDesc accepts null.
        if (!m.params.empty()) {
            f->lprgelemdescParam = new (std::nothrow) ELEMDESC[m.params.size()];
            if (f->lprgelemdescParam == nullptr) {
                // The struct is still owned here: *pp receives it only once it is complete, and
                // stays null on this path.
                delete f;
                return E_OUTOFMEMORY;
            }
            for (size_t i = 0; i < m.params.size(); ++i) {
                f->lprgelemdescParam[i] = ELEMDESC{m.params[i].type, m.params[i].flags};
            }
        }
        *pp = f;
        return S_OK;
    }

    HRESULT GetVarDesc(UINT index, VARDESC** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        *pp = nullptr;
        if (index >= vars_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        const MemberDesc& m = *vars_[index];
        auto* v = new (std::nothrow) VARDESC{};
        if (v == nullptr) {
            return E_OUTOFMEMORY;
        }
        v->memid = m.id;
        v->varkind = VAR_DISPATCH;
        v->elemdescVar = ELEMDESC{m.type, PARAMFLAG_NONE};
        v->wVarFlags = m.flags;
        *pp = v;
        return S_OK;
    }

    // Writes the member's name first, then its parameter names in order, stopping at cMax. For a
    // method with parameters x and y, cMax 2 gives the method name and x, and *pcNames is 2: the
    // number written, not the number available. With cMax 0, names may be null and the call still
    // tells whether the member exists.
    HRESULT GetNames(MEMBERID memid, BSTR* names, UINT cMax, UINT* pcNames) override {
        if (pcNames == nullptr || (names == nullptr && cMax != 0)) {
            return E_POINTER;
        }
        *pcNames = 0;
        const MemberDesc* m = FindMember(memid);
        if (m == nullptr) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        UINT n = 0;
        if (n < cMax) {
            names[n++] = MakeBstr(m->name);
        }
        for (size_t i = 0; i < m->params.size() && n < cMax; ++i) {
            names[n++] = MakeBstr(m->params[i].name);
        }
        *pcNames = n;
        return S_OK;
    }

    // Can succeed with a handle that leads nowhere: an implemented type that could not be resolved
    // yields kUnresolved, and GetRefTypeInfo then answers TYPE_E_ELEMENTNOTFOUND.
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        if (index >= refs_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *p = refs_[index];
        return S_OK;
    }

    HRESULT GetImplTypeFlags(UINT index, INT* p) override {
        if (p == nullptr) {
            return E_POINTER;
        }
        if (index >= desc_->implTypes.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *p = desc_->implTypes[index].flags;
        return S_OK;
    }

    // The first entry is a member name and the rest are names of that member's parameters, all
    // compared without regard to case. A member gives its id, a parameter its zero-based position:
    // for a method Move with id 5 and parameters x and y, the names Move and Y give 5 and 1.
    HRESULT GetIDsOfNames(LPOLESTR* names, UINT cNames, MEMBERID* ids) override {
        if (cNames == 0) {
            return S_OK;
        }
        if (names == nullptr || ids == nullptr) {
            return E_POINTER;
        }
        // Filled up front so that an entry whose name is not found still holds DISPID_UNKNOWN when
        // the call returns.
        for (UINT i = 0; i < cNames; ++i) {
            ids[i] = DISPID_UNKNOWN;
        }
        if (names[0] == nullptr) {
            return DISP_E_UNKNOWNNAME;
        }
        const MemberDesc* member = nullptr;
        // Properties and methods are searched together in stored order, so the first of several
        // members with equal names wins.
        for (const MemberDesc& m : desc_->members) {
            if (ole::EqualsNoCase(ole::Utf8ToUtf16(m.name), std::u16string_view(names[0]))) {
                member = &m;
                break;
            }
        }
        if (member == nullptr) {
            return DISP_E_UNKNOWNNAME;
        }
        ids[0] = member->id;
        HRESULT hr = S_OK;
        for (UINT i = 1; i < cNames; ++i) {
            bool found = false;
            // A null entry skips the search and is treated as an unknown name.
            for (size_t k = 0; names[i] != nullptr && k < member->params.size(); ++k) {
                if (ole::EqualsNoCase(ole::Utf8ToUtf16(member->params[k].name),
                                      std::u16string_view(names[i]))) {
                    ids[i] = static_cast<MEMBERID>(k);
                    found = true;
                    break;
                }
            }
            if (!found) {
                // An unknown parameter does not end the loop: later names are still resolved, and
                // the caller can see from the ids which ones failed.
                hr = DISP_E_UNKNOWNNAME;
            }
        }
        return hr;
    }

    HRESULT GetDocumentation(MEMBERID memid, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        const std::string* n = nullptr;
        const std::string* h = nullptr;
        // MEMBERID_NIL asks for the type itself; TypeLibImpl::GetDocumentation relies on this for
        // its per-type answers.
        if (memid == MEMBERID_NIL) {
            n = &desc_->name;
            h = &desc_->help;
        } else {
            const MemberDesc* m = FindMember(memid);
            if (m == nullptr) {
                return TYPE_E_ELEMENTNOTFOUND;
            }
            n = &m->name;
            h = &m->help;
        }
        SetOut(name, *n);
        SetOut(doc, *h);
        // The stored form has no help context or help file, so these outputs are set to 0 and
        // null.
        if (helpContext != nullptr) {
            *helpContext = 0;
        }
        if (helpFile != nullptr) {
            *helpFile = nullptr;
        }
        return S_OK;
    }

    HRESULT GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) override;
    HRESULT GetContainingTypeLib(ITypeLib** ppLib, UINT* pIndex) override;

    void ReleaseTypeAttr(TYPEATTR* p) override { delete p; }
    void ReleaseFuncDesc(FUNCDESC* p) override {
        if (p != nullptr) {
            delete[] p->lprgelemdescParam;
            delete p;
        }
    }
    void ReleaseVarDesc(VARDESC* p) override { delete p; }

    const TypeDesc& Desc() const { return *desc_; }

private:
    // Searches properties and methods alike. If an id occurs twice, the first stored member
    // answers.
    const MemberDesc* FindMember(MEMBERID id) const {
        for (const MemberDesc& m : desc_->members) {
            if (m.id == id) {
                return &m;
            }
        }
        return nullptr;
    }

    // Deliberately not counted: a counted pointer back to the owner would be a cycle, and the
    // library could not reach zero references.
    TypeLibImpl* lib_;
    UINT index_;
    const TypeDesc* desc_;
    const LibraryDesc* libDesc_;
    std::vector<const MemberDesc*> funcs_;
    std::vector<const MemberDesc*> vars_;
    // Runs parallel to desc_->implTypes. An entry is a type index in this library,
    // kStdoleIDispatch or kUnresolved; Decode allows at most 0xFFFF types, so an index in a
    // decoded library cannot equal either reserved value.
    std::vector<HREFTYPE> refs_;
};

class TypeLibImpl final : public ITypeLib {
public:
    // The type infos receive addresses inside desc_, so its type and member vectors must not be
    // resized or replaced after this point.
    explicit TypeLibImpl(LibraryDesc desc) : desc_(std::move(desc)) {
        infos_.reserve(desc_.types.size());
        for (size_t i = 0; i < desc_.types.size(); ++i) {
            infos_.push_back(std::make_unique<TypeInfoImpl>(this, static_cast<UINT>(i),
                                                            &desc_.types[i], &desc_));
        }
        for (auto& info : infos_) {
            info->ResolveRefs();
        }
        // Counted last: a constructor that throws leaves no object and no count behind.
        ++g_liveTypeLibs;
    }
    ~TypeLibImpl() { --g_liveTypeLibs; }
    // A copy would hold type infos that still point at the first object and its description.
    TypeLibImpl(const TypeLibImpl&) = delete;
    TypeLibImpl& operator=(const TypeLibImpl&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return ole::QueryFace(static_cast<ITypeLib*>(this), riid, {IID_ITypeLib}, ppv);
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override { return ole::ReleaseOwned(this, refs_); }

    UINT GetTypeInfoCount() override { return static_cast<UINT>(infos_.size()); }

    // The added reference lands on this library, so it stays alive while the caller holds the type
    // info, even after the ITypeLib pointer is released.
    HRESULT GetTypeInfo(UINT index, ITypeInfo** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        *pp = nullptr;
        if (index >= infos_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        *pp = infos_[index].get();
        (*pp)->AddRef();
        return S_OK;
    }

    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        *pp = nullptr;
        const UINT i = IndexOf(guid);
        if (i == kNotFound) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return GetTypeInfo(i, pp);
    }

    HRESULT GetLibAttr(TLIBATTR** pp) override {
        if (pp == nullptr) {
            return E_POINTER;
        }
        auto* a = new (std::nothrow) TLIBATTR{};
        if (a == nullptr) {
            return E_OUTOFMEMORY;
        }
        a->guid = desc_.guid;
        a->lcid = desc_.lcid;
        a->syskind = desc_.syskind;
        a->wMajorVerNum = desc_.major;
        a->wMinorVerNum = desc_.minor;
        a->wLibFlags = desc_.flags;
        *pp = a;
        return S_OK;
    }

    HRESULT GetDocumentation(INT index, BSTR* name, BSTR* doc, DWORD* helpContext,
                             BSTR* helpFile) override {
        // Index -1 selects the library itself, while 0 and up select a type.
        // RegisterTypeLibForModule uses -1 to fetch the help text.
        if (index == -1) {
            SetOut(name, desc_.name);
            SetOut(doc, desc_.help);
            if (helpContext != nullptr) {
                *helpContext = 0;
            }
            if (helpFile != nullptr) {
                *helpFile = nullptr;
            }
            return S_OK;
        }
        if (index < 0 || static_cast<size_t>(index) >= infos_.size()) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return infos_[static_cast<size_t>(index)]->GetDocumentation(MEMBERID_NIL, name, doc,
                                                                    helpContext, helpFile);
    }

    void ReleaseTLibAttr(TLIBATTR* p) override { delete p; }

    static constexpr UINT kNotFound = 0xFFFFFFFF;
    UINT IndexOf(const GUID& guid) const {
        for (size_t i = 0; i < desc_.types.size(); ++i) {
            if (desc_.types[i].guid == guid) {
                return static_cast<UINT>(i);
            }
        }
        return kNotFound;
    }
    TypeInfoImpl* Info(UINT index) { return infos_[index].get(); }
    UINT Count() const { return static_cast<UINT>(infos_.size()); }

private:
    // Starts at 1 for the creator: CreateTypeLib passes that reference to its caller, and
    // StdoleIDispatch drops it itself.
    std::atomic<ULONG> refs_{1};
    // Declared before infos_ so that the type infos pointing into it are destroyed first.
    LibraryDesc desc_;
    std::vector<std::unique_ptr<TypeInfoImpl>> infos_;
};

TypeInfoImpl::TypeInfoImpl(TypeLibImpl* lib, UINT index, const TypeDesc* desc,
                           const LibraryDesc* libDesc)
    : lib_(lib), index_(index), desc_(desc), libDesc_(libDesc) {
    for (const MemberDesc& m : desc_->members) {
        (m.kind == MemberKind::Property ? vars_ : funcs_).push_back(&m);
    }
}

// Null means the library does not import stdole, in which case an IDispatch base stays unresolved.
const ole::typelib::ImportDesc* StdoleImport(const LibraryDesc& lib) {
    for (const auto& i : lib.imports) {
        if (i.guid == LIBID_stdole) {
            return &i;
        }
    }
    return nullptr;
}

// A coclass implements interfaces of its own library; a dispatch interface's one implemented type
// is its base, IDispatch, which lives in stdole.
void TypeInfoImpl::ResolveRefs() {
    for (const auto& impl : desc_->implTypes) {
        if (desc_->kind == TKIND_DISPATCH) {
            const bool base = impl.iid == IID_IDispatch && StdoleImport(*libDesc_) != nullptr;
            refs_.push_back(base ? kStdoleIDispatch : kUnresolved);
            continue;
        }
        // An id that no type here carries is recorded as kUnresolved instead of being dropped, so
        // positions keep matching implTypes.
        const UINT i = lib_->IndexOf(impl.iid);
        refs_.push_back(i == TypeLibImpl::kNotFound ? kUnresolved : i);
    }
}

// IDispatch in a stand-in for the imported stdole: no standard library file is read on this
// platform, and the description of a base needs only its name and id. Each request makes a small
// library of its own, owned by the caller's reference like any other.
HRESULT StdoleIDispatch(const ole::typelib::ImportDesc& import, SYSKIND syskind, ITypeInfo** pp) {
    LibraryDesc stdole;
    stdole.guid = LIBID_stdole;
    stdole.name = import.name.empty() ? "stdole" : import.name;
    stdole.major = import.major;
    stdole.minor = import.minor;
    stdole.syskind = syskind;
    TypeDesc dispatch;
    dispatch.name = "IDispatch";
    dispatch.guid = IID_IDispatch;
    dispatch.kind = TKIND_INTERFACE;
    stdole.types.push_back(std::move(dispatch));
    ITypeLib* lib = nullptr;
    try {
        lib = new TypeLibImpl(std::move(stdole));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    // The library is created with count 1, the type info raises it to 2, and the Release below
    // brings it back to 1. From then on the caller's type info is what keeps the library alive.
    const HRESULT hr = lib->GetTypeInfo(0, pp);
    lib->Release();
    return hr;
}

// A type info lives exactly as long as its library: its references are the library's.
HRESULT TypeInfoImpl::QueryInterface(REFIID riid, void** ppv) {
    return ole::QueryFace(static_cast<ITypeInfo*>(this), riid, {IID_ITypeInfo}, ppv);
}
ULONG TypeInfoImpl::AddRef() {
    return lib_->AddRef();
}
ULONG TypeInfoImpl::Release() {
    return lib_->Release();
}

HRESULT TypeInfoImpl::GetRefTypeInfo(HREFTYPE ref, ITypeInfo** pp) {
    if (pp == nullptr) {
        return E_POINTER;
    }
    *pp = nullptr;
    if (ref == kStdoleIDispatch) {
        const ole::typelib::ImportDesc* stdole = StdoleImport(*libDesc_);
        // Dispatch types that resolve their base share one handle value, so it is accepted only by
        // a type info that holds it in refs_. A coclass asked for it gets TYPE_E_ELEMENTNOTFOUND.
        const bool isMyBase = std::find(refs_.begin(), refs_.end(), ref) != refs_.end();
        if (stdole == nullptr || !isMyBase) {
            return TYPE_E_ELEMENTNOTFOUND;
        }
        return StdoleIDispatch(*stdole, libDesc_->syskind, pp);
    }
    // A plain handle is checked against the whole library, not just this type's own references.
    // kUnresolved lies above the count of a decoded library and is turned away here.
    if (ref >= lib_->Count()) {
        return TYPE_E_ELEMENTNOTFOUND;
    }
    *pp = lib_->Info(ref);
    (*pp)->AddRef();
    return S_OK;
}

// Either output may be null. The library pointer comes with a reference that the caller must
// release.
HRESULT TypeInfoImpl::GetContainingTypeLib(ITypeLib** ppLib, UINT* pIndex) {
    if (ppLib != nullptr) {
        *ppLib = lib_;
        lib_->AddRef();
    }
    if (pIndex != nullptr) {
        *pIndex = index_;
    }
    return S_OK;
}

}  // namespace

namespace ole::typelib {

// On success the caller owns the only reference. Decode's limits on counts are not checked again
// here, so a description built another way has to keep to them.
HRESULT CreateTypeLib(LibraryDesc lib, ITypeLib** ppTLib) {
    if (ppTLib == nullptr) {
        return E_POINTER;
    }
    *ppTLib = nullptr;
    try {
        *ppTLib = new TypeLibImpl(std::move(lib));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

// Counts libraries, not type infos, and includes the small ones made by StdoleIDispatch.
long LiveTypeLibObjects() {
    return g_liveTypeLibs.load();
}

}  // namespace ole::typelib

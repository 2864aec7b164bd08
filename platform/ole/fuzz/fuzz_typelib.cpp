// Arbitrary bytes become a stored type library. The stored form has no slack (no padding, nothing
// after the last type), so bytes the decoder accepts must be exactly what encoding the decoded
// model gives back. An accepted library is then read through every ITypeLib and ITypeInfo call
// a host makes, and the answers must match the model.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ole/typelib.h"

namespace {

using ole::typelib::LibraryDesc;
using ole::typelib::MemberDesc;
using ole::typelib::MemberKind;
using ole::typelib::TypeDesc;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "typelib fuzz: %s\n", what);
    std::abort();
}

// The caller evaluates the condition in every build, unlike with assert, so the interface calls
// written inside a Check always run and may fill variables that later lines read.
void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

// Asks for a member's names and documentation by its id, and for its id by its name; where ids or
// names repeat, the first member that fits answers.
void CheckMember(ITypeInfo* info, const TypeDesc& type, const MemberDesc& m) {
    // m must be an element of type.members: the loop then stops at m at the latest, and first is
    // never null. With two members of id 5, the first without parameters and the second with two,
    // both are checked against the first.
    const MemberDesc* first = nullptr;
    for (const MemberDesc& other : type.members) {
        if (other.id == m.id) {
            first = &other;
            break;
        }
    }
    BSTR names[3] = {nullptr, nullptr, nullptr};
    UINT count = 0;
    Check(info->GetNames(m.id, names, 3, &count) == S_OK, "GetNames fails for a listed member");
    // The member's own name comes first, then its parameters, cut to the three slots: no
    // parameters give 1, five give min(6, 3) = 3.
    Check(count == std::min<size_t>(first->params.size() + 1, 3), "GetNames gives a wrong count");
    // The id MEMBERID_NIL asks for the type's own documentation, not a member's.
    if (m.id != MEMBERID_NIL) {
        BSTR name = nullptr;
        BSTR doc = nullptr;
        const HRESULT docHr = info->GetDocumentation(m.id, &name, &doc, nullptr, nullptr);
        Check(docHr == S_OK, "GetDocumentation fails for a listed member");
        Check(BstrToUtf8(name) == BstrToUtf8(names[0]), "GetDocumentation and GetNames disagree");
        SysFreeString(name);
        SysFreeString(doc);
    }

    // The member's own name, and a parameter name when it has one, lead back to a member.
    LPOLESTR query[2] = {names[0], count > 1 ? names[1] : names[0]};
    MEMBERID ids[2] = {0, 0};
    const HRESULT hr = info->GetIDsOfNames(query, 2, ids);
    // An unknown name is allowed because the two names may not belong together: where several
    // members share a name, the one that answers may lack this parameter.
    Check(hr == S_OK || hr == DISP_E_UNKNOWNNAME, "GetIDsOfNames gives an unexpected result");
    // A name is passed as a NUL-terminated string, so a stored name holding a NUL cannot be asked
    // for whole.
    const bool askable = names[0] != nullptr &&
                         std::char_traits<char16_t>::length(names[0]) == SysStringLen(names[0]);
    // Any member's id will do, not just m.id: if ids 3 and 7 carry the same name, asking on behalf
    // of 7 may rightly give 3.
    bool known = false;
    for (const MemberDesc& other : type.members) {
        known = known || other.id == ids[0];
    }
    // A stored name of "A", NUL, "B" has length 3 but is asked for as "A", so it need not lead
    // anywhere.
    Check(known || !askable, "a member's name does not lead to any member");
    for (UINT i = 0; i < count; ++i) {
        SysFreeString(names[i]);
    }
}

// Compares one type of the loaded library with the same entry of the decoded model. index must be
// below desc.types.size(), and lib and desc must come from the same bytes.
void CheckType(ITypeLib* lib, UINT index, const LibraryDesc& desc) {
    const TypeDesc& type = desc.types[index];
    ITypeInfo* info = nullptr;
    Check(lib->GetTypeInfo(index, &info) == S_OK && info != nullptr, "GetTypeInfo fails");

    TYPEATTR* attr = nullptr;
    Check(info->GetTypeAttr(&attr) == S_OK, "GetTypeAttr fails");
    // GetFuncDesc and GetVarDesc each count from 0 within their own kind, so the members are split
    // here in stored order. For method, property, method, methods[1] is the third member and
    // properties[0] the second. The pointers lead into desc.
    std::vector<const MemberDesc*> methods;
    std::vector<const MemberDesc*> properties;
    for (const MemberDesc& m : type.members) {
        (m.kind == MemberKind::Property ? properties : methods).push_back(&m);
    }
    // The equal counts also keep methods[i], properties[i] and implTypes[i] in range in the loops
    // below.
    Check(attr->guid == type.guid && attr->typekind == type.kind &&
              attr->cVars == properties.size() && attr->cFuncs == methods.size() &&
              attr->cImplTypes == type.implTypes.size() && attr->wTypeFlags == type.flags,
          "the type's attributes differ from the stored type");
    // Copied out because attr must not be read once it has been released.
    const WORD cFuncs = attr->cFuncs;
    const WORD cVars = attr->cVars;
    const WORD cImpl = attr->cImplTypes;
    info->ReleaseTypeAttr(attr);

    // Goes one index past the end on purpose: with two methods, 0 and 1 must succeed and 2 must be
    // refused. The counter is wider than WORD, so it can pass a count of 65535 and stop.
    for (UINT i = 0; i <= cFuncs; ++i) {
        FUNCDESC* f = nullptr;
        const HRESULT hr = info->GetFuncDesc(i, &f);
        if (i == cFuncs) {
            Check(hr == TYPE_E_ELEMENTNOTFOUND, "a method past the end is found");
            continue;
        }
        Check(hr == S_OK, "GetFuncDesc fails for a listed method");
        const MemberDesc& m = *methods[i];
        // cParams is signed, so a negative count is ruled out before the cast. The match with
        // m.params.size() keeps the parameter loop in range.
        Check(f->memid == m.id && f->elemdescFunc.vt == m.type && f->cParams >= 0 &&
                  static_cast<size_t>(f->cParams) == m.params.size(),
              "a method's description differs from the stored method");
        for (SHORT p = 0; p < f->cParams; ++p) {
            Check(f->lprgelemdescParam[p].vt == m.params[static_cast<size_t>(p)].type &&
                      f->lprgelemdescParam[p].wParamFlags == m.params[static_cast<size_t>(p)].flags,
                  "a parameter's description differs from the stored parameter");
        }
        info->ReleaseFuncDesc(f);
    }
    for (UINT i = 0; i <= cVars; ++i) {
        VARDESC* v = nullptr;
        const HRESULT hr = info->GetVarDesc(i, &v);
        Check(i == cVars ? hr == TYPE_E_ELEMENTNOTFOUND : hr == S_OK, "GetVarDesc answers wrongly");
        // i == cVars is tested first, so v is not read for the index past the end.
        Check(i == cVars ||
                  (v->memid == properties[i]->id && v->elemdescVar.vt == properties[i]->type &&
                   v->wVarFlags == properties[i]->flags),
              "a property's description differs from the stored property");
        info->ReleaseVarDesc(v);
    }
    for (const MemberDesc& m : type.members) {
        CheckMember(info, type, m);
    }
    for (UINT i = 0; i <= cImpl; ++i) {
        HREFTYPE ref = 0;
        INT flags = 0;
        const HRESULT hr = info->GetRefTypeOfImplType(i, &ref);
        if (i == cImpl) {
            Check(hr == TYPE_E_ELEMENTNOTFOUND, "an implemented type past the end is found");
            continue;
        }
        Check(hr == S_OK && info->GetImplTypeFlags(i, &flags) == S_OK &&
                  flags == type.implTypes[i].flags,
              "an implemented type is answered wrongly");
        ITypeInfo* target = nullptr;
        // A reference that cannot be resolved is passed over; one that can must lead to the id
        // stored for it.
        if (info->GetRefTypeInfo(ref, &target) == S_OK) {
            TYPEATTR* targetAttr = nullptr;
            Check(target->GetTypeAttr(&targetAttr) == S_OK, "GetTypeAttr of a reference fails");
            Check(targetAttr->guid == type.implTypes[i].iid,
                  "a reference leads to a type of another id");
            target->ReleaseTypeAttr(targetAttr);
            target->Release();
        }
    }
    // The very same object must come back, not an equal one. The call hands out a reference of its
    // own, released below.
    ITypeLib* containing = nullptr;
    UINT at = 0;
    Check(info->GetContainingTypeLib(&containing, &at) == S_OK && containing == lib && at == index,
          "GetContainingTypeLib answers wrongly");
    containing->Release();
    ITypeInfo* byGuid = nullptr;
    // Just success is required; which type comes back is not compared.
    Check(lib->GetTypeInfoOfGuid(type.guid, &byGuid) == S_OK, "a stored type id is not found");
    byGuid->Release();
    info->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    LibraryDesc desc;
    const HRESULT decoded = ole::typelib::Decode(bytes, &desc);
    ITypeLib* lib = nullptr;
    const HRESULT loaded = LoadTypeLibFromBytes(data, size, &lib);
    // The model and the loaded library come from separate calls on the same bytes, so their result
    // codes must match exactly before either is used to judge the other.
    if (decoded != loaded) {
        Fail("decoding and loading disagree");
    }
    if (FAILED(decoded)) {
        // A null lib on refusal also means the early return has nothing to release.
        Check(decoded == TYPE_E_INVDATAREAD && lib == nullptr,
              "a refusal is not TYPE_E_INVDATAREAD");
        return 0;
    }
    // Lengths count too: one stray byte after the last type, if accepted, would make the input
    // longer than its encoding and stop the run.
    if (ole::typelib::Encode(desc) != bytes) {
        Fail("accepted bytes differ from the encoding of what they decode to");
    }
    Check(lib->GetTypeInfoCount() == desc.types.size(), "wrong type count");
    TLIBATTR* attr = nullptr;
    Check(lib->GetLibAttr(&attr) == S_OK, "GetLibAttr fails");
    Check(attr->guid == desc.guid && attr->wMajorVerNum == desc.major &&
              attr->wMinorVerNum == desc.minor && attr->wLibFlags == desc.flags,
          "the library's attributes differ from the stored library");
    lib->ReleaseTLibAttr(attr);
    // Index -1 asks for the library's own documentation, so two types give -1, 0, 1 and then 2,
    // which must be refused. The cast keeps the comparison signed; against an unsigned size, -1
    // would turn huge and the loop would never start.
    for (INT i = -1; i <= static_cast<INT>(desc.types.size()); ++i) {
        BSTR name = nullptr;
        const HRESULT hr = lib->GetDocumentation(i, &name, nullptr, nullptr, nullptr);
        Check(i == static_cast<INT>(desc.types.size()) ? hr == TYPE_E_ELEMENTNOTFOUND : hr == S_OK,
              "GetDocumentation answers wrongly");
        // SysFreeString accepts null, so an index that yields no name needs no branch.
        SysFreeString(name);
    }
    for (UINT i = 0; i < desc.types.size(); ++i) {
        CheckType(lib, i, desc);
    }
    // Released last, since CheckType calls through lib and compares its address.
    lib->Release();
    return 0;
}

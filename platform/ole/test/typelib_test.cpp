/*
 * Tests the type library codec and the ITypeLib and ITypeInfo objects built on it. The model is
 * fake::Library(): Encode turns it into bytes, Decode and LoadTypeLibFromBytes read bytes back,
 * and CreateTypeLib makes the object straight from the model. Refusal tests damage either the
 * encoded bytes or the model before encoding, and expect TYPE_E_INVDATAREAD. Object tests look up
 * types by index, guid or reference, and hand each attribute or description they obtain back
 * through the matching Release call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "ole/typelib.h"

namespace {

using ole::typelib::Decode;
using ole::typelib::Encode;
using ole::typelib::LibraryDesc;

// Skips the codec, so the object tests do not depend on Encode and Decode. The check is EXPECT
// because a fatal ASSERT returns without a value and cannot be used in a function that returns
// one.
ComPtr<ITypeLib> FakeLib() {
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(ole::typelib::CreateTypeLib(fake::Library(), lib.Put()), S_OK);
    return lib;
}

ComPtr<ITypeInfo> InfoOf(ITypeLib* lib, const GUID& guid) {
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(guid, info.Put()), S_OK);
    return info;
}

// Takes ownership: the string is freed here, so the caller must not use or free it afterwards. The
// same variable can then receive the next string.
std::string Take(BSTR b) {
    std::string s = BstrToUtf8(b);
    SysFreeString(b);
    return s;
}

TEST(TypeLibCodec, RoundTripKeepsEveryField) {
    const LibraryDesc lib = fake::Library();
    const std::string bytes = Encode(lib);
    LibraryDesc back;
    ASSERT_EQ(Decode(bytes, &back), S_OK);
    // Comparing the bytes again covers whatever Encode writes; the named checks below catch a
    // field that both directions would get wrong in the same way.
    EXPECT_EQ(Encode(back), bytes);
    EXPECT_EQ(back.guid, fake::LIBID_Fake);
    EXPECT_EQ(back.help, "fake OLE Control module");
    EXPECT_EQ(back.flags, LIBFLAG_FCONTROL);
    ASSERT_EQ(back.imports.size(), 1u);
    EXPECT_EQ(back.imports[0].guid, LIBID_stdole);
    ASSERT_EQ(back.types.size(), 3u);
    // Properties and methods share one stored list. The three properties hold indexes 0 to 2, so
    // Add is member 3 here, although GetFuncDesc counts it as function 0.
    const auto& add = back.types[0].members[3];
    EXPECT_EQ(add.name, "Add");
    ASSERT_EQ(add.params.size(), 2u);
    EXPECT_EQ(add.params[1].type, VT_BSTR);
    EXPECT_EQ(add.params[1].flags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
    EXPECT_EQ(back.types[0].members[4].id, DISPID_ABOUTBOX);
    EXPECT_EQ(back.types[2].implTypes[1].flags, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE);
}

TEST(TypeLibCodec, EveryTruncatedPrefixIsRefused) {
    const std::string bytes = Encode(fake::Library());
    for (size_t n = 0; n < bytes.size(); ++n) {
        LibraryDesc out;
        // A marker in the output: it must survive each refusal, so Decode may hand over its result
        // only once the whole input has been read successfully.
        out.name = "untouched";
        ASSERT_EQ(Decode(std::string_view(bytes.data(), n), &out), TYPE_E_INVDATAREAD)
            << "prefix of " << n << " bytes";
        EXPECT_EQ(out.name, "untouched");
        ComPtr<ITypeLib> lib;
        EXPECT_EQ(LoadTypeLibFromBytes(bytes.data(), n, lib.Put()), TYPE_E_INVDATAREAD);
        EXPECT_FALSE(lib);
    }
}

TEST(TypeLibCodec, BytesLeftOverAreRefused) {
    // One byte after a complete library is enough for a refusal: the input must be used up
    // exactly.
    const std::string bytes = Encode(fake::Library()) + '\0';
    LibraryDesc out;
    EXPECT_EQ(Decode(bytes, &out), TYPE_E_INVDATAREAD);
}

// Walks everything a decoded library offers, so damaged input that decodes is also used.
void Exercise(ITypeLib* lib) {
    for (UINT i = 0; i < lib->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> info;
        ASSERT_EQ(lib->GetTypeInfo(i, info.Put()), S_OK);
        TYPEATTR* a = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
        for (UINT f = 0; f < a->cFuncs; ++f) {
            FUNCDESC* fd = nullptr;
            ASSERT_EQ(info->GetFuncDesc(f, &fd), S_OK);
            // The names are owned BSTRs and each one received is freed below. The count starts at
            // 0, and the call's result is not asserted.
            BSTR names[8] = {};
            UINT got = 0;
            info->GetNames(fd->memid, names, 8, &got);
            for (UINT k = 0; k < got; ++k) {
                SysFreeString(names[k]);
            }
            info->ReleaseFuncDesc(fd);
        }
        for (UINT v = 0; v < a->cVars; ++v) {
            VARDESC* vd = nullptr;
            ASSERT_EQ(info->GetVarDesc(v, &vd), S_OK);
            info->ReleaseVarDesc(vd);
        }
        for (UINT k = 0; k < a->cImplTypes; ++k) {
            HREFTYPE ref = 0;
            ASSERT_EQ(info->GetRefTypeOfImplType(k, &ref), S_OK);
            ComPtr<ITypeInfo> other;
            // Resolving may fail here: a flipped byte in a stored interface id still decodes, but
            // can leave a reference to a type the library does not hold. Only a crash or a bad
            // access would matter at this step.
            info->GetRefTypeInfo(ref, other.Put());
        }
        // Released last, because its counts bound the three loops above.
        info->ReleaseTypeAttr(a);
    }
}

TEST(TypeLibCodec, FlippedBytesAreRefusedOrDecodeToSomethingUsable) {
    const std::string good = Encode(fake::Library());
    for (size_t i = 0; i < good.size(); ++i) {
        // The masks change the lowest bit, the highest bit and all bits: a byte 0x04 becomes 0x05,
        // 0x84 and 0xFB. In a length or count this gives values slightly off as well as far too
        // large.
        for (const int mask : {0x01, 0x80, 0xFF}) {
            std::string bad = good;
            bad[i] = static_cast<char>(bad[i] ^ mask);
            ComPtr<ITypeLib> lib;
            const HRESULT hr = LoadTypeLibFromBytes(bad.data(), bad.size(), lib.Put());
            // A flip inside a name or guid can give another well-formed library, so success is
            // allowed; any other error code is not.
            ASSERT_TRUE(hr == S_OK || hr == TYPE_E_INVDATAREAD) << "byte " << i;
            if (hr == S_OK) {
                Exercise(lib.Get());
            }
        }
    }
}

// Lowest byte first, whatever the byte order of the machine: 0x409 becomes 09 04 00 00.
std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>(v >> (8 * i));
    }
    return s;
}

// A valid library header up to and including the import count.
std::string HeaderWithImports(uint32_t count) {
    std::string s = "KTLB";
    // Format version 1 and a reserved zero, two bytes each; the rows below patch them at offsets 4
    // and 6. The explicit length keeps the zero bytes, at which a plain literal would end.
    s += std::string("\x01\x00\x00\x00", 4);
    s += std::string(16, '\0');               // guid
    s += Le32(0);                             // name
    s += std::string("\x01\x00\x00\x00", 4);  // major, minor
    s += Le32(0x409) + Le32(1);               // lcid, syskind
    s += std::string("\x00\x00", 2);          // flags
    s += Le32(0);                             // help
    // Nothing follows the count, so any value above 0 promises imports the input does not contain.
    s += Le32(count);
    return s;
}

struct BadLib {
    const char* name;
    std::string bytes;
};

class TypeLibRefusal : public ::testing::TestWithParam<BadLib> {};

TEST_P(TypeLibRefusal, IsAnInvalidLibrary) {
    LibraryDesc out;
    EXPECT_EQ(Decode(GetParam().bytes, &out), TYPE_E_INVDATAREAD);
}

// Overwrites as many bytes as `with` holds and keeps the total size, so every other field stays at
// its offset and only the patched one is wrong.
std::string Patched(size_t offset, const std::string& with) {
    std::string s = Encode(fake::Library());
    s.replace(offset, with.size(), with);
    return s;
}

// Offset of the first type's kind field in the fake library's encoding.
size_t FirstTypeKindOffset() {
    // The encoding of a library without types ends just behind the type count. The first type then
    // starts with its name, as a 4-byte length and the text, followed by a 16-byte guid. For
    // "_DFake" the kind therefore lies 4 + 6 + 16 = 26 bytes further on.
    const LibraryDesc lib = fake::Library();
    LibraryDesc noTypes = lib;
    noTypes.types.clear();
    return Encode(noTypes).size() + 4 + lib.types[0].name.size() + 16;
}

// Offset 24 is 4 bytes of magic, 4 of version and reserved field, and 16 of guid. The two import
// rows claim the largest possible count and a single entry, both with no import bytes behind them.
// An interface kind is refused in stored data, although the IDispatch base reached through stdole
// does report TKIND_INTERFACE.
INSTANTIATE_TEST_SUITE_P(
    TypeLib, TypeLibRefusal,
    ::testing::Values(BadLib{"wrong_magic", Patched(0, "KTLX")},
                      BadLib{"newer_format", Patched(4, std::string("\x02\x00", 2))},
                      BadLib{"reserved_not_zero", Patched(6, std::string("\x01\x00", 2))},
                      BadLib{"import_count_beyond_input", HeaderWithImports(0xFFFFFFFF)},
                      BadLib{"import_count_slightly_beyond_input", HeaderWithImports(1)},
                      BadLib{"string_length_beyond_input",
                             Patched(24, Le32(0x7FFFFFFF))},  // the library name's length
                      BadLib{"interface_kind_not_supported",
                             Patched(FirstTypeKindOffset(), Le32(TKIND_INTERFACE))},
                      BadLib{"unknown_kind", Patched(FirstTypeKindOffset(), Le32(99))}),
    kittest::RowName());

// Here the model is damaged before encoding. Encode writes such a model without complaint, so it
// is Decode that must enforce the rules between fields: a property takes no parameters, a coclass
// has no members, and a dispatch interface has a single base. The library is built afresh for each
// case, so only one rule is broken at a time.
TEST(TypeLibRefusalByModel, PropertyWithParametersAndCoclassWithMembers) {
    LibraryDesc lib = fake::Library();
    lib.types[0].members[0].params.push_back({"x", VT_I4, PARAMFLAG_FIN});
    LibraryDesc out;
    EXPECT_EQ(Decode(Encode(lib), &out), TYPE_E_INVDATAREAD);
    lib = fake::Library();
    lib.types[2].members.push_back(fake::Library().types[0].members[0]);
    EXPECT_EQ(Decode(Encode(lib), &out), TYPE_E_INVDATAREAD);
    lib = fake::Library();
    lib.types[0].implTypes.push_back({fake::DIID_DFakeEvents, 0});
    EXPECT_EQ(Decode(Encode(lib), &out), TYPE_E_INVDATAREAD);
}

// A dispatch interface may name one base, IDispatch, and only when the library imports stdole,
// which declares it.
struct BadBase {
    const char* name;
    // Breaks one rule in an otherwise good library. A plain function pointer is enough because the
    // lambdas in the rows capture nothing.
    void (*damage)(LibraryDesc* lib);
};

class DispatchBaseRefusal : public ::testing::TestWithParam<BadBase> {};

TEST_P(DispatchBaseRefusal, IsAnInvalidLibrary) {
    LibraryDesc lib = fake::Library();
    GetParam().damage(&lib);
    LibraryDesc out;
    EXPECT_EQ(Decode(Encode(lib), &out), TYPE_E_INVDATAREAD);
}

// The two_bases row repeats IDispatch, which is legal alone, so the number of bases is what fails.
// The flags row damages the second type, showing that the event interface is held to the same
// rule. The last row keeps the base but removes the import that makes it legal.
INSTANTIATE_TEST_SUITE_P(
    TypeLib, DispatchBaseRefusal,
    ::testing::Values(
        BadBase{"base_is_another_interface_of_the_library",
                [](LibraryDesc* l) { l->types[0].implTypes[0].iid = fake::DIID_DFakeEvents; }},
        BadBase{"base_is_IUnknown",
                [](LibraryDesc* l) { l->types[0].implTypes[0].iid = IID_IUnknown; }},
        BadBase{"base_carries_implemented_type_flags",
                [](LibraryDesc* l) { l->types[1].implTypes[0].flags = IMPLTYPEFLAG_FDEFAULT; }},
        BadBase{"two_bases",
                [](LibraryDesc* l) {
                    l->types[0].implTypes.push_back({IID_IDispatch, 0});
                }},
        BadBase{"IDispatch_without_stdole_among_the_imports",
                [](LibraryDesc* l) { l->imports.clear(); }}),
    kittest::RowName());

TEST(TypeLibObject, DispatchInterfacesNameIDispatchOfStdoleAsTheirBase) {
    auto lib = FakeLib();
    for (const GUID& iid : {fake::DIID_DFake, fake::DIID_DFakeEvents}) {
        SCOPED_TRACE(GuidToString(iid));
        auto info = InfoOf(lib.Get(), iid);
        TYPEATTR* a = nullptr;
        ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
        EXPECT_EQ(a->cImplTypes, 1);
        info->ReleaseTypeAttr(a);
        // Starts at a value other than 0, so the check proves that the call wrote the flags.
        INT flags = -1;
        ASSERT_EQ(info->GetImplTypeFlags(0, &flags), S_OK);
        EXPECT_EQ(flags, 0);
        HREFTYPE ref = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(info->GetRefTypeInfo(ref, base.Put()), S_OK);
        ASSERT_EQ(base->GetTypeAttr(&a), S_OK);
        EXPECT_EQ(a->guid, IID_IDispatch);
        EXPECT_EQ(a->typekind, TKIND_INTERFACE);
        base->ReleaseTypeAttr(a);
        BSTR name = nullptr;
        ASSERT_EQ(base->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Take(name), "IDispatch");
        ComPtr<ITypeLib> stdole;
        UINT index = 99;
        ASSERT_EQ(base->GetContainingTypeLib(stdole.Put(), &index), S_OK);
        // The base comes from a separate library object and not from a copy inside the fake
        // library; the checks below identify it as stdole 1.0.
        EXPECT_NE(stdole.Get(), lib.Get());
        TLIBATTR* la = nullptr;
        ASSERT_EQ(stdole->GetLibAttr(&la), S_OK);
        EXPECT_EQ(la->guid, LIBID_stdole);
        EXPECT_EQ(la->wMajorVerNum, 1);
        EXPECT_EQ(la->wMinorVerNum, 0);
        stdole->ReleaseTLibAttr(la);
        // Index -1 asks about the library itself; indexes from 0 up ask about its types.
        ASSERT_EQ(stdole->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
        EXPECT_EQ(Take(name), "stdole");
    }
    // The base's reference is the dispatch interface's own; the coclass cannot use it.
    auto dispatch = InfoOf(lib.Get(), fake::DIID_DFake);
    // A reference has meaning only for the type info that issued it. The same number that resolves
    // to IDispatch on the dispatch interface must find nothing when given to the coclass.
    HREFTYPE baseRef = 0;
    ASSERT_EQ(dispatch->GetRefTypeOfImplType(0, &baseRef), S_OK);
    auto coclass = InfoOf(lib.Get(), fake::CLSID_FakeCtl);
    ComPtr<ITypeInfo> none;
    EXPECT_EQ(coclass->GetRefTypeInfo(baseRef, none.Put()), TYPE_E_ELEMENTNOTFOUND);
}

// A method description counts its parameters in a SHORT, so a stored method with more than fit
// would reach hosts with a negative or wrong count.
TEST(TypeLibRefusalByModel, MethodWithMoreParametersThanADescriptionCounts) {
    struct Row {
        const char* what;
        size_t params;
        HRESULT expected;
    };
    // Both sides of the limit: 0x7FFF is 32767, the largest SHORT, while 0x8000 would read as
    // -32768 in cParams.
    for (const Row& row : {Row{"the most a description counts", 0x7FFF, S_OK},
                           Row{"one more", 0x8000, TYPE_E_INVDATAREAD}}) {
        SCOPED_TRACE(row.what);
        LibraryDesc lib = fake::Library();
        ole::typelib::MemberDesc* method = nullptr;
        for (auto& m : lib.types[0].members) {
            // Takes the first method in stored order. Descriptions of functions count methods
            // only, so the same member is GetFuncDesc(0) further down.
            if (m.kind == ole::typelib::MemberKind::Method && method == nullptr) {
                method = &m;
            }
        }
        ASSERT_NE(method, nullptr);
        method->params.assign(row.params, {"p", VT_I4, PARAMFLAG_FIN});
        const std::string bytes = Encode(lib);
        LibraryDesc out;
        EXPECT_EQ(Decode(bytes, &out), row.expected);
        ComPtr<ITypeLib> loaded;
        // Fatal, because the lookup below calls through the loaded pointer and would use a null
        // one after an unexpected refusal.
        ASSERT_EQ(LoadTypeLibFromBytes(bytes.data(), bytes.size(), loaded.Put()), row.expected);
        if (row.expected != S_OK) {
            continue;
        }
        auto info = InfoOf(loaded.Get(), lib.types[0].guid);
        FUNCDESC* f = nullptr;
        ASSERT_EQ(info->GetFuncDesc(0, &f), S_OK);
        EXPECT_EQ(f->cParams, 0x7FFF);
        info->ReleaseFuncDesc(f);
    }
}

TEST(TypeLibObject, LibraryAttributesAndDocumentation) {
    auto lib = FakeLib();
    EXPECT_EQ(lib->GetTypeInfoCount(), 3u);
    TLIBATTR* a = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&a), S_OK);
    EXPECT_EQ(a->guid, fake::LIBID_Fake);
    EXPECT_EQ(a->wMajorVerNum, 1);
    EXPECT_EQ(a->wMinorVerNum, 0);
    EXPECT_EQ(a->lcid, 0x0409u);
    EXPECT_EQ(a->wLibFlags, LIBFLAG_FCONTROL);
    lib->ReleaseTLibAttr(a);
    BSTR name = nullptr;
    BSTR doc = nullptr;
    ASSERT_EQ(lib->GetDocumentation(-1, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), "FakeLib");
    EXPECT_EQ(Take(doc), "fake OLE Control module");
    ASSERT_EQ(lib->GetDocumentation(2, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), "Fake");
    EXPECT_EQ(Take(doc), "Fake Control");
    // With three types the last index is 2, so 3 is the first one out of range.
    EXPECT_EQ(lib->GetDocumentation(3, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeInfo> none;
    // Guid lookup covers the library's own types only. IDispatch is not found, although both
    // dispatch interfaces refer to it as their base.
    EXPECT_EQ(lib->GetTypeInfoOfGuid(IID_IDispatch, none.Put()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(lib->GetTypeInfo(3, none.Put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLibObject, DispatchInterfaceMembers) {
    auto lib = FakeLib();
    auto info = InfoOf(lib.Get(), fake::DIID_DFake);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, TKIND_DISPATCH);
    // The five stored members are split by kind into variables and functions, and each group has
    // its own index from 0.
    EXPECT_EQ(a->cVars, 3) << "Address, Bits, Value";
    EXPECT_EQ(a->cFuncs, 2) << "Add, AboutBox";
    EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FHIDDEN);
    info->ReleaseTypeAttr(a);

    VARDESC* v = nullptr;
    // Index and member id differ: index 1 is the second property, Bits, whose id is 2.
    ASSERT_EQ(info->GetVarDesc(1, &v), S_OK);
    EXPECT_EQ(v->memid, 2);
    EXPECT_EQ(v->varkind, VAR_DISPATCH);
    EXPECT_EQ(v->elemdescVar.vt, VT_I2);
    info->ReleaseVarDesc(v);
    EXPECT_EQ(info->GetVarDesc(3, &v), TYPE_E_ELEMENTNOTFOUND);

    FUNCDESC* f = nullptr;
    ASSERT_EQ(info->GetFuncDesc(0, &f), S_OK);
    EXPECT_EQ(f->memid, 4);
    EXPECT_EQ(f->invkind, INVOKE_FUNC);
    EXPECT_EQ(f->elemdescFunc.vt, VT_I4);
    // Fatal, because the next lines index the parameter array.
    ASSERT_EQ(f->cParams, 2);
    EXPECT_EQ(f->lprgelemdescParam[0].vt, VT_I4);
    EXPECT_EQ(f->lprgelemdescParam[1].wParamFlags, PARAMFLAG_FIN | PARAMFLAG_FOPT);
    info->ReleaseFuncDesc(f);
    ASSERT_EQ(info->GetFuncDesc(1, &f), S_OK);
    EXPECT_EQ(f->memid, DISPID_ABOUTBOX);
    EXPECT_EQ(f->cParams, 0);
    EXPECT_EQ(f->elemdescFunc.vt, VT_VOID);
    info->ReleaseFuncDesc(f);

    BSTR names[3] = {};
    UINT got = 0;
    // The member's own name comes first, then its parameters in declaration order, so Add with two
    // parameters fills three slots.
    ASSERT_EQ(info->GetNames(4, names, 3, &got), S_OK);
    ASSERT_EQ(got, 3u);
    EXPECT_EQ(Take(names[0]), "Add");
    EXPECT_EQ(Take(names[1]), "first");
    EXPECT_EQ(Take(names[2]), "second");
    // One slot for three available names: the call succeeds with the member's name alone and must
    // not write past the array.
    ASSERT_EQ(info->GetNames(4, names, 1, &got), S_OK);
    EXPECT_EQ(got, 1u) << "never more names than asked for";
    SysFreeString(names[0]);
    EXPECT_EQ(info->GetNames(77, names, 3, &got), TYPE_E_ELEMENTNOTFOUND);

    BSTR doc = nullptr;
    ASSERT_EQ(info->GetDocumentation(1, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(doc), "port number");
    // MEMBERID_NIL asks for the documentation of the type itself and not of a member.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(doc), "Dispatch interface for Fake Control");
}

// The first entry of `names` is a member and the others are its parameters. `ids` lists every slot
// as it must stand after the call, on failure too.
struct NameLookup {
    const char* name;
    std::vector<std::u16string> names;
    HRESULT hr;
    std::vector<MEMBERID> ids;
};

class IDsOfNames : public ::testing::TestWithParam<NameLookup> {};

TEST_P(IDsOfNames, IgnoreLetterCase) {
    auto lib = FakeLib();
    auto info = InfoOf(lib.Get(), fake::DIID_DFake);
    // The call takes pointers to writable text, so the row's strings are copied first. The
    // pointers refer into `storage`, which must neither change nor go away before the call
    // returns.
    std::vector<std::u16string> storage = GetParam().names;
    std::vector<LPOLESTR> ptrs;
    ptrs.reserve(storage.size());
    for (auto& s : storage) {
        ptrs.push_back(s.data());
    }
    // 12345 is an id no row expects, so a slot the call leaves unwritten shows up in the
    // comparison.
    std::vector<MEMBERID> ids(ptrs.size(), 12345);
    EXPECT_EQ(info->GetIDsOfNames(ptrs.data(), static_cast<UINT>(ptrs.size()), ids.data()),
              GetParam().hr);
    EXPECT_EQ(ids, GetParam().ids);
}

// Parameter ids are positions from 0 in declaration order, not in the order asked: ADD, Second,
// FIRST gives 4, 1, 0. An unknown parameter marks only its own slot and leaves the member's id in
// place. An unknown member marks every slot, since its parameters cannot be looked up without it.
INSTANTIATE_TEST_SUITE_P(
    TypeLib, IDsOfNames,
    ::testing::Values(
        NameLookup{"exact_property", {u"Address"}, S_OK, {1}},
        NameLookup{"mixed_case_property", {u"vALUE"}, S_OK, {3}},
        NameLookup{"method_with_parameter_names", {u"ADD", u"Second", u"FIRST"}, S_OK, {4, 1, 0}},
        NameLookup{"standard_about_box", {u"aboutbox"}, S_OK, {DISPID_ABOUTBOX}},
        NameLookup{"unknown_member", {u"Adress"}, DISP_E_UNKNOWNNAME, {DISPID_UNKNOWN}},
        NameLookup{
            "unknown_parameter", {u"Add", u"third"}, DISP_E_UNKNOWNNAME, {4, DISPID_UNKNOWN}},
        NameLookup{"unknown_member_marks_all",
                   {u"Nope", u"first"},
                   DISP_E_UNKNOWNNAME,
                   {DISPID_UNKNOWN, DISPID_UNKNOWN}}),
    kittest::RowName());

TEST(TypeLibObject, CoclassImplementedTypesAndContainingLibrary) {
    auto lib = FakeLib();
    auto info = InfoOf(lib.Get(), fake::CLSID_FakeCtl);
    TYPEATTR* a = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&a), S_OK);
    EXPECT_EQ(a->typekind, TKIND_COCLASS);
    EXPECT_EQ(a->cImplTypes, 2);
    EXPECT_EQ(a->wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
    info->ReleaseTypeAttr(a);
    const GUID expected[2] = {fake::DIID_DFake, fake::DIID_DFakeEvents};
    // Both interfaces are defaults; the source flag marks the second as the one the control calls
    // out on, for its events.
    const INT flags[2] = {IMPLTYPEFLAG_FDEFAULT, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE};
    for (UINT i = 0; i < 2; ++i) {
        HREFTYPE ref = 0;
        ASSERT_EQ(info->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> iface;
        ASSERT_EQ(info->GetRefTypeInfo(ref, iface.Put()), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(iface->GetTypeAttr(&ia), S_OK);
        EXPECT_EQ(ia->guid, expected[i]);
        iface->ReleaseTypeAttr(ia);
        INT f = 0;
        ASSERT_EQ(info->GetImplTypeFlags(i, &f), S_OK);
        EXPECT_EQ(f, flags[i]);
    }
    HREFTYPE ref = 0;
    EXPECT_EQ(info->GetRefTypeOfImplType(2, &ref), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeInfo> none;
    // A made-up reference must be refused and not used as an index.
    EXPECT_EQ(info->GetRefTypeInfo(0xFFFFFFFF, none.Put()), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeLib> container;
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(container.Put(), &index), S_OK);
    // Pointer equality: the type info returns the very library object it came from, and not an
    // equal copy.
    EXPECT_EQ(container.Get(), lib.Get());
    EXPECT_EQ(index, 2u);
}

TEST(TypeLibObject, ImplementedTypeOutsideTheLibraryIsUnresolved) {
    LibraryDesc desc = fake::Library();
    // CreateTypeLib accepts a coclass whose interface the library does not declare, and a
    // reference is still issued for it. The failure appears only when that reference is resolved.
    desc.types[2].implTypes[0].iid = IID_IDispatch;
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(ole::typelib::CreateTypeLib(desc, lib.Put()), S_OK);
    auto info = InfoOf(lib.Get(), fake::CLSID_FakeCtl);
    HREFTYPE ref = 0;
    ASSERT_EQ(info->GetRefTypeOfImplType(0, &ref), S_OK);
    ComPtr<ITypeInfo> other;
    EXPECT_EQ(info->GetRefTypeInfo(ref, other.Put()), TYPE_E_ELEMENTNOTFOUND);
}

TEST(TypeLibObject, TypeInfoKeepsItsLibraryAlive) {
    // Declared outside the block, so the library pointer is released first. Reading the name
    // afterwards works only if the type info holds its own reference to the library's data.
    ComPtr<ITypeInfo> info;
    {
        auto lib = FakeLib();
        info = InfoOf(lib.Get(), fake::DIID_DFake);
    }
    BSTR name = nullptr;
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(Take(name), "_DFake");
}

}  // namespace

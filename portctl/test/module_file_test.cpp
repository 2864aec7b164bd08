// The module file itself: its type library and resources, read without loading the module.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "host.h"
#include "ole/resource.h"
#include "ole/typelib.h"
#include "vesko/vesko.h"

namespace {

using ole::resource::Table;
using ole::resource::Type;

// Reads the resource table from the file afresh for each test. If either step fails, the fatal
// assertion in SetUp keeps the test body from running on an empty table. blob_ is a member
// declared before table_, so the parsed bytes are still there for as long as the table is.
class ModuleFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(ole::resource::ReadModuleFileResources(host::g_modulePath, &blob_), S_OK);
        ASSERT_EQ(Table::Parse(blob_, &table_), S_OK);
    }
    std::string blob_;
    Table table_;
};

// The defaults mark a picture that could not be read. Colour type starts at -1 because 0 is a
// valid PNG colour type.
struct PngSize {
    uint32_t width = 0, height = 0;
    int depth = 0, colourType = -1;
};

// Width, height, bit depth and colour type from a PNG's header chunk.
PngSize ReadPng(std::string_view png) {
    PngSize s;
    // 29 bytes are the 8-byte signature, the chunk's length and type at 4 bytes each, and its 13
    // bytes of data. The size is tested first, so the substr calls and the indexing below stay
    // within the data. The signature's first byte is not a letter, so "PNG" starts at 1.
    if (png.size() < 29 || png.substr(1, 3) != "PNG" || png.substr(12, 4) != "IHDR") {
        return s;
    }
    // PNG numbers are big-endian: the bytes 0, 0, 0, 24 give 24. The step through uint8_t is
    // needed where char is signed, since 0x80 would otherwise widen to 0xFFFFFF80 and spoil the
    // higher bytes.
    auto be = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(png[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(png[at + 2])) << 8) |
               static_cast<uint32_t>(static_cast<uint8_t>(png[at + 3]));
    };
    s.width = be(16);
    s.height = be(20);
    s.depth = static_cast<uint8_t>(png[24]);
    s.colourType = static_cast<uint8_t>(png[25]);
    return s;
}

// A 16-colour palette picture of the given size.
void ExpectPicture(std::string_view png, uint32_t w, uint32_t h) {
    // Data that is not a PNG comes back with the defaults and so fails the checks below instead of
    // crashing.
    PngSize s = ReadPng(png);
    EXPECT_EQ(s.width, w);
    EXPECT_EQ(s.height, h);
    EXPECT_EQ(s.colourType, 3) << "a palette picture";
    EXPECT_EQ(s.depth, 4) << "16 colours";
}

TEST_F(ModuleFile, CarriesItsStrings) {
    // value_or turns a missing string into an ordinary mismatch, so the remaining ids are still
    // checked.
    EXPECT_EQ(table_.String(1).value_or(""), "Vesko Control");
    EXPECT_EQ(table_.String(2).value_or(""), "Vesko Property Page");
    EXPECT_EQ(table_.String(100).value_or(""), "General");
    for (const auto& e : table_.Entries()) {
        EXPECT_EQ(e.lang, 0x0409) << "every resource is English (United States)";
    }
}

TEST_F(ModuleFile, CarriesTheToolboxBitmapAndTheTwoIconImages) {
    auto bitmap = table_.Find(Type::Bitmap, 1);
    ASSERT_TRUE(bitmap.has_value());
    ExpectPicture(*bitmap, 24, 22);
    auto icon = table_.Find(Type::Icon, 1);
    ASSERT_TRUE(icon.has_value());
    // These are views, not copies, so the icon's bytes have to outlive them.
    std::vector<std::string_view> images;
    ASSERT_TRUE(ole::resource::SplitIcon(*icon, &images));
    // Fatal, because the two images are indexed next. Their order is part of the check: the larger
    // one first.
    ASSERT_EQ(images.size(), 2u);
    ExpectPicture(images[0], 32, 32);
    ExpectPicture(images[1], 16, 16);
}

TEST_F(ModuleFile, CarriesItsVersionBlock) {
    auto text = table_.Find(Type::Version, 1);
    ASSERT_TRUE(text.has_value());
    // Looking up an absent name with [] gives an empty string, so a missing field fails its
    // comparison like a wrong one. If a name occurred twice, the later value would count.
    std::map<std::string, std::string> v;
    for (auto& [name, value] : ole::resource::ParseVersionText(*text)) {
        v[name] = value;
    }
    EXPECT_EQ(v["FileVersion"], "1, 0, 2, 0");
    EXPECT_EQ(v["ProductVersion"], "1, 0, 2, 0");
    EXPECT_EQ(v["FileDescription"], "Vesko OLE I/O Port Control");
    EXPECT_EQ(v["ProductName"], "Vesko OLE I/O Port Control");
    EXPECT_EQ(v["InternalName"], "VESKO");
    EXPECT_EQ(v["OriginalFilename"], "VESKO.OCX");
    EXPECT_EQ(v["FileType"], "DLL");
    EXPECT_EQ(v["FileOS"], "VOS__WINDOWS32");
    EXPECT_EQ(v["FileFlags"], "0");
    EXPECT_EQ(v["StringTable"], "040904b0");
    EXPECT_EQ(v["Translation"], "0x0409 1200");
    EXPECT_NE(v["LegalCopyright"].find("1996"), std::string::npos);
    EXPECT_FALSE(v["CompanyName"].empty());
}

TEST_F(ModuleFile, TheTypeLibraryRefersToTheStandardLibraryForIDispatch) {
    auto bytes = table_.Find(Type::TypeLib, 1);
    ASSERT_TRUE(bytes.has_value());
    ole::typelib::LibraryDesc lib;
    // Decodes the raw resource, so the import list is checked as stored. The TypeLibrary tests
    // below follow the same reference through the COM interfaces.
    ASSERT_EQ(ole::typelib::Decode(*bytes, &lib), S_OK);
    ASSERT_EQ(lib.imports.size(), 1u);
    EXPECT_EQ(lib.imports[0].guid, LIBID_stdole);
    EXPECT_EQ(lib.imports[0].major, 1);
    EXPECT_EQ(lib.imports[0].minor, 0);
}

// --- the type library ---------------------------------------------------------------------------

class TypeLibrary : public testing::Test {
protected:
    // Goes through the loader call that a container's tools would use, not through the resource
    // table of the fixture above.
    void SetUp() override {
        ASSERT_EQ(LoadTypeLibFromModule(host::g_modulePath, lib_.Put()), S_OK);
    }
    // Returns a null pointer when the lookup fails, having recorded the failure; callers test it
    // with ASSERT_TRUE before they use it.
    ComPtr<ITypeInfo> Type(const GUID& guid) {
        ComPtr<ITypeInfo> ti;
        EXPECT_EQ(lib_->GetTypeInfoOfGuid(guid, ti.Put()), S_OK);
        return ti;
    }
    // Joins name and help text with a bar so one comparison covers both. A member without help
    // text leaves the bar at the end, as in "AboutBox|".
    static std::string Doc(ITypeInfo* ti, MEMBERID id) {
        BSTR name = nullptr;
        BSTR help = nullptr;
        EXPECT_EQ(ti->GetDocumentation(id, &name, &help, nullptr, nullptr), S_OK);
        std::string s = BstrToUtf8(name) + "|" + BstrToUtf8(help);
        SysFreeString(name);
        SysFreeString(help);
        return s;
    }
    ComPtr<ITypeLib> lib_;
};

TEST_F(TypeLibrary, DescribesTheLibrary) {
    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib_->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, vesko::LIBID_VESKOLib);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    EXPECT_EQ(attr->lcid, 0x0409u);
    EXPECT_EQ(attr->syskind, SYS_WIN32);
    EXPECT_EQ(attr->wLibFlags, LIBFLAG_FCONTROL);
    // The structure belongs to the library and goes back through the matching release call, so the
    // checks on it have to come before this line.
    lib_->ReleaseTLibAttr(attr);
    BSTR name = nullptr;
    BSTR help = nullptr;
    // Index -1 asks for the library's own name and help text, not those of one of its types.
    ASSERT_EQ(lib_->GetDocumentation(-1, &name, &help, nullptr, nullptr), S_OK);
    EXPECT_EQ(BstrToUtf8(name), "VESKOLib");
    EXPECT_EQ(BstrToUtf8(help), "vesko OLE Control module");
    SysFreeString(name);
    SysFreeString(help);
    // The dispatch interface, the event interface and the coclass, each examined by a test below.
    EXPECT_EQ(lib_->GetTypeInfoCount(), 3u);
}

TEST_F(TypeLibrary, DescribesTheDispatchInterface) {
    ComPtr<ITypeInfo> ti = Type(vesko::DIID_DVesko);
    ASSERT_TRUE(ti);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FHIDDEN);
    // The properties are described as variables and not as pairs of get and put functions, which
    // leaves AboutBox as the single function.
    EXPECT_EQ(attr->cVars, 3);
    EXPECT_EQ(attr->cFuncs, 1);
    ti->ReleaseTypeAttr(attr);
    EXPECT_EQ(Doc(ti.Get(), MEMBERID_NIL), "_DVesko|Dispatch interface for Vesko Control");

    struct Prop {
        const char* name;
        MEMBERID id;
        VARTYPE vt;
    } props[] = {{"Address", 1, VT_I4}, {"Bits", 2, VT_I2}, {"Value", 3, VT_I4}};
    // The position in the library counts as well: index 0 must be Address with id 1, index 1 Bits
    // with id 2, and so on. Bits is a 16-bit integer here, while the other two are 32-bit.
    for (UINT i = 0; i < 3; ++i) {
        VARDESC* vd = nullptr;
        ASSERT_EQ(ti->GetVarDesc(i, &vd), S_OK);
        EXPECT_EQ(vd->memid, props[i].id);
        EXPECT_EQ(vd->elemdescVar.vt, props[i].vt);
        EXPECT_EQ(vd->wVarFlags & VARFLAG_FREADONLY, 0) << "get and put";
        // Doc gives "name|help"; cutting it to the length of the expected name, 7 characters for
        // "Address", leaves the help text out.
        EXPECT_EQ(Doc(ti.Get(), vd->memid).substr(0, std::string(props[i].name).size()),
                  props[i].name);
        ti->ReleaseVarDesc(vd);
    }
    FUNCDESC* fd = nullptr;
    ASSERT_EQ(ti->GetFuncDesc(0, &fd), S_OK);
    EXPECT_EQ(fd->memid, DISPID_ABOUTBOX);
    EXPECT_EQ(fd->invkind, INVOKE_FUNC);
    EXPECT_EQ(fd->cParams, 0);
    EXPECT_EQ(fd->elemdescFunc.vt, VT_VOID);
    ti->ReleaseFuncDesc(fd);
    EXPECT_EQ(Doc(ti.Get(), DISPID_ABOUTBOX), "AboutBox|");
}

TEST_F(TypeLibrary, DescribesTheEventInterfaceAsEmpty) {
    ComPtr<ITypeInfo> ti = Type(vesko::DIID_DVeskoEvents);
    ASSERT_TRUE(ti);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    // Neither count can be negative, so a sum of 0 means that both are 0.
    EXPECT_EQ(attr->cVars + attr->cFuncs, 0);
    ti->ReleaseTypeAttr(attr);
    EXPECT_EQ(Doc(ti.Get(), MEMBERID_NIL), "_DVeskoEvents|Event interface for Vesko Control");
}

TEST_F(TypeLibrary, BothDispatchInterfacesDeriveFromIDispatchOfStdole) {
    for (const GUID& iid : {vesko::DIID_DVesko, vesko::DIID_DVeskoEvents}) {
        SCOPED_TRACE(GuidToString(iid));
        ComPtr<ITypeInfo> ti = Type(iid);
        ASSERT_TRUE(ti);
        TYPEATTR* attr = nullptr;
        ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->cImplTypes, 1);
        // Released here because attr is used again for the base type below.
        ti->ReleaseTypeAttr(attr);
        // A reference handle has meaning only for the type info that issued it, so it is resolved
        // through ti.
        HREFTYPE ref = 0;
        ASSERT_EQ(ti->GetRefTypeOfImplType(0, &ref), S_OK);
        ComPtr<ITypeInfo> base;
        ASSERT_EQ(ti->GetRefTypeInfo(ref, base.Put()), S_OK);
        ASSERT_EQ(base->GetTypeAttr(&attr), S_OK);
        EXPECT_EQ(attr->guid, IID_IDispatch);
        base->ReleaseTypeAttr(attr);
        ComPtr<ITypeLib> from;
        UINT index = 0;
        // The GUID alone does not say where the base is described; asking for its containing
        // library shows that it comes from stdole and is not a copy in this one.
        ASSERT_EQ(base->GetContainingTypeLib(from.Put(), &index), S_OK);
        TLIBATTR* lattr = nullptr;
        ASSERT_EQ(from->GetLibAttr(&lattr), S_OK);
        EXPECT_EQ(lattr->guid, LIBID_stdole);
        from->ReleaseTLibAttr(lattr);
    }
}

TEST_F(TypeLibrary, DescribesTheCoclassWithItsDefaultAndSourceInterfaces) {
    ComPtr<ITypeInfo> ti = Type(vesko::CLSID_Vesko);
    ASSERT_TRUE(ti);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(ti->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FCANCREATE | TYPEFLAG_FCONTROL);
    // Fatal, because the loop below asks for indices 0 and 1.
    ASSERT_EQ(attr->cImplTypes, 2);
    ti->ReleaseTypeAttr(attr);
    EXPECT_EQ(Doc(ti.Get(), MEMBERID_NIL), "Vesko|Vesko Control");
    struct Impl {
        const GUID* iid;
        INT flags;
    } impls[] = {{&vesko::DIID_DVesko, IMPLTYPEFLAG_FDEFAULT},
                 {&vesko::DIID_DVeskoEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
    for (UINT i = 0; i < 2; ++i) {
        INT flags = 0;
        ASSERT_EQ(ti->GetImplTypeFlags(i, &flags), S_OK);
        EXPECT_EQ(flags, impls[i].flags);
        HREFTYPE ref = 0;
        ASSERT_EQ(ti->GetRefTypeOfImplType(i, &ref), S_OK);
        ComPtr<ITypeInfo> itf;
        ASSERT_EQ(ti->GetRefTypeInfo(ref, itf.Put()), S_OK);
        TYPEATTR* ia = nullptr;
        ASSERT_EQ(itf->GetTypeAttr(&ia), S_OK);
        EXPECT_EQ(ia->guid, *impls[i].iid);
        itf->ReleaseTypeAttr(ia);
    }
}

}  // namespace

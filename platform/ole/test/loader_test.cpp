/*
 * Follows a class id through the registry to a module opened by the dynamic linker, and out again
 * once nothing uses that module. The fixture loads the fake module and has it register itself, and
 * after each test it demands that the module can be unloaded. Most tests either create objects and
 * watch the module's lifetime, or spoil one step, such as the registered path, and check which
 * HRESULT and detail text come back. The last two need no registration and call the module
 * functions directly.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "fake_ids.h"
#include "ole/classreg.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kPlainLibrary = OLE_PLAIN_LIBRARY;

// True while the dynamic linker still has the file mapped, whoever opened it.
bool Mapped(const std::string& path) {
    // RTLD_NOLOAD never loads the file; it only yields a handle if the file is already there. That
    // handle counts as a reference, so it must be closed again or the check itself would keep the
    // module mapped.
    void* h = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) {
        ::dlclose(h);
    }
    return h != nullptr;
}

class Loader : public oletest::FreshRegistry {
protected:
    // The base goes first, so that the module registers itself in this test's registry.
    // Registration runs through the module's own entry point, and a fatal failure here keeps the
    // test body from running.
    void SetUp() override {
        FreshRegistry::SetUp();
        ole::ModuleEntryPoints entry;
        ASSERT_EQ(ole::LoadModule(kFakeModule, &entry), S_OK) << ole::LastErrorDetail();
        ASSERT_NE(entry.registerServer, nullptr);
        ASSERT_EQ(entry.registerServer(), S_OK);
    }
    void TearDown() override {
        // Every test gives back what it created, so the module can go.
        CoFreeUnusedLibraries();
        // The test body's local ComPtrs are destroyed before TearDown runs, so a module still
        // loaded here means a reference or a server lock was left over.
        EXPECT_FALSE(ole::IsModuleLoaded(kFakeModule));
        FreshRegistry::TearDown();
    }
    // Overwrites the default value of InprocServer32, the path from which the class is loaded. The
    // ASSERT leaves only this helper on failure; the calling test goes on.
    void PointClassAt(const std::string& path) {
        ASSERT_EQ(
            ole::registry::SetValue("HKEY_CLASSES_ROOT\\CLSID\\" +
                                        GuidToString(fake::CLSID_FakeCtl) + "\\InprocServer32",
                                    "", path),
            S_OK);
    }
};

// Asks the object itself, so the number comes from the module's own counter and includes the
// object being asked: a lone object answers 1.
LONG LiveCount(IDispatch* d) {
    VARIANT r;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(d->Invoke(fake::DISPID_LiveCount, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &r,
                        nullptr, nullptr),
              S_OK);
    return r.lVal;
}

TEST_F(Loader, CreatesByClassIdAndTheModuleReadsItsOwnResources) {
    ComPtr<IDispatch> obj;
    ASSERT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               obj.PutVoid()),
              S_OK)
        << ole::LastErrorDetail();
    EXPECT_EQ(LiveCount(obj.Get()), 1);
    VARIANT name;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(obj->Invoke(fake::DISPID_Name, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &name,
                          nullptr, nullptr),
              S_OK);
    EXPECT_EQ(BstrToUtf8(name.bstrVal), "Fake Control");
    // The returned string belongs to the caller, and VariantClear frees it.
    VariantClear(&name);
}

TEST_F(Loader, CreatesByProgId) {
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"OleTest.FakeCtl.1", &clsid), S_OK);
    EXPECT_EQ(clsid, fake::CLSID_FakeCtl);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.PutVoid()),
              S_OK);
}

TEST_F(Loader, UnknownProgIdIsAnInvalidClassString) {
    CLSID clsid = fake::CLSID_FakeCtl;
    // The last text holds a backslash, so joined to HKEY_CLASSES_ROOT it would lead to a subkey
    // instead of naming a ProgID. The output starts as a real class id, which makes a stray write
    // visible.
    for (const char* bad : {"OleTest.Nothing.1", "", "OleTest.FakeCtl.1\\CLSID"}) {
        EXPECT_EQ(CLSIDFromProgIDUtf8(bad, &clsid), CO_E_CLASSSTRING) << bad;
    }
    EXPECT_EQ(clsid, fake::CLSID_FakeCtl) << "the out value is untouched on failure";
}

TEST_F(Loader, ClassNotRegistered) {
    // Nothing is registered under this id, so the creation ends at the registry lookup and no
    // module is asked.
    const CLSID other = {0x5C0FFEE9, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.PutVoid()),
              REGDB_E_CLASSNOTREG);
    EXPECT_NE(ole::LastErrorDetail().find("olereg"), std::string::npos)
        << "the detail says what to do: " << ole::LastErrorDetail();
    EXPECT_FALSE(obj);
}

TEST_F(Loader, ModuleMissing) {
    PointClassAt(Dir() + "/gone/FAKE.OCX");
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               obj.PutVoid()),
              CO_E_DLLNOTFOUND);
    EXPECT_NE(ole::LastErrorDetail().find("gone/FAKE.OCX"), std::string::npos);
}

TEST_F(Loader, RelativeModulePathIsNotSearchedFor) {
    // Only the file name is registered. Given a name without a slash, dlopen would search the
    // library folders, so the loader has to answer "not found" before it comes to that.
    PointClassAt(std::filesystem::path(kFakeModule).filename().string());
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               obj.PutVoid()),
              CO_E_DLLNOTFOUND);
}

// Two different failures share one result: the text file cannot be opened as a library at all,
// while the plain library opens but lacks DllGetClassObject. In the second case the loader has to
// close what it opened, which the last check confirms.
TEST_F(Loader, FileThatIsNoModuleIsAnErrorInTheDll) {
    const std::string text = Dir() + "/not-a-module.ocx";
    oletest::WriteFile(text, "this is text, not code\n");
    PointClassAt(text);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               obj.PutVoid()),
              CO_E_ERRORINDLL);
    PointClassAt(kPlainLibrary);
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               obj.PutVoid()),
              CO_E_ERRORINDLL);
    EXPECT_NE(ole::LastErrorDetail().find("DllGetClassObject"), std::string::npos);
    EXPECT_FALSE(Mapped(kPlainLibrary)) << "a library that is no module is not kept open";
}

// Here the registry lookup succeeds and the fake module is loaded, so the refusal comes from the
// module and must not be turned into REGDB_E_CLASSNOTREG.
TEST_F(Loader, ClassTheModuleDoesNotServeGivesItsOwnAnswer) {
    const CLSID other = {0x5C0FFEE9, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
    ASSERT_EQ(ole::registry::SetValue(
                  "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(other) + "\\InprocServer32", "",
                  kFakeModule),
              S_OK);
    ComPtr<IUnknown> obj;
    EXPECT_EQ(CoCreateInstance(other, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, obj.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
}

TEST_F(Loader, FactoryResultsPassThrough) {
    ComPtr<IUnknown> obj;
    // The outer object lives on the stack, so its reference counts are constants and Release never
    // deletes it.
    struct Outer final : IUnknown {
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
    } outer;
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               obj.PutVoid()),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IClassFactory, obj.PutVoid()),
              E_NOINTERFACE);
}

// Unloading is tried twice. With one of two objects released it must change nothing, and the call
// on b afterwards shows that the module's code still runs; with both gone the file must leave the
// process.
TEST_F(Loader, ClosesTheModuleOnlyAfterItSaysItCanUnload) {
    ComPtr<IDispatch> a;
    ComPtr<IDispatch> b;
    ASSERT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               a.PutVoid()),
              S_OK);
    ASSERT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               b.PutVoid()),
              S_OK);
    EXPECT_EQ(LiveCount(a.Get()), 2);
    a.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(ole::IsModuleLoaded(kFakeModule)) << "one object is still alive";
    EXPECT_TRUE(Mapped(kFakeModule));
    EXPECT_EQ(LiveCount(b.Get()), 1);
    b.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(ole::IsModuleLoaded(kFakeModule));
    EXPECT_FALSE(Mapped(kFakeModule)) << "the module is really unmapped";
}

TEST_F(Loader, ManyCreationsAndReleasesLeaveNothingBehind) {
    for (int i = 0; i < 1000; ++i) {
        // Each object is released at the end of its pass. If none were, the count below would be
        // 1001 instead of 1.
        ComPtr<IUnknown> obj;
        ASSERT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                   obj.PutVoid()),
                  S_OK);
    }
    ComPtr<IDispatch> last;
    ASSERT_EQ(CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               last.PutVoid()),
              S_OK);
    EXPECT_EQ(LiveCount(last.Get()), 1) << "every earlier object is gone";
    last.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Mapped(kFakeModule)) << "no factory reference was kept";
}

TEST_F(Loader, LockedServerStaysLoaded) {
    ComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(fake::CLSID_FakeCtl, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
    // From here the lock alone keeps the module loaded, as the factory is released on the next
    // line. Without the matching LockServer(0) at the end, the check in TearDown would fail.
    ASSERT_EQ(factory->LockServer(1), S_OK);
    factory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Mapped(kFakeModule));
    // The lock is the module's own; open it again through the loader to give it back.
    ASSERT_EQ(CoGetClassObject(fake::CLSID_FakeCtl, CLSCTX_INPROC_SERVER, nullptr,
                               IID_IClassFactory, factory.PutVoid()),
              S_OK);
    ASSERT_EQ(factory->LockServer(0), S_OK);
}

// A symbolic link and the direct path must lead to the same entry point and to one canonical path,
// so that one file is not tracked as two modules.
TEST_F(Loader, OpensEachModuleOnceWhateverItsPathSpelling) {
    const std::string link = Dir() + "/link.ocx";
    ASSERT_EQ(::symlink(kFakeModule.c_str(), link.c_str()), 0);
    ole::ModuleEntryPoints viaLink;
    ole::ModuleEntryPoints direct;
    ASSERT_EQ(ole::LoadModule(link, &viaLink), S_OK);
    ASSERT_EQ(ole::LoadModule(kFakeModule, &direct), S_OK);
    EXPECT_EQ(viaLink.path, direct.path);
    EXPECT_EQ(viaLink.getClassObject, direct.getClassObject);
    EXPECT_EQ(viaLink.path, std::filesystem::canonical(kFakeModule).string());
}

TEST_F(Loader, ModuleExportsOnlyItsFourEntryPoints) {
    // SetUp has already loaded the module, so RTLD_NOLOAD finds it; the handle is one more
    // reference and is closed at the end.
    void* h = ::dlopen(kFakeModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(h, nullptr);
    for (const char* sym :
         {"DllRegisterServer", "DllUnregisterServer", "DllGetClassObject", "DllCanUnloadNow"}) {
        EXPECT_NE(::dlsym(h, sym), nullptr) << sym;
    }
    // These are mangled C++ names of helper functions; a module that exported them could clash
    // with the same functions elsewhere in the process.
    for (const char* sym : {"_Z12GuidToStringRK4GUID", "_Z16SysAllocStringPKDs",
                            "_ZN3ole8resource15ModuleResourcesEv"}) {
        EXPECT_EQ(::dlsym(h, sym), nullptr) << sym << " leaks out of the module";
    }
    ::dlclose(h);
}

TEST_F(Loader, OnlyInProcessServersExist) {
    ComPtr<IUnknown> obj;
    // The class is registered, but this context lacks the in-process bit, so the answer is the
    // same as for an unknown class.
    constexpr DWORD kLocalServer = 0x4;
    EXPECT_EQ(
        CoCreateInstance(fake::CLSID_FakeCtl, nullptr, kLocalServer, IID_IUnknown, obj.PutVoid()),
        REGDB_E_CLASSNOTREG);
}

// A path that leads to no regular file gives CO_E_DLLNOTFOUND, and a file that opens but has no
// entry points gives CO_E_ERRORINDLL.
TEST(LoaderWithoutRegistry, LoadModuleRefusesMissingFilesAndNonModules) {
    ole::ModuleEntryPoints entry;
    EXPECT_EQ(ole::LoadModule("/nonexistent/dir/X.OCX", &entry), CO_E_DLLNOTFOUND);
    EXPECT_EQ(ole::LoadModule("", &entry), CO_E_DLLNOTFOUND);
    EXPECT_EQ(ole::LoadModule("/", &entry), CO_E_DLLNOTFOUND) << "a folder is no module";
    EXPECT_EQ(ole::LoadModule(kPlainLibrary, &entry), CO_E_ERRORINDLL);
}

// The address of a function compiled into this test must lead to the running executable with links
// resolved; a null address gives an empty string.
TEST(ModulePath, OfAFunctionInThisProgramIsTheRealProgramFile) {
    const std::string self = ole::ModulePathOf(reinterpret_cast<const void*>(&Mapped));
    EXPECT_EQ(self, std::filesystem::canonical("/proc/self/exe").string());
    EXPECT_EQ(ole::ModulePathOf(nullptr), "");
}

}  // namespace

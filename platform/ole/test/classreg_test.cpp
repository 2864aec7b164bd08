/*
 * Registers and unregisters a fake control module and compares the registry with the expected
 * keys, values and error codes. Most tests share a fixture that starts with a fresh registry and
 * loads the module, then drive it through its entry points or call the registration functions
 * directly. Results are read from a registry snapshot or from the raw registry file. The later
 * tests load the registered type library and check version matching, failures and caching.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <algorithm>

#include <filesystem>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "ole/classreg.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "ole/typelib.h"
#include "test_support.h"

namespace {

// Both paths come from macros that the build has to define: one module with a type library and one
// library without.
const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kPlainLibrary = OLE_PLAIN_LIBRARY;

// A test that needs a registered module calls registerServer itself, because SetUp only loads the
// module and writes no keys.
class Registration : public oletest::FreshRegistry {
protected:
    void SetUp() override {
        // The base fixture goes first so that the registry is in place before the module is
        // loaded.
        FreshRegistry::SetUp();
        ASSERT_EQ(ole::LoadModule(kFakeModule, &entry_), S_OK) << ole::LastErrorDetail();
        // Registration writes the resolved path, so expected values must be built from this one
        // and not from kFakeModule, which may contain links or relative parts.
        realPath_ = std::filesystem::canonical(kFakeModule).string();
    }
    void TearDown() override {
        // Unused modules are unloaded while the base fixture's registry is still set up.
        CoFreeUnusedLibraries();
        FreshRegistry::TearDown();
    }
    // Takes a snapshot, so a tree obtained before a write does not show it; call again after each
    // change. A failed read is recorded as a test failure, but the tree is still returned.
    ole::registry::Tree Tree() {
        ole::registry::Tree t;
        EXPECT_EQ(ole::registry::Snapshot(&t), S_OK);
        return t;
    }
    // These point into the loaded module and must not be called once it has been unloaded.
    ole::ModuleEntryPoints entry_;
    std::string realPath_;
};

// Full key paths of what the fake module registers: its control, property page, type library and
// ProgID. The tests append subkeys to them.
const std::string kCtl = "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(fake::CLSID_FakeCtl);
const std::string kPage = "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(fake::CLSID_FakePage);
const std::string kLib = "HKEY_CLASSES_ROOT\\TypeLib\\" + GuidToString(fake::LIBID_Fake);
const std::string kProg = std::string("HKEY_CLASSES_ROOT\\") + fake::kProgId;

// One registry key and the text its default value must have.
struct Expected {
    std::string key;
    std::string value;  // of the default value
};

// Goes through the module's own registerServer, so it covers the control, the property page and
// the type library in one pass. The paths must be the resolved ones, and HELPDIR is the directory
// that holds the module.
TEST_F(Registration, WritesTheFamiliarKeyLayout) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    const auto t = Tree();
    const std::vector<Expected> expected = {
        {kCtl, "Fake Control"},
        {kCtl + "\\InprocServer32", realPath_},
        {kCtl + "\\ProgID", fake::kProgId},
        {kCtl + "\\Control", ""},
        {kCtl + "\\MiscStatus", "0"},
        {kCtl + "\\MiscStatus\\1", "132497"},
        {kCtl + "\\ToolboxBitmap32", realPath_ + ", 1"},
        {kCtl + "\\TypeLib", GuidToString(fake::LIBID_Fake)},
        {kCtl + "\\Version", "1.0"},
        {kProg, "Fake Control"},
        {kProg + "\\CLSID", GuidToString(fake::CLSID_FakeCtl)},
        {kPage, "Fake Property Page"},
        {kPage + "\\InprocServer32", realPath_},
        {kLib + "\\1.0", "fake OLE Control module"},
        {kLib + "\\1.0\\0\\linux64", realPath_},
        {kLib + "\\1.0\\FLAGS", "2"},
        {kLib + "\\1.0\\HELPDIR", std::filesystem::path(realPath_).parent_path().string()},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(t.GetValue(e.key, ""), e.value) << e.key;
    }
    // Optional keys must be absent, not merely empty.
    EXPECT_FALSE(t.KeyExists(kCtl + "\\Insertable"));
    EXPECT_FALSE(t.KeyExists(kPage + "\\ProgID")) << "the page's ProgID is never written";
    // Comparing the whole list catches any extra subkey, which the table above would miss.
    EXPECT_EQ(t.SubKeys(kPage), std::vector<std::string>{"InprocServer32"});
}

// Compares the file byte for byte, so the order and form of the entries must be stable as well as
// their values.
TEST_F(Registration, RegisteringTwiceLeavesTheSameFile) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    const std::string once = oletest::ReadFile(RegistryFile());
    ASSERT_EQ(entry_.registerServer(), S_OK);
    EXPECT_EQ(oletest::ReadFile(RegistryFile()), once);
}

// Plants a key that the fake control does not write. Registration has to replace the class's whole
// subtree; merging into it would leave the old key behind.
TEST_F(Registration, StaleSubkeysGoWhenAClassIsRegisteredAgain) {
    ASSERT_EQ(ole::registry::SetValue(kCtl + "\\Insertable", "", ""), S_OK);
    ASSERT_EQ(entry_.registerServer(), S_OK);
    EXPECT_FALSE(Tree().KeyExists(kCtl + "\\Insertable"));
}

// The fake module's control is not insertable, so the class is described by hand and registered
// directly.
TEST_F(Registration, InsertableClassGetsItsKey) {
    ole::classreg::ControlClass c;
    c.clsid = fake::CLSID_FakeCtl;
    c.progId = fake::kProgId;
    c.typeName = "Fake Control";
    c.modulePath = realPath_;
    c.insertable = true;
    ASSERT_EQ(ole::classreg::RegisterControlClass(c), S_OK);
    EXPECT_TRUE(Tree().KeyExists(kCtl + "\\Insertable"));
}

// The setting written first lies outside the module's keys and proves that removal stops at them.
TEST_F(Registration, UnregisterRemovesEverythingItWrote) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ASSERT_EQ(entry_.unregisterServer(), S_OK);
    const auto t = Tree();
    for (const std::string& key : {kCtl, kPage, kLib, kProg}) {
        EXPECT_FALSE(t.KeyExists(key)) << key;
    }
    EXPECT_EQ(t.GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim")
        << "unrelated settings stay";
}

// The type library is already gone on the second call, and the module reports that as an error,
// although UnregisterClass accepts a missing class.
TEST_F(Registration, UnregisteringTwiceReportsTheMissingTypeLibrary) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ASSERT_EQ(entry_.unregisterServer(), S_OK);
    EXPECT_EQ(entry_.unregisterServer(), SELFREG_E_TYPELIB);
}

// Redirects the ProgID to another class before unregistering. The class key must go, but the
// ProgID may be deleted only while its CLSID subkey still names the class being removed.
TEST_F(Registration, UnregisterLeavesAProgIdThatNowBelongsToAnotherClass) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    const CLSID other = {0x5C0FFEEA, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};
    ASSERT_EQ(ole::registry::SetValue(kProg + "\\CLSID", "", GuidToString(other)), S_OK);
    ASSERT_EQ(ole::classreg::UnregisterClass(fake::CLSID_FakeCtl, fake::kProgId), S_OK);
    const auto t = Tree();
    EXPECT_FALSE(t.KeyExists(kCtl));
    EXPECT_EQ(t.GetValue(kProg + "\\CLSID", ""), GuidToString(other));
}

// Succeeding is not enough: with nothing to remove, the registry file must not even be created.
TEST_F(Registration, UnregisteringWhatIsNotThereSucceeds) {
    EXPECT_EQ(ole::classreg::UnregisterClass(fake::CLSID_FakeCtl, fake::kProgId), S_OK);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << "nothing to write";
}

// One way to make a valid class description invalid; spoil changes it in place.
struct BadClass {
    const char* name;
    std::function<void(ole::classreg::ControlClass&)> spoil;
};

class RefusedRegistration : public oletest::FreshRegistry,
                            public ::testing::WithParamInterface<BadClass> {};

// Starts from a complete description and spoils one field, so the refusal can only come from that
// field. The check must come before any write, which the missing file proves.
TEST_P(RefusedRegistration, WritesNothing) {
    ole::classreg::ControlClass c;
    c.clsid = fake::CLSID_FakeCtl;
    c.progId = fake::kProgId;
    c.typeName = "Fake Control";
    c.modulePath = "/opt/fake/FAKE.OCX";
    GetParam().spoil(c);
    EXPECT_EQ(ole::classreg::RegisterControlClass(c), E_INVALIDARG);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

// A ProgID becomes a key name directly under HKEY_CLASSES_ROOT. A backslash in it would therefore
// reach into another branch, here the CLSID one, and a braced ProgID could be mistaken for a class
// id.
INSTANTIATE_TEST_SUITE_P(
    Registration, RefusedRegistration,
    ::testing::Values(
        BadClass{"empty_type_name", [](auto& c) { c.typeName.clear(); }},
        BadClass{"relative_module_path", [](auto& c) { c.modulePath = "FAKE.OCX"; }},
        BadClass{"empty_prog_id", [](auto& c) { c.progId.clear(); }},
        BadClass{"prog_id_with_backslash",
                 [](auto& c) { c.progId = "CLSID\\{5C0FFEE1-1111-4A4A-8001-020304050607}"; }},
        BadClass{"prog_id_like_a_class_id",
                 [](auto& c) { c.progId = "{5C0FFEE1-1111-4A4A-8001-020304050607}"; }},
        BadClass{"newline_in_path", [](auto& c) { c.modulePath = "/opt/a\n.OCX"; }}),
    kittest::RowName());

// An existing value makes sure there is a file to compare. After a failed write it must hold
// exactly the earlier bytes, so a class is registered completely or not at all.
TEST_F(Registration, AFailedWriteLeavesNoHalfRegisteredClass) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Keep", "", "1"), S_OK);
    const std::string before = oletest::ReadFile(RegistryFile());
    ole::classreg::ControlClass c;
    c.clsid = fake::CLSID_FakeCtl;
    c.progId = fake::kProgId;
    c.typeName = "Fake Control";
    c.modulePath = realPath_;
    HRESULT hr = S_OK;
    {
        // The block limits the simulated rename failure to this one call.
        const oletest::FailingRegistryWrites failing(oletest::WriteStep::Rename);
        hr = ole::classreg::RegisterControlClass(c);
    }
    EXPECT_EQ(hr, REGDB_E_WRITEREGDB);
    EXPECT_EQ(oletest::ReadFile(RegistryFile()), before);
}

// A registry file that cannot be parsed must not be overwritten. The returned code shows that the
// type library step fails before the classes are reported.
TEST_F(Registration, DamagedRegistryStopsRegistrationAtTheTypeLibrary) {
    oletest::WriteFile(RegistryFile(), "garbage\n");
    EXPECT_EQ(entry_.registerServer(), SELFREG_E_TYPELIB);
    EXPECT_EQ(oletest::ReadFile(RegistryFile()), "garbage\n");
}

// The checks by index rely on the control being listed before the page. The page was registered
// without a ProgID and is still listed, with an empty one and not marked as a control.
TEST_F(Registration, ListShowsRegisteredClasses) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    std::vector<ole::classreg::RegisteredClass> list;
    ASSERT_EQ(ole::classreg::ListClasses(&list), S_OK);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].clsid, fake::CLSID_FakeCtl);
    EXPECT_EQ(list[0].progId, fake::kProgId);
    EXPECT_EQ(list[0].typeName, "Fake Control");
    EXPECT_EQ(list[0].modulePath, realPath_);
    EXPECT_EQ(list[0].key, GuidToString(fake::CLSID_FakeCtl));
    EXPECT_TRUE(list[0].isControl);
    EXPECT_EQ(list[1].clsid, fake::CLSID_FakePage);
    EXPECT_EQ(list[1].progId, "");
    EXPECT_FALSE(list[1].isControl);
}

// --- Type library registration and loading ----------------------------------------------------

TEST_F(Registration, RegisteredTypeLibraryLoadsFromTheModuleFile) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ComPtr<ITypeLib> lib;
    // The library is registered under locale 0, so this request for US English also checks the
    // fallback to the neutral entry.
    ASSERT_EQ(LoadRegTypeLib(fake::LIBID_Fake, 1, 0, 0x0409, lib.Put()), S_OK)
        << ole::LastErrorDetail();
    ComPtr<ITypeInfo> info;
    EXPECT_EQ(lib->GetTypeInfoOfGuid(fake::DIID_DFake, info.Put()), S_OK);
}

// Reading a type library must not execute the module's code, so the file has to be parsed without
// being loaded.
TEST_F(Registration, LoadingTheTypeLibraryDoesNotRunTheModule) {
    // SetUp loaded the module, so it has to be unloaded first or the checks below would prove
    // nothing.
    CoFreeUnusedLibraries();
    ASSERT_FALSE(ole::IsModuleLoaded(kFakeModule));
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(LoadTypeLibFromModule(kFakeModule, lib.Put()), S_OK);
    EXPECT_FALSE(ole::IsModuleLoaded(kFakeModule));
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so this asks the
    // loader itself and not just the module list.
    void* h = ::dlopen(kFakeModule.c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(h, nullptr) << "the module file was only read";
    // A handle obtained this way counts as a reference and has to be given back even when the
    // expectation has failed.
    if (h != nullptr) {
        ::dlclose(h);
    }
}

// A requested version and the result expected while only 1.0 is registered.
struct RegLookup {
    const char* name;
    WORD major;
    WORD minor;
    HRESULT hr;
};

class LoadRegTypeLibVersion : public Registration,
                              public ::testing::WithParamInterface<RegLookup> {};

TEST_P(LoadRegTypeLibVersion, MatchesMajorAndAtLeastMinor) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(LoadRegTypeLib(fake::LIBID_Fake, GetParam().major, GetParam().minor, 0, lib.Put()),
              GetParam().hr);
    // The output pointer must agree with the result: set on success, null on failure.
    EXPECT_EQ(static_cast<bool>(lib), SUCCEEDED(GetParam().hr));
}

// The major version must match exactly, and the registered minor must be at least the one
// requested. So 1.1 is refused because 1.0 is older, and 2.0 because the major differs.
INSTANTIATE_TEST_SUITE_P(Registration, LoadRegTypeLibVersion,
                         ::testing::Values(RegLookup{"same_version", 1, 0, S_OK},
                                           RegLookup{"newer_minor_wanted", 1, 1,
                                                     TYPE_E_LIBNOTREGISTERED},
                                           RegLookup{"other_major", 2, 0, TYPE_E_LIBNOTREGISTERED}),
                         kittest::RowName());

TEST_F(Registration, RegisteredVersionsAreTheWellFormedVersionKeys) {
    // The leftover entry shows that the function empties the vector, even for a library that is
    // not registered, which is not an error here.
    std::vector<std::pair<WORD, WORD>> versions{{9, 9}};
    ASSERT_EQ(RegisteredTypeLibVersions(fake::LIBID_Fake, &versions), S_OK);
    EXPECT_TRUE(versions.empty());
    ASSERT_EQ(entry_.registerServer(), S_OK);
    // Version keys are hexadecimal, so "2.a" is well formed and means 2.10. Keys with blanks,
    // without a dot or without numbers must be skipped and not reported as errors.
    for (const char* key : {"2.a", " 3.0", "4.0 ", "FLAGS", "5"}) {
        ASSERT_EQ(ole::registry::SetValue(kLib + "\\" + key, "", "x"), S_OK) << key;
    }
    ASSERT_EQ(RegisteredTypeLibVersions(fake::LIBID_Fake, &versions), S_OK);
    // Sorted so that the comparison does not depend on the order in which the keys are returned.
    std::sort(versions.begin(), versions.end());
    const std::vector<std::pair<WORD, WORD>> expected{{1, 0}, {2, 10}};
    EXPECT_EQ(versions, expected);
}

// Points the registered path in turn at a missing file, a library without a type library and a
// plain text file. All three give the same error, and the output pointer stays null.
TEST_F(Registration, RegisteredModuleThatIsGoneOrHasNoLibraryCannotLoad) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    const std::string key = kLib + "\\1.0\\0\\linux64";
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(ole::registry::SetValue(key, "", Dir() + "/missing.ocx"), S_OK);
    EXPECT_EQ(LoadRegTypeLib(fake::LIBID_Fake, 1, 0, 0, lib.Put()), TYPE_E_CANTLOADLIBRARY);
    ASSERT_EQ(ole::registry::SetValue(key, "", kPlainLibrary), S_OK);
    EXPECT_EQ(LoadRegTypeLib(fake::LIBID_Fake, 1, 0, 0, lib.Put()), TYPE_E_CANTLOADLIBRARY);
    oletest::WriteFile(Dir() + "/text.ocx", "text");
    ASSERT_EQ(ole::registry::SetValue(key, "", Dir() + "/text.ocx"), S_OK);
    EXPECT_EQ(LoadRegTypeLib(fake::LIBID_Fake, 1, 0, 0, lib.Put()), TYPE_E_CANTLOADLIBRARY);
    EXPECT_FALSE(lib);
}

// The id found in the module must equal the one the caller names; a mismatch is detected before
// anything is written. The plain library fails earlier, because it has no type library to compare.
TEST_F(Registration, TypeLibraryOfAnotherIdIsRefused) {
    EXPECT_EQ(RegisterTypeLibForModule(kFakeModule, IID_IDispatch, ""), TYPE_E_INVDATAREAD);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    EXPECT_EQ(RegisterTypeLibForModule(kPlainLibrary, GUID_NULL, ""), TYPE_E_CANTLOADLIBRARY);
}

// Only the named version's key may go. The call passes SYS_WIN32 although the path is registered
// under linux64, and the version is removed all the same. Removing it again reports that it is not
// registered.
TEST_F(Registration, UnregisterTypeLibraryKeepsOtherVersions) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ASSERT_EQ(ole::registry::SetValue(kLib + "\\2.0", "", "other version"), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(fake::LIBID_Fake, 1, 0, 0, SYS_WIN32), S_OK);
    const auto t = Tree();
    EXPECT_FALSE(t.KeyExists(kLib + "\\1.0"));
    EXPECT_TRUE(t.KeyExists(kLib + "\\2.0"));
    EXPECT_EQ(UnRegisterTypeLib(fake::LIBID_Fake, 1, 0, 0, SYS_WIN32), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(Registration, CacheKeepsTheLibraryUntilReset) {
    ASSERT_EQ(entry_.registerServer(), S_OK);
    ole::TypeLibCache* cache = ole::GetTypeLibCache(fake::LIBID_Fake);
    // The same id must give the same cache object, since callers share what it has loaded.
    ASSERT_EQ(cache, ole::GetTypeLibCache(fake::LIBID_Fake));
    EXPECT_EQ(cache->LibId(), fake::LIBID_Fake);
    ComPtr<ITypeInfo> info;
    // This first lookup fills the cache while the library is still registered; the next step
    // removes the registration.
    ASSERT_EQ(cache->GetTypeInfoOfGuid(1, 0, 0, fake::DIID_DFake, info.Put()), S_OK);
    ASSERT_EQ(UnRegisterTypeLib(fake::LIBID_Fake, 1, 0, 0, SYS_WIN32), S_OK);
    ComPtr<ITypeLib> lib;
    EXPECT_EQ(cache->GetTypeLib(1, 0, 0, lib.Put()), S_OK) << "served from the cache";
    // After a reset the cache has to consult the registry again, where the library no longer
    // exists. This also leaves the shared cache empty for later tests.
    cache->Reset();
    EXPECT_EQ(cache->GetTypeLib(1, 0, 0, lib.Put()), TYPE_E_LIBNOTREGISTERED);
}

}  // namespace

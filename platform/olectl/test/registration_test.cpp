// Registration glue: type names from the module's strings, the module's own path, one
// transaction per class, and type library removal by id.
#include <gtest/gtest.h>

#include <string>

#include "ole/registry.h"
#include "ole/typelib.h"
#include "testctrl.h"

namespace {

// Registers and unregisters test classes and type library keys through the framework's helpers,
// then reads the registry back to see what changed. The fixture first removes the keys the tests
// write, so the outcome does not depend on what an earlier test left. Single entries are read with
// Value, key existence is checked on a snapshot, and Dump turns a whole snapshot into text for a
// before and after comparison.
constexpr GUID LIBID_Test = {
    0x5E7A0020, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x20}};

const std::string kRoot = "HKEY_CLASSES_ROOT\\";

std::string ClassKey(const CLSID& clsid) {
    return kRoot + "CLSID\\" + GuidToString(clsid);
}

std::string Value(const std::string& key, const std::string& name = "") {
    // The marker keeps a missing value apart from one that is present but empty, and shows up
    // readably in a failed check.
    return ole::registry::GetValue(key, name).value_or("<absent>");
}

std::string Dump() {
    ole::registry::Tree tree;
    EXPECT_EQ(ole::registry::Snapshot(&tree), S_OK);
    return tree.Serialize();
}

class Registration : public testing::Test {
protected:
    void SetUp() override {
        // A fatal assertion ends SetUp here, so nothing is deleted when the variable is not set.
        ASSERT_NE(std::getenv("XDG_CONFIG_HOME"), nullptr) << "run through kit_add_test";
        // Every test starts from a registry without the keys the tests write.
        for (const std::string& key :
             {ClassKey(CLSID_TestCtrl), ClassKey(CLSID_TestPage), kRoot + "OleCtlTest.TestCtrl.1",
              kRoot + "Other.Thing.1", kRoot + "TypeLib\\" + GuidToString(LIBID_Test)}) {
            // On a fresh registry none of these keys exist, so deleting a missing one has to count
            // as success.
            ASSERT_TRUE(SUCCEEDED(ole::registry::DeleteTree(key)));
        }
    }
};

TEST_F(Registration, StringsComeFromTheModulesResources) {
    EXPECT_EQ(AfxLoadString(1), "Test Control");
    EXPECT_EQ(AfxLoadString(2), "Test Property Page");
    // An id without a string gives an empty string, which the registration calls further down have
    // to treat as a refusal.
    EXPECT_EQ(AfxLoadString(99), "");
    // The low 16 bits of 0x10001 are 1. The empty result shows that the id is not cut to 16 bits,
    // which would have given "Test Control".
    EXPECT_EQ(AfxLoadString(0x10001), "");
}

TEST_F(Registration, AControlClassIsWrittenWithTheModulesPathAndTypeName) {
    ASSERT_TRUE(AfxOleRegisterControlClass(AfxGetInstanceHandle(), CLSID_TestCtrl,
                                           "OleCtlTest.TestCtrl.1", 1, 1, afxRegDefault, 0x20591,
                                           LIBID_Test, 1, 0));
    const std::string key = ClassKey(CLSID_TestCtrl);
    const std::string& path = AfxGetStaticModuleState()->m_modulePath;
    EXPECT_EQ(Value(key), "Test Control");
    EXPECT_EQ(Value(key + "\\InprocServer32"), path);
    EXPECT_EQ(Value(key + "\\ProgID"), "OleCtlTest.TestCtrl.1");
    // The status bits are stored as decimal text: 0x20591 is 131072 + 1425 = 132497.
    EXPECT_EQ(Value(key + "\\MiscStatus\\1"), "132497");
    // The path is followed by the bitmap's resource id, the second 1 in the call.
    EXPECT_EQ(Value(key + "\\ToolboxBitmap32"), path + ", 1");
    EXPECT_EQ(Value(key + "\\TypeLib"), GuidToString(LIBID_Test));
    // Built from the last two arguments, major 1 and minor 0.
    EXPECT_EQ(Value(key + "\\Version"), "1.0");
    EXPECT_EQ(Value(kRoot + "OleCtlTest.TestCtrl.1\\CLSID"), GuidToString(CLSID_TestCtrl));
    ole::registry::Tree tree;
    ASSERT_EQ(ole::registry::Snapshot(&tree), S_OK);
    EXPECT_TRUE(tree.KeyExists(key + "\\Control"));
    EXPECT_FALSE(tree.KeyExists(key + "\\Insertable"));
}

TEST_F(Registration, APageClassHasATypeNameAndNoProgId) {
    ASSERT_TRUE(AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), CLSID_TestPage, 2));
    const std::string key = ClassKey(CLSID_TestPage);
    EXPECT_EQ(Value(key), "Test Property Page");
    EXPECT_EQ(Value(key + "\\InprocServer32"), AfxGetStaticModuleState()->m_modulePath);
    ole::registry::Tree tree;
    ASSERT_EQ(ole::registry::Snapshot(&tree), S_OK);
    EXPECT_FALSE(tree.KeyExists(key + "\\ProgID"));
}

TEST_F(Registration, RefusedRequestsWriteNothing) {
    const std::string before = Dump();
    // Only its address matters: a pointer that is not this module's instance handle.
    int other = 0;
    // The requests run while this table is being filled, so the registry has to be dumped before
    // it. The loop afterwards only looks at the stored results.
    struct Case {
        const char* what;
        BOOL result;
    } cases[] = {
        {"another module's handle",
         AfxOleRegisterControlClass(&other, CLSID_TestCtrl, "OleCtlTest.TestCtrl.1", 1, 1, 0, 0,
                                    LIBID_Test, 1, 0)},
        {"a type name string the module lacks",
         AfxOleRegisterControlClass(AfxGetInstanceHandle(), CLSID_TestCtrl, "OleCtlTest.TestCtrl.1",
                                    99, 1, 0, 0, LIBID_Test, 1, 0)},
        {"a control without ProgID",
         AfxOleRegisterControlClass(AfxGetInstanceHandle(), CLSID_TestCtrl, nullptr, 1, 1, 0, 0,
                                    LIBID_Test, 1, 0)},
        {"a page with a missing type name",
         AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), CLSID_TestPage, 99)},
        {"a module without a type library",
         AfxOleRegisterTypeLib(AfxGetInstanceHandle(), LIBID_Test)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(c.result);
    }
    EXPECT_EQ(Dump(), before);
}

TEST_F(Registration, UnregisterRemovesTheClassAndItsOwnProgIdOnly) {
    ASSERT_TRUE(AfxOleRegisterControlClass(AfxGetInstanceHandle(), CLSID_TestCtrl,
                                           "OleCtlTest.TestCtrl.1", 1, 1, 0, 0x20591, LIBID_Test, 1,
                                           0));
    // This ProgID names the page's class. Unregistering the control under it must leave it alone,
    // so the class id stored below a ProgID decides, not the name passed in.
    ASSERT_EQ(
        ole::registry::SetValue(kRoot + "Other.Thing.1\\CLSID", "", GuidToString(CLSID_TestPage)),
        S_OK);
    EXPECT_TRUE(AfxOleUnregisterClass(CLSID_TestCtrl, "OleCtlTest.TestCtrl.1"));
    // The control's own key is already gone after the call above; that does not make this one
    // fail.
    EXPECT_TRUE(AfxOleUnregisterClass(CLSID_TestCtrl, "Other.Thing.1"));
    ole::registry::Tree tree;
    ASSERT_EQ(ole::registry::Snapshot(&tree), S_OK);
    EXPECT_FALSE(tree.KeyExists(ClassKey(CLSID_TestCtrl)));
    EXPECT_FALSE(tree.KeyExists(kRoot + "OleCtlTest.TestCtrl.1"));
    EXPECT_TRUE(tree.KeyExists(kRoot + "Other.Thing.1"));
    EXPECT_TRUE(AfxOleUnregisterClass(CLSID_TestCtrl, nullptr)) << "removing nothing succeeds";
}

TEST_F(Registration, UnregisterTypeLibRemovesEveryRegisteredVersion) {
    EXPECT_FALSE(AfxOleUnregisterTypeLib(LIBID_Test)) << "nothing is registered";
    const std::string lib = kRoot + "TypeLib\\" + GuidToString(LIBID_Test);
    // Version keys are major.minor in hexadecimal, so 2.a is minor version 10. A search that
    // expects decimal digits would miss it.
    for (const char* ver : {"1.0", "2.a"}) {
        ASSERT_EQ(ole::registry::SetValue(lib + "\\" + ver, "", "test library"), S_OK);
        // The 0 is the language level between version and platform. The path need not lead to a
        // real file, as removal works on the registry keys.
        ASSERT_EQ(ole::registry::SetValue(lib + "\\" + ver + "\\0\\" + ole::kTypeLibPlatformKey, "",
                                          "/nowhere/module"),
                  S_OK);
    }
    EXPECT_TRUE(AfxOleUnregisterTypeLib(LIBID_Test));
    ole::registry::Tree tree;
    ASSERT_EQ(ole::registry::Snapshot(&tree), S_OK);
    // The library's own key has to go too, not just the version keys below it.
    EXPECT_FALSE(tree.KeyExists(lib));
}

TEST_F(Registration, UnregisterTypeLibOfOneVersionLeavesTheOthers) {
    const std::string lib = kRoot + "TypeLib\\" + GuidToString(LIBID_Test);
    for (const char* ver : {"1.0", "2.0"}) {
        ASSERT_EQ(ole::registry::SetValue(lib + "\\" + ver + "\\0\\" + ole::kTypeLibPlatformKey, "",
                                          "/nowhere/module"),
                  S_OK);
    }
    EXPECT_TRUE(AfxOleUnregisterTypeLib(LIBID_Test, 2, 0));
    // A version that is not registered gives FALSE, whereas AfxOleUnregisterClass reports success
    // when there is nothing to remove.
    EXPECT_FALSE(AfxOleUnregisterTypeLib(LIBID_Test, 3, 0));
    ole::registry::Tree tree;
    ASSERT_EQ(ole::registry::Snapshot(&tree), S_OK);
    // The library's key has to stay as long as another version is registered below it.
    EXPECT_TRUE(tree.KeyExists(lib + "\\1.0"));
    EXPECT_FALSE(tree.KeyExists(lib + "\\2.0"));
}

TEST_F(Registration, TheTypeLibCacheIsOnePerLibrary) {
    CTypeLibCache* a = AfxGetTypeLibCache(&LIBID_Test);
    ASSERT_NE(a, nullptr);
    // The same id gives the same pointer again, so users of one library share one cache.
    EXPECT_EQ(AfxGetTypeLibCache(&LIBID_Test), a);
    EXPECT_EQ(a->LibId(), LIBID_Test);
    // A class id serves as a second library id; any different GUID has to get a cache of its own.
    EXPECT_NE(AfxGetTypeLibCache(&CLSID_TestCtrl), a);
}

}  // namespace

// DllRegisterServer / DllUnregisterServer: what they write, their result codes and their order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#include "host.h"
#include "ole/module.h"
#include "ole/typelib.h"
#include "vesko/vesko.h"

namespace {

using host::RegistryHasKey;
using host::RegistryValue;

// Registers and unregisters a built module through the host helpers, then compares the registry
// with literal values, key by key or as a whole dump. The fixture empties the registry of the
// component around each test, so a test registers just what it needs. Key paths come from the GUID
// constants in vesko, while the values under them are spelled out, so a change in the module shows
// as a mismatch. The dump comparisons also catch stray keys that the four root-key checks do not
// look at.
const std::string kClasses = "HKEY_CLASSES_ROOT\\";
// Must stay below kClasses: objects at namespace scope in one file are initialised in the order
// they are defined.
const std::string kCtrlKey = kClasses + "CLSID\\" + GuidToString(vesko::CLSID_Vesko);
const std::string kPageKey = kClasses + "CLSID\\" + GuidToString(vesko::CLSID_VeskoPropPage);
const std::string kLibKey = kClasses + "TypeLib\\" + GuidToString(vesko::LIBID_VESKOLib);
const std::string kProgIdKey = kClasses + "VESKO.VeskoCtrl.1";

// Gives the form in which the module's path is expected in the registry, with links and relative
// parts resolved. A path that cannot be resolved comes back unchanged, so the comparison fails
// with a readable path in the message.
std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

// Nothing of the component is registered.
void ExpectNothingRegistered() {
    // EXPECT rather than ASSERT, so one run lists every root key that was left behind.
    EXPECT_FALSE(RegistryHasKey(kCtrlKey));
    EXPECT_FALSE(RegistryHasKey(kPageKey));
    EXPECT_FALSE(RegistryHasKey(kLibKey));
    EXPECT_FALSE(RegistryHasKey(kProgIdKey));
}

// Every test starts and ends with nothing of the component registered (other suites of this
// program register it for their own use).
class Registration : public testing::Test {
protected:
    // A failed ASSERT in RemoveEverything leaves only that function, but googletest does not run a
    // test body after a fatal failure in SetUp, so no test starts from an unknown registry.
    void SetUp() override { RemoveEverything(); }
    void TearDown() override { RemoveEverything(); }
    // Unregistering needs the type library registered (it goes first), so a half-removed
    // component is cleaned up by registering it whole and removing it again.
    static void RemoveEverything() {
        // Registering first also covers an empty registry, where unregistering alone would return
        // SELFREG_E_TYPELIB.
        ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
        ASSERT_EQ(host::UnregisterModule(host::g_modulePath), S_OK);
        ExpectNothingRegistered();
    }
};

TEST_F(Registration, WritesTheControlClassWithItsData) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    const std::string path = RealPath(host::g_modulePath);
    EXPECT_EQ(RegistryValue(kCtrlKey), "Vesko Control");
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\InprocServer32"), path);
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\ProgID"), "VESKO.VeskoCtrl.1");
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\MiscStatus\\1"), "132497");
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\ToolboxBitmap32"), path + ", 1");
    // A literal GUID instead of GuidToString, here and for the ProgID's CLSID below, so the
    // written text is checked without relying on the helper that builds the key paths.
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\TypeLib"), "{A1B182C0-9DAA-11CF-84EB-444553540000}");
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\Version"), "1.0");
    EXPECT_TRUE(RegistryHasKey(kCtrlKey + "\\Control"));
    EXPECT_FALSE(RegistryHasKey(kCtrlKey + "\\Insertable"));
    EXPECT_EQ(RegistryValue(kProgIdKey), "Vesko Control");
    EXPECT_EQ(RegistryValue(kProgIdKey + "\\CLSID"), "{A1B182C3-9DAA-11CF-84EB-444553540000}");
}

TEST_F(Registration, WritesThePageClassWithoutProgId) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(RegistryValue(kPageKey), "Vesko Property Page");
    EXPECT_EQ(RegistryValue(kPageKey + "\\InprocServer32"), RealPath(host::g_modulePath));
    // The absence is checked from both ends: no ProgID below the class, and no key of that name at
    // the root.
    EXPECT_FALSE(RegistryHasKey(kPageKey + "\\ProgID"));
    EXPECT_FALSE(RegistryHasKey(kClasses + "VESKO.VeskoPropPage.1"));
}

TEST_F(Registration, WritesTheTypeLibrary) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(RegistryValue(kLibKey + "\\1.0"), "vesko OLE Control module");
    // Below the version come the locale, 0, and the platform. The value is the module's own path
    // because the library is a resource inside it.
    EXPECT_EQ(RegistryValue(kLibKey + "\\1.0\\0\\linux64"), RealPath(host::g_modulePath));
    // LIBFLAG_FCONTROL is 2, the flag the library is generated with.
    EXPECT_EQ(RegistryValue(kLibKey + "\\1.0\\FLAGS"), "2");
}

TEST_F(Registration, RegisteringTwiceLeavesTheSameRegistry) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    const std::string once = host::RegistryDump();
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(host::RegistryDump(), once);
}

TEST_F(Registration, TwoProcessesRegisteringAtOnceLoseNothing) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    const std::string expected = host::RegistryDump();
    // The reference dump comes from a single process; removing the component again makes both
    // children start without its keys.
    ASSERT_EQ(host::UnregisterModule(host::g_modulePath), S_OK);
    // Each child registers in a loop while the other does the same; the registry's lock and
    // atomic replacement must keep every key of both.
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        ASSERT_GE(child, 0);
        // A child must leave through _exit. Falling out of this block would let it fork again in
        // the next round and then go on as a second test runner. _exit also skips flushing output
        // buffers inherited from the parent, which would print their contents twice.
        if (child == 0) {
            for (int i = 0; i < 20; ++i) {
                if (host::RegisterModule(host::g_modulePath) != S_OK) {
                    _exit(1);
                }
            }
            _exit(0);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The exit code is how a child reports, since a failed check inside it would not reach the
        // parent. WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first and
        // a crashed child counts as a failure.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(host::RegistryDump(), expected);
}

TEST_F(Registration, UnregisterRemovesTypeLibraryAndBothClasses) {
    const std::string empty = host::RegistryDump();
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    EXPECT_EQ(host::UnregisterModule(host::g_modulePath), S_OK);
    ExpectNothingRegistered();
    EXPECT_EQ(host::RegistryDump(), empty);
}

TEST_F(Registration, UnregisterOfAModuleThatIsNotRegisteredReportsTheTypeLibrary) {
    const std::string before = host::RegistryDump();
    // The type library step comes first and fails, so its code is the result and the registry
    // stays as it was.
    EXPECT_EQ(host::UnregisterModule(host::g_modulePath), SELFREG_E_TYPELIB);
    EXPECT_EQ(host::RegistryDump(), before);
}

TEST_F(Registration, UnregisterLeavesTheClassesWhenTheTypeLibraryIsAlreadyGone) {
    ASSERT_EQ(host::RegisterModule(host::g_modulePath), S_OK);
    // Takes away the library alone, using the version, locale and system kind it was generated
    // with. TearDown can still clean up, because it registers the whole component before removing
    // it.
    ASSERT_EQ(UnRegisterTypeLib(vesko::LIBID_VESKOLib, 1, 0, LOCALE_EN_US, SYS_WIN32), S_OK);
    EXPECT_EQ(host::UnregisterModule(host::g_modulePath), SELFREG_E_TYPELIB);
    EXPECT_TRUE(RegistryHasKey(kCtrlKey)) << "the class step does not run after a failure";
    EXPECT_TRUE(RegistryHasKey(kPageKey));
}

TEST_F(Registration, ADamagedTypeLibraryResourceFailsBeforeAnyClassIsWritten) {
    const std::string before = host::RegistryDump();
    EXPECT_EQ(host::RegisterModule(host::g_damagedModulePath), SELFREG_E_TYPELIB);
    ExpectNothingRegistered();
    EXPECT_EQ(host::RegistryDump(), before);
}

TEST_F(Registration, ARegistryThatCannotBeWrittenFailsWithTheTypeLibraryCode) {
    // A file where the registry's folder should be: no registry file can be created there, for
    // root as for anyone.
    const char* home = std::getenv("KIT_TEST_HOME");
    ASSERT_NE(home, nullptr);
    const std::string config = std::string(home) + "/blocked-config";
    // mkdir fails if the folder exists, so the test needs a home without blocked-config in it.
    ASSERT_EQ(mkdir(config.c_str(), 0700), 0);
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // registration runs.
    std::ofstream(config + "/vesko") << "not a folder";
    // Copied, because the pointer from getenv may not outlive the setenv below. The variable must
    // be set already.
    const std::string saved = std::getenv("XDG_CONFIG_HOME");
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    HRESULT hr = host::RegisterModule(host::g_modulePath);
    // Put back before the first check, so that even a failed test leaves TearDown a registry it
    // can write.
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    EXPECT_EQ(hr, SELFREG_E_TYPELIB);
    struct stat st {};
    ASSERT_EQ(stat((config + "/vesko").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << "nothing replaced the blocking file";
}

TEST_F(Registration, TheRegisterToolReportsTheResultCodes) {
    std::string out;
    EXPECT_EQ(host::RunOlereg({host::g_damagedModulePath}, &out), 1);
    // 0x80040200 is SELFREG_E_TYPELIB, the code the tests above get from the direct call.
    EXPECT_NE(out.find("0x80040200"), std::string::npos) << out;
    ExpectNothingRegistered();
    EXPECT_EQ(host::RunOlereg({host::g_modulePath}, &out), 0) << out;
    EXPECT_EQ(RegistryValue(kCtrlKey + "\\ProgID"), "VESKO.VeskoCtrl.1");
    EXPECT_EQ(host::RunOlereg({"-u", host::g_modulePath}, &out), 0) << out;
    ExpectNothingRegistered();
}

TEST_F(Registration, AClassIdTheModuleDoesNotServeIsNotAvailable) {
    ole::ModuleEntryPoints m;
    ASSERT_EQ(ole::LoadModule(host::g_modulePath, &m), S_OK);
    // Starts as a non-null value so the last check proves that the call itself clears the pointer
    // on failure.
    void* p = reinterpret_cast<void*>(1);
    EXPECT_EQ(m.getClassObject(vesko::LIBID_VESKOLib, IID_IClassFactory, &p),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
}

}  // namespace

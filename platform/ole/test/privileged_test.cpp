// The trust rule of a privileged process, seen from the object layer: run as root, the tests give
// files to a second account (uid 65534) as that user would have placed them, and check that their
// registry is not read and their module not run, while root's own files still are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "test_support.h"
#include "trust/trust.h"

namespace {

namespace fs = std::filesystem;
using oletest::TraceOf;
using oletest::WriteFile;

const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kMarkerModule = OLE_MARKER_MODULE;

class Privileged : public oletest::FreshRegistry {
protected:
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to act as a privileged process and as another user";
        }
        FreshRegistry::SetUp();
        ASSERT_TRUE(trust::ProcessIsPrivileged());
        if (const std::string why = trust::UntrustedReason(Dir()); !why.empty()) {
            GTEST_SKIP() << "the test folder itself is not root's: " << why;
        }
    }
    void TearDown() override {
        CoFreeUnusedLibraries();
        ole::registry::SetWriteScope(ole::registry::Scope::User);
        FreshRegistry::TearDown();
    }
    // A copy of `module` in a folder of its own below the test folder.
    std::string Place(const std::string& module, const std::string& folder, mode_t mode) {
        const fs::path dir = fs::path(Dir()) / folder;
        fs::create_directories(dir);
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
        const fs::path copy = dir / fs::path(module).filename();
        fs::copy_file(module, copy, fs::copy_options::overwrite_existing);
        return copy.string();
    }
    void RegisterClassIn(ole::registry::Scope scope, const std::string& module) {
        ole::registry::SetWriteScope(scope);
        ASSERT_EQ(ole::registry::SetValue(ClassKey() + "\\InprocServer32", "", module), S_OK);
        ole::registry::SetWriteScope(ole::registry::Scope::User);
    }
    static std::string ClassKey() {
        return "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(fake::CLSID_FakeCtl);
    }
    static HRESULT Create() {
        ComPtr<IUnknown> object;
        return CoCreateInstance(fake::CLSID_FakeCtl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                object.PutVoid());
    }
};

TEST_F(Privileged, RegistryOfAnotherUserIsIgnoredAndTheReasonIsKnown) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "direct"),
              S_OK);
    RegisterClassIn(ole::registry::Scope::Machine, kFakeModule);
    EXPECT_EQ(ole::registry::UserRegistryIgnoredReason(), "") << "root's own file is read";
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"),
              "direct");

    oletest::GiveToOtherUser(Dir() + "/config");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"),
              std::nullopt);
    EXPECT_EQ(ole::registry::GetValue(ClassKey() + "\\InprocServer32"), kFakeModule)
        << "the machine-wide registration still serves";
    const std::string why = ole::registry::UserRegistryIgnoredReason();
    EXPECT_NE(why.find(RegistryFile()), std::string::npos) << why;
    EXPECT_NE(why.find("owned by uid 65534"), std::string::npos) << why;

    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgIDUtf8("Their.Class.1", &clsid), CO_E_CLASSSTRING);
    EXPECT_NE(ole::LastErrorDetail().find("was not read"), std::string::npos)
        << "a failed lookup says which file was passed over: " << ole::LastErrorDetail();
}

TEST_F(Privileged, RegistryFileRootDidNotPlaceIsIgnoredEvenInRootsFolder) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\A", "", "1"), S_OK);
    ASSERT_EQ(::chmod(RegistryFile().c_str(), 0666), 0);
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\A"), std::nullopt);
    EXPECT_NE(ole::registry::UserRegistryIgnoredReason().find("writable by other users"),
              std::string::npos);
}

TEST_F(Privileged, ModuleOfAnotherUserIsRefusedWithTheFileAndTheReason) {
    const std::string theirs = Place(kMarkerModule, "theirs", 0755);
    oletest::GiveToOtherUser(Dir() + "/theirs");
    RegisterClassIn(ole::registry::Scope::User, theirs);

    EXPECT_EQ(Create(), E_ACCESSDENIED);
    const std::string detail = ole::LastErrorDetail();
    EXPECT_NE(detail.find("refused to load the module " + theirs), std::string::npos) << detail;
    EXPECT_NE(detail.find("owned by uid 65534"), std::string::npos) << detail;
    EXPECT_FALSE(fs::exists(TraceOf(theirs))) << "the module's code ran";
    EXPECT_FALSE(ole::IsModuleLoaded(theirs));

    ole::ModuleEntryPoints entry;
    EXPECT_EQ(ole::LoadModule(theirs, &entry), E_ACCESSDENIED) << "olereg's way in, too";
    EXPECT_FALSE(fs::exists(TraceOf(theirs)));
}

TEST_F(Privileged, ModuleInAFolderOthersCanWriteIsRefused) {
    const std::string open = Place(kMarkerModule, "open", 0777);
    RegisterClassIn(ole::registry::Scope::Machine, open);
    EXPECT_EQ(Create(), E_ACCESSDENIED);
    EXPECT_NE(
        ole::LastErrorDetail().find("the folder " + Dir() + "/open is writable by other users"),
        std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_FALSE(fs::exists(TraceOf(open)));
}

TEST_F(Privileged, ModuleRootPlacedIsLoaded) {
    const std::string mine = Place(kMarkerModule, "lib", 0755);
    RegisterClassIn(ole::registry::Scope::User, mine);
    EXPECT_EQ(Create(), CLASS_E_CLASSNOTAVAILABLE) << "loaded; the marker serves no class";
    EXPECT_TRUE(fs::exists(TraceOf(mine)));
}

struct OverrideCase {
    const char* name;
    const char* made;  // the folder that exists, below the test folder, with `mode`
    mode_t mode;
    const char* file;  // the file named, below the test folder
    bool honoured;
};

class SystemRegistryOverride : public Privileged,
                               public ::testing::WithParamInterface<OverrideCase> {};

TEST_P(SystemRegistryOverride, IsHonouredOnlyWhereOnlyRootCanWrite) {
    const OverrideCase& c = GetParam();
    const fs::path made = fs::path(Dir()) / c.made;
    fs::create_directories(made);
    ASSERT_EQ(::chmod(made.c_str(), c.mode), 0);
    const std::string file = (fs::path(Dir()) / c.file).string();
    ::setenv("VESKO_SYSTEM_REGISTRY", file.c_str(), 1);
    EXPECT_EQ(ole::registry::MachineRegistryOverridden(), c.honoured);
    EXPECT_EQ(ole::registry::MachineRegistryPath(), c.honoured ? file : OLE_MACHINE_REGISTRY);
}

INSTANTIATE_TEST_SUITE_P(
    Privileged, SystemRegistryOverride,
    ::testing::Values(OverrideCase{"roots_folder", "staging", 0755, "staging/registry", true},
                      OverrideCase{"folders_not_made_yet_below_roots", "staging", 0755,
                                   "staging/var/lib/vesko/registry", true},
                      OverrideCase{"folder_everyone_can_write", "open", 0777, "open/registry",
                                   false},
                      OverrideCase{"folder_not_made_yet_below_one_everyone_can_write", "open", 0777,
                                   "open/vesko/registry", false}),
    kittest::RowName());

TEST_F(Privileged, SystemRegistryOverrideInAnotherUsersFolderIsIgnored) {
    const fs::path theirs = fs::path(Dir()) / "theirs";
    fs::create_directories(theirs);
    WriteFile((theirs / "registry").string(), "KIT-REGISTRY 1\n");
    oletest::GiveToOtherUser(theirs.string());
    ::setenv("VESKO_SYSTEM_REGISTRY", (theirs / "registry").c_str(), 1);
    EXPECT_FALSE(ole::registry::MachineRegistryOverridden());
    EXPECT_EQ(ole::registry::MachineRegistryPath(), OLE_MACHINE_REGISTRY);
}

}  // namespace

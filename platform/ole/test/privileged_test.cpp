// The trust rule seen from the object layer. Run as root, the tests give files to a second account
// (uid 65534) as that user would have placed them. A privileged process (here a child whose real
// and effective ids differ) reads no per-user registry and believes no variable that names a
// place; root with its own environment believes its variables, but runs no module another user
// could have placed, never follows a link when it writes the registry, and never waits without
// bound on a lock or a FIFO.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "kittest/temp_dir.h"
#include "kittest/with_ids.h"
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
        ASSERT_FALSE(trust::ProcessIsPrivileged()) << "root with its own ids is not privileged";
        if (const std::string why = trust::UntrustedReason(Dir()); !why.empty()) {
            GTEST_SKIP() << "the test folder itself is not root's: " << why;
        }
    }
    void TearDown() override {
        ole::registry::internal::SetLockWait(std::chrono::milliseconds(-1));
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

// Runs `checks` in a child whose real uid is the other account's and whose effective uid is root's,
// as a set-user-ID program run by that account; the result is the number of the first check that
// failed, 0 when all held.
int AsPrivileged(const std::function<int()>& checks) {
    return kittest::RunWithIds({oletest::kOtherUid, 0, 0, 0},
                               [&] { return trust::ProcessIsPrivileged() ? checks() : 100; });
}

TEST_F(Privileged, PrivilegedProcessReadsAndWritesNoPerUserRegistry) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "direct"),
              S_OK);
    RegisterClassIn(ole::registry::Scope::Machine, kFakeModule);
    const std::string mine = ole::registry::UserRegistryPath();
    ::setenv("VESKO_REGISTRY_SCOPE", "machine", 1);  // as a caller could leave it
    const int failed = AsPrivileged([&] {
        if (ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess")) {
            return 1;  // root placed this file, in root's folder: still not read
        }
        if (ole::registry::WriteScope() != ole::registry::Scope::User) {
            return 2;
        }
        if (ole::registry::SetValue("HKEY_CURRENT_USER\\A", "", "1") != REGDB_E_WRITEREGDB ||
            ole::LastErrorDetail().find("raised rights") == std::string::npos) {
            return 3;
        }
        if (ole::registry::UserRegistryIgnoredReason().find("was not read because a program run "
                                                            "with raised rights") ==
            std::string::npos) {
            return 4;
        }
        if (ole::registry::UserRegistryPath() == mine) {
            return 5;  // XDG_CONFIG_HOME was believed
        }
        return 0;
    });
    ::unsetenv("VESKO_REGISTRY_SCOPE");
    EXPECT_EQ(failed, 0) << "1: the per-user file was read; 2: the inherited write scope counted; "
                            "3: the write was not refused with its reason; 4: no reason to show; "
                            "5: XDG_CONFIG_HOME was believed";
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\A"), std::nullopt);
    EXPECT_EQ(ole::registry::UserRegistryIgnoredReason(), "") << "root's own run reads it";
}

TEST_F(Privileged, PrivilegedProcessIgnoresTheSystemRegistryVariableEvenInRootsOwnFolder) {
    const fs::path staging = fs::path(Dir()) / "staging";
    fs::create_directories(staging);
    ::setenv("VESKO_SYSTEM_REGISTRY", (staging / "registry").c_str(), 1);
    EXPECT_TRUE(ole::registry::MachineRegistryOverridden()) << "root with its own environment";
    const int failed = AsPrivileged([] {
        if (ole::registry::MachineRegistryOverridden()) {
            return 1;
        }
        return ole::registry::MachineRegistryPath() == OLE_MACHINE_REGISTRY ? 0 : 2;
    });
    EXPECT_EQ(failed, 0);
}

// sudo -E: root keeps the caller's variables, and so reads the registry they name; but what that
// registry names is still checked, as the module tests below show.
TEST_F(Privileged, RootWithItsOwnEnvironmentBelievesItsVariables) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    oletest::GiveToOtherUser(Dir() + "/config");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim");
    const fs::path theirs = fs::path(Dir()) / "theirs";
    fs::create_directories(theirs);
    oletest::GiveToOtherUser(theirs.string());
    ::setenv("VESKO_SYSTEM_REGISTRY", (theirs / "registry").c_str(), 1);
    EXPECT_EQ(ole::registry::MachineRegistryPath(), (theirs / "registry").string());
}

// What another user can plant in a registry folder root was pointed at: none of it may make root
// hang. A lookup goes on without the lock (a write is a rename, so it still sees a whole file); a
// write makes nothing in another user's folder and says so.
struct PlantCase {
    const char* name;
    std::function<void(const std::string& dir, int* held)> plant;
    bool lookupReads;  // the lookup still finds the value
};

class PlantedInTheRegistryFolder : public Privileged,
                                   public ::testing::WithParamInterface<PlantCase> {};

TEST_P(PlantedInTheRegistryFolder, NeverMakesRootWait) {
    const PlantCase& c = GetParam();
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    const std::string dir = Dir() + "/config/vesko";
    int held = -1;
    c.plant(dir, &held);
    oletest::GiveToOtherUser(Dir() + "/config");
    // Long enough that a wait on the other user's lock would stall the test for all to see.
    ole::registry::internal::SetLockWait(std::chrono::minutes(5));
    const std::vector<std::string> before = kittest::FolderListing(dir);

    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"),
              c.lookupReads ? std::optional<std::string>("sim") : std::nullopt);
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "ppdev"),
              REGDB_E_WRITEREGDB);
    EXPECT_NE(ole::LastErrorDetail().find(dir + " belongs to uid 65534, who may rename"),
              std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_EQ(kittest::FolderListing(dir), before) << "a file was made in the other user's folder";
    if (held >= 0) {
        ::close(held);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Privileged, PlantedInTheRegistryFolder,
    ::testing::Values(PlantCase{"lock_held_by_another_process",
                                [](const std::string& dir, int* held) {
                                    *held = ::open((dir + "/registry.lock").c_str(),
                                                   O_RDWR | O_CREAT, 0600);
                                    ASSERT_EQ(::flock(*held, LOCK_EX), 0);
                                },
                                true},
                      PlantCase{"fifo_in_place_of_the_lock",
                                [](const std::string& dir, int*) {
                                    fs::remove(dir + "/registry.lock");
                                    ASSERT_EQ(::mkfifo((dir + "/registry.lock").c_str(), 0666), 0);
                                },
                                true},
                      PlantCase{"fifo_in_place_of_the_registry",
                                [](const std::string& dir, int*) {
                                    fs::remove(dir + "/registry");
                                    ASSERT_EQ(::mkfifo((dir + "/registry").c_str(), 0666), 0);
                                },
                                false}),
    kittest::RowName());

// Another user's lock, held, in a folder root may write: root tries it once and gives up at
// once with a message, the lookup reading without it; waiting would hand the owner root's time.
TEST_F(Privileged, AnotherUsersHeldLockIsNotWaitedFor) {
    ASSERT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    const std::string lock = Dir() + "/config/vesko/registry.lock";
    oletest::GiveToOtherUser(lock);
    const int held = ::open(lock.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    ole::registry::internal::SetLockWait(std::chrono::minutes(5));

    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim");
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "ppdev"),
              REGDB_E_WRITEREGDB);
    EXPECT_NE(ole::LastErrorDetail().find(lock + " belongs to uid 65534 and is held"),
              std::string::npos)
        << ole::LastErrorDetail();
    ::close(held);
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim");
}

// The folder rule: whatever the mode of another user's folder, root makes neither the registry,
// nor its temporary file, nor its lock there, and makes no folder of its own there either.
struct ForeignFolder {
    const char* name;
    mode_t mode;
    const char* below;  // the registry's folders below the other user's one
};

class RegistryInAnotherUsersFolder : public Privileged,
                                     public ::testing::WithParamInterface<ForeignFolder> {};

TEST_P(RegistryInAnotherUsersFolder, IsNotWritten) {
    const ForeignFolder& c = GetParam();
    const fs::path theirs = fs::path(Dir()) / "theirs";
    fs::create_directories(theirs / c.below);
    oletest::GiveToOtherUser(theirs.string());
    for (fs::path p = theirs / c.below; p != theirs.parent_path(); p = p.parent_path()) {
        ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    }
    ::setenv("XDG_CONFIG_HOME", theirs.c_str(), 1);
    const std::vector<std::string> before = kittest::FolderListing(theirs / c.below);

    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\A", "", "1"), REGDB_E_WRITEREGDB);
    EXPECT_NE(ole::LastErrorDetail().find("belongs to uid 65534, who may rename"),
              std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_EQ(kittest::FolderListing(theirs / c.below), before);
    EXPECT_FALSE(fs::exists(theirs / "vesko" / "registry"));
}

INSTANTIATE_TEST_SUITE_P(Privileged, RegistryInAnotherUsersFolder,
                         ::testing::Values(ForeignFolder{"read_only", 0555, "vesko"},
                                           ForeignFolder{"sticky", 01777, "vesko"},
                                           ForeignFolder{"open_to_its_owner", 0755, "vesko"},
                                           ForeignFolder{"registry_folder_missing", 0755, ""},
                                           ForeignFolder{"read_only_registry_folder_missing", 0555,
                                                         ""}),
                         kittest::RowName());

// A registry write reaches its folder one name at a time and follows no link, so another user's
// link cannot make root replace a file called registry somewhere else.
struct LinkCase {
    const char* name;
    const char* link;    // below the test folder; XDG_CONFIG_HOME is theirs/config
    const char* target;  // where it leads, below the test folder
};

class LinkOnTheWayToTheRegistry : public Privileged,
                                  public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkOnTheWayToTheRegistry, IsNeverFollowedByAWrite) {
    const LinkCase& c = GetParam();
    const fs::path roots = fs::path(Dir()) / "roots";
    WriteFile((roots / "vesko" / "registry").string(), "root's own\n");
    const fs::path link = fs::path(Dir()) / c.link;
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::path(Dir()) / c.target, link);
    oletest::GiveToOtherUser(Dir() + "/theirs");
    ::setenv("XDG_CONFIG_HOME", (fs::path(Dir()) / "theirs" / "config").c_str(), 1);

    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\A", "", "1"), REGDB_E_WRITEREGDB);
    const std::string detail = ole::LastErrorDetail();
    EXPECT_NE(detail.find(link.string() + " is a symbolic link; a registry write never follows"),
              std::string::npos)
        << detail;
    EXPECT_EQ(oletest::ReadFile((roots / "vesko" / "registry").string()), "root's own\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(roots / "vesko"), fs::directory_iterator()), 1)
        << "nothing was made beside root's file";
}

INSTANTIATE_TEST_SUITE_P(Privileged, LinkOnTheWayToTheRegistry,
                         ::testing::Values(LinkCase{"link_as_the_registry_folder",
                                                    "theirs/config/vesko", "roots/vesko"},
                                           LinkCase{"link_higher_up", "theirs/config", "roots"}),
                         kittest::RowName());

TEST_F(Privileged, RootLeavesAnotherUsersRegistryInAStickyFolderAlone) {
    const std::string shared = Dir() + "/shared";
    WriteFile(shared + "/registry", "KIT-REGISTRY 1\n");
    oletest::GiveToOtherUser(shared + "/registry");
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ::setenv("VESKO_SYSTEM_REGISTRY", (shared + "/registry").c_str(), 1);
    ole::registry::SetWriteScope(ole::registry::Scope::Machine);
    EXPECT_EQ(ole::registry::SetValue("HKEY_CLASSES_ROOT\\A", "", "1"), REGDB_E_WRITEREGDB);
    EXPECT_NE(
        ole::LastErrorDetail().find(shared + "/registry belongs to uid 65534 in a folder with "
                                             "the sticky bit"),
        std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_EQ(oletest::ReadFile(shared + "/registry"), "KIT-REGISTRY 1\n");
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

}  // namespace

/*
 * Runs the olereg program through the shell, as a user would, and checks its exit status, its two
 * output streams and the registry it leaves behind. The fixture's RunOlereg builds a quoted
 * command line, sends the output to files in the test folder and returns everything as an Outcome.
 * The tests then look at the same registry from inside their own process, so a message and its
 * effect are checked separately. Tables of rows drive the cases that differ only in arguments and
 * message. The last fixture needs root, because its tests hand files to a second account; without
 * root its tests are skipped.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_ids.h"
#include "kittest/row_name.h"
#include "ole/classreg.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

// The tests pick a module by how it behaves: the fake module registers two classes, the plain
// library has no registration entry points, and the marker module leaves a trace file beside the
// others' results when its code has run.
const std::string kOlereg = OLEREG;
const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kPlainLibrary = OLE_PLAIN_LIBRARY;
const std::string kMarkerModule = OLE_MARKER_MODULE;

// status is the exit code, or -1 when the shell did not end by a normal exit, so a crash of the
// shell cannot pass for one of the program's own codes 0, 1 and 2.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Inside single quotes the shell takes every character literally except the quote itself, which
// has to close the text, stand escaped, and open it again: it's becomes 'it'\''s'. An empty string
// becomes '' and so still counts as an argument.
std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

// std::system passes this process's environment on to the program, and the tests rely on that:
// what the child writes is read back here through ole::registry and ole::classreg without a
// further step.
class Olereg : public oletest::FreshRegistry {
protected:
    // Runs olereg with the given arguments (in folder cwd when given) and collects its output.
    // `prefix` is put before the program, to change its environment or its user.
    Outcome RunOlereg(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& prefix = "") {
        std::string cmd;
        // With && the program is not started at all when the folder cannot be entered. The shell
        // opens the output files after the cd, so the test folder's path has to be absolute for
        // them to land where they are read below.
        if (!cwd.empty()) {
            cmd = "cd " + Quote(cwd) + " && ";
        }
        // The prefix is left unquoted so that the shell splits it into words. A caller must
        // therefore end it with a space and quote the paths inside it.
        cmd += prefix + Quote(kOlereg);
        for (const std::string& a : args) {
            cmd += " " + Quote(a);
        }
        const std::string out = Dir() + "/out.txt";
        const std::string err = Dir() + "/err.txt";
        // Both files are truncated by the redirection, so a second run in one test does not see
        // the first run's text; it is read into the Outcome before that can happen.
        cmd += " >" + Quote(out) + " 2>" + Quote(err);
        const int rc = std::system(cmd.c_str());
        return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, oletest::ReadFile(out),
                       oletest::ReadFile(err)};
    }
    // The program reports modules by their resolved path, so expected texts are resolved the same
    // way. canonical throws when the file does not exist, so this is for existing files.
    std::string Real(const std::string& p) { return std::filesystem::canonical(p).string(); }
};

TEST_F(Olereg, RegistersAModuleAndSaysWhichFile) {
    const Outcome r = RunOlereg({kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + Real(kFakeModule) + ".\n");
    EXPECT_EQ(r.err, "");
    CLSID clsid{};
    // Looking the ProgID up in this process shows that the registration reached the registry and
    // was not merely announced.
    ASSERT_EQ(CLSIDFromProgIDUtf8(fake::kProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, fake::CLSID_FakeCtl);
}

TEST_F(Olereg, ResolvesARelativeModulePathToAnAbsoluteOne) {
    const std::filesystem::path module(kFakeModule);
    // Running inside the module's own folder makes the bare file name a valid argument. The
    // registry must still get the full path, since a later user of the class may start in some
    // other folder.
    const Outcome r = RunOlereg({module.filename().string()}, module.parent_path().string());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + Real(kFakeModule) + ".\n");
    EXPECT_EQ(ole::registry::GetValue("HKEY_CLASSES_ROOT\\CLSID\\" +
                                      GuidToString(fake::CLSID_FakeCtl) + "\\InprocServer32"),
              Real(kFakeModule));
}

TEST_F(Olereg, UnregistersAndThenReportsTheMissingRegistration) {
    ASSERT_EQ(RunOlereg({kFakeModule}).status, 0);
    Outcome r = RunOlereg({"-u", kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Unregistered " + Real(kFakeModule) + ".\n");
    std::vector<ole::classreg::RegisteredClass> classes;
    ASSERT_EQ(ole::classreg::ListClasses(&classes), S_OK);
    EXPECT_TRUE(classes.empty());

    // Nothing is registered for the module by now, so there are no leftover classes to remove and
    // the error of DllUnregisterServer decides the status. With leftovers the same error ends in
    // status 0, as a later test shows.
    r = RunOlereg({"-u", kFakeModule});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("DllUnregisterServer"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Failed to register or unregister the type library (0x80040200)"),
              std::string::npos)
        << r.err;
}

TEST_F(Olereg, ListShowsClassIdProgIdTypeNameAndModule) {
    Outcome r = RunOlereg({"--list"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "No classes are registered.\n");
    ASSERT_EQ(RunOlereg({kFakeModule}).status, 0);
    r = RunOlereg({"--list"});
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string ctlLine = GuidToString(fake::CLSID_FakeCtl);
    const size_t at = r.out.find(ctlLine);
    ASSERT_NE(at, std::string::npos) << r.out;
    // Cuts out the one line that starts at the class id, so that the parts checked below must
    // stand together on it and not just somewhere in the list. Without a newline the length is
    // huge and substr stops at the end of the text.
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    for (const std::string& part :
         {std::string(fake::kProgId), std::string("Fake Control"), Real(kFakeModule)}) {
        EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find(GuidToString(fake::CLSID_FakePage)), std::string::npos);
    // rfind with position 0 can match at the very start only, which makes it a prefix test.
    EXPECT_EQ(r.out.rfind("CLSID", 0), 0u) << "a header line names the columns";
}

// The module argument is made by a function because a row may need a file in the test folder,
// whose path is known only once the test runs, after the table has been built.
struct Failure {
    const char* name;
    std::function<std::string(const std::string& dir)> module;  // makes the module argument
    const char* message;
};

class OleregFailure : public Olereg, public ::testing::WithParamInterface<Failure> {};

TEST_P(OleregFailure, ExitsWithOneAndSaysWhatHappened) {
    const Outcome r = RunOlereg({GetParam().module(Dir())});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
    // A failed registration must not even create an empty registry file.
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

// The rows fail at successive steps: the file is not there, the file is not a library, and the
// library loads but has no entry point to call.
INSTANTIATE_TEST_SUITE_P(
    Olereg, OleregFailure,
    ::testing::Values(Failure{"missing_file", [](const std::string& d) { return d + "/NOPE.OCX"; },
                              "cannot find the module"},
                      Failure{"text_file",
                              [](const std::string& d) {
                                  oletest::WriteFile(d + "/TEXT.OCX", "not a module\n");
                                  return d + "/TEXT.OCX";
                              },
                              "Error in the DLL (0x800401F9)"},
                      Failure{"library_without_entry_points",
                              [](const std::string&) { return kPlainLibrary; }, "exports none of"}),
    kittest::RowName());

TEST_F(Olereg, DamagedRegistryIsReportedWithTheCodeAndLeftAlone) {
    oletest::WriteFile(RegistryFile(), "not a registry\n");
    const Outcome r = RunOlereg({kFakeModule});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(0x80040200)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(RegistryFile()), std::string::npos) << "names the file to check";
    // The damaged file has to survive byte for byte, so that its owner can still repair it;
    // writing a fresh registry over it would lose whatever it held.
    EXPECT_EQ(oletest::ReadFile(RegistryFile()), "not a registry\n");
}

TEST_F(Olereg, SetAndGetAValue) {
    // The value is written under the short root name and read under the long one, which proves
    // that both lead to the same key. The lower-case root further down must be accepted as well.
    Outcome r = RunOlereg({"--set", "HKCU\\Software\\VESKO", "PortAccess", "sim"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim");
    r = RunOlereg({"--get", "HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sim\n");
    // The name @ stands for the key's default value, which --get reads when it is given no value
    // name.
    ASSERT_EQ(RunOlereg({"--set", "hkcu\\Software\\VESKO", "@", "default"}).status, 0);
    r = RunOlereg({"--get", "HKCU\\Software\\VESKO"});
    EXPECT_EQ(r.out, "default\n");
}

// status tells two kinds of failure apart: 2 for a command line that is refused as it stands, 1
// for a well-formed command that could not be carried out, such as reading a value that is not
// there.
struct BadCommand {
    const char* name;
    std::vector<std::string> args;
    int status;
    const char* message;
};

class OleregCommandLine : public Olereg, public ::testing::WithParamInterface<BadCommand> {};

TEST_P(OleregCommandLine, IsRefusedWithAMessage) {
    const Outcome r = RunOlereg(GetParam().args);
    EXPECT_EQ(r.status, GetParam().status);
    EXPECT_NE(r.err.find(GetParam().message), std::string::npos) << r.err;
}

// Each message is matched as a part of the error text, so the wording around it may change without
// touching the table.
INSTANTIATE_TEST_SUITE_P(
    Olereg, OleregCommandLine,
    ::testing::Values(
        BadCommand{"no_arguments", {}, 2, "Usage: olereg"},
        BadCommand{"unknown_option", {"--frobnicate"}, 2, "unexpected arguments"},
        BadCommand{"two_modules", {"A.OCX", "B.OCX"}, 2, "Usage: olereg"},
        BadCommand{"get_unknown_root",
                   {"--get", "HKEY_LOCAL_MACHINE\\Software"},
                   2,
                   "must start with HKEY_CLASSES_ROOT"},
        BadCommand{"set_on_a_root", {"--set", "HKCU", "x", "1"}, 2, "name a key below it"},
        BadCommand{"system_set_of_a_user_setting",
                   {"--system", "--set", "HKCU\\Software\\VESKO", "PortAccess", "sim"},
                   2,
                   "HKEY_CLASSES_ROOT only"},
        BadCommand{"get_missing_value",
                   {"--get", "HKCU\\Software\\VESKO", "PortAccess"},
                   1,
                   "has no value \"PortAccess\""}),
    kittest::RowName());

// The default value of this key is the path of the module that serves the fake control, so reading
// it tells which of several registrations is in effect.
const std::string kInproc =
    "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(fake::CLSID_FakeCtl) + "\\InprocServer32";

TEST_F(Olereg, SystemRegistrationServesEveryUserUntilTheirOwnHidesIt) {
    // The user's own copy of the module, as a developer's build folder would hold it.
    const std::string mine = Dir() + "/mine/FAKECTL.OCX";
    std::filesystem::create_directories(Dir() + "/mine");
    // Both copies register the same class ids, so the path is what tells the two registrations
    // apart.
    std::filesystem::copy_file(kFakeModule, mine);

    Outcome r = RunOlereg({"--system", kFakeModule});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + Real(kFakeModule) + " in the machine-wide registry " +
                         SystemRegistryFile() + ".\n");
    EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << "the user's file is not touched";
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(kFakeModule));

    // From here both registries hold the class. A plain lookup must find the user's entry first,
    // while --system --get reads the machine-wide one beneath it.
    ASSERT_EQ(RunOlereg({mine}).status, 0);
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(mine));
    r = RunOlereg({"--system", "--get", kInproc});
    EXPECT_EQ(r.out, Real(kFakeModule) + "\n") << "the machine-wide entry stays as it was";

    // Removing the user's entry uncovers the machine-wide one again; had -u reached into the
    // machine-wide registry, both lookups below would fail.
    ASSERT_EQ(RunOlereg({"-u", mine}).status, 0);
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(kFakeModule));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgIDUtf8(fake::kProgId, &clsid), S_OK);

    r = RunOlereg({"--system", "-u", kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ole::registry::GetValue(kInproc), std::nullopt);
    // Both views are checked, since an entry left in either registry would show up in the plain
    // list.
    EXPECT_EQ(RunOlereg({"--system", "--list"}).out, "No classes are registered.\n");
    EXPECT_EQ(RunOlereg({"--list"}).out, "No classes are registered.\n");
}

struct Refusal {
    const char* name;
    std::vector<std::string> args;
};

class OleregSystemWithoutRoot : public Olereg, public ::testing::WithParamInterface<Refusal> {};

// The real machine-wide file is in play (no override); as root the program is run as nobody.
TEST_P(OleregSystemWithoutRoot, IsRefusedBeforeAnythingIsLoadedOrWritten) {
    // The variable is removed for the child alone; the test process keeps its own override, so its
    // registry calls stay inside the test folder.
    std::string prefix = "env -u VESKO_SYSTEM_REGISTRY ";
    if (::geteuid() == 0) {
        // The user id, the group id and the supplementary groups are all given up. Keeping root's
        // groups could leave the child with rights an ordinary account does not have.
        prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const Outcome r = RunOlereg(GetParam().args, "", prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("needs root"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sudo olereg --system"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

// The rows are commands that would change the machine-wide registry. Each must stop at the missing
// privilege, before its own work starts.
INSTANTIATE_TEST_SUITE_P(
    Olereg, OleregSystemWithoutRoot,
    ::testing::Values(Refusal{"register", {"--system", kFakeModule}},
                      Refusal{"unregister", {"--system", "-u", kFakeModule}},
                      Refusal{"set", {"--system", "--set", "HKCR\\Lib.Thing", "@", "x"}}),
    kittest::RowName());

TEST_F(Olereg, UnregisterRemovesTheClassesAModuleThatStopsEarlyLeavesBehind) {
    ASSERT_EQ(RunOlereg({kFakeModule}).status, 0);
    // The type library's registration is gone, so the module's DllUnregisterServer stops there.
    ASSERT_EQ(ole::registry::DeleteTree("HKEY_CLASSES_ROOT\\TypeLib"), S_OK);
    // Another module's class and ProgID, which must stay.
    const std::string other = "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}";
    // This module path need not exist: the entry is there to show that removal goes by the module
    // a class names and not by what happens to be in the registry.
    ASSERT_EQ(ole::registry::SetValue(other + "\\InprocServer32", "", "/usr/lib/OTHER.OCX"), S_OK);
    ASSERT_EQ(ole::registry::SetValue("HKEY_CLASSES_ROOT\\Other.Thing.1\\CLSID", "",
                                      "{11111111-2222-3333-4444-555555555555}"),
              S_OK);

    // The module's own failure is still reported on the error stream, but the status is 0 because
    // the goal was reached by removing its leftovers. The 2 classes are the fake control and the
    // fake page.
    const Outcome r = RunOlereg({"-u", kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Unregistered " + Real(kFakeModule) + ".\n");
    EXPECT_NE(r.err.find("DllUnregisterServer"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the 2 classes still registered for it were removed"), std::string::npos)
        << r.err;
    std::vector<ole::classreg::RegisteredClass> classes;
    ASSERT_EQ(ole::classreg::ListClasses(&classes), S_OK);
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].modulePath, "/usr/lib/OTHER.OCX");
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgIDUtf8(fake::kProgId, &clsid), CO_E_CLASSSTRING)
        << "its ProgID went too";
    // A ProgID goes only together with the class it leads to, so the other module's must still
    // resolve.
    EXPECT_EQ(CLSIDFromProgIDUtf8("Other.Thing.1", &clsid), S_OK);
}

TEST_F(Olereg, UnregisterRemovesClassesRegisteredThroughALinkToTheModule) {
    const std::string link = Dir() + "/link.ocx";
    ASSERT_EQ(::symlink(Real(kFakeModule).c_str(), link.c_str()), 0);
    // The registry holds the link's path while the command names the real file. Comparing the two
    // as text would find no match and leave the class behind, so the links have to be resolved
    // first.
    ASSERT_EQ(ole::registry::SetValue(kInproc, "", link), S_OK);
    ASSERT_EQ(RunOlereg({"-u", kFakeModule}).status, 0);
    EXPECT_EQ(ole::registry::GetValue(kInproc), std::nullopt);
}

// Run as root: the second account (uid 65534) plays the user who placed files.
class OleregAsRoot : public Olereg {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from here, so the base fixture is not set up, and gtest does not run
        // the test body after a skip in SetUp.
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to be a privileged process and to act as another user";
        }
        Olereg::SetUp();
    }
    // A copy of `module` in a folder of its own below the test folder, with the folder's mode.
    std::string Place(const std::string& module, const std::string& folder, mode_t mode) {
        const std::filesystem::path dir = std::filesystem::path(Dir()) / folder;
        std::filesystem::create_directories(dir);
        // The mode is set in a separate step because the umask trims what a new folder gets: under
        // umask 022 a wanted 0777 would come out as 0755. Parents of a nested folder keep the mode
        // they were created with. EXPECT is used since ASSERT cannot return from a function with a
        // result.
        EXPECT_EQ(::chmod(dir.c_str(), mode), 0);
        const auto copy = dir / std::filesystem::path(module).filename();
        std::filesystem::copy_file(module, copy);
        return copy.string();
    }
};

TEST_F(OleregAsRoot, SystemRefusesAModuleInAFolderEveryoneCanWrite) {
    const std::string open = Place(kMarkerModule, "open", 0777);
    const Outcome r = RunOlereg({"--system", open});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("refused to register " + open), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the folder " + Dir() + "/open is writable by other users"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("Install the module into a root-owned folder first"), std::string::npos)
        << r.err;
    // Loading a library already runs its code, so a refusal has to come before the load. The
    // missing trace file shows that it did.
    EXPECT_FALSE(std::filesystem::exists(oletest::TraceOf(open))) << "the module was loaded";
    EXPECT_FALSE(std::filesystem::exists(SystemRegistryFile()));
}

TEST_F(OleregAsRoot, SystemRefusesAModuleAnotherUserOwns) {
    // Mode 0755 keeps the writable-folder rule out of play, so the refusal can come from ownership
    // alone.
    const std::string theirs = Place(kFakeModule, "theirs", 0755);
    oletest::GiveToOtherUser(Dir() + "/theirs");
    const Outcome r = RunOlereg({"--system", theirs});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("owned by uid 65534"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(SystemRegistryFile()));
}

TEST_F(OleregAsRoot, SystemAcceptsAModuleInARootOwnedFolder) {
    const std::string installed = Place(kFakeModule, "usr/lib/vesko", 0755);
    const Outcome r = RunOlereg({"--system", installed});
    EXPECT_EQ(r.status, 0) << r.err;
    // The path is compared as it was built, without resolving it, which holds as long as the test
    // folder's own path contains no links.
    EXPECT_EQ(r.out, "Registered " + installed + " in the machine-wide registry " +
                         SystemRegistryFile() + ".\n");
    EXPECT_EQ(RunOlereg({"--system", "--get", kInproc}).out, installed + "\n");
}

TEST_F(OleregAsRoot, UnregisterOfAModuleItMayNotLoadStillRemovesItsClasses) {
    const std::string theirs = Place(kMarkerModule, "theirs", 0755);
    oletest::GiveToOtherUser(Dir() + "/theirs");
    // The entry is written by hand because the root process may not load this module, so it could
    // not have registered it through the program.
    ASSERT_EQ(ole::registry::SetValue(kInproc, "", theirs), S_OK);
    const Outcome r = RunOlereg({"-u", theirs});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("refused to load the module"), std::string::npos) << r.err;
    // The message must not claim an ordinary unregistration: it gives the number of entries
    // removed and says that the module's own code was not run.
    EXPECT_EQ(r.out, "Removed 1 class registration of " + theirs +
                         " without running its DllUnregisterServer.\n");
    EXPECT_EQ(ole::registry::GetValue(kInproc), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(oletest::TraceOf(theirs)));
}

// Another user's configuration folder, as root would meet it with that user's environment kept
// (sudo -E): a link where the lock file belongs, leading to a file that does not exist yet.
TEST_F(OleregAsRoot, PlantedLockLinkInAnotherUsersFolderCreatesNothing) {
    const std::string config = Dir() + "/theirs/config";
    std::filesystem::create_directories(config + "/vesko");
    oletest::WriteFile(config + "/vesko/registry",
                       "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\Software\\VESKO]\n");
    const std::string target = Dir() + "/made-by-root";
    ASSERT_EQ(::symlink(target.c_str(), (config + "/vesko/registry.lock").c_str()), 0);
    // The folder changes hands last, when the registry and the link are in place, so that the
    // program meets the finished tree.
    oletest::GiveToOtherUser(Dir() + "/theirs");
    const std::string env = "env XDG_CONFIG_HOME=" + Quote(config) + " ";

    // Even a plain read is refused here, not just the two commands that would write.
    Outcome r = RunOlereg({"--get", "HKCU\\Software\\VESKO", "PortAccess"}, "", env);
    EXPECT_EQ(r.status, 1);
    r = RunOlereg({"--set", "HKCU\\Software\\VESKO", "PortAccess", "direct"}, "", env);
    EXPECT_EQ(r.status, 1);
    // Refused before the lock is looked at: nothing is made in another user's folder.
    EXPECT_NE(r.err.find("belongs to uid 65534, who may rename"), std::string::npos) << r.err;
    r = RunOlereg({kFakeModule}, "", env);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(std::filesystem::exists(target)) << "the link was followed";
    // The link must still be there too: replacing it with a real lock file would also be a change
    // in the other user's folder.
    EXPECT_TRUE(std::filesystem::is_symlink(config + "/vesko/registry.lock"));
    EXPECT_EQ(oletest::ReadFile(config + "/vesko/registry"),
              "KIT-REGISTRY 1\n[HKEY_CURRENT_USER\\Software\\VESKO]\n");
}

// The rule is for privileged processes only: the same user registers and uses their own module.
TEST_F(OleregAsRoot, OrdinaryUserStillRegistersTheirOwnModule) {
    // A folder of the other account's own, where that account can reach it.
    std::string home = "/tmp/olereg-user.XXXXXX";
    // mkdtemp writes the chosen name over the X characters in place, so it needs the string's own
    // buffer and home holds the real path afterwards.
    ASSERT_NE(::mkdtemp(home.data()), nullptr);
    ASSERT_EQ(::chmod(home.c_str(), 0755), 0);
    const std::string module = home + "/MARKER.OCX";
    std::filesystem::copy_file(kMarkerModule, module);
    oletest::GiveToOtherUser(home);
    // The registry goes below the same folder, since the other account must be able to create it
    // there.
    const std::string env = "env XDG_CONFIG_HOME=" + Quote(home + "/config") +
                            " setpriv --reuid=65534 --regid=65534 --clear-groups ";
    const Outcome r = RunOlereg({module}, "", env);
    // The trace is looked for before the folder is deleted, and the folder is deleted before the
    // checks, because it lies outside the test folder.
    const bool ran = std::filesystem::exists(oletest::TraceOf(module));
    std::filesystem::remove_all(home);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + module + ".\n");
    EXPECT_TRUE(ran) << "its own module ran";
}

}  // namespace

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fake_ids.h"
#include "ole/classreg.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

const std::string kOlereg = OLEREG;
const std::string kFakeModule = OLE_FAKE_MODULE;
const std::string kPlainLibrary = OLE_PLAIN_LIBRARY;

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return q + "'";
}

class Olereg : public oletest::FreshRegistry {
protected:
    // Runs olereg with the given arguments (in folder cwd when given) and collects its output.
    // `prefix` is put before the program, to change its environment or its user.
    Outcome RunOlereg(const std::vector<std::string>& args, const std::string& cwd = "",
                      const std::string& prefix = "") {
        std::string cmd;
        if (!cwd.empty()) {
            cmd = "cd " + Quote(cwd) + " && ";
        }
        cmd += prefix + Quote(kOlereg);
        for (const std::string& a : args) {
            cmd += " " + Quote(a);
        }
        const std::string out = Dir() + "/out.txt";
        const std::string err = Dir() + "/err.txt";
        cmd += " >" + Quote(out) + " 2>" + Quote(err);
        const int rc = std::system(cmd.c_str());
        return Outcome{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, oletest::ReadFile(out),
                       oletest::ReadFile(err)};
    }
    std::string Real(const std::string& p) { return std::filesystem::canonical(p).string(); }
};

TEST_F(Olereg, RegistersAModuleAndSaysWhichFile) {
    const Outcome r = RunOlereg({kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + Real(kFakeModule) + ".\n");
    EXPECT_EQ(r.err, "");
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgIDUtf8(fake::kProgId, &clsid), S_OK);
    EXPECT_EQ(clsid, fake::CLSID_FakeCtl);
}

TEST_F(Olereg, ResolvesARelativeModulePathToAnAbsoluteOne) {
    const std::filesystem::path module(kFakeModule);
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
    const std::string line = r.out.substr(at, r.out.find('\n', at) - at);
    for (const std::string& part :
         {std::string(fake::kProgId), std::string("Fake Control"), Real(kFakeModule)}) {
        EXPECT_NE(line.find(part), std::string::npos) << line;
    }
    EXPECT_NE(r.out.find(GuidToString(fake::CLSID_FakePage)), std::string::npos);
    EXPECT_EQ(r.out.rfind("CLSID", 0), 0u) << "a header line names the columns";
}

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
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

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
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(Olereg, DamagedRegistryIsReportedWithTheCodeAndLeftAlone) {
    oletest::WriteFile(RegistryFile(), "not a registry\n");
    const Outcome r = RunOlereg({kFakeModule});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("(0x80040200)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(RegistryFile()), std::string::npos) << "names the file to check";
    EXPECT_EQ(oletest::ReadFile(RegistryFile()), "not a registry\n");
}

TEST_F(Olereg, SetAndGetAValue) {
    Outcome r = RunOlereg({"--set", "HKCU\\Software\\VESKO", "PortAccess", "sim"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ole::registry::GetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"), "sim");
    r = RunOlereg({"--get", "HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "sim\n");
    ASSERT_EQ(RunOlereg({"--set", "hkcu\\Software\\VESKO", "@", "default"}).status, 0);
    r = RunOlereg({"--get", "HKCU\\Software\\VESKO"});
    EXPECT_EQ(r.out, "default\n");
}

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
    [](const auto& row) { return std::string(row.param.name); });

const std::string kInproc =
    "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(fake::CLSID_FakeCtl) + "\\InprocServer32";

TEST_F(Olereg, SystemRegistrationServesEveryUserUntilTheirOwnHidesIt) {
    // The user's own copy of the module, as a developer's build folder would hold it.
    const std::string mine = Dir() + "/mine/FAKECTL.OCX";
    std::filesystem::create_directories(Dir() + "/mine");
    std::filesystem::copy_file(kFakeModule, mine);

    Outcome r = RunOlereg({"--system", kFakeModule});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Registered " + Real(kFakeModule) + " in the machine-wide registry " +
                         SystemRegistryFile() + ".\n");
    EXPECT_FALSE(std::filesystem::exists(RegistryFile())) << "the user's file is not touched";
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(kFakeModule));

    ASSERT_EQ(RunOlereg({mine}).status, 0);
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(mine));
    r = RunOlereg({"--system", "--get", kInproc});
    EXPECT_EQ(r.out, Real(kFakeModule) + "\n") << "the machine-wide entry stays as it was";

    ASSERT_EQ(RunOlereg({"-u", mine}).status, 0);
    EXPECT_EQ(ole::registry::GetValue(kInproc), Real(kFakeModule));
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgIDUtf8(fake::kProgId, &clsid), S_OK);

    r = RunOlereg({"--system", "-u", kFakeModule});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(ole::registry::GetValue(kInproc), std::nullopt);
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
    std::string prefix = "env -u VESKO_SYSTEM_REGISTRY ";
    if (::geteuid() == 0) {
        prefix += "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    }
    const Outcome r = RunOlereg(GetParam().args, "", prefix);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("needs root"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("sudo olereg --system"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
}

INSTANTIATE_TEST_SUITE_P(
    Olereg, OleregSystemWithoutRoot,
    ::testing::Values(Refusal{"register", {"--system", kFakeModule}},
                      Refusal{"unregister", {"--system", "-u", kFakeModule}},
                      Refusal{"set", {"--system", "--set", "HKCR\\Lib.Thing", "@", "x"}}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace

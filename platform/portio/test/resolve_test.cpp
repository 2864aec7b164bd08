/*
 * Checks which back end and which simulation file Resolve picks from the environment, the registry
 * settings and the runtime and temporary folders. A test sets or unsets the variables with
 * ScopedEnv, calls Resolve and compares the result with a row whose placeholders ($TMP, $S, $UID)
 * were replaced by this run's scratch folder and user id. The later tests repeat the resolution as
 * root, as a process whose real and effective user ids differ, and as another ordinary user,
 * because the same variables count differently there. What is compared is the chosen path; no port
 * space is opened. Tests that have to change ids skip themselves unless run as root.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "fixtures.h"
#include "kittest/with_ids.h"
#include "portio/portio.h"

namespace portio {
namespace {

using testing::ScopedEnv;
using Opt = std::optional<std::string>;

// The rows are aggregates, so the order of the members is the order of the values in the table
// below. Members without a value of their own in a row need a default, and have to come last, as
// `from` does.
struct ResolveCase {
    const char* name;
    Opt envAccess, envSim;  // VESKO_PORT_ACCESS, VESKO_SIM_FILE; nullopt = unset
    // The rows give the back end first and the simulation file second; {} leaves both unset.
    Settings registry;
    Opt xdgRuntime;  // XDG_RUNTIME_DIR; nullopt = unset
    std::string backend, simFile;
    // Tells only where the back end came from, not the file: a row that sets just the simulation
    // file, such as SimPathIsTakenAsGivenWithItsBlanks, still expects Default.
    Choice::From from = Choice::From::Default;  // where the backend came from
};

// Stands for the temporary folder in expected paths; the test points TMPDIR at a scratch folder.
const char kTmp[] = "$TMP";
// Stands for the effective user id in expected paths.
const char kUid[] = "$UID";

// The path with $TMP and $UID replaced.
std::string InTmp(std::string path, const std::filesystem::path& tmp) {
    // Only a leading $TMP is replaced, so a fixed path such as /srv/a.sim comes back unchanged.
    // With the scratch folder /tmp/x, "$TMP/run" becomes "/tmp/x/run".
    if (path.rfind(kTmp, 0) == 0) {
        path = tmp.string() + path.substr(std::string(kTmp).size());
    }
    // Replaces the first $UID only, which is enough because no expected path here holds two. For
    // user 1000, "vesko-$UID" becomes "vesko-1000".
    if (const auto at = path.find(kUid); at != std::string::npos) {
        path.replace(at, std::string(kUid).size(), std::to_string(::geteuid()));
    }
    return path;
}

class ResolveTable : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTable, ChoosesBackendAndSimFile) {
    const ResolveCase& c = GetParam();
    ScopedEnv access("VESKO_PORT_ACCESS", c.envAccess);
    ScopedEnv sim("VESKO_SIM_FILE", c.envSim);
    testing::TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());

    // Held in an optional because the value is chosen in one of two branches, while the object has
    // to outlive the branch and stay in force until Resolve has run.
    std::optional<ScopedEnv> runtime;
    if (c.xdgRuntime && c.xdgRuntime->rfind(kTmp, 0) == 0) {
        // A runtime folder that exists, so that the row means the same to root.
        const std::string folder = InTmp(*c.xdgRuntime, tmp.path());
        std::filesystem::create_directories(folder);
        runtime.emplace("XDG_RUNTIME_DIR", folder);
    } else {
        // Unset, relative and fixed values are passed on as they are. The rows that use the fixed
        // /run/user/1000 also set a simulation file, so their result does not depend on whether
        // that folder exists on the machine.
        runtime.emplace("XDG_RUNTIME_DIR", c.xdgRuntime);
    }
    const Choice choice = Resolve(c.registry);
    const std::string expectedSim = InTmp(c.simFile, tmp.path());
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.simFile, expectedSim);
    EXPECT_EQ(choice.backendFrom, c.from);
}

// The file expected when no runtime folder can be used. InTmp expands it like any other expected
// path: with TMPDIR at /tmp/x and user 1000 it is /tmp/x/vesko-1000/vesko-ports.sim.
const std::string kTmpSim = std::string(kTmp) + "/vesko-" + kUid + "/vesko-ports.sim";

// The rows fix the order of the sources: environment, then registry, then default. A blank value
// falls through to the next source, so "  " in the environment gives the registry's devport, and
// blank registry values give auto. Trimming and lower-casing apply to the back end's name alone: "
// SiM\t\n" becomes sim, while the blank at the end of "/srv/my ports.sim " belongs to the path and
// is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTable,
    ::testing::Values(
        ResolveCase{"NothingSetGivesAutoAndTheRuntimeFolder",
                    {},
                    {},
                    {},
                    "$TMP/run",
                    "auto",
                    "$TMP/run/vesko-ports.sim"},
        ResolveCase{"RuntimeFolderUnsetGivesTheTemporaryFolder", {}, {}, {}, {}, "auto", kTmpSim},
        ResolveCase{"RelativeRuntimeFolderIsIgnored", {}, {}, {}, "run/here", "auto", kTmpSim},
        ResolveCase{"RegistryValuesAreUsed",
                    {},
                    {},
                    {Opt("ppdev"), Opt("/srv/a.sim")},
                    "/run/user/1000",
                    "ppdev",
                    "/srv/a.sim",
                    Choice::From::Registry},
        ResolveCase{"EnvironmentOverridesRegistry",
                    Opt("sim"),
                    Opt("/srv/env.sim"),
                    {Opt("ppdev"), Opt("/srv/reg.sim")},
                    "/run/user/1000",
                    "sim",
                    "/srv/env.sim",
                    Choice::From::Environment},
        ResolveCase{"EnvironmentAloneIsEnough",
                    Opt("direct"),
                    Opt("/srv/env.sim"),
                    {},
                    {},
                    "direct",
                    "/srv/env.sim",
                    Choice::From::Environment},
        ResolveCase{"BlankEnvironmentCountsAsUnset",
                    Opt("  "),
                    Opt(""),
                    {Opt("devport"), Opt("/srv/reg.sim")},
                    {},
                    "devport",
                    "/srv/reg.sim",
                    Choice::From::Registry},
        ResolveCase{"BlankRegistryValuesGiveTheDefaults",
                    {},
                    {},
                    {Opt(""), Opt(" \t")},
                    "$TMP/run7",
                    "auto",
                    "$TMP/run7/vesko-ports.sim"},
        ResolveCase{"NamesAreTrimmedAndLowerCased",
                    Opt(" SiM\t\n"),
                    {},
                    {},
                    "$TMP/r",
                    "sim",
                    "$TMP/r/vesko-ports.sim",
                    Choice::From::Environment},
        ResolveCase{"RegistryNameIsTrimmedAndLowerCased",
                    {},
                    {},
                    {Opt(" PPDEV "), {}},
                    "$TMP/r",
                    "ppdev",
                    "$TMP/r/vesko-ports.sim",
                    Choice::From::Registry},
        ResolveCase{"UnknownNamesPassThroughForOpenToRefuse",
                    Opt("Lpt1"),
                    {},
                    {},
                    "$TMP/r",
                    "lpt1",
                    "$TMP/r/vesko-ports.sim",
                    Choice::From::Environment},
        ResolveCase{"SimPathIsTakenAsGivenWithItsBlanks",
                    {},
                    Opt("/srv/my ports.sim "),
                    {},
                    {},
                    "auto",
                    "/srv/my ports.sim "}),
    testing::RowName());

}  // namespace
}  // namespace portio

namespace portio {
namespace {

using testing::ScopedEnv;
using Opt = std::optional<std::string>;
namespace fs = std::filesystem;

// Places a root process may be pointed at by its caller's environment; "$S" stands for the
// scratch folder, "$UID" for the effective user id.
struct TrustCase {
    const char* name;
    // Each may be nullopt, which leaves the variable or the registry value unset. The first three
    // are environment variables; registrySim is the one source of a place here that still counts
    // for a privileged process.
    Opt envSim, xdgRuntime, tmpdir, registrySim;
    std::string asRoot;      // what root with its own environment uses: its variables count
    std::string privileged;  // what a privileged process uses: no variable that names a place
};

// The scratch folder of root's: roots/ is root's own (with a runtime folder run/ and a
// temporary folder tmp/), theirs/ belongs to the other user, open/ may be written by anyone.
class TrustedResolve : public ::testing::TestWithParam<TrustCase> {
protected:
    // A skip here also keeps the test body from running, so the bodies can rely on being root and
    // on the four folders being there.
    void SetUp() override {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "needs root, to be root and a privileged process";
        }
        fs::create_directories(dir_ / "roots" / "run");
        fs::create_directories(dir_ / "roots" / "tmp");
        fs::create_directories(dir_ / "theirs");
        fs::create_directories(dir_ / "open");
        // Lets other accounts pass through the scratch folder, so that what differs between the
        // subfolders is their own owner and mode.
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        ASSERT_EQ(::chown((dir_ / "theirs").c_str(), testing::kOtherUid, testing::kOtherUid), 0);
        // Set with chmod because the mode given when a folder is made is narrowed by the umask:
        // 0777 under umask 022 would end up as 0755, and the folder would not be open to everyone.
        ASSERT_EQ(::chmod((dir_ / "open").c_str(), 0777), 0);
    }
    // Turns a table value into a real one. An unset value stays unset, which is what makes
    // ScopedEnv remove the variable. "$S" counts only at the start and is cut off by its length of
    // 2; for a scratch folder /tmp/x, "$S/roots/p.sim" becomes "/tmp/x/roots/p.sim".
    Opt In(const Opt& value) const {
        if (!value) {
            return value;
        }
        std::string path = *value;
        if (path.rfind("$S", 0) == 0) {
            path = dir_.path().string() + path.substr(2);
        }
        if (const auto at = path.find("$UID"); at != std::string::npos) {
            path.replace(at, 4, "0");  // root, also as the effective uid of the privileged child
        }
        return path;
    }
    testing::TempDir dir_;
};

// Resolve is expected to take even a place in another user's folder, since it only names the path.
// Refusing such a place is the business of Open, which sim_test.cpp checks.
TEST_P(TrustedResolve, RootWithItsOwnEnvironmentBelievesItsVariables) {
    const TrustCase& c = GetParam();
    ScopedEnv sim("VESKO_SIM_FILE", In(c.envSim));
    ScopedEnv runtime("XDG_RUNTIME_DIR", In(c.xdgRuntime));
    ScopedEnv tmpdir("TMPDIR", In(c.tmpdir));
    // The expected value comes from a plain string, so the optional that In returns holds a value
    // here and may be dereferenced.
    EXPECT_EQ(Resolve(Settings{Opt("sim"), In(c.registrySim)}).simFile, *In(c.asRoot));
}

// Uses the same rows and the same variables as the test above; only the ids differ. The registry
// value and the expected path are worked out beforehand, and the lambda returns just 0 or 1. A
// failure therefore reports the expected path but not the one Resolve gave.
TEST_P(TrustedResolve, PrivilegedProcessBelievesNoVariableThatNamesAPlace) {
    const TrustCase& c = GetParam();
    ScopedEnv sim("VESKO_SIM_FILE", In(c.envSim));
    ScopedEnv runtime("XDG_RUNTIME_DIR", In(c.xdgRuntime));
    ScopedEnv tmpdir("TMPDIR", In(c.tmpdir));
    const Settings registry{Opt("sim"), In(c.registrySim)};
    const std::string expected = *In(c.privileged);
    // Real uid the other account's, effective uid root's: a set-user-ID program run by that
    // account.
    EXPECT_EQ(kittest::RunWithIds({testing::kOtherUid, 0, 0, 0},
                                  [&] { return Resolve(registry).simFile == expected ? 0 : 1; }),
              0)
        << "expected " << expected;
}

// In each row the fifth path is root's result and the sixth the privileged one. The privileged
// results name /tmp literally because TMPDIR does not count either, and a variable is passed over
// even where it points into root's own folder, as in SimFileInRootsFolder.
// IgnoredSimFileLeavesTheRegistryValue shows that only the variable is dropped: the registry's
// $S/roots/reg.sim is used before the fallback.
INSTANTIATE_TEST_SUITE_P(Root, TrustedResolve,
                         ::testing::Values(TrustCase{"SimFileInRootsFolder",
                                                     "$S/roots/p.sim",
                                                     "$S/roots/run",
                                                     {},
                                                     {},
                                                     "$S/roots/p.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"SimFileInAnotherUsersFolder",
                                                     "$S/theirs/p.sim",
                                                     "$S/roots/run",
                                                     {},
                                                     {},
                                                     "$S/theirs/p.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"SimFileInAFolderAnyoneMayWrite",
                                                     "$S/open/p.sim",
                                                     {},
                                                     {},
                                                     {},
                                                     "$S/open/p.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"SimFileNotYetMadeInASubfolder",
                                                     "$S/roots/new/sudoers.d/p.sim",
                                                     {},
                                                     {},
                                                     {},
                                                     "$S/roots/new/sudoers.d/p.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"IgnoredSimFileLeavesTheRegistryValue",
                                                     "$S/theirs/p.sim",
                                                     "$S/roots/run",
                                                     {},
                                                     "$S/roots/reg.sim",
                                                     "$S/theirs/p.sim",
                                                     "$S/roots/reg.sim"},
                                           TrustCase{"RuntimeFolderOfAnotherUser",
                                                     {},
                                                     "$S/theirs",
                                                     "$S/roots/tmp",
                                                     {},
                                                     "$S/theirs/vesko-ports.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"RuntimeFolderOfRoots",
                                                     {},
                                                     "$S/roots/run",
                                                     {},
                                                     {},
                                                     "$S/roots/run/vesko-ports.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"},
                                           TrustCase{"TemporaryFolderOfAnotherUser",
                                                     {},
                                                     {},
                                                     "$S/theirs",
                                                     {},
                                                     "$S/theirs/vesko-$UID/vesko-ports.sim",
                                                     "/tmp/vesko-$UID/vesko-ports.sim"}),
                         testing::RowName());

TEST(UnprivilegedResolve, HonoursTheUsersOwnChoiceOfPlace) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to become the other user";
    }
    // The other user's process is not privileged: its own folders are its own business.
    ScopedEnv sim("VESKO_SIM_FILE", "/nonexistent/theirs/p.sim");
    // Set during the first check too, which thereby shows that VESKO_SIM_FILE goes before the
    // runtime folder.
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent/run");
    EXPECT_EQ(testing::RunAsOtherUser([] {
                  return Resolve(Settings{}).simFile == "/nonexistent/theirs/p.sim" ? 0 : 1;
              }),
              0);
    // Overrides the value set by `sim`, which is still in scope, so that the runtime folder now
    // decides. Being declared later, it is also destroyed earlier.
    ScopedEnv noSim("VESKO_SIM_FILE", std::nullopt);
    EXPECT_EQ(testing::RunAsOtherUser([] {
                  return Resolve(Settings{}).simFile == "/nonexistent/run/vesko-ports.sim" ? 0 : 1;
              }),
              0);
}

}  // namespace
}  // namespace portio

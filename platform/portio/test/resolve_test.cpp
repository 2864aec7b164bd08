#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "portio/portio.h"

namespace portio {
namespace {

using testing::ScopedEnv;
using Opt = std::optional<std::string>;

struct ResolveCase {
    const char* name;
    Opt envAccess, envSim;  // VESKO_PORT_ACCESS, VESKO_SIM_FILE; nullopt = unset
    Settings registry;
    Opt xdgRuntime;  // XDG_RUNTIME_DIR; nullopt = unset
    std::string backend, simFile;
};

// Stands for the temporary folder in expected paths; the test points TMPDIR at a scratch folder.
const char kTmp[] = "$TMP";

class ResolveTable : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveTable, ChoosesBackendAndSimFile) {
    const ResolveCase& c = GetParam();
    ScopedEnv access("VESKO_PORT_ACCESS", c.envAccess);
    ScopedEnv sim("VESKO_SIM_FILE", c.envSim);
    ScopedEnv runtime("XDG_RUNTIME_DIR", c.xdgRuntime);
    testing::TempDir tmp;
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());

    std::string expectedSim = c.simFile;
    if (expectedSim.rfind(kTmp, 0) == 0) {
        expectedSim = tmp.path().string() + expectedSim.substr(std::string(kTmp).size());
    }
    const Choice choice = Resolve(c.registry);
    EXPECT_EQ(choice.backend, c.backend);
    EXPECT_EQ(choice.simFile, expectedSim);
}

const std::string kTmpSim = std::string(kTmp) + "/vesko-ports.sim";

INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveTable,
    ::testing::Values(
        ResolveCase{"NothingSetGivesAutoAndTheRuntimeFolder",
                    {},
                    {},
                    {},
                    "/run/user/1000",
                    "auto",
                    "/run/user/1000/vesko-ports.sim"},
        ResolveCase{"RuntimeFolderUnsetGivesTheTemporaryFolder", {}, {}, {}, {}, "auto", kTmpSim},
        ResolveCase{"RelativeRuntimeFolderIsIgnored", {}, {}, {}, "run/here", "auto", kTmpSim},
        ResolveCase{"RegistryValuesAreUsed",
                    {},
                    {},
                    {Opt("ppdev"), Opt("/srv/a.sim")},
                    "/run/user/1000",
                    "ppdev",
                    "/srv/a.sim"},
        ResolveCase{"EnvironmentOverridesRegistry",
                    Opt("sim"),
                    Opt("/srv/env.sim"),
                    {Opt("ppdev"), Opt("/srv/reg.sim")},
                    "/run/user/1000",
                    "sim",
                    "/srv/env.sim"},
        ResolveCase{"EnvironmentAloneIsEnough",
                    Opt("direct"),
                    Opt("/srv/env.sim"),
                    {},
                    {},
                    "direct",
                    "/srv/env.sim"},
        ResolveCase{"BlankEnvironmentCountsAsUnset",
                    Opt("  "),
                    Opt(""),
                    {Opt("devport"), Opt("/srv/reg.sim")},
                    {},
                    "devport",
                    "/srv/reg.sim"},
        ResolveCase{"BlankRegistryValuesGiveTheDefaults",
                    {},
                    {},
                    {Opt(""), Opt(" \t")},
                    "/run/user/7",
                    "auto",
                    "/run/user/7/vesko-ports.sim"},
        ResolveCase{"NamesAreTrimmedAndLowerCased",
                    Opt(" SiM\t\n"),
                    {},
                    {},
                    "/r",
                    "sim",
                    "/r/vesko-ports.sim"},
        ResolveCase{"RegistryNameIsTrimmedAndLowerCased",
                    {},
                    {},
                    {Opt(" PPDEV "), {}},
                    "/r",
                    "ppdev",
                    "/r/vesko-ports.sim"},
        ResolveCase{"UnknownNamesPassThroughForOpenToRefuse",
                    Opt("Lpt1"),
                    {},
                    {},
                    "/r",
                    "lpt1",
                    "/r/vesko-ports.sim"},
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

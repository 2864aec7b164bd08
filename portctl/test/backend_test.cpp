// How the control finds its port backend: once per process, from the registry values unless the
// environment says otherwise. Each test runs in a process of its own (see CMakeLists.txt),
// because the backend is kept for the life of the process.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "host.h"
#include "kittest/scoped_env.h"
#include "ole/registry.h"
#include "vesko/vesko.h"

namespace {

using vesko::DISPID_Address;
using vesko::DISPID_Value;

TEST(Backend, AFailedOpenIsTriedAgainAndASuccessfulOneIsKept) {
    ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0);
    setenv("VESKO_PORT_ACCESS", "bogus", 1);
    // Creation succeeds even with an unusable setting, because the backend is opened at the first
    // port access, not by the constructor.
    host::Control c;
    VARIANT r;
    std::string description;
    EXPECT_EQ(c.Get(DISPID_Value, &r, &description), DISP_E_EXCEPTION);
    EXPECT_NE(description.find("bogus"), std::string::npos) << description;
    EXPECT_NE(description.find("sim"), std::string::npos) << "names the valid choices";

    setenv("VESKO_PORT_ACCESS", "sim", 1);
    // A fresh control has address 888 and 8 bits, so this byte is what its next read returns.
    host::SetSimByte(888, 77);
    EXPECT_EQ(c.GetLong(DISPID_Value), 77) << "the next access opens the backend";

    setenv("VESKO_PORT_ACCESS", "bogus", 1);
    // Opening anew here would fail on bogus as the first read did; 77 shows that both controls
    // share one backend.
    host::Control other;
    EXPECT_EQ(other.GetLong(DISPID_Value), 77) << "the process keeps the backend it opened";
    setenv("VESKO_PORT_ACCESS", "sim", 1);
}

TEST(Backend, TheRegistryChoosesBackendAndSimulationFile) {
    const char* home = std::getenv("KIT_TEST_HOME");
    ASSERT_NE(home, nullptr);
    const std::string file = std::string(home) + "/from-registry.sim";
    // The environment wins over the registry, so both variables must be out of the way before the
    // first port access.
    const kittest::ScopedEnv noAccess("VESKO_PORT_ACCESS", std::nullopt);
    const kittest::ScopedEnv noSimFile("VESKO_SIM_FILE", std::nullopt);
    ASSERT_EQ(ole::registry::SetValue(vesko::kSettingsKey, "PortAccess", "sim"), S_OK);
    ASSERT_EQ(ole::registry::SetValue(vesko::kSettingsKey, "SimFile", file), S_OK);
    ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0);
    host::Control c;
    ASSERT_EQ(c.PutLong(DISPID_Address, 890), S_OK);
    ASSERT_EQ(c.PutLong(DISPID_Value, 0x42), S_OK);
    // host::SimByte finds its file through VESKO_SIM_FILE, which is unset here, so the test opens
    // the file itself; port 890 is the byte at offset 890.
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    in.seekg(890);
    EXPECT_EQ(in.get(), 0x42);
}

TEST(Backend, ASimulationCutShortIsAnErrorOfThatAccessOnly) {
    const char* sim = std::getenv("VESKO_SIM_FILE");
    ASSERT_NE(sim, nullptr);
    setenv("VESKO_PORT_ACCESS", "sim", 1);
    ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0);
    host::SetSimByte(888, 0x5A);
    host::Control c;
    ASSERT_EQ(c.PutLong(DISPID_Address, 888), S_OK);
    // This read opens the backend, so the cut below hits a mapping already in use.
    ASSERT_EQ(c.GetLong(DISPID_Value), 0x5A);

    // Another program cuts the file short while the control has it mapped.
    ASSERT_EQ(truncate(sim, 0), 0);
    VARIANT r;
    std::string description;
    // Touching a mapped page beyond the end of its file raises SIGBUS; the host must get an error
    // result instead, and the process must survive.
    EXPECT_EQ(c.Get(DISPID_Value, &r, &description), DISP_E_EXCEPTION);
    EXPECT_NE(description.find("cut short"), std::string::npos) << description;
    EXPECT_NE(description.find(sim), std::string::npos) << description;

    ASSERT_EQ(truncate(sim, 65536), 0);
    // Growing the file fills it with zeros, so the old 0x5A is gone and 0x21 can only be the new
    // byte.
    host::SetSimByte(888, 0x21);
    EXPECT_EQ(c.GetLong(DISPID_Value), 0x21) << "the control works again once the file is whole";
}

}  // namespace

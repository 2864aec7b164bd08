// The port choice as the user's registry and environment make it: each registry value reaches its
// field of the choice, and the environment wins where the port layer says it does.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>

#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "ole/registry.h"
#include "portchoice/portchoice.h"

namespace {

// One row of the table: a single registry value, optionally opposed by its environment variable,
// and the one field of the resulting choice to check. The value's name serves twice, as the
// registry name to write and as the key for VariableOf.
struct ChoiceCase {
    const char* name;
    const char* value;                   // the registry value written under the key
    std::string data;                    // what the user wrote there
    std::optional<std::string> fromEnv;  // the value of the variable of the same meaning
    std::string (*field)(const portio::Choice&);
    std::string expected;
};

std::string Backend(const portio::Choice& c) {
    return c.backend;
}
std::string SimFile(const portio::Choice& c) {
    return c.simFile;
}
// Turns the flag into text so that this row fits the same accessor signature and string comparison
// as the others.
std::string AnyPort(const portio::Choice& c) {
    return c.anyPort ? "yes" : "no";
}
std::string SimPlug(const portio::Choice& c) {
    return c.simPlug;
}
std::string SimStuck(const portio::Choice& c) {
    return c.simStuck;
}
std::string SimShort(const portio::Choice& c) {
    return c.simShort;
}

// The variable that stands against each registry value (AnyPort has none).
const char* VariableOf(const std::string& value) {
    static const std::pair<const char*, const char*> kVariables[] = {
        {"PortAccess", "VESKO_PORT_ACCESS"},
        {"SimFile", "VESKO_SIM_FILE"},
        {"SimPlug", "VESKO_SIM_PLUG"},
        {"SimStuck", "VESKO_SIM_STUCK"},
        {"SimShort", "VESKO_SIM_SHORT"}};
    for (const auto& [name, variable] : kVariables) {
        // Compares contents, not pointers, because value is a std::string.
        if (value == name) {
            return variable;
        }
    }
    // Callers must test for null: a row for AnyPort ends here, and its fromEnv is then not used.
    return nullptr;
}

class Configured : public ::testing::TestWithParam<ChoiceCase> {
protected:
    // Removes the whole key after each row, also when an assertion ended the row early, so no
    // value carries over into the next one.
    void TearDown() override { ole::registry::DeleteTree(portchoice::kRegistryKey); }
};

TEST_P(Configured, ReadsTheRegistryUnderTheEnvironment) {
    const ChoiceCase& c = GetParam();
    // The test environment chooses the simulation by variable; each row sets its own.
    const kittest::ScopedEnv access("VESKO_PORT_ACCESS", std::nullopt);
    const kittest::ScopedEnv simFile("VESKO_SIM_FILE", std::nullopt);
    const kittest::ScopedEnv plug("VESKO_SIM_PLUG", std::nullopt);
    const kittest::ScopedEnv stuck("VESKO_SIM_STUCK", std::nullopt);
    const kittest::ScopedEnv shorted("VESKO_SIM_SHORT", std::nullopt);
    // Declared outside the if so that the row's setting still holds when Configured() runs below.
    // Being the last of these objects made, it is destroyed first, before the one that cleared the
    // same variable.
    std::optional<kittest::ScopedEnv> variable;
    if (const char* name = VariableOf(c.value)) {
        // A row without fromEnv passes nullopt, which leaves the variable unset, so the registry
        // value decides.
        variable.emplace(name, c.fromEnv);
    }
    // Stops the row if the write fails, since the comparison below would then say nothing about
    // the registry value.
    ASSERT_EQ(ole::registry::SetValue(portchoice::kRegistryKey, c.value, c.data), S_OK);
    // For example, PortAccess " Sim " with no variable gives "sim", trimmed and lower-cased. With
    // "ppdev" in the registry, the variable "devport" wins, while the blank variable " " counts as
    // unset and leaves "ppdev".
    EXPECT_EQ(c.field(portchoice::Configured()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, Configured,
    ::testing::Values(
        ChoiceCase{"PortAccess chooses the backend", "PortAccess", " Sim ", std::nullopt, &Backend,
                   "sim"},
        ChoiceCase{"the variable wins over PortAccess", "PortAccess", "ppdev", "devport", &Backend,
                   "devport"},
        ChoiceCase{"a blank variable leaves PortAccess", "PortAccess", "ppdev", " ", &Backend,
                   "ppdev"},
        ChoiceCase{"SimFile names the simulated port space", "SimFile", "/srv/ports.sim",
                   std::nullopt, &SimFile, "/srv/ports.sim"},
        ChoiceCase{"the variable wins over SimFile", "SimFile", "/srv/ports.sim", "/srv/other.sim",
                   &SimFile, "/srv/other.sim"},
        ChoiceCase{"AnyPort 1 opens every port", "AnyPort", " 1 ", std::nullopt, &AnyPort, "yes"},
        ChoiceCase{"AnyPort 0 keeps to the printer ports", "AnyPort", "0", std::nullopt, &AnyPort,
                   "no"},
        ChoiceCase{"SimPlug puts a plug on", "SimPlug", "A", std::nullopt, &SimPlug, "A"},
        ChoiceCase{"the variable wins over SimPlug", "SimPlug", "A", "B", &SimPlug, "B"},
        ChoiceCase{"SimStuck holds a line", "SimStuck", "11:0", std::nullopt, &SimStuck, "11:0"},
        ChoiceCase{"SimShort joins two lines", "SimShort", "2-15", std::nullopt, &SimShort,
                   "2-15"}),
    kittest::RowName());

// A plain TEST has no fixture to clean up for it, so it deletes the key itself before reading.
// With neither a registry value nor the access variable, the backend must be "auto", and anyPort
// stays false because only the registry value 1 sets it.
TEST(ConfiguredWithoutValues, FallsBackToTheAutomaticChoice) {
    const kittest::ScopedEnv access("VESKO_PORT_ACCESS", std::nullopt);
    ole::registry::DeleteTree(portchoice::kRegistryKey);
    const portio::Choice choice = portchoice::Configured();
    EXPECT_EQ(choice.backend, "auto");
    EXPECT_FALSE(choice.anyPort);
    EXPECT_EQ(choice.simPlug, "");
}

}  // namespace

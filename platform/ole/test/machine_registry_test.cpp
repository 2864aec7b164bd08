// The machine-wide registry beside the per-user one: where it lives, how lookups layer the two,
// and which file a write lands in.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kittest/row_name.h"
#include "kittest/scoped_env.h"
#include "ole/registry.h"
#include "test_support.h"

namespace {

using ole::registry::Scope;
using ole::registry::Tree;
using oletest::ReadFile;
using oletest::WriteFile;

// The tests store "machine" or "user" as this key's default value, so a lookup tells which file
// answered.
const std::string kClass = "HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}";

// Puts the write scope back, so one failing test cannot send the next one's writes elsewhere.
class MachineRegistry : public oletest::FreshRegistry {
protected:
    void TearDown() override {
        ole::registry::SetWriteScope(Scope::User);
        oletest::FreshRegistry::TearDown();
    }
    // Switches the scope for a single write. The result is kept in hr so that the scope goes back
    // even when the write fails. It goes back to User, not to whatever was set before, so a caller
    // working in Machine scope has to set it again.
    HRESULT SetMachineValue(const std::string& key, const std::string& name,
                            const std::string& data) {
        ole::registry::SetWriteScope(Scope::Machine);
        const HRESULT hr = ole::registry::SetValue(key, name, data);
        ole::registry::SetWriteScope(Scope::User);
        return hr;
    }
};

// A failed stat gives 0, which matches none of the expected modes, so a missing file fails the
// test. The mask keeps the set-id and sticky bits too, so a stray one also shows.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

struct LayerCase {
    const char* name;
    const char* user;     // registry file text after the magic line
    const char* machine;  // likewise
    const char* key;
    const char* value;     // value name
    const char* expected;  // nullptr: no such value is seen
};

class Layering : public ::testing::TestWithParam<LayerCase> {};

// Adds the magic line that the rows leave out, so an empty body is a valid registry without keys.
// It uses EXPECT because ASSERT cannot be used in a function that returns a value.
Tree ParseBody(const char* body) {
    Tree t;
    EXPECT_TRUE(Tree::Parse(std::string("KIT-REGISTRY 1\n") + body, &t)) << body;
    return t;
}

TEST_P(Layering, LookupSeesTheExpectedSource) {
    const LayerCase& c = GetParam();
    // Both layers are parsed from strings and merged in memory, so neither registry file nor the
    // write scope matters here. The user's tree is the first argument.
    const Tree seen = ole::registry::Layered(ParseBody(c.user), ParseBody(c.machine));
    const auto v = seen.GetValue(c.key, c.value);
    if (c.expected == nullptr) {
        // The message, and with it *v, is evaluated only when the check fails, that is, when v
        // holds a value.
        EXPECT_FALSE(v.has_value()) << *v;
    } else {
        EXPECT_EQ(v.value_or("<absent>"), c.expected);
    }
}

// The user's entry hides the machine's as a whole unit: a class, a ProgID or a type library, not a
// single key. With {A}\InprocServer32 in the user's file, the machine's {A}\ToolboxBitmap32
// disappears as well, while {B} stays visible. In the same way, the user's version 2.0 of {L}
// hides the machine's 1.0. Settings under HKEY_CURRENT_USER are not taken from the machine file at
// all.
const LayerCase kLayerCases[] = {
    {"MachineClassShowsWhenTheUserHasNone", "",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n@=\"/usr/lib/m.ocx\"\n",
     "HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/usr/lib/m.ocx"},
    {"UserClassHidesTheMachineOne",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n@=\"/home/u/m.ocx\"\n",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n@=\"/usr/lib/m.ocx\"\n",
     "HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32", "", "/home/u/m.ocx"},
    {"AValueOnlyTheMachineHasIsHiddenWithTheWholeClass",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\InprocServer32]\n@=\"/home/u/m.ocx\"\n",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}\\ToolboxBitmap32]\n@=\"/usr/lib/m.ocx, 1\"\n",
     "HKEY_CLASSES_ROOT\\CLSID\\{A}\\ToolboxBitmap32", "", nullptr},
    {"OtherMachineClassesStayBesideTheUsersOwn",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n@=\"user class\"\n",
     "[HKEY_CLASSES_ROOT\\CLSID\\{B}]\n@=\"machine class\"\n", "HKEY_CLASSES_ROOT\\CLSID\\{B}", "",
     "machine class"},
    {"UserProgIdHidesTheMachineOne", "[HKEY_CLASSES_ROOT\\Lib.Thing\\CLSID]\n@=\"{A}\"\n",
     "[HKEY_CLASSES_ROOT\\Lib.Thing\\CLSID]\n@=\"{B}\"\n", "HKEY_CLASSES_ROOT\\Lib.Thing\\CLSID",
     "", "{A}"},
    {"UserTypeLibraryHidesEveryMachineVersionOfIt",
     "[HKEY_CLASSES_ROOT\\TypeLib\\{L}\\2.0]\n@=\"user lib\"\n",
     "[HKEY_CLASSES_ROOT\\TypeLib\\{L}\\1.0]\n@=\"machine lib\"\n",
     "HKEY_CLASSES_ROOT\\TypeLib\\{L}\\1.0", "", nullptr},
    {"ContainerNamesMatchWithoutRegardToCase",
     "[HKEY_CLASSES_ROOT\\clsid\\{a}]\n@=\"user class\"\n",
     "[HKEY_CLASSES_ROOT\\CLSID\\{A}]\n@=\"machine class\"\n", "HKEY_CLASSES_ROOT\\CLSID\\{A}", "",
     "user class"},
    {"MachineFileGivesNoPerUserSettings", "",
     "[HKEY_CURRENT_USER\\Software\\VESKO]\n\"PortAccess\"=\"devport\"\n",
     "HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Registry, Layering, ::testing::ValuesIn(kLayerCases), kittest::RowName());

// The fixture starts with an absolute override in force. A relative path counts as no override,
// just like an unset variable, and both fall back to the built-in path.
TEST_F(MachineRegistry, PathFollowsTheOverrideOnlyWhenItIsAbsolute) {
    EXPECT_TRUE(ole::registry::MachineRegistryOverridden());
    EXPECT_EQ(ole::registry::MachineRegistryPath(), SystemRegistryFile());
    kittest::ScopedEnv override("VESKO_SYSTEM_REGISTRY", "relative/registry");
    EXPECT_FALSE(ole::registry::MachineRegistryOverridden());
    EXPECT_EQ(ole::registry::MachineRegistryPath(), OLE_MACHINE_REGISTRY);
    override.Set(std::nullopt);
    EXPECT_EQ(ole::registry::MachineRegistryPath(), OLE_MACHINE_REGISTRY);
}

TEST_F(MachineRegistry, WriteScopeChoosesTheFileAndUserOverridesComeAndGo) {
    // A machine-wide write must not create the per-user file, and a lookup in User scope still
    // finds the value through the lower layer.
    ASSERT_EQ(SetMachineValue(kClass, "", "machine"), S_OK);
    EXPECT_FALSE(std::filesystem::exists(RegistryFile()));
    EXPECT_EQ(ole::registry::GetValue(kClass), "machine");

    ASSERT_EQ(ole::registry::SetValue(kClass, "", "user"), S_OK);
    EXPECT_EQ(ole::registry::GetValue(kClass), "user");

    // Code running for a machine-wide registration decides on the machine-wide file alone.
    ole::registry::SetWriteScope(Scope::Machine);
    EXPECT_EQ(ole::registry::RegistryPath(), SystemRegistryFile());
    EXPECT_EQ(ole::registry::GetValue(kClass), "machine");
    ole::registry::SetWriteScope(Scope::User);
    EXPECT_EQ(ole::registry::RegistryPath(), RegistryFile());

    // In User scope the deletion takes away only the user's key. The machine's value, hidden until
    // now, shows again, and its file still holds it.
    ASSERT_EQ(ole::registry::DeleteTree(kClass), S_OK);
    EXPECT_EQ(ole::registry::GetValue(kClass), "machine");
    EXPECT_NE(ReadFile(SystemRegistryFile()).find("machine"), std::string::npos);
}

TEST_F(MachineRegistry, IsReadableByEveryoneWhateverTheUmask) {
    // A umask of 077 would cut 0644 down to 0600 and 0755 to 0700, so the expected modes come out
    // only if the writer sets them itself. The umask belongs to the whole process, so it is put
    // back before an ASSERT can leave the test.
    const mode_t old = ::umask(077);
    const HRESULT hr = SetMachineValue(kClass, "", "machine");
    ::umask(old);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(ModeOf(SystemRegistryFile()), 0644u);
    EXPECT_EQ(ModeOf(Dir() + "/system/vesko"), 0755u);
    // Nobody but the owner may hold the writers' lock.
    EXPECT_EQ(ModeOf(Dir() + "/system/vesko/registry.lock"), 0600u);
    // rfind with position 0 can match only at the start, so this checks that the file begins with
    // the magic line and the comment.
    EXPECT_EQ(ReadFile(SystemRegistryFile()).rfind("KIT-REGISTRY 1\n# Machine-wide", 0), 0u);
}

TEST_F(MachineRegistry, DamagedMachineFileIsNamedAndLeftAloneWhileUserWritesGoOn) {
    // The section header lacks its closing bracket, so the file cannot be parsed. A full snapshot
    // then fails instead of quietly using the user's layer alone.
    const std::string damaged = "KIT-REGISTRY 1\n[HKEY_CLASSES_ROOT\\CLSID\n";
    WriteFile(SystemRegistryFile(), damaged);
    Tree t;
    EXPECT_EQ(ole::registry::Snapshot(&t), REGDB_E_READREGDB);
    EXPECT_NE(ole::LastErrorDetail().find(SystemRegistryFile()), std::string::npos)
        << ole::LastErrorDetail();
    EXPECT_EQ(ole::registry::SetValue("HKEY_CURRENT_USER\\Software\\VESKO", "PortAccess", "sim"),
              S_OK);
    // The machine-wide write has to stop with the read error, since writing out a new tree would
    // destroy whatever the damaged file still holds; the next check compares its whole text.
    EXPECT_EQ(SetMachineValue(kClass, "", "machine"), REGDB_E_READREGDB);
    EXPECT_EQ(ReadFile(SystemRegistryFile()), damaged);
}

}  // namespace

// The simulated loopback plug and line faults: what the status register of a printer port reads
// for given data, control and stored status bytes, and the refusal of malformed settings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fixtures.h"
#include "kittest/row_name.h"
#include "portio/portio.h"

namespace portio {
namespace {

using ::testing::HasSubstr;
using testing::PortErrorOf;
using testing::ScopedEnv;
using testing::TempDir;

// Settings of the simulated connector in the order plug, stuck pins, shorts. The explicit defaults
// let a row give only the leading ones: {"A"} is a plug without faults, and {"", "2:1"} a stuck
// pin without a plug.
struct Faults {
    std::string plug = std::string(), stuck = std::string(), shorts = std::string();
};

// Opens the sim backend on the given file. Malformed settings make Open throw, which the refusal
// tests rely on; the caller owns the returned object.
std::unique_ptr<PortAccess> OpenWith(const std::filesystem::path& file, const Faults& f) {
    Choice choice{"sim", file.string()};
    choice.simPlug = f.plug;
    choice.simStuck = f.stuck;
    choice.simShort = f.shorts;
    return Open(choice);
}

// Status bits: nFault (pin 15) 0x08, Select (13) 0x10, PError (12) 0x20, nAck (10) 0x40, and
// 0x80 is set when Busy (11) is low. Bits 0-2 carry no line.
struct ModelCase {
    const char* name;
    Faults faults;
    // Data is at this port, status at the next and control at the one after, so 0x378 stands for
    // 0x378 to 0x37A.
    uint16_t base;
    uint8_t data, control, storedStatus;
    uint8_t status;  // what a read of base + 1 gives
    friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class SimPlugModel : public ::testing::TestWithParam<ModelCase> {};

// The three registers are written first and read afterwards, because the status depends on data
// and control together. The stored status byte supplies bits 0 to 2 and the level of each input
// that nothing else drives.
TEST_P(SimPlugModel, StatusReadsWhatTheNetsCarry) {
    const ModelCase& c = GetParam();
    TempDir dir;
    auto ports = OpenWith(dir / "ports.sim", c.faults);
    ports->WriteByte(c.base, c.data);
    // Adding 1 to a 16-bit port gives an int, hence the cast back to the port type.
    ports->WriteByte(static_cast<uint16_t>(c.base + 1), c.storedStatus);
    ports->WriteByte(static_cast<uint16_t>(c.base + 2), c.control);

    EXPECT_EQ(ports->ReadByte(static_cast<uint16_t>(c.base + 1)), c.status);
    // The latches read back what was written, whatever the lines carry.
    EXPECT_EQ(ports->ReadByte(c.base), c.data);
    EXPECT_EQ(ports->ReadByte(static_cast<uint16_t>(c.base + 2)), c.control);
    // Words see the same status byte as bytes do, in either half.
    EXPECT_EQ(ports->ReadWord(c.base), c.data | c.status << 8);
    // The lower port supplies the low byte. In the row for plug B, status 0x28 and control 0x01
    // read as the word 0x0128 here.
    EXPECT_EQ(ports->ReadWord(static_cast<uint16_t>(c.base + 1)), c.status | c.control << 8);
}

// Plug A ties D0 to D4 to pins 15, 13, 12, 10 and 11. Data 0x05 raises pins 15 and 12, giving 0x08
// and 0x20; Busy is low, which adds 0x80, and the stored 0x07 fills the low bits: 0xAF. Data 0x1F
// raises all five, and Busy being high clears 0x80: 0x78. Holding pin 15 or pin 2 low then takes
// away 0x08, leaving 0x70. With pins 2 and 3 shorted, data 0x01 pulls both low and only the 0x80
// of Busy remains. An output decides over the stored level of an input joined to it.
INSTANTIATE_TEST_SUITE_P(
    Rows, SimPlugModel,
    ::testing::Values(
        ModelCase{
            "without plug and faults the stored status is read", {}, 0x378, 0x1F, 0x00, 0x5A, 0x5A},
        // D0 and D2 high: pins 15 and 12 high, 13 and 10 low, Busy (D4) low.
        ModelCase{
            "plug A carries data lines to status lines", {"A"}, 0x378, 0x05, 0x00, 0x07, 0xAF},
        ModelCase{"plug A with every wired data line high", {"A"}, 0x378, 0x1F, 0x00, 0x00, 0x78},
        // nStrobe low (bit 0 set), nAutoFd high, nInit low, nSelectIn high, D0 high.
        ModelCase{"plug B carries control lines through their inversions",
                  {"B"},
                  0x378,
                  0x01,
                  0x01,
                  0x00,
                  0x28},
        ModelCase{
            "plug name is trimmed and of either case", {" b "}, 0x378, 0x01, 0x01, 0x00, 0x28},
        ModelCase{"plug at 0x278", {"A"}, 0x278, 0x1F, 0x00, 0x00, 0x78},
        ModelCase{"plug at 0x3BC", {"A"}, 0x3BC, 0x1F, 0x00, 0x00, 0x78},
        ModelCase{"ports of no printer port read as stored", {"A"}, 0x300, 0x1F, 0x00, 0x00, 0x00},
        ModelCase{"a stuck input holds its level against the plug",
                  {"A", "15:0"},
                  0x378,
                  0x1F,
                  0x00,
                  0x00,
                  0x70},
        ModelCase{"a stuck output holds the input it is wired to",
                  {"A", "2:0"},
                  0x378,
                  0x1F,
                  0x00,
                  0x00,
                  0x70},
        ModelCase{"a stuck high line reads high whatever drives it",
                  {"A", "11:1"},
                  0x378,
                  0x00,
                  0x00,
                  0x00,
                  0x00},
        ModelCase{"a short is the wired AND of the outputs it joins",
                  {"A", "", "2-3"},
                  0x378,
                  0x01,
                  0x00,
                  0x00,
                  0x80},
        ModelCase{"a short of two high outputs reads high",
                  {"A", "", "2-3"},
                  0x378,
                  0x03,
                  0x00,
                  0x00,
                  0x98},
        ModelCase{"a short without plug joins an output to an input",
                  {"", "", "3-13"},
                  0x378,
                  0x02,
                  0x00,
                  0x00,
                  0x10},
        ModelCase{"a short of two inputs reads the AND of their stored levels",
                  {"", "", "13-15"},
                  0x378,
                  0x00,
                  0x00,
                  0x0F,
                  0x07},
        ModelCase{"conflicting stuck levels on one net: low wins",
                  {"", "2:1,15:0", "2-15"},
                  0x378,
                  0xFF,
                  0x00,
                  0xF8,
                  0xF0},
        ModelCase{"blanks around entries are allowed",
                  {"", " 15 : 0 , 13:1 ", " 3 - 12 "},
                  0x378,
                  0x00,
                  0x00,
                  0x08,
                  0x10}),
    kittest::RowName());

TEST(SimPlug, WritesAreStoredAsWithoutPlug) {
    TempDir dir;
    auto plugged = OpenWith(dir / "ports.sim", {"A", "15:0", "2-3"});
    // Opened on the same file before anything is written, so its reads also show that writes
    // through one object reach another that is already open.
    auto plain = OpenWith(dir / "ports.sim", {});
    plugged->WriteByte(0x378, 0x1F);
    plugged->WriteByte(0x379, 0x42);
    // A word at 0x37A also fills 0x37B, so both get 0x0C.
    plugged->WriteWord(0x37A, 0x0C0C);
    EXPECT_EQ(plain->ReadByte(0x378), 0x1F);
    // The stored byte comes back untouched. Read through the plug it would differ: D2 is high in
    // 0x1F and raises pin 12, bit 0x20, which 0x42 does not have.
    EXPECT_EQ(plain->ReadByte(0x379), 0x42);
    EXPECT_EQ(plain->ReadWord(0x37A), 0x0C0C);
}

struct BadSetting {
    const char* name;
    Faults faults;
    // Each substring must occur, in whatever order; rows list the setting's names, the offending
    // part and the accepted form as far as they matter.
    std::vector<std::string> said;  // substrings of the refusal
    friend void PrintTo(const BadSetting& c, std::ostream* os) { *os << c.name; }
};

class SimPlugSettingRefused : public ::testing::TestWithParam<BadSetting> {};

TEST_P(SimPlugSettingRefused, NamesTheSettingTheBadPartAndTheForm) {
    const BadSetting& c = GetParam();
    TempDir dir;
    const std::string message = PortErrorOf([&] { OpenWith(dir / "ports.sim", c.faults); });
    for (const std::string& part : c.said) {
        EXPECT_THAT(message, HasSubstr(part));
    }
    // The settings must be checked before the file is created, or a typing error would leave an
    // empty simulation behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "ports.sim")) << "refused settings made the file";
}

// The accepted forms as the messages spell them; they must match the text of the refusal exactly.
const char kStuckForm[] = "PIN:LEVEL[,PIN:LEVEL...]";
const char kShortForm[] = "PIN-PIN[,PIN-PIN...]";

// Pin 26 is the first number past the 25-pin connector, and 0 is the one below it. The pin
// 99999999999 does not fit in 32 bits, yet it must be reported in full as not on the connector
// instead of wrapping round to a valid pin. One bad entry refuses the whole list, even when the
// others are well formed, as in "2:1,26:1".
INSTANTIATE_TEST_SUITE_P(
    Rows, SimPlugSettingRefused,
    ::testing::Values(
        BadSetting{"unknown wiring",
                   {"C"},
                   {"VESKO_SIM_PLUG", "\\SimPlug", "\"C\" is not a known wiring", "Write A or B"}},
        BadSetting{"stuck pin beyond the connector",
                   {"", "2:1,26:1"},
                   {"VESKO_SIM_STUCK", "\\SimStuck", "\"2:1,26:1\"",
                    "pin 26 is not on the connector", kStuckForm}},
        BadSetting{"stuck pin 0", {"", "0:1"}, {"pin 0 is not on the connector", kStuckForm}},
        BadSetting{"stuck ground pin", {"", "18:0"}, {"pin 18 is a ground pin", kStuckForm}},
        BadSetting{"stuck level other than 0 or 1",
                   {"", "2:2"},
                   {"the level \"2\" is neither 0 nor 1", kStuckForm}},
        BadSetting{"stuck pin without level", {"", "2"}, {"\"2\" gives no level", kStuckForm}},
        BadSetting{"stuck pin that is no number",
                   {"", "D0:1"},
                   {"\"D0\" is not a pin number", kStuckForm}},
        BadSetting{
            "stuck list with an empty entry", {"", "2:1,,3:0"}, {"an empty entry", kStuckForm}},
        BadSetting{"pin shorted to itself",
                   {"", "", "5-5"},
                   {"VESKO_SIM_SHORT", "\\SimShort", "pin 5 is shorted to itself", kShortForm}},
        BadSetting{
            "short to a ground pin", {"", "", "2-25"}, {"pin 25 is a ground pin", kShortForm}},
        BadSetting{"short beyond the connector",
                   {"", "", "2-99999999999"},
                   {"pin 99999999999 is not on the connector", kShortForm}},
        BadSetting{"short without a dash", {"", "", "2+3"}, {"names no two pins", kShortForm}}),
    kittest::RowName());

// The three settings come from the environment or the registry as the backend does.
struct ResolveFaultCase {
    const char* name;
    // An absent value means unset, which the rows keep apart from one that is present but blank.
    std::optional<std::string> env, registry;
    std::string chosen;
    friend void PrintTo(const ResolveFaultCase& c, std::ostream* os) { *os << c.name; }
};

class ResolveSimFaults : public ::testing::TestWithParam<ResolveFaultCase> {};

TEST_P(ResolveSimFaults, EnvironmentWinsOverTheRegistry) {
    const ResolveFaultCase& c = GetParam();
    // Ties a variable to its members in Settings and Choice through member pointers, so one loop
    // can run the same checks on all three settings.
    struct Field {
        const char* variable;
        std::optional<std::string> Settings::*value;
        std::string Choice::*chosen;
    };
    const Field fields[] = {{"VESKO_SIM_PLUG", &Settings::simPlug, &Choice::simPlug},
                            {"VESKO_SIM_STUCK", &Settings::simStuck, &Choice::simStuck},
                            {"VESKO_SIM_SHORT", &Settings::simShort, &Choice::simShort}};
    for (const Field& field : fields) {
        SCOPED_TRACE(field.variable);
        // The other two settings are set everywhere, to see that each is read from its own place.
        ScopedEnv plug("VESKO_SIM_PLUG", "other");
        ScopedEnv stuck("VESKO_SIM_STUCK", "other");
        ScopedEnv shorts("VESKO_SIM_SHORT", "other");
        // Comes after the three guards above and so replaces the value of the variable under test;
        // an absent value unsets it.
        ScopedEnv own(field.variable, c.env);
        Settings settings{{}, {}, {}, "other", "other", "other"};
        // The dot before the field's member binds more tightly than the member pointer operator,
        // so this assigns to the member of settings that the field points to.
        settings.*field.value = c.registry;
        const Choice choice = Resolve(settings);
        EXPECT_EQ(choice.*field.chosen, c.chosen);
        for (const Field& other : fields) {
            // Comparing addresses works because both loops go over references into the same array,
            // not copies.
            if (&other != &field) {
                EXPECT_EQ(choice.*other.chosen, "other");
            }
        }
    }
}

// The order is environment, registry, then an empty string for no setting. A blank value is
// skipped at each step, so "  " in the environment lets "B" from the registry through.
INSTANTIATE_TEST_SUITE_P(
    Rows, ResolveSimFaults,
    ::testing::Values(ResolveFaultCase{"nothing set gives none", {}, {}, ""},
                      ResolveFaultCase{"registry value is used", {}, "B", "B"},
                      ResolveFaultCase{"environment wins", "A", "B", "A"},
                      ResolveFaultCase{"blank environment counts as unset", "  ", "B", "B"},
                      ResolveFaultCase{"blank registry value gives none", {}, " \t", ""}),
    kittest::RowName());

TEST(ResolveSimFaultsPrivileged, AreHonouredForTheyNameNoFile) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "a privileged process is needed; run as root";
    }
    ScopedEnv plug("VESKO_SIM_PLUG", "B");
    ScopedEnv stuck("VESKO_SIM_STUCK", "2:1");
    ScopedEnv shorts("VESKO_SIM_SHORT", "2-3");
    // With empty settings the three values can only have come from the environment.
    const Choice choice = Resolve(Settings{});
    EXPECT_EQ(choice.simPlug, "B");
    EXPECT_EQ(choice.simStuck, "2:1");
    EXPECT_EQ(choice.simShort, "2-3");
}

}  // namespace
}  // namespace portio

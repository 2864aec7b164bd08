// Which ports direct and devport reach: only the registers of parallel ports the kernel knows,
// unless the user opted in to every port with the registry value AnyPort.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tuple>

#include "fixtures.h"
#include "portio/portio.h"
#include "portio/system.h"

namespace portio {
namespace {

using testing::FakeMachine;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::PortErrorOf;

enum class Width { Byte, Word };

// One access to attempt. The AnyPort parameter picks which of the two expectation columns applies,
// so a single row describes four runs: two backends, each with and without the opt-in.
struct RangeCase {
    const char* name;
    bool parportKnown;  // the kernel lists parport0 at 888
    uint16_t port;
    Width width;
    bool servedWithoutAnyPort;
    bool servedWithAnyPort;
    // Used only when the access is refused; rows served in both modes hold a filler 0. Without
    // AnyPort it is the first port of the access that lies out of reach, so a word at 890 names
    // 891, while a word at 887 names 887.
    uint16_t refusedPort;  // the port a refusal names
    friend void PrintTo(const RangeCase& c, std::ostream* os) { *os << c.name; }
};

// With parport0 at 888 the reachable registers are 888 to 890. A word covers its own port and the
// next and needs both: 889 covers 889 and 890 and is served, 890 also covers 891 and is refused.
const RangeCase kRangeCases[] = {
    {"DataRegister", true, 888, Width::Byte, true, true, 0},
    {"ControlRegister", true, 890, Width::Byte, true, true, 0},
    {"WordOverStatusAndControl", true, 889, Width::Word, true, true, 0},
    {"JustBelowTheBase", true, 887, Width::Byte, false, true, 887},
    {"JustPastTheControlRegister", true, 891, Width::Byte, false, true, 891},
    {"WordReachingOnePastControl", true, 890, Width::Word, false, true, 891},
    {"WordEndingAtTheBase", true, 887, Width::Word, false, true, 887},
    {"DmaControllerPortZero", true, 0, Width::Byte, false, true, 0},
    {"LastPort", true, 65535, Width::Byte, false, true, 65535},
    {"WordAtTheLastPortNeverFits", true, 65535, Width::Word, false, false, 65535},
    {"NoParallelPortKnown", false, 888, Width::Byte, false, true, 888},
};

using RangeParam = std::tuple<RangeCase, const char*, bool>;

class PortRange : public ::testing::TestWithParam<RangeParam> {};

TEST_P(PortRange, ServesOnlyParallelPortRegistersUnlessAnyPortIsSet) {
    // Named one by one, not bound as a structure: clang (and so clang-tidy) cannot yet capture
    // structured bindings in the lambdas below.
    const RangeCase& c = std::get<0>(GetParam());
    const char* const backend = std::get<1>(GetParam());
    const bool anyPort = std::get<2>(GetParam());
    FakeMachine machine;
    // Both are cleared for every row because the backend is a parameter: a refusal has to come
    // from the range check, not from a failing grant or port file.
    machine.kernel->grantError = 0;
    machine.kernel->portFileError = 0;
    if (c.parportKnown) {
        machine.AddParport(0, "888\t1912\n");
    }
    auto ports = Open(Choice{backend, "", anyPort}, machine.env);
    const bool served = anyPort ? c.servedWithAnyPort : c.servedWithoutAnyPort;
    auto& space = *machine.kernel->ports;

    if (served) {
        if (c.width == Width::Byte) {
            ports->WriteByte(c.port, 0x5A);
            EXPECT_EQ(space[c.port], 0x5A);
            EXPECT_EQ(ports->ReadByte(c.port), 0x5A);
        } else {
            ports->WriteWord(c.port, 0x1234);
            // A word goes out low byte first: of 0x1234, the port gets 0x34 and the port above it
            // 0x12.
            EXPECT_EQ(space[c.port], 0x34);
            EXPECT_EQ(space[c.port + 1], 0x12);
            EXPECT_EQ(ports->ReadWord(c.port), 0x1234);
        }
        return;
    }
    // A marker that differs from 0x5A and from 0x34, the byte either write would leave here, so
    // the check further down notices a write that got through before the refusal.
    space[c.port] = 0x77;
    const std::string wrote = PortErrorOf([&] {
        c.width == Width::Byte ? ports->WriteByte(c.port, 0x5A) : ports->WriteWord(c.port, 0x1234);
    });
    const std::string read = PortErrorOf(
        [&] { c.width == Width::Byte ? ports->ReadByte(c.port) : ports->ReadWord(c.port); });
    // Reading and writing must be refused in the same words, which is why the checks below look at
    // the text of the write alone.
    EXPECT_EQ(wrote, read);
    // Refused before anything was reached or asked for: no instruction, no grant, no device.
    EXPECT_THAT(machine.kernel->touched, IsEmpty());
    EXPECT_THAT(machine.kernel->grants, IsEmpty());
    EXPECT_THAT(machine.kernel->opened, IsEmpty());
    EXPECT_EQ(space[c.port], 0x77);

    const std::string named = std::to_string(c.refusedPort);
    EXPECT_THAT(wrote, HasSubstr("Port " + named + " (0x"));
    EXPECT_THAT(wrote, HasSubstr(std::string("through ") + backend));
    // A word at 65535 would need port 65536, which does not exist. It is refused with AnyPort set
    // too, so the row returns before the checks for the parallel port text and the advice to set
    // AnyPort.
    if (c.width == Width::Word && c.port == 65535) {
        EXPECT_THAT(wrote, HasSubstr("65536"));
        return;
    }
    EXPECT_THAT(wrote, HasSubstr(c.parportKnown ? "no register of a parallel port the kernel "
                                                  "knows (parport0 at 888-890)"
                                                : "knows no parallel port"));
    EXPECT_THAT(wrote, HasSubstr("olereg --set 'HKCU\\Software\\VESKO' AnyPort 1"));
}

// Joins the three parameters into a unique test name such as DataRegister_direct_AnyPort.
// GoogleTest accepts only letters, digits and underscores here, so row names must hold no blanks.
std::string RangeName(const ::testing::TestParamInfo<RangeParam>& info) {
    const auto& [c, backend, anyPort] = info.param;
    return std::string(c.name) + "_" + backend + (anyPort ? "_AnyPort" : "_ParallelPortsOnly");
}

// Crosses 11 rows with 2 backends and both AnyPort states, 44 tests in all.
INSTANTIATE_TEST_SUITE_P(Table, PortRange,
                         ::testing::Combine(::testing::ValuesIn(kRangeCases),
                                            ::testing::Values("direct", "devport"),
                                            ::testing::Bool()),
                         RangeName);

// Without AnyPort, a word of direct is still one word instruction, granted for its two ports.
TEST(PortRange, DirectWordInsideIsOneInstruction) {
    FakeMachine machine;
    machine.kernel->grantError = 0;
    machine.AddParport(0, "888\n");
    auto ports = Open(Choice{"direct", ""}, machine.env);
    ports->WriteWord(888, 0x0102);
    // The value is logged in decimal: 0x0102 is 258. Two byte instructions would show up as two
    // entries and fail the match.
    EXPECT_THAT(machine.kernel->instructions, ::testing::ElementsAre("out16 888=258"));
    EXPECT_THAT(machine.kernel->grants, ::testing::ElementsAre(testing::Grant{888, 2}));
}

TEST(PortRange, AParallelPortWhoseDriverCameLaterIsServed) {
    FakeMachine machine;
    machine.kernel->portFileError = 0;
    auto ports = Open(Choice{"devport", ""}, machine.env);
    // This first refusal matters: it makes the backend look for parallel ports while there are
    // none. The same object must serve port 632 afterwards, so an empty result must not be kept
    // for its lifetime.
    EXPECT_THAT(PortErrorOf([&] { ports->ReadByte(632); }), HasSubstr("knows no parallel port"));
    machine.AddParport(1, "632\n");
    (*machine.kernel->ports)[632] = 9;
    EXPECT_EQ(ports->ReadByte(632), 9);
}

struct AnyPortCase {
    const char* name;
    std::optional<std::string> registry;
    bool anyPort;
};

class AnyPortSetting : public ::testing::TestWithParam<AnyPortCase> {};

// The value is trimmed before it is compared with 1, so blanks around it do no harm. Other text,
// including 2 and yes, leaves the restriction in place.
TEST_P(AnyPortSetting, IsOnOnlyForTheRegistryValueOne) {
    Settings settings;
    settings.anyPort = GetParam().registry;
    EXPECT_EQ(Resolve(settings).anyPort, GetParam().anyPort);
}

INSTANTIATE_TEST_SUITE_P(Values, AnyPortSetting,
                         ::testing::Values(AnyPortCase{"AbsentIsOff", std::nullopt, false},
                                           AnyPortCase{"OneIsOn", "1", true},
                                           AnyPortCase{"OneWithBlanksIsOn", " 1\n", true},
                                           AnyPortCase{"ZeroIsOff", "0", false},
                                           AnyPortCase{"EmptyIsOff", "", false},
                                           AnyPortCase{"WordIsOff", "yes", false},
                                           AnyPortCase{"OtherNumberIsOff", "2", false}),
                         testing::RowName());

}  // namespace
}  // namespace portio

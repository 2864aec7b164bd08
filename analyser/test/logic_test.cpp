// Pin table, decoding, refresh order, toggle arithmetic and the key table of pinlark.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "commands.h"
#include "fakes.h"
#include "formdata.h"
#include "pintable.h"
#include "refresh.h"

namespace pinlark {
namespace {

using testing::FakeDisplay;
using testing::FakePorts;

// Collects the rows with toggles set, in table order, so the comparison fixes both which pins
// toggle and the order in which the table lists them.
TEST(PinTable, OnlyTheElevenOutputLinesToggle) {
    std::vector<int> toggling;
    for (const PinRow& row : pinTable()) {
        if (row.toggles) {
            toggling.push_back(row.pin);
        }
    }
    EXPECT_EQ(toggling, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 14, 16, 17}));
}

// Samples one row or more from each register. On the data register pin n carries bit n - 2, so pin
// 5 is bit 3 with weight 1 << 3 = 8.
TEST(PinTable, RowsCarryRegisterBitAndPolarity) {
    EXPECT_EQ(pinRow(5).reg, Register::Data);
    EXPECT_EQ(pinRow(5).weight, 8);
    EXPECT_EQ(pinRow(5).nameObject, "Bit3");
    EXPECT_EQ(pinRow(11).reg, Register::Status);
    EXPECT_EQ(pinRow(11).weight, 128);
    EXPECT_EQ(pinRow(14).polarity, Polarity::Inverted);
    EXPECT_EQ(pinRow(16).polarity, Polarity::AsRead);
    EXPECT_EQ(pinRow(17).nameObject, "SD");
    EXPECT_EQ(pinRow(1).polarity, Polarity::NotShown);
    EXPECT_EQ(pinRow(25).reg, Register::None);
    EXPECT_EQ(pinRow(25).number, "25");
    // Valid pin numbers run from 1 to 25. The lookups of 0 and 26 probe just outside both ends and
    // must throw rather than return a neighbouring row.
    EXPECT_THROW(pinRow(0), std::out_of_range);
    EXPECT_THROW(pinRow(26), std::out_of_range);
}

// Checks the table against the key lookup in both directions: a toggling row needs a caption, a
// unique menu name and keys that lead back to its own pin, and other rows must have neither keys
// nor a menu name.
TEST(PinTable, EveryTogglingLineHasKeysAndAMenuEntryThatReachIt) {
    std::set<std::string_view> names;
    for (const PinRow& row : pinTable()) {
        if (!row.toggles) {
            EXPECT_TRUE(row.keys.empty() && row.menuName.empty()) << "pin " << row.pin;
            continue;
        }
        EXPECT_FALSE(row.menuCaption.empty()) << "pin " << row.pin;
        // insert().second is false when the name is already in the set, so two lines sharing a
        // menu name fail here.
        EXPECT_TRUE(names.insert(row.menuName).second) << "pin " << row.pin;
        // An empty key list would let the loop below pass without checking a single key, so it is
        // ruled out first.
        ASSERT_FALSE(row.keys.empty()) << "pin " << row.pin;
        for (char key : row.keys) {
            // pinForCharacter returns an optional. An empty one never equals an int, so a key
            // listed in the table but unknown to the lookup fails too.
            EXPECT_EQ(pinForCharacter(key), row.pin) << "key " << key;
        }
    }
}

// The second argument is a bit number, not a weight: control bit 3 (weight 8) is pin 17. Bits
// without a displayed pin give a null pointer, which callers have to check for.
TEST(PinTable, ShownRowFindsTheDisplayedPinOfARegisterBit) {
    EXPECT_EQ(shownRow(Register::Control, 3)->pin, 17);
    EXPECT_EQ(shownRow(Register::Status, 7)->pin, 11);
    EXPECT_EQ(shownRow(Register::Data, 0)->pin, 2);
    EXPECT_EQ(shownRow(Register::Control, 0), nullptr);  // Strobe is not shown
    EXPECT_EQ(shownRow(Register::Control, 4), nullptr);
    EXPECT_EQ(shownRow(Register::Status, 2), nullptr);
}

// shownBits is the compact form of shownRow, indexed by bit number, and the two must agree for all
// eight bits of each register, including Register::None. A bit with no displayed pin has pin 0 and
// is not inverted.
TEST(PinTable, ShownBitsAreTheShownRowsInBrief) {
    for (const Register reg :
         {Register::None, Register::Data, Register::Status, Register::Control}) {
        for (int bit = 0; bit < 8; ++bit) {
            const PinRow* row = shownRow(reg, bit);
            const ShownBit b = shownBits(reg)[static_cast<size_t>(bit)];
            EXPECT_EQ(b.pin, row != nullptr ? row->pin : 0) << static_cast<int>(reg) << "/" << bit;
            EXPECT_EQ(b.inverted, row != nullptr && row->polarity == Polarity::Inverted)
                << static_cast<int>(reg) << "/" << bit;
        }
    }
}

// ----- decoding

struct DecodeCase {
    const char* name;
    Register reg;
    int value;
    // Has to be written in ascending order, because the test sorts the decoded pins before it
    // compares.
    std::vector<int> lit;  // of the pins this register shows
};

// Carries only the parameter type. The plain TEST cases of the same name further down do not use
// this fixture.
class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, LightsThePinsOfTheSetBits) {
    const DecodeCase& c = GetParam();
    std::vector<int> lit;
    for (const PinState& p : decodeRegister(c.reg, c.value)) {
        if (p.lit) {
            lit.push_back(p.pin);
        }
    }
    // decodeRegister delivers pins from the highest bit down, so data 165 arrives as 9, 7, 4, 2
    // and is sorted to match the case.
    std::sort(lit.begin(), lit.end());
    EXPECT_EQ(lit, c.lit);
}

// 165 is 128 + 32 + 4 + 1, that is bits 7, 5, 2 and 0, or pins 9, 7, 4 and 2. Control 204 is 128 +
// 64 + 8 + 4: bits 7 and 6 have no pin, bit 3 is set and so turns inverted pin 17 off, bit 2
// lights pin 16, and the clear bit 1 lights inverted pin 14.
INSTANTIATE_TEST_SUITE_P(
    Registers, Decode,
    ::testing::Values(
        DecodeCase{"data_165_lights_pins_2_4_7_9", Register::Data, 165, {2, 4, 7, 9}},
        DecodeCase{"data_0_lights_nothing", Register::Data, 0, {}},
        DecodeCase{"data_255_lights_all_data_pins", Register::Data, 255, {2, 3, 4, 5, 6, 7, 8, 9}},
        DecodeCase{"control_0_lights_inverted_LF_and_sd", Register::Control, 0, {14, 17}},
        DecodeCase{"control_1_strobe_is_not_shown", Register::Control, 1, {14, 17}},
        DecodeCase{"control_14_lights_only_Init", Register::Control, 14, {16}},
        DecodeCase{"control_204_skips_bits_7_and_6", Register::Control, 204, {14, 16}},
        DecodeCase{"control_196_lights_LF_Init_sd", Register::Control, 196, {14, 16, 17}},
        DecodeCase{"status_7_low_bits_are_not_shown", Register::Status, 7, {}},
        DecodeCase{"status_127_all_but_busy", Register::Status, 127, {10, 12, 13, 15}},
        DecodeCase{"status_128_only_busy", Register::Status, 128, {11}}),
    testing::RowName());

// Reference model with bit masks; the decoding itself subtracts weights from the top down.
TEST(Decode, AgreesWithThePinTableForEveryByte) {
    for (Register reg : {Register::Data, Register::Status, Register::Control}) {
        for (int v = 0; v < 256; ++v) {
            std::set<int> expected;
            // Holds every pin the register displays, lit or not, to check that the decoder reports
            // unlit pins as well. Without them an indicator could never be switched off again.
            std::set<int> shown;
            for (const PinRow& row : pinTable()) {
                if (row.reg != reg || row.polarity == Polarity::NotShown) {
                    continue;
                }
                shown.insert(row.pin);
                const bool bit = (v & row.weight) != 0;
                // An as-read pin is lit when its bit is set, an inverted one when it is clear. For
                // control 4, pin 16 is lit by its set bit, and pins 14 and 17 by their clear bits.
                if (row.polarity == Polarity::AsRead ? bit : !bit) {
                    expected.insert(row.pin);
                }
            }
            std::set<int> lit;
            std::set<int> set;
            for (const PinState& p : decodeRegister(reg, v)) {
                set.insert(p.pin);
                if (p.lit) {
                    lit.insert(p.pin);
                }
            }
            // ASSERT ends the test at the first mismatch, so a broken decoder gives one message
            // instead of up to 768, one for each of 3 registers times 256 values.
            ASSERT_EQ(set, shown) << "register " << static_cast<int>(reg) << " value " << v;
            ASSERT_EQ(lit, expected) << "register " << static_cast<int>(reg) << " value " << v;
        }
    }
}

// Within each register the pins come from bit 7 down to bit 0. For status that gives 11, 10, 12,
// 13, 15, which is not the numeric order of the pins, so sorting by pin number would break this.
TEST(Decode, SetsPinsInTopDownOrder) {
    std::vector<int> order;
    for (Register reg : {Register::Data, Register::Control, Register::Status}) {
        for (const PinState& p : decodeRegister(reg, 0)) {
            order.push_back(p.pin);
        }
    }
    EXPECT_EQ(order, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 17, 16, 14, 11, 10, 12, 13, 15}));
}

// ----- refresh

TEST(Refresh, AccessesThePortsInTheFixedOrder) {
    FakePorts ports;
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    // The first address is passed on as the typed text and the other two as numbers counted up
    // from it. The labels then read addresses and values of ports 1, 2 and 3, after which control
    // and status are read a second time for their pins. Data is read just once and serves both its
    // label and its pins.
    EXPECT_EQ(ports.space.log,
              (std::vector<std::string>{
                  "Port1.Address=text:888", "Port2.Address=number:889", "Port3.Address=number:890",
                  "Port1.Address?", "Port1.Value?", "Port2.Address?", "Port2.Value?",
                  "Port3.Address?", "Port3.Value?", "Port3.Value?", "Port2.Value?"}));
}

TEST(Refresh, IsOneBurstAroundAllItsAccesses) {
    FakePorts ports;
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    refreshPort("888", ports.set(), display);
    // The number after the @ is how many accesses had been logged by then. A refresh makes 11:
    // three address writes, three address reads and five value reads. The second burst therefore
    // runs from 11 to 22.
    EXPECT_EQ(ports.space.bursts,
              (std::vector<std::string>{"begin@0", "end@11", "begin@11", "end@22"}));
}

TEST(Refresh, FailingStepStillEndsTheBurst) {
    FakePorts ports;
    // This is the seventh access: three address writes, then address and value of port 1, then
    // address and value of port 2. The failed access is logged as well, hence end@7 below.
    ports.space.failAt = "Port2.Value?";
    FakeDisplay display;
    EXPECT_THROW(refreshPort("888", ports.set(), display), AutomationError);
    EXPECT_EQ(ports.space.bursts, (std::vector<std::string>{"begin@0", "end@7"}));
}

// The burst is optional: when it is refused, the refresh carries on with the same 11 accesses, and
// no end is issued for a burst that never began.
TEST(Refresh, BurstThatCannotBeginLeavesTheSameAccessesUnbracketed) {
    FakePorts ports;
    ports.burst.refuse = true;
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    EXPECT_EQ(ports.space.bursts, (std::vector<std::string>{"begin refused"}));
    EXPECT_EQ(ports.space.log.size(), 11u);
    EXPECT_EQ(display.labels[Register::Data], "Data (888): 0");
}

// The addresses in the labels come from reading the ports back, not from the text passed in. The
// lit pins combine data 165 (2, 4, 7, 9), status 128 (11) and control 204 (14, 16).
TEST(Refresh, LabelsShowTheAddressesReadBackAndTheValues) {
    FakePorts ports;
    ports.space.registers = {{632, 165}, {633, 128}, {634, 204}};
    FakeDisplay display;
    refreshPort("632", ports.set(), display);
    EXPECT_EQ(display.labels[Register::Data], "Data (632): 165");
    EXPECT_EQ(display.labels[Register::Status], "Status (633): 128");
    EXPECT_EQ(display.labels[Register::Control], "Control (634): 204");
    EXPECT_EQ(display.litPins(), (std::vector<int>{2, 4, 7, 9, 11, 14, 16}));
}

// Control is the longest register name and INT32_MIN the longest 32-bit number with 11 characters,
// so the first label is the longest possible one at 34 characters.
TEST(Refresh, LabelsHoldTheWidestNumbers) {
    EXPECT_EQ(RegisterLabel(Register::Control, INT32_MIN, INT32_MIN).text(),
              "Control (-2147483648): -2147483648");
    EXPECT_EQ(RegisterLabel(Register::Status, 0, INT32_MAX).text(), "Status (0): 2147483647");
}

TEST(Refresh, NeverTouchesPinOneOrTheGroundPins) {
    FakePorts ports;
    ports.space.registers = {{888, 255}, {889, 255}, {890, 255}};
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    for (int pin : display.setOrder) {
        EXPECT_TRUE(pin >= 2 && pin <= 17) << pin;
    }
    // Eight data pins, three control pins and five status pins are set in one refresh, each
    // reported whether lit or not.
    EXPECT_EQ(display.setOrder.size(), 16u);
}

// A bad address fails at the very first access. The other two ports keep their addresses, nothing
// is read, and the label and indicators stay as they were.
TEST(Refresh, TextThatIsNoNumberStopsBeforeAnythingElse) {
    FakePorts ports;
    FakeDisplay display;
    display.labels[Register::Data] = "Data (888): 7";
    try {
        refreshPort("LPT1", ports.set(), display);
        FAIL() << "no error";
    } catch (const AutomationError& e) {
        EXPECT_STREQ(e.what(), "Type mismatch");
    }
    EXPECT_EQ(ports.space.log, (std::vector<std::string>{"Port1.Address=text:LPT1"}));
    EXPECT_EQ(display.labels[Register::Data], "Data (888): 7");
    EXPECT_TRUE(display.setOrder.empty());
}

TEST(Refresh, FailureKeepsWhatWasAlreadySet) {
    FakePorts ports;
    // With data 3 and control 0 the first refresh lights pins 2 and 3, plus the inverted pins 14
    // and 17.
    ports.space.registers = {{888, 3}, {890, 0}};
    FakeDisplay display;
    refreshPort("888", ports.set(), display);  // everything set once
    // Clears only the record of calls. The lit states of the first refresh remain and are what the
    // failed one must leave alone.
    display.setOrder.clear();
    ports.space.registers[888] = 1;
    ports.space.log.clear();

    // The second read of the control register (the one for its pins) fails.
    class FailSecondControlRead : public testing::FakePort {
    public:
        using FakePort::FakePort;
        int32_t value() override {
            // The first read supplies the control label and succeeds; the second is for the pins
            // and throws. The object is created after the complete refresh, so its count starts
            // with the failing one.
            if (++reads == 2) {
                throw AutomationError("Port access refused");
            }
            return FakePort::value();
        }
        int reads = 0;
    } control("Port3", ports.space, 890);
    // The failing port takes the place of the usual control port but works on the same register
    // space, so the data and status steps behave as before.
    const PortSet set{ports.data, ports.status, control};
    EXPECT_THROW(refreshPort("888", set, display), AutomationError);
    EXPECT_EQ(display.labels[Register::Data], "Data (888): 1");
    // Data pins follow the new value; the control and status pins keep the earlier state.
    EXPECT_EQ(display.setOrder, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2}));
    // Data went from 3 to 1, so pin 3 is now off and pin 2 still lit. Pins 14 and 17 are left from
    // the first refresh.
    EXPECT_EQ(display.litPins(), (std::vector<int>{2, 14, 17}));
}

// ----- toggles

struct ToggleCase {
    const char* name;
    Register reg;
    int before;
    int pin;
    bool refreshFirst;  // indicators up to date
    int written;
};

class Toggle : public ::testing::TestWithParam<ToggleCase> {};

// toggleLine gets only the pin and the ports, so it has to work from a fresh read of the register.
// The log must hold exactly that one read and one write, whether or not the display was refreshed
// before.
TEST_P(Toggle, ReadsOnceAndWritesTheNewValue) {
    const ToggleCase& c = GetParam();
    FakePorts ports;
    const int port = 888 + registerOffset(c.reg);
    ports.space.registers[port] = c.before;
    FakeDisplay display;
    if (c.refreshFirst) {
        refreshPort("888", ports.set(), display);
    }
    ports.space.log.clear();
    toggleLine(c.pin, ports.set());
    // Register offsets count from 0 and port names from 1: control has offset 2, so it lies at 890
    // and is logged as Port3.
    const std::string name = "Port" + std::to_string(registerOffset(c.reg) + 1);
    EXPECT_EQ(
        ports.space.log,
        (std::vector<std::string>{name + ".Value?", name + ".Value=" + std::to_string(c.written)}));
    EXPECT_EQ(ports.space.at(port), c.written & 0xFF);
}

// Each written value is the old one with the pin's weight flipped. Control 196 is 128 + 64 + 4:
// pin 14 (weight 2) gives 198, pin 17 (weight 8) gives 204, and pin 16 (weight 4) gives 192.
// Polarity affects only what is displayed, not this arithmetic.
INSTANTIATE_TEST_SUITE_P(
    Lines, Toggle,
    ::testing::Values(
        ToggleCase{"click_on_3_sets_bit_3", Register::Data, 0, 5, true, 8},
        ToggleCase{"binary_128_clears_bit_7_of_255", Register::Data, 255, 9, true, 127},
        ToggleCase{"LF_lit_adds_its_weight", Register::Control, 196, 14, true, 198},
        ToggleCase{"sd_lit_adds_its_weight", Register::Control, 196, 17, true, 204},
        ToggleCase{"Init_lit_takes_its_weight_off", Register::Control, 196, 16, true, 192},
        ToggleCase{"sd_unlit_takes_its_weight_off", Register::Control, 12, 17, true, 4},
        ToggleCase{"Init_unlit_adds_its_weight", Register::Control, 0, 16, true, 4},
        // The register changed since the refresh: its bit is flipped, the neighbours stay.
        ToggleCase{"stale_unlit_indicator_clears_the_set_bit", Register::Data, 8, 5, false, 0},
        ToggleCase{"stale_indicators_on_255_clear_one_bit", Register::Data, 255, 2, false, 254},
        ToggleCase{"stale_LF_on_control_253_sets_bit_1", Register::Control, 253, 14, false, 255}),
    testing::RowName());

// Covers pin 1, some status inputs and both ends of the ground pins. The refusal must come before
// any port access, which the empty log confirms.
TEST(Toggle, RefusesLinesThatAreNoOutputs) {
    FakePorts ports;
    FakeDisplay display;
    for (int pin : {1, 10, 11, 15, 18, 25}) {
        EXPECT_THROW(toggleLine(pin, ports.set()), std::invalid_argument) << pin;
    }
    EXPECT_TRUE(ports.space.log.empty());
}

TEST(Toggle, PortFailureReachesTheCaller) {
    FakePorts ports;
    // The register starts at 0, so toggling pin 5 reads 0 and tries to write 8. The read succeeds
    // and the write is the step that fails.
    ports.space.failAt = "Port1.Value=8";
    EXPECT_THROW(toggleLine(5, ports.set()), AutomationError);
}

// ----- toggles in quick succession, before a refresh shows the first

struct QuickCase {
    const char* name;
    Register reg;
    int before;
    std::vector<int> pins;  // toggled one after the other, with no refresh between
    // One value per entry in pins, in the same order.
    std::vector<int> written;
};

class QuickToggles : public ::testing::TestWithParam<QuickCase> {};

TEST_P(QuickToggles, ChangeOnlyTheLinesToggled) {
    const QuickCase& c = GetParam();
    FakePorts ports;
    const int port = 888 + registerOffset(c.reg);
    ports.space.registers[port] = c.before;
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    // A copy, because the refresh at the end overwrites the display's own map.
    const std::map<int, bool> litBefore = display.lit;
    ports.space.log.clear();
    for (int pin : c.pins) {
        toggleLine(pin, ports.set());
    }
    const std::string name = "Port" + std::to_string(registerOffset(c.reg) + 1);
    std::vector<std::string> expected;
    // Each toggle must read the register again. Reusing a value from the refresh would make the
    // second toggle undo the first one.
    for (int v : c.written) {
        expected.push_back(name + ".Value?");
        expected.push_back(name + ".Value=" + std::to_string(v));
    }
    EXPECT_EQ(ports.space.log, expected);
    // What the next refresh shows agrees with what the toggles meant.
    refreshPort("888", ports.set(), display);
    for (int pin : c.pins) {
        const bool toggledOddTimes = std::count(c.pins.begin(), c.pins.end(), pin) % 2 == 1;
        // Comparing with != acts as an exclusive or: an odd number of toggles reverses the
        // indicator and an even number leaves it. For pins 5, 6, 5 only pin 6 changes. This holds
        // for inverted pins too, since flipping the bit flips the light either way.
        EXPECT_EQ(display.isLit(pin), litBefore.at(pin) != toggledOddTimes) << "pin " << pin;
    }
}

// Values build on each other: on control 196, pin 14 gives 198, and pin 17 then adds 8 to that for
// 206.
INSTANTIATE_TEST_SUITE_P(
    Sequences, QuickToggles,
    ::testing::Values(
        QuickCase{"bit_3_twice_on_0_is_back_at_0", Register::Data, 0, {5, 5}, {8, 0}},
        QuickCase{"bit_3_three_times_on_0_sets_it_once", Register::Data, 0, {5, 5, 5}, {8, 0, 8}},
        QuickCase{"bit_7_twice_on_255_is_back_at_255", Register::Data, 255, {9, 9}, {127, 255}},
        QuickCase{"bits_3_and_4_on_0_set_both", Register::Data, 0, {5, 6}, {8, 24}},
        QuickCase{"bit_3_bit_4_bit_3_leaves_only_bit_4", Register::Data, 0, {5, 6, 5}, {8, 24, 16}},
        QuickCase{"LF_twice_on_196_is_back_at_196", Register::Control, 196, {14, 14}, {198, 196}},
        QuickCase{"sd_twice_on_196_is_back_at_196", Register::Control, 196, {17, 17}, {204, 196}},
        QuickCase{"Init_twice_on_196_is_back_at_196", Register::Control, 196, {16, 16}, {192, 196}},
        QuickCase{"LF_then_sd_on_196_changes_both", Register::Control, 196, {14, 17}, {198, 206}}),
    testing::RowName());

// ----- another program writes the register between two toggles of one line

struct OtherWriterCase {
    const char* name;
    Register reg;
    int before;
    int pin;
    bool refreshBetween;  // a refresh shows the first toggle before the other program writes
    int otherWrites;
    int firstWritten;
    int secondWritten;
};

class OtherWriter : public ::testing::TestWithParam<OtherWriterCase> {};

// The other program's value replaces the first toggle entirely, and the second toggle must start
// from that value, with or without a refresh in between.
TEST_P(OtherWriter, TheSecondToggleChangesOnlyItsLineOfWhatTheOtherWrote) {
    const OtherWriterCase& c = GetParam();
    FakePorts ports;
    const int port = 888 + registerOffset(c.reg);
    ports.space.registers[port] = c.before;
    FakeDisplay display;
    refreshPort("888", ports.set(), display);
    toggleLine(c.pin, ports.set());
    EXPECT_EQ(ports.space.at(port), c.firstWritten);
    if (c.refreshBetween) {
        refreshPort("888", ports.set(), display);
    }
    // Set directly in the register space, past the ports, as a write by another program would be.
    ports.space.registers[port] = c.otherWrites;
    toggleLine(c.pin, ports.set());
    EXPECT_EQ(ports.space.at(port), c.secondWritten);
    // Checks the case row itself: the second result may differ from the other program's value in
    // the toggled pin's bit and nowhere else.
    EXPECT_EQ(c.secondWritten ^ c.otherWrites, pinRow(c.pin).weight);
}

// In data_set_before_the_refresh, pin 9 turns 0 into 128, the other program writes 255, and the
// second toggle clears bit 7 to give 127. Flipping the 128 remembered from the first toggle would
// give 0 and wipe out the other bits.
INSTANTIATE_TEST_SUITE_P(
    Registers, OtherWriter,
    ::testing::Values(
        OtherWriterCase{"data_cleared_after_the_refresh", Register::Data, 0, 5, true, 0, 8, 8},
        OtherWriterCase{"data_cleared_before_the_refresh", Register::Data, 0, 5, false, 0, 8, 8},
        OtherWriterCase{"data_set_after_the_refresh", Register::Data, 255, 5, true, 255, 247, 247},
        OtherWriterCase{"data_set_before_the_refresh", Register::Data, 0, 9, false, 255, 128, 127},
        OtherWriterCase{"control_cleared_LF", Register::Control, 0, 14, true, 0, 2, 2},
        OtherWriterCase{"control_cleared_Init", Register::Control, 4, 16, true, 0, 0, 4},
        OtherWriterCase{"control_set_sd", Register::Control, 255, 17, true, 255, 247, 247},
        OtherWriterCase{"control_set_LF_before_the_refresh", Register::Control, 0, 14, false, 255,
                        2, 253}),
    testing::RowName());

// Both operations write the whole data register, 255 or 0, so no read is needed first. Control
// keeps its 196, although three of its lines can be toggled one by one.
TEST(AllOutputs, SetAndResetWriteWithoutReadingAndLeaveControlAlone) {
    FakePorts ports;
    ports.space.registers[890] = 196;
    setAllOutputs(ports.set());
    EXPECT_EQ(ports.space.at(888), 255);
    resetAllOutputs(ports.set());
    EXPECT_EQ(ports.space.at(888), 0);
    EXPECT_EQ(ports.space.at(890), 196);
    EXPECT_EQ(ports.space.log, (std::vector<std::string>{"Port1.Value=255", "Port1.Value=0"}));
}

// ----- keys

struct KeyCase {
    const char* name;
    int code;
    // Empty when the key does nothing.
    std::optional<int> pin;
};

class Keys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Keys, MapCharactersToLines) {
    EXPECT_EQ(pinForCharacter(GetParam().code), GetParam().pin);
}

// Digit d selects data bit d, which is pin d + 2, so digits stop at 7. Letters work in either
// case.
INSTANTIATE_TEST_SUITE_P(
    Characters, Keys,
    ::testing::Values(KeyCase{"digit_0_is_data_bit_0", '0', 2},
                      KeyCase{"digit_5_is_data_bit_5", '5', 7},
                      KeyCase{"digit_7_is_data_bit_7", '7', 9}, KeyCase{"upper_S_is_sd", 'S', 17},
                      KeyCase{"lower_s_is_sd", 's', 17}, KeyCase{"upper_I_is_Init", 'I', 16},
                      KeyCase{"lower_i_is_Init", 'i', 16}, KeyCase{"upper_L_is_LF", 'L', 14},
                      KeyCase{"lower_l_is_LF", 'l', 14},
                      KeyCase{"digit_8_does_nothing", '8', std::nullopt},
                      KeyCase{"digit_9_does_nothing", '9', std::nullopt},
                      KeyCase{"letter_x_does_nothing", 'x', std::nullopt},
                      KeyCase{"letter_d_does_nothing", 'd', std::nullopt},
                      KeyCase{"escape_does_nothing", 27, std::nullopt}),
    testing::RowName());

// ----- stored form data

uint32_t le32(std::span<const uint8_t> b, size_t at) {
    // Puts the lowest byte first: 78 03 00 00 in hex gives 0x378, or 888. The top byte is cast
    // before the shift because a value of 0x80 or more shifted by 24 does not fit in an int. All
    // four bytes must lie within the span, as its operator[] is not required to check.
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Each stored control starts with the same 16 class id bytes, compared in stored order, followed
// by its saved state. Offsets below count from the start of that state.
TEST(FormData, HoldsClassIdAndSavedStateOfEachPort) {
    const uint8_t classId[16] = {0xC3, 0x82, 0xB1, 0xA1, 0xAA, 0x9D, 0xCF, 0x11,
                                 0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};
    for (size_t i = 0; i < 3; ++i) {
        const auto bytes = storedPortControl(i);
        EXPECT_TRUE(std::equal(classId, classId + 16, bytes.begin())) << i;
        const auto state = bytes.subspan(kClassIdBytes);
        EXPECT_EQ(le32(state, 0), 0x00010000u);
        EXPECT_EQ(le32(state, 4), 1296u);
        EXPECT_EQ(le32(state, 8), 450u);
        EXPECT_EQ(le32(state, 12), 0u);
        // The only checked field that differs between the controls: their addresses are 888, 889
        // and 890.
        EXPECT_EQ(le32(state, 16), 888u + i);
        // A 16-bit field, low byte first, so the state must be at least 22 bytes long.
        EXPECT_EQ(state[20] | (state[21] << 8), 8);
    }
    EXPECT_THROW(storedPortControl(3), std::out_of_range);
}

}  // namespace
}  // namespace pinlark

/*
 * Holds one constexpr row per connector pin and derives the faster lookups from it. The helpers
 * data, control, status and ground build the rows of kTable, taking bit numbers from the
 * connector's description, and static_asserts then check order, registers and commands.
 * kShownIndex is built from kTable and kShownBits from kShownIndex, so a changed row reaches every
 * lookup. The pointers and references handed out refer to static data and stay valid throughout
 * the run.
 */
#include "pintable.h"

#include <array>
#include <stdexcept>
#include <string>

#include "portio/connector.h"

namespace pinlark {

namespace {

// The register and bit behind a signal pin are the connector's; this table adds how pinlark shows
// and toggles the pin.
constexpr int bitOf(int pin) {
    // For signal pins only: the pointer is dereferenced untested, and a null one would stop the
    // constant evaluation of kTable and so the build.
    return portio::LineOfPin(pin)->bit;
}

// The command side of a row. keys is a set of single characters, not a word: "Ll" lets either
// letter toggle the line. An empty Toggle means no command.
struct Toggle {
    std::string_view keys;
    std::string_view caption;
    std::string_view menuName;
};

constexpr PinRow data(int pin, std::string_view name, std::string_view object,
                      std::string_view number, Toggle t) {
    // The weight follows from the bit, so bit 3 gives 8 and the two cannot disagree.
    const int bit = bitOf(pin);
    return {pin,  name,   object,    number,    Register::Data, bit, 1 << bit, Polarity::AsRead,
            true, t.keys, t.caption, t.menuName};
}

constexpr PinRow control(int pin, std::string_view name, std::string_view object,
                         std::string_view number, Polarity polarity, Toggle t) {
    // Whether the line toggles is read from menuName: pin 1 passes an empty Toggle and so becomes
    // a line that toggleLine refuses.
    const int bit = bitOf(pin);
    return {pin,
            name,
            object,
            number,
            Register::Control,
            bit,
            1 << bit,
            polarity,
            !t.menuName.empty(),
            t.keys,
            t.caption,
            t.menuName};
}

// Status lines are shown but have no object name, keys or menu entry, and toggles is false.
constexpr PinRow status(int pin, std::string_view name, std::string_view number) {
    const int bit = bitOf(pin);
    return {pin,   name, {}, number, Register::Status, bit, 1 << bit, Polarity::AsRead,
            false, {},   {}, {}};
}

// Weight 0 is what PendingToggles::wrote tests before dividing by it, and bit -1 keeps the row out
// of the index by bit.
constexpr PinRow ground(int pin, std::string_view number) {
    return {pin, {}, {}, number, Register::None, -1, 0, Polarity::NotShown, false, {}, {}, {}};
}

constexpr std::array<PinRow, kPinCount> kTable = {{
    control(1, "Strobe", {}, "01", Polarity::NotShown, {}),
    data(2, "[0]", "Bit0", "02", {"0", "&0 - Binary 1", "mnuToggleBinary1"}),
    data(3, "[1]", "Bit1", "03", {"1", "&1 - Binary 2", "mnuToggleBinary2"}),
    data(4, "[2]", "Bit2", "04", {"2", "&2 - Binary 4", "mnuToggleBinary4"}),
    data(5, "[3]", "Bit3", "05", {"3", "&3 - Binary 8", "mnuToggleBinary8"}),
    data(6, "[4]", "Bit4", "06", {"4", "&4 - Binary 16", "mnuToggleBinary16"}),
    data(7, "[5]", "Bit5", "07", {"5", "&5 - Binary 32", "mnuToggleBinary32"}),
    data(8, "[6]", "Bit6", "08", {"6", "&6 - Binary 64", "mnuToggleBinary64"}),
    data(9, "[7]", "Bit7", "09", {"7", "&7 - Binary 128", "mnuToggleBinary128"}),
    status(10, "Ack", "10"),
    status(11, "Busy", "11"),
    status(12, "PE", "12"),
    status(13, "Sel", "13"),
    control(14, "LF", "LF", "14", Polarity::Inverted, {"Ll", "&LF", "mnuToggleLF"}),
    status(15, "Err", "15"),
    control(16, "Init", "Init", "16", Polarity::AsRead, {"Ii", "&Init", "mnuToggleInit"}),
    control(17, "s/d", "SD", "17", Polarity::Inverted, {"Ss", "s/&d", "mnuTogglesd"}),
    ground(18, "18"),
    ground(19, "19"),
    ground(20, "20"),
    ground(21, "21"),
    ground(22, "22"),
    ground(23, "23"),
    ground(24, "24"),
    ground(25, "25"),
}};

// Entry i must hold pin i + 1, since pinRow(14) reads entry 13 without comparing pin numbers.
constexpr bool tableIsInPinOrder() {
    for (int i = 0; i < kPinCount; ++i) {
        if (kTable[static_cast<size_t>(i)].pin != i + 1) {
            return false;
        }
    }
    return true;
}
static_assert(tableIsInPinOrder(), "pinRow() indexes the table by pin number");

constexpr bool registersAreTheConnectors() {
    // By index rather than through LineOfPin: comparing a pointer with null is no constant
    // expression under the sanitizers' instrumentation.
    for (const PinRow& row : kTable) {
        Register expected = Register::None;
        // Pins beyond the connector's signal lines must have Register::None. Building pin 10 with
        // data() instead of status() would fail here, at compile time.
        if (row.pin <= portio::kLineCount) {
            const portio::Reg reg = portio::kLines[static_cast<size_t>(row.pin - 1)].reg;
            expected = reg == portio::Reg::Data     ? Register::Data
                       : reg == portio::Reg::Status ? Register::Status
                                                    : Register::Control;
        }
        if (row.reg != expected) {
            return false;
        }
    }
    return true;
}
static_assert(registersAreTheConnectors(), "a pin is built as data, status or control by mistake");

// A key or a menu entry on a line the user cannot change would be a command that fails every time.
constexpr bool onlyTogglingLinesHaveKeysAndEntries() {
    for (const PinRow& row : kTable) {
        if (!row.toggles && !(row.keys.empty() && row.menuName.empty())) {
            return false;
        }
    }
    return true;
}
static_assert(onlyTogglingLinesHaveKeysAndEntries());

}  // namespace

const std::array<PinRow, kPinCount>& pinTable() {
    return kTable;
}

namespace {

// The refresh asks for every bit of three registers five times a second: an index built once from
// the table answers without walking it.
using ShownIndex = std::array<std::array<const PinRow*, 8>, 4>;

// Register values serve as the first index, so each must stay below 4. Slots that no shown pin
// fills remain null; Strobe has a bit but is NotShown, so its slot is one of them.
constexpr ShownIndex buildShownIndex() {
    ShownIndex index{};
    for (const PinRow& row : kTable) {
        if (row.polarity != Polarity::NotShown && row.bit >= 0 && row.bit < 8) {
            index[static_cast<size_t>(row.reg)][static_cast<size_t>(row.bit)] = &row;
        }
    }
    return index;
}

constexpr ShownIndex kShownIndex = buildShownIndex();

constexpr std::array<std::array<ShownBit, 8>, 4> buildShownBits() {
    std::array<std::array<ShownBit, 8>, 4> bits{};
    for (size_t reg = 0; reg < bits.size(); ++reg) {
        for (size_t bit = 0; bit < 8; ++bit) {
            // Slots without a row keep the value-initialised ShownBit. The narrowing to int8_t is
            // harmless for pin numbers up to 25.
            if (const PinRow* row = kShownIndex[reg][bit]) {
                bits[reg][bit] = {static_cast<int8_t>(row->pin),
                                  row->polarity == Polarity::Inverted};
            }
        }
    }
    return bits;
}

constexpr std::array<std::array<ShownBit, 8>, 4> kShownBits = buildShownBits();

}  // namespace

// Null covers two cases: a bit outside 0 to 7, and a bit whose line is not displayed. Callers must
// test for it.
const PinRow* shownRow(Register r, int bit) {
    if (bit < 0 || bit >= 8) {
        return nullptr;
    }
    return kShownIndex[static_cast<size_t>(r)][static_cast<size_t>(bit)];
}

// The array is indexed by bit number, so a caller can walk a whole register after one lookup.
const std::array<ShownBit, 8>& shownBits(Register r) {
    return kShownBits[static_cast<size_t>(r)];
}

const PinRow& pinRow(int pin) {
    // Must come before the subtraction, as pin 0 would turn into a huge index. toggleLine relies
    // on this check for pins that do not exist.
    if (pin < 1 || pin > kPinCount) {
        throw std::out_of_range("no connector pin " + std::to_string(pin));
    }
    return kTable[static_cast<size_t>(pin - 1)];
}

}  // namespace pinlark

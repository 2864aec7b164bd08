#include "pintable.h"

#include <stdexcept>
#include <string>

namespace pinlark {

namespace {

constexpr PinRow data(int pin, std::string_view name, std::string_view object,
                      std::string_view number) {
    const int bit = pin - 2;
    return {pin, name, object, number, Register::Data, bit, 1 << bit, Polarity::AsRead, true};
}

constexpr PinRow status(int pin, std::string_view name, std::string_view number, int bit) {
    return {pin, name, {}, number, Register::Status, bit, 1 << bit, Polarity::AsRead, false};
}

constexpr PinRow ground(int pin, std::string_view number) {
    return {pin, {}, {}, number, Register::None, -1, 0, Polarity::NotShown, false};
}

constexpr std::array<PinRow, kPinCount> kTable = {{
    {1, "Strobe", {}, "01", Register::Control, 0, 1, Polarity::NotShown, false},
    data(2, "[0]", "Bit0", "02"),
    data(3, "[1]", "Bit1", "03"),
    data(4, "[2]", "Bit2", "04"),
    data(5, "[3]", "Bit3", "05"),
    data(6, "[4]", "Bit4", "06"),
    data(7, "[5]", "Bit5", "07"),
    data(8, "[6]", "Bit6", "08"),
    data(9, "[7]", "Bit7", "09"),
    status(10, "Ack", "10", 6),
    status(11, "Busy", "11", 7),
    status(12, "PE", "12", 5),
    status(13, "Sel", "13", 4),
    {14, "LF", "LF", "14", Register::Control, 1, 2, Polarity::Inverted, true},
    status(15, "Err", "15", 3),
    {16, "Init", "Init", "16", Register::Control, 2, 4, Polarity::AsRead, true},
    {17, "s/d", "SD", "17", Register::Control, 3, 8, Polarity::Inverted, true},
    ground(18, "18"),
    ground(19, "19"),
    ground(20, "20"),
    ground(21, "21"),
    ground(22, "22"),
    ground(23, "23"),
    ground(24, "24"),
    ground(25, "25"),
}};

constexpr bool tableIsInPinOrder() {
    for (int i = 0; i < kPinCount; ++i) {
        if (kTable[static_cast<size_t>(i)].pin != i + 1) {
            return false;
        }
    }
    return true;
}
static_assert(tableIsInPinOrder(), "pinRow() indexes the table by pin number");

}  // namespace

const std::array<PinRow, kPinCount>& pinTable() {
    return kTable;
}

const PinRow& pinRow(int pin) {
    if (pin < 1 || pin > kPinCount) {
        throw std::out_of_range("no connector pin " + std::to_string(pin));
    }
    return kTable[static_cast<size_t>(pin - 1)];
}

}  // namespace pinlark

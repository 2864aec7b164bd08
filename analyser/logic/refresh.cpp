#include "refresh.h"

#include <algorithm>
#include <charconv>

#include "convert.h"

namespace pinlark {

namespace {

// One step of the top-down decoding: if the remainder holds the weight, take it off.
bool takeWeight(int& r, int weight) {
    if (r >= weight) {
        r -= weight;
        return true;
    }
    return false;
}

void setPins(PinDisplay& display, const DecodedPins& pins) {
    for (const PinState& p : pins) {
        display.setLit(p.pin, p.lit);
    }
}

}  // namespace

DecodedPins decodeRegister(Register reg, int value) {
    DecodedPins pins;
    if (reg == Register::None) {
        return pins;
    }
    const std::array<ShownBit, 8>& shown = shownBits(reg);
    int r = value;
    // Every bit is taken off in turn, also those that drive no shown pin, so that the lower bits
    // are tested against what is left of the value.
    for (int bit = 7; bit >= 0; --bit) {
        const bool set = takeWeight(r, 1 << bit);
        const ShownBit& b = shown[static_cast<size_t>(bit)];
        if (b.pin != 0) {
            pins.push_back({b.pin, b.inverted ? !set : set});
        }
    }
    return pins;
}

RegisterLabel::RegisterLabel(Register r, int address, int value) {
    const std::string_view name = r == Register::Data     ? "Data ("
                                  : r == Register::Status ? "Status ("
                                                          : "Control (";
    char* const end = text_.data() + text_.size();
    char* at = std::copy(name.begin(), name.end(), text_.data());
    at = std::to_chars(at, end, address).ptr;
    const std::string_view between = "): ";
    at = std::copy(between.begin(), between.end(), at);
    at = std::to_chars(at, end, value).ptr;
    size_ = static_cast<std::size_t>(at - text_.data());
}

void refreshPort(std::string_view baseText, const PortSet& ports, PinDisplay& display) {
    // One claim of a shared port for the whole tick rather than one per register read.
    const BurstGuard burst(ports.burst);
    ports.data.putAddress(baseText);
    const double base = textToDouble(baseText);
    ports.status.putAddress(base + registerOffset(Register::Status));
    ports.control.putAddress(base + registerOffset(Register::Control));

    const int dataAddress = ports.data.address();
    const int dataValue = ports.data.value();
    const int statusAddress = ports.status.address();
    const int statusValue = ports.status.value();
    const int controlAddress = ports.control.address();
    const int controlValue = ports.control.value();

    display.setRegisterText(Register::Data,
                            RegisterLabel(Register::Data, dataAddress, dataValue).text());
    display.setRegisterText(Register::Status,
                            RegisterLabel(Register::Status, statusAddress, statusValue).text());
    display.setRegisterText(Register::Control,
                            RegisterLabel(Register::Control, controlAddress, controlValue).text());

    setPins(display, decodeRegister(Register::Data, dataValue));
    // Control and status are read again for their pins, so the pins may show a later state than
    // the labels when a line changes in between.
    setPins(display, decodeRegister(Register::Control, ports.control.value()));
    setPins(display, decodeRegister(Register::Status, ports.status.value()));
}

}  // namespace pinlark

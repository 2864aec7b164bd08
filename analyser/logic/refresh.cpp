#include "refresh.h"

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
    int r = value;
    switch (reg) {
        case Register::Data:
            for (int bit = 7; bit >= 0; --bit) {
                pins.push_back({bit + 2, takeWeight(r, 1 << bit)});
            }
            break;
        case Register::Control:
            // Bits 7 to 4 drive no pin of the connector; they are only taken off.
            for (int weight : {128, 64, 32, 16}) {
                takeWeight(r, weight);
            }
            pins.push_back({17, !takeWeight(r, 8)});
            pins.push_back({16, takeWeight(r, 4)});
            pins.push_back({14, !takeWeight(r, 2)});
            break;
        case Register::Status:
            pins.push_back({11, takeWeight(r, 128)});
            pins.push_back({10, takeWeight(r, 64)});
            pins.push_back({12, takeWeight(r, 32)});
            pins.push_back({13, takeWeight(r, 16)});
            pins.push_back({15, takeWeight(r, 8)});
            break;
        case Register::None:
            break;
    }
    return pins;
}

std::string registerLabelText(Register r, int address, int value) {
    const char* name = r == Register::Data     ? "Data ("
                       : r == Register::Status ? "Status ("
                                               : "Control (";
    return name + std::to_string(address) + "): " + std::to_string(value);
}

void refreshPort(std::string_view baseText, const PortSet& ports, PinDisplay& display) {
    // One claim of a shared port for the whole tick rather than one per register read.
    const BurstGuard burst(ports.burst);
    ports.data.putAddress(baseText);
    const double base = textToDouble(baseText);
    ports.status.putAddress(base + 1);
    ports.control.putAddress(base + 2);

    const int dataAddress = ports.data.address();
    const int dataValue = ports.data.value();
    const int statusAddress = ports.status.address();
    const int statusValue = ports.status.value();
    const int controlAddress = ports.control.address();
    const int controlValue = ports.control.value();

    display.setRegisterText(Register::Data,
                            registerLabelText(Register::Data, dataAddress, dataValue));
    display.setRegisterText(Register::Status,
                            registerLabelText(Register::Status, statusAddress, statusValue));
    display.setRegisterText(Register::Control,
                            registerLabelText(Register::Control, controlAddress, controlValue));

    setPins(display, decodeRegister(Register::Data, dataValue));
    // Control and status are read again for their pins, so the pins may show a later state than
    // the labels when a line changes in between.
    setPins(display, decodeRegister(Register::Control, ports.control.value()));
    setPins(display, decodeRegister(Register::Status, ports.status.value()));
}

}  // namespace pinlark

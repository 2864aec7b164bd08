// Turning a printer port's outputs into inputs for a while, and back.
#include "internal.h"

namespace portio {

namespace {

// Control bits 0-3 with all four open-collector outputs at their high level, where a device can
// pull them low: nStrobe, nAutoFd and nSelectIn (bits 0, 1, 3) are inverted, nInit (bit 2) is not.
constexpr uint8_t kControlReleased = 0x04;

uint16_t ControlOf(uint16_t base) {
    return static_cast<uint16_t>(base + 2);
}

uint8_t WithLowBits(uint8_t control, uint8_t low) {
    return static_cast<uint8_t>((control & 0xF0) | (low & 0x0F));
}

}  // namespace

void PortAccess::SetDataInput(uint16_t base, bool input) {
    const uint16_t control = ControlOf(base);
    const uint8_t now = ReadByte(control);
    WriteByte(control, input ? static_cast<uint8_t>(now | detail::kDirectionBit)
                             : static_cast<uint8_t>(now & ~detail::kDirectionBit));
}

bool PortAccess::ControlReadsPins(uint16_t /*base*/) {
    return false;
}

InputMode::InputMode(PortAccess& ports, uint16_t base, bool dataInput, bool releaseControl)
    : ports_(ports), base_(base), dataInput_(dataInput), releaseControl_(releaseControl) {
    if (!dataInput_ && !releaseControl_) {
        restored_ = true;
        return;
    }
    const Burst burst(ports_);
    control_ = static_cast<uint8_t>(ports_.ReadByte(ControlOf(base_)) & 0x0F);
    if (dataInput_) {
        ports_.SetDataInput(base_, true);
    }
    if (releaseControl_) {
        try {
            const uint8_t now = ports_.ReadByte(ControlOf(base_));
            ports_.WriteByte(ControlOf(base_), WithLowBits(now, kControlReleased));
        } catch (const PortError&) {
            if (dataInput_) {
                try {
                    ports_.SetDataInput(base_, false);
                } catch (const PortError&) {
                    // The first failure is the one to report; this one most likely has its cause.
                }
            }
            throw;
        }
    }
}

InputMode::~InputMode() {
    try {
        Restore();
    } catch (const PortError&) {
        // Nobody is left to tell; a caller that must know calls Restore itself.
    }
}

void InputMode::Restore() {
    if (restored_) {
        return;
    }
    restored_ = true;
    const Burst burst(ports_);
    if (releaseControl_) {
        const uint8_t now = ports_.ReadByte(ControlOf(base_));
        ports_.WriteByte(ControlOf(base_), WithLowBits(now, control_));
    }
    if (dataInput_) {
        ports_.SetDataInput(base_, false);
    }
}

namespace detail {

void CheckTristateAt(const std::filesystem::path& parportRoot, uint16_t base,
                     std::string_view backend) {
    const std::vector<ParallelPort> known = ListParallelPorts(parportRoot);
    const ParallelPort* parport = FindParport(known, base);
    if (parport == nullptr || parport->base != base) {
        Refuse(base, backend,
               {"the kernel knows no parallel port whose data register is this port, so whether "
                "its data lines can be inputs is unknown",
                "give the base address of a port \"portio ports\" lists, and load its driver with "
                "\"sudo modprobe parport_pc\" if it lists none"});
    }
    const ParportDetails details = ReadParportDetails(parportRoot / parport->name);
    if (!HasMode(details, "TRISTATE")) {
        std::string modes;
        for (const auto& m : details.modes) {
            modes += (modes.empty() ? "" : ",") + m;
        }
        Refuse(base, backend,
               {parport->name + " cannot make its data lines inputs: its modes (" +
                    (modes.empty() ? std::string("none listed") : modes) +
                    ") do not include TRISTATE, so it always drives them",
                "leave its data lines outputs, or set the port to a bidirectional mode (PS/2, "
                "EPP or ECP) in the machine's firmware setup"});
    }
}

}  // namespace detail

}  // namespace portio

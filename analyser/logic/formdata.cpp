#include "formdata.h"

#include <stdexcept>

namespace pinlark {

namespace {

// Class id {A1B182C3-9DAA-11CF-84EB-444553540000}, then version 1.0, extent 1296 x 450, mask 0,
// Address, Bits 8.
#define PINLARK_VESKO_CLASS_ID \
    0xC3, 0x82, 0xB1, 0xA1, 0xAA, 0x9D, 0xCF, 0x11, 0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00
#define PINLARK_VESKO_STATE_HEAD \
    0x00, 0x00, 0x01, 0x00, 0x10, 0x05, 0x00, 0x00, 0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00

constexpr std::array<std::array<uint8_t, kStoredControlBytes>, 3> kForm1Controls = {{
    {PINLARK_VESKO_CLASS_ID, PINLARK_VESKO_STATE_HEAD, 0x78, 0x03, 0x00, 0x00, 0x08, 0x00},
    {PINLARK_VESKO_CLASS_ID, PINLARK_VESKO_STATE_HEAD, 0x79, 0x03, 0x00, 0x00, 0x08, 0x00},
    {PINLARK_VESKO_CLASS_ID, PINLARK_VESKO_STATE_HEAD, 0x7A, 0x03, 0x00, 0x00, 0x08, 0x00},
}};

#undef PINLARK_VESKO_CLASS_ID
#undef PINLARK_VESKO_STATE_HEAD

}  // namespace

std::span<const uint8_t, kStoredControlBytes> storedPortControl(size_t index) {
    if (index >= kForm1Controls.size()) {
        throw std::out_of_range("Form1 holds three port controls");
    }
    return std::span<const uint8_t, kStoredControlBytes>(kForm1Controls[index]);
}

}  // namespace pinlark

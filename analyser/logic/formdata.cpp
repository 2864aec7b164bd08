/*
 * Builds at compile time the bytes from which the three port controls are created and loaded.
 * StoredVesko joins class id, state head and tail in that order, and the three results differ in a
 * single byte, the low one of the address. storedPortControl returns a view into the static table,
 * so the bytes stay valid for the whole run.
 */
#include "formdata.h"

#include <stdexcept>

#include "vesko/vesko.h"

namespace pinlark {

namespace {

// The saved state's head: version 1.0, extent 1296 x 450, stock-property mask 0.
constexpr std::array<uint8_t, 16> kStateHead = {0x00, 0x00, 0x01, 0x00, 0x10, 0x05, 0x00, 0x00,
                                                0xC2, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// The control's class id as stored (Data1 to Data3 little-endian, then Data4), the state's head,
// Address 0x03xx and Bits 8.
constexpr std::array<uint8_t, kStoredControlBytes> StoredVesko(uint8_t addressLow) {
    const GUID& id = vesko::CLSID_Vesko;
    std::array<uint8_t, kStoredControlBytes> out{};
    for (size_t i = 0; i < 4; ++i) {
        // Shifting puts the lowest byte first whatever the machine's own byte order.
        out[i] = static_cast<uint8_t>(id.Data1 >> (8 * i));
    }
    for (size_t i = 0; i < 2; ++i) {
        out[4 + i] = static_cast<uint8_t>(id.Data2 >> (8 * i));
        out[6 + i] = static_cast<uint8_t>(id.Data3 >> (8 * i));
    }
    for (size_t i = 0; i < 8; ++i) {
        out[8 + i] = id.Data4[i];
    }
    for (size_t i = 0; i < kStateHead.size(); ++i) {
        out[kClassIdBytes + i] = kStateHead[i];
    }
    // With addressLow 0x78 the first four bytes read 0x00000378, which is 888; the last two hold
    // Bits.
    const std::array<uint8_t, 6> tail = {addressLow, 0x03, 0x00, 0x00, 0x08, 0x00};
    for (size_t i = 0; i < tail.size(); ++i) {
        out[kClassIdBytes + kStateHead.size() + i] = tail[i];
    }
    return out;
}

constexpr std::array<std::array<uint8_t, kStoredControlBytes>, 3> kForm1Controls = {
    StoredVesko(0x78), StoredVesko(0x79), StoredVesko(0x7A)};

}  // namespace

std::span<const uint8_t, kStoredControlBytes> storedPortControl(size_t index) {
    if (index >= kForm1Controls.size()) {
        throw std::out_of_range("Form1 holds three port controls");
    }
    return std::span<const uint8_t, kStoredControlBytes>(kForm1Controls[index]);
}

}  // namespace pinlark

// The stored form data of Form1's three port controls (Port1, Port2, Port3): for each, the
// control's 16-byte class id followed by its 22-byte saved state (version word, extent width and
// height in 0.01 mm, stock-property mask, Address, Bits; little-endian). The window hands these
// bytes to the object layer to create and load the controls.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace pinlark {

inline constexpr size_t kClassIdBytes = 16;
inline constexpr size_t kControlStateBytes = 22;
inline constexpr size_t kStoredControlBytes = kClassIdBytes + kControlStateBytes;

// Index 0 is Port1 (data, Address 888), 1 Port2 (status, 889), 2 Port3 (control, 890).
std::span<const uint8_t, kStoredControlBytes> storedPortControl(size_t index);

}  // namespace pinlark

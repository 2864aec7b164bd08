/*
 * Finds the tracks of pin 1 and pins 2 to 9 by their connector names, then takes one byte off the
 * data lines, with its tick, at each step of the strobe from 1 to 0.
 */
#include "capture/strobed.h"

#include <array>
#include <string_view>

#include "portio/connector.h"

namespace capture {

namespace {

// The first track of that name decides: if it is no wire the answer is null, even when a wire of
// the same name follows.
const Track* WireNamed(const Recording& recording, std::string_view name) {
    for (const Track& track : recording.signals) {
        if (track.name == name) {
            return track.kind == SignalKind::Wire ? &track : nullptr;
        }
    }
    return nullptr;
}

}  // namespace

std::vector<TickByte> StrobedBytes(const Recording& recording) {
    const portio::Line& strobeLine = *portio::LineOfPin(1);
    const Track* strobe = WireNamed(recording, strobeLine.name);
    std::array<const Track*, 8> data{};
    for (std::size_t bit = 0; bit < data.size(); ++bit) {
        // Pins 2 to 9 are D0 to D7.
        data[bit] = WireNamed(recording, portio::LineOfPin(static_cast<int>(bit) + 2)->name);
        if (data[bit] == nullptr) {
            return {};
        }
    }
    std::vector<TickByte> bytes;
    if (strobe == nullptr) {
        return bytes;
    }
    for (std::size_t i = 1; i < strobe->Values(); ++i) {
        // A strobe that starts at 0, or reaches 0 from anything but 1, yields no byte there.
        if (strobe->DigitsOf(i - 1) != "1" || strobe->DigitsOf(i) != "0") {
            continue;
        }
        const uint64_t tick = strobe->ticks[i];
        unsigned value = 0;
        for (std::size_t bit = 0; bit < data.size(); ++bit) {
            const Track& line = *data[bit];
            // Any value but 1 leaves the bit clear; D0 and D2 alone at 1 give 0x05.
            if (line.DigitsOf(line.ValueAt(tick)) == "1") {
                value |= 1U << bit;
            }
        }
        bytes.push_back({tick, static_cast<uint8_t>(value)});
    }
    return bytes;
}

}  // namespace capture

// A trigger as the command line and the window write it.
#include <array>
#include <charconv>

#include "base/text.h"
#include "capture/engine.h"

namespace capture {

using portio::Line;

// Splits at the first '=', resolves the line, then the condition, each with its own error.
// "2=Rise" gives the line of pin 2 and Kind::Rise.
base::Result<Trigger> ParseTrigger(std::string_view text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return base::Status::Error("a trigger is LINE=0, LINE=1, LINE=rise or LINE=fall, not \"" +
                                   std::string(text) + "\"");
    }
    const std::string_view name = text.substr(0, eq);
    const std::string_view what = text.substr(eq + 1);
    const Line* line = portio::LineNamed(name);
    // Names go first, so only text that names no line is read as a pin number; an empty name stays
    // null and is refused below.
    if (line == nullptr && !name.empty()) {
        int pin = 0;
        const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pin);
        // The number must fill the whole name: "2x" stops at the x and leaves the line null, as
        // does a number too large for an int.
        if (ec == std::errc() && end == name.data() + name.size()) {
            line = portio::LineOfPin(pin);
        }
    }
    if (line == nullptr) {
        return base::Status::Error(
            "the trigger line \"" + std::string(name) +
            "\" is neither a line name (nStrobe, D0 to D7, nAck, Busy, PError, Select, "
            "nAutoFd, nFault, nInit, nSelectIn) nor a pin number from 1 to 17");
    }
    Trigger trigger;
    trigger.line = line;
    if (what == "0") {
        trigger.kind = Trigger::Kind::Low;
    } else if (what == "1") {
        trigger.kind = Trigger::Kind::High;
    } else if (base::EqualsIgnoringAsciiCase(what, std::string_view("rise"))) {
        trigger.kind = Trigger::Kind::Rise;
    } else if (base::EqualsIgnoringAsciiCase(what, std::string_view("fall"))) {
        trigger.kind = Trigger::Kind::Fall;
    } else {
        return base::Status::Error("the trigger " + std::string(line->name) +
                                   " waits for 0, 1, rise or fall, not \"" + std::string(what) +
                                   "\"");
    }
    return trigger;
}

// Writes the line's name even when the trigger was given by pin number; a trigger without a line
// gives an empty text.
std::string TriggerText(const Trigger& trigger) {
    if (trigger.line == nullptr) {
        return {};
    }
    // Indexed by the kind's value, so the order here must stay that of Trigger::Kind: Low, High,
    // Rise, Fall.
    static constexpr std::array<const char*, 4> kKinds{"0", "1", "rise", "fall"};
    return std::string(trigger.line->name) + "=" + kKinds[static_cast<std::size_t>(trigger.kind)];
}

}  // namespace capture

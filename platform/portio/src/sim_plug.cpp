// The simulated loopback plug and line faults: parsed from the user's texts once, when the
// simulation is opened, into one small table per input line, so that a status read costs a few
// masks and no parsing.
#include <array>
#include <charconv>

#include "internal.h"

namespace portio::detail {

namespace {

// One of the three settings, for messages that say where the bad text came from and what is
// accepted.
struct SettingName {
    const char* value;     // registry value under HKEY_CURRENT_USER\Software\VESKO
    const char* variable;  // environment variable that wins over it
    const char* form;      // the accepted form, with an example
};

constexpr SettingName kPlug{"SimPlug", "VESKO_SIM_PLUG", "Write A or B"};
constexpr SettingName kStuck{"SimStuck", "VESKO_SIM_STUCK",
                             "Write PIN:LEVEL[,PIN:LEVEL...] with a signal pin (1 to 17) and a "
                             "level of 0 or 1, for example 11:1,12:0"};
constexpr SettingName kShort{"SimShort", "VESKO_SIM_SHORT",
                             "Write PIN-PIN[,PIN-PIN...] with two different signal pins (1 to "
                             "17), for example 2-3"};

[[noreturn]] void Malformed(const SettingName& setting, std::string_view text,
                            const std::string& problem) {
    throw PortError("Simulated port: the setting " + std::string(setting.variable) +
                    " (or the registry value HKEY_CURRENT_USER\\Software\\VESKO\\" + setting.value +
                    ") is \"" + std::string(text) + "\": " + problem + ". " + setting.form +
                    ", or leave it empty for none.");
}

std::string_view Trimmed(std::string_view text) {
    const char* const blanks = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// The comma-separated entries of a text, trimmed; an empty entry is refused, since it is most
// likely a typing slip that would otherwise hide a fault the user meant to set.
std::vector<std::string_view> Entries(const SettingName& setting, std::string_view text) {
    std::vector<std::string_view> entries;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const std::string_view entry = Trimmed(text.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (entry.empty()) {
            Malformed(setting, text, "it has an empty entry");
        }
        entries.push_back(entry);
        if (comma == std::string_view::npos) {
            return entries;
        }
        start = comma + 1;
    }
}

// A signal pin of the connector (1 to 17), or a refusal naming the entry.
int SignalPin(const SettingName& setting, std::string_view text, std::string_view entry,
              std::string_view pinText) {
    pinText = Trimmed(pinText);
    int pin = 0;
    const auto [end, error] = std::from_chars(pinText.data(), pinText.data() + pinText.size(), pin);
    const std::string where = "in \"" + std::string(entry) + "\" ";
    if (pinText.empty() || error == std::errc::invalid_argument ||
        end != pinText.data() + pinText.size()) {
        Malformed(setting, text, where + "\"" + std::string(pinText) + "\" is not a pin number");
    }
    if (error == std::errc::result_out_of_range || pin < 1 || pin > 25) {
        Malformed(setting, text,
                  where + "pin " + std::string(pinText) +
                      " is not on the connector, whose pins are 1 to 25");
    }
    if (LineOfPin(pin) == nullptr) {
        Malformed(setting, text,
                  where + "pin " + std::to_string(pin) +
                      " is a ground pin (18 to 25 are ground), which carries no signal");
    }
    return pin;
}

// Pins joined into nets: each pin's representative, by pin index.
class Nets {
public:
    Nets() {
        for (int i = 0; i < kLineCount; ++i) {
            parent_[static_cast<std::size_t>(i)] = i;
        }
    }
    void Join(int pinA, int pinB) { parent_[Root(pinA - 1)] = static_cast<int>(Root(pinB - 1)); }
    std::size_t Root(int index) const {
        auto i = static_cast<std::size_t>(index);
        while (parent_[i] != static_cast<int>(i)) {
            i = static_cast<std::size_t>(parent_[i]);
        }
        return i;
    }

private:
    std::array<int, kLineCount> parent_{};
};

struct Wire {
    int out, in;
};
constexpr std::array<Wire, 5> kPlugA{{{2, 15}, {3, 13}, {4, 12}, {5, 10}, {6, 11}}};
constexpr std::array<Wire, 5> kPlugB{{{1, 13}, {2, 15}, {16, 10}, {17, 11}, {14, 12}}};

}  // namespace

bool IsSimulatedPrinterStatus(uint16_t port) {
    // The three addresses a PC gives its printer ports; the kernel's list plays no part, since the
    // simulation has no kernel behind it.
    for (const uint16_t base : kSimulatedPrinterPorts) {
        if (port == base + 1) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<SimWiring> SimWiring::FromChoice(const Choice& choice) {
    const std::string_view plug = Trimmed(choice.simPlug);
    const std::string_view stuck = Trimmed(choice.simStuck);
    const std::string_view shorts = Trimmed(choice.simShort);
    if (plug.empty() && stuck.empty() && shorts.empty()) {
        return nullptr;
    }
    Nets nets;
    if (!plug.empty()) {
        const std::string name = NormalizeName(plug);
        if (name != "a" && name != "b") {
            Malformed(kPlug, choice.simPlug,
                      "\"" + std::string(plug) + "\" is not a known wiring; the wirings are A " +
                          "(pins 2-15, 3-13, 4-12, 5-10, 6-11) and B (1-13, 2-15, 16-10, 17-11, "
                          "14-12)");
        }
        for (const Wire& wire : name == "a" ? kPlugA : kPlugB) {
            nets.Join(wire.out, wire.in);
        }
    }
    if (!shorts.empty()) {
        for (const std::string_view entry : Entries(kShort, choice.simShort)) {
            const auto dash = entry.find('-');
            if (dash == std::string_view::npos) {
                Malformed(kShort, choice.simShort,
                          "\"" + std::string(entry) + "\" names no two pins joined by -");
            }
            const int a = SignalPin(kShort, choice.simShort, entry, entry.substr(0, dash));
            const int b = SignalPin(kShort, choice.simShort, entry, entry.substr(dash + 1));
            if (a == b) {
                Malformed(kShort, choice.simShort,
                          "in \"" + std::string(entry) + "\" pin " + std::to_string(a) +
                              " is shorted to itself");
            }
            nets.Join(a, b);
        }
    }
    // Per net: 0 or 1 when a stuck pin holds it, -1 when none does.
    std::array<int, kLineCount> held{};
    held.fill(-1);
    if (!stuck.empty()) {
        for (const std::string_view entry : Entries(kStuck, choice.simStuck)) {
            const auto colon = entry.find(':');
            if (colon == std::string_view::npos) {
                Malformed(kStuck, choice.simStuck,
                          "\"" + std::string(entry) + "\" gives no level after a colon");
            }
            const int pin = SignalPin(kStuck, choice.simStuck, entry, entry.substr(0, colon));
            const std::string_view level = Trimmed(entry.substr(colon + 1));
            if (level != "0" && level != "1") {
                Malformed(kStuck, choice.simStuck,
                          "in \"" + std::string(entry) + "\" the level \"" + std::string(level) +
                              "\" is neither 0 nor 1");
            }
            int& net = held[nets.Root(pin - 1)];
            // Two drivers fighting: the one pulling low wins, as with open-collector lines.
            net = net == 0 ? 0 : level[0] - '0';
        }
    }
    auto wiring = std::unique_ptr<SimWiring>(new SimWiring);
    for (const Line& line : kLines) {
        if (line.output) {
            continue;
        }
        const std::size_t root = nets.Root(IndexOf(line));
        Input input{&line, 0, 0, held[root]};
        for (const Line& other : kLines) {
            if (nets.Root(IndexOf(other)) == root) {
                (other.output ? input.outputs : input.inputs) |= Levels{1} << IndexOf(other);
            }
        }
        wiring->inputs_.push_back(input);
    }
    return wiring;
}

uint8_t SimWiring::Status(const Registers& stored) const {
    const Levels levels = LevelsOf(stored);
    Registers read = stored;
    for (const Input& input : inputs_) {
        bool level = false;
        if (input.held >= 0) {
            level = input.held == 1;
        } else if (input.outputs != 0) {
            level = (levels & input.outputs) == input.outputs;
        } else {
            level = (levels & input.inputs) == input.inputs;
        }
        SetLevel(*input.line, level, read);
    }
    return read.status;
}

}  // namespace portio::detail

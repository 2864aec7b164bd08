/*
 * Holds the table of commands and their options, and builds the synopsis text from it. FindOption
 * gives parsers the same entries that Synopsis and OptionsText print, so an option added here
 * appears in the usage text, though its parser still has to handle it. An option tied to another
 * by its within field is printed inside that option's brackets.
 */
#include "options.h"

#include <array>

namespace portiocli {

namespace {

constexpr std::size_t kWidth = 80;

constexpr OptionEntry Valued(std::string_view name, std::string_view value,
                             std::string_view example) {
    return {name, value, example, false, {}};
}
constexpr OptionEntry Flag(std::string_view name) {
    return {name, {}, {}, false, {}};
}

constexpr std::array<OptionEntry, 1> kBits{{Valued("--bits", "8|16", "16")}};

constexpr std::array<OptionEntry, 2> kSelfTest{{
    Valued("--address", "BASE", "0x278"),
    Valued("--wiring", "A|B|auto", "B"),
}};

// Entries written out in braces need what the helpers leave unset: --pre is accepted only with
// --trigger, and --output is required, so it is printed without brackets.
constexpr std::array<OptionEntry, 12> kCapture{{
    Valued("--address", "BASE", "0x278"),
    Valued("--duration", "SECONDS", "0.5"),
    Valued("--rate", "HZ", "1000"),
    Valued("--trigger", "LINE=0|1|rise|fall", "nAck=fall"),
    {"--pre", "SECONDS", "0.1", false, "--trigger"},
    Flag("--data-in"),
    Flag("--control-in"),
    Flag("--ack-irq"),
    Valued("--timescale", "TICK", "100ns"),
    Valued("--format", "vcd|csv", "csv"),
    Valued("--sampler-cpu", "N", "0"),
    {"--output", "FILE", "out.vcd", true, {}},
}};

constexpr std::array<CommandEntry, 5> kCommands{{
    {"get", "ADDRESS", "888", kBits},
    {"put", "ADDRESS VALUE", "888 255", kBits},
    {"ports", "", "", {}},
    {"selftest", "", "", kSelfTest},
    {"capture", "", "", kCapture},
}};

const CommandEntry* FindCommand(std::string_view verb) {
    for (const CommandEntry& command : kCommands) {
        if (command.verb == verb) {
            return &command;
        }
    }
    return nullptr;
}

// "--trigger LINE=0|1|rise|fall [--pre SECONDS]": the option with the ones accepted only with it.
std::string OptionText(const CommandEntry& command, const OptionEntry& option) {
    // Recursion nests dependent options, so --trigger becomes "[--trigger LINE=0|1|rise|fall
    // [--pre SECONDS]]". The within links must not form a loop, or it would not end.
    std::string text(option.name);
    if (!option.value.empty()) {
        text += " ";
        text += option.value;
    }
    for (const OptionEntry& inner : command.options) {
        if (inner.within == option.name) {
            text += " " + OptionText(command, inner);
        }
    }
    return option.required ? text : "[" + text + "]";
}

}  // namespace

std::span<const CommandEntry> Commands() {
    return kCommands;
}

// The name must match exactly, so a caller cuts off any "=value" first. The pointer refers to the
// static table and stays valid.
const OptionEntry* FindOption(std::string_view verb, std::string_view name) {
    const CommandEntry* command = FindCommand(verb);
    if (command == nullptr) {
        return nullptr;
    }
    for (const OptionEntry& option : command->options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string OptionsText(std::string_view verb) {
    const CommandEntry* command = FindCommand(verb);
    std::string text;
    if (command != nullptr) {
        for (const OptionEntry& option : command->options) {
            if (option.within.empty()) {
                text += (text.empty() ? "" : " ") + OptionText(*command, option);
            }
        }
    }
    return text;
}

std::string Synopsis(std::string_view verb, std::string_view lead) {
    const CommandEntry* command = FindCommand(verb);
    if (command == nullptr) {
        return {};
    }
    std::string line(lead);
    line += "portio ";
    line += command->verb;
    if (!command->operands.empty()) {
        line += " ";
        line += command->operands;
    }
    // Continuation lines are padded so their options start under the first one.
    const std::size_t indent = line.size() + 1;
    std::string text;
    bool first = true;
    for (const OptionEntry& option : command->options) {
        if (!option.within.empty()) {
            continue;  // listed inside the option it goes with
        }
        const std::string item = OptionText(*command, option);
        // The first option stays beside the verb whatever its length. For capture, the line is 71
        // characters after --rate; the 46 of the --trigger group would make 118, so it moves to a
        // new line. Exactly 80 still fits.
        if (!first && line.size() + 1 + item.size() > kWidth) {
            text += line + "\n";
            line.assign(indent - 1, ' ');
        }
        line += " " + item;
        first = false;
    }
    return text + line + "\n";
}

}  // namespace portiocli

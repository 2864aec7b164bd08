// The commands of portio and the options each accepts, in one table: the parsers look an option
// up here before they read it (an option not here is unknown), and the usage texts list each
// command's options from here, so the two cannot drift apart.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace portiocli {

struct OptionEntry {
    std::string_view name;     // "--bits"
    std::string_view value;    // what follows it in the usage ("8|16"); empty for a flag
    std::string_view example;  // a value the option accepts; empty for a flag
    bool required = false;     // listed without brackets: the command needs it
    // Accepted only together with this option, and listed inside its brackets; empty for none.
    std::string_view within;
};

struct CommandEntry {
    std::string_view verb;      // "get"
    std::string_view operands;  // "ADDRESS VALUE" as the usage shows them; empty for none
    std::string_view examples;  // operands the command accepts, space-separated
    std::span<const OptionEntry> options;
};

// get, put, ports, selftest and capture, in the order the usage lists them.
std::span<const CommandEntry> Commands();

// The option `name` ("--bits", without any "=value") of the command `verb`; nullptr when the
// command has no such option.
const OptionEntry* FindOption(std::string_view verb, std::string_view name);

// The command's options as the usage lists them: "[--address BASE] [--wiring A|B|auto]".
std::string OptionsText(std::string_view verb);

// "portio capture [--address BASE] ... --output FILE", wrapped before 80 columns, each line after
// the first indented under the first option; the first line starts with `lead`.
std::string Synopsis(std::string_view verb, std::string_view lead);

}  // namespace portiocli

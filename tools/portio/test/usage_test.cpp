// The usage texts and the man page against the options the parsers accept: every option of the
// table is read by its command's parser and listed for its command in `portio --help`, in
// `portio capture --help` and in the man page's synopsis, and no parser takes an option the
// table does not give its command.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/status.h"
#include "capture.h"
#include "cli.h"
#include "options.h"

namespace {

using portiocli::CommandEntry;
using portiocli::OptionEntry;
using ::testing::HasSubstr;
using ::testing::Not;

// Splits at any run of whitespace, so no word is ever empty and an empty text gives an empty list.
// LineWith relies on this for commands without operands, and ManSynopsisOf uses it to even out the
// blanks that markup leaves behind.
std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// The command line (after "portio") that gives `option` to `command` with everything else it
// needs: its operands, the option it goes with, and a required option.
std::vector<std::string> LineWith(const CommandEntry& command, const OptionEntry& option,
                                  bool joined) {
    std::vector<std::string> args{std::string(command.verb)};
    for (const std::string& w : Words(command.examples)) {
        args.push_back(w);
    }
    // The addresses are compared to leave out the option under test, so `option` must be a
    // reference into this same `command.options`, not a copy. Each option added here gets its
    // example too, which means a required or enclosing option has to be one that takes a value.
    for (const OptionEntry& other : command.options) {
        if (&other != &option && (other.required || other.name == option.within)) {
            args.emplace_back(other.name);
            args.emplace_back(other.example);
        }
    }
    // A flag has no value to join, so both settings of `joined` give the same line for it.
    if (option.value.empty()) {
        args.emplace_back(option.name);
    } else if (joined) {
        args.push_back(std::string(option.name) + "=" + std::string(option.example));
    } else {
        args.emplace_back(option.name);
        args.emplace_back(option.example);
    }
    return args;
}

// Only the status is handed back; the parsed command is dropped. Capture has a parser of its own
// that expects the words after the verb, while ParseArgs wants the verb as well. `args` must hold
// at least the verb, or `at` throws.
base::Status Parse(const std::vector<std::string>& args) {
    if (args.at(0) == "capture") {
        portiocli::CaptureCommand capture;
        return portiocli::ParseCaptureArgs({args.begin() + 1, args.end()}, &capture);
    }
    portiocli::Command command;
    return portiocli::ParseArgs(args, &command);
}

std::string Shown(const std::vector<std::string>& args) {
    std::string text = "portio";
    for (const std::string& a : args) {
        text += " " + a;
    }
    return text;
}

// The lines of a usage text that belong to one command: from "portio VERB" to the next command
// or the end of the synopsis.
std::string SynopsisOf(const std::string& usage, std::string_view verb) {
    std::istringstream in(usage);
    std::string block;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        // "usage: portio VERB ..." or "       portio VERB ..."; continuations are indented further.
        const bool starts = (line.rfind("usage: ", 0) == 0 || line.rfind("       ", 0) == 0) &&
                            line.compare(7, 7, "portio ") == 0;
        if (starts) {
            // Both openings are 7 characters long and "portio " is 7 more, so the verb starts at
            // 14. The test above has already matched that much, so `substr` cannot throw.
            const std::string rest = line.substr(14);
            // The verb must end the line or be followed by a blank, or a verb that begins another
            // one would claim its lines too: "cap" does not match "capture --output FILE".
            inside = rest.compare(0, verb.size(), verb) == 0 &&
                     (rest.size() == verb.size() || rest[verb.size()] == ' ');
        } else if (line.empty() || line[0] != ' ') {
            // An unindented or empty line closes the block. An indented line that starts no
            // command leaves `inside` as it was, which is how continuations stay with their
            // command.
            inside = false;
        }
        if (inside) {
            block += line + "\n";
        }
    }
    return block;
}

// The man page's synopsis block of one command, with the troff markup taken out.
std::string ManSynopsisOf(std::string_view verb) {
    std::ifstream in(PORTIO_MAN_PAGE);
    std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t start = page.find(".SH SYNOPSIS");
    // The search starts one past the heading, as ".SH " would otherwise match ".SH SYNOPSIS"
    // itself. A page that cannot be read is empty, finds neither heading and gives an empty
    // result, which the caller reports.
    const std::size_t end = page.find(".SH ", start + 1);
    if (start == std::string::npos || end == std::string::npos) {
        return {};
    }
    std::string plain;
    std::istringstream lines(page.substr(start, end - start));
    std::string block;
    for (std::string line; std::getline(lines, line);) {
        // A break request separates two commands, so it becomes the only newline in `block`; the
        // other source lines are joined with blanks into one line per command.
        if (line == ".br") {
            block += "\n";
            continue;
        }
        if (line.rfind(".SH", 0) == 0) {
            continue;
        }
        // Drops the macro's name and keeps its arguments: ".B portio" leaves " portio". A request
        // without arguments has no blank, and `min` turns npos into the line's length, leaving
        // nothing.
        if (line.rfind('.', 0) == 0) {
            line = line.substr(std::min(line.find(' '), line.size()));
        }
        std::string text;
        // Both escapes move `i` to their last character and let the loop step past it. For
        // example, "\fB\-\-output\fR" comes out as "--output". Double quotes, which only group
        // macro arguments, are dropped.
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == 'f' &&
                i + 2 < line.size()) {
                i += 2;  // a font change
            } else if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '-') {
                text += '-';
                ++i;
            } else if (line[i] != '"') {
                text += line[i];
            }
        }
        block += text + " ";
    }
    std::istringstream commands(block);
    for (std::string command; std::getline(commands, command);) {
        const std::vector<std::string> words = Words(command);
        if (words.size() >= 2 && words[0] == "portio" && words[1] == verb) {
            // Closing brackets and values run into the next word; one blank between words.
            std::string joined;
            for (const std::string& w : words) {
                joined += " " + w;
            }
            return joined;
        }
    }
    return {};
}

// Each TEST_P of this suite runs once for every entry of the command table, so a command added
// there is covered without a new test.
class Usage : public ::testing::TestWithParam<CommandEntry> {};

TEST_P(Usage, EveryOptionIsReadByTheParser) {
    const CommandEntry& command = GetParam();
    for (const OptionEntry& option : command.options) {
        // Both spellings are tried, "--name value" and "--name=value".
        for (const bool joined : {false, true}) {
            const std::vector<std::string> args = LineWith(command, option, joined);
            const base::Status parsed = Parse(args);
            EXPECT_TRUE(parsed.IsOk()) << Shown(args) << ": " << parsed.Message();
        }
    }
}

TEST_P(Usage, NoOtherOptionIsTaken) {
    const CommandEntry& command = GetParam();
    // Starting with an invented name gives each command something to refuse, even one that shares
    // all the options of the others. An option found under several other commands is simply tried
    // more than once.
    std::vector<std::string> foreign{"--no-such-option"};
    for (const CommandEntry& other : portiocli::Commands()) {
        for (const OptionEntry& option : other.options) {
            if (portiocli::FindOption(command.verb, option.name) == nullptr) {
                foreign.emplace_back(option.name);
            }
        }
    }
    for (const std::string& name : foreign) {
        std::vector<std::string> args{std::string(command.verb)};
        for (const std::string& w : Words(command.examples)) {
            args.push_back(w);
        }
        args.push_back(name);
        // The extra word serves as a value, so an option that needs one is not refused merely for
        // lacking it.
        args.emplace_back("1");
        EXPECT_FALSE(Parse(args).IsOk()) << Shown(args);
    }
}

TEST_P(Usage, TheGeneralUsageListsEveryOption) {
    const CommandEntry& command = GetParam();
    const std::string synopsis = SynopsisOf(portiocli::Usage(), command.verb);
    // Stops here when the command has no synopsis at all, instead of failing once for every
    // option.
    ASSERT_THAT(synopsis, HasSubstr("portio " + std::string(command.verb))) << portiocli::Usage();
    for (const OptionEntry& option : command.options) {
        const std::string shown = std::string(option.name) +
                                  (option.value.empty() ? "" : " " + std::string(option.value));
        EXPECT_THAT(synopsis, HasSubstr(shown));
        // The first and last match are the same place only if the text occurs once. For a missing
        // option both are npos and compare equal, so it is the check before this one that reports
        // it. The match is on plain text: a flag whose name begins another option's name would
        // count as listed twice.
        EXPECT_EQ(synopsis.find(shown), synopsis.rfind(shown)) << shown << " listed twice";
    }
}

TEST_P(Usage, TheManPageSynopsisListsEveryOption) {
    const CommandEntry& command = GetParam();
    const std::string synopsis = ManSynopsisOf(command.verb);
    ASSERT_FALSE(synopsis.empty()) << "no synopsis of portio " << command.verb;
    for (const OptionEntry& option : command.options) {
        EXPECT_THAT(synopsis, HasSubstr(std::string(option.name))) << synopsis;
        // The value is looked up apart from the name, so whatever the markup leaves between the
        // two does not matter, unlike in the general usage.
        if (!option.value.empty()) {
            EXPECT_THAT(synopsis, HasSubstr(std::string(option.value))) << synopsis;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, Usage, ::testing::ValuesIn(portiocli::Commands()),
                         [](const ::testing::TestParamInfo<CommandEntry>& row) {
                             // The verb becomes part of the test's name, where googletest accepts
                             // only letters, digits and underscores and wants each name to be
                             // unique.
                             return std::string(row.param.verb);
                         });

TEST(CaptureUsage, ListsEveryCaptureOption) {
    const std::string usage = portiocli::CaptureUsage();
    const std::string synopsis = SynopsisOf(usage, "capture");
    ASSERT_THAT(synopsis, HasSubstr("usage: portio capture"));
    // Takes the last entry of the table to be capture. A command added after it would have its
    // options looked for in capture's usage.
    for (const OptionEntry& option : portiocli::Commands().back().options) {
        EXPECT_THAT(synopsis, HasSubstr(std::string(option.name)));
    }
}

TEST(Synopsis, NestsAndMarksTheOptionsAsTheTableSays) {
    const std::string text = portiocli::OptionsText("capture");
    // The inner brackets show that --pre can be given only together with --trigger.
    EXPECT_THAT(text, HasSubstr("[--trigger LINE=0|1|rise|fall [--pre SECONDS]]"));
    EXPECT_THAT(text, HasSubstr("[--data-in]"));
    // A required option stands without brackets; the next check makes sure that no bracketed form
    // appears as well.
    EXPECT_THAT(text, HasSubstr(" --output FILE"));
    EXPECT_THAT(text, Not(HasSubstr("[--output")));
    for (const CommandEntry& command : portiocli::Commands()) {
        std::istringstream lines(portiocli::Synopsis(command.verb, "usage: "));
        for (std::string line; std::getline(lines, line);) {
            // `getline` has removed the newline, so 80 is the number of visible columns, with the
            // "usage: " prefix counted in.
            EXPECT_LE(line.size(), 80u) << line;
        }
    }
}

}  // namespace

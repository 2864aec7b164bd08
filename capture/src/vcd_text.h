// The text of a value change dump as tokens, read in pieces and dropped once read, so memory
// follows the longest line and the open section, each bounded (capture/vcd.h). Used by the reader
// (vcd_parse.h) only.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace capture {

bool IsBlank(char c);
std::string_view Trim(std::string_view text);
// A token as a message shows it: control bytes escaped and cut short, since it comes from a file
// of unknown origin.
std::string Shown(std::string_view token);

class VcdText {
public:
    // Gives up to `size` bytes of the text at `into`; 0 at its end.
    using ReadText = std::function<std::size_t(char* into, std::size_t size)>;

    // name is used in messages and must outlive the object.
    VcdText(ReadText read, const std::string& name) : read_(std::move(read)), name_(name) {}

    // The next token, or an empty view at the end of the text; Line() is the token's line. The
    // view holds until the next call.
    std::string_view Next();
    // The text up to the next "$end" token, which is consumed; an error names the line where the
    // section began.
    std::string Section(const std::string& keyword);
    // The tokens of a section, without its $end.
    std::vector<std::string> SectionTokens(const std::string& keyword);

    std::size_t Line() const { return line_; }
    // The last line had no end and was left out (a capture killed while writing), and its number.
    bool Cut() const { return cut_; }
    std::size_t CutLine() const { return cutLine_; }

    // Throws VcdError: "Cannot read NAME, line N: what."
    [[noreturn]] void Fail(const std::string& what) const { FailAt(line_, what); }
    [[noreturn]] void FailAt(std::size_t line, const std::string& what) const;

private:
    bool Refill(std::size_t* keep);

    ReadText read_;
    const std::string& name_;
    std::string buf_;        // text not yet dropped
    std::size_t avail_ = 0;  // buf_ up to here holds whole lines, handed on
    bool eof_ = false;
    std::size_t wholeLines_ = 0;  // line ends handed on so far
    bool cut_ = false;            // the last line had no end and was left out
    std::size_t cutLine_ = 0;
    std::size_t sectionStart_ = std::string::npos;  // in buf_, while a section's text is kept
    std::size_t pos_ = 0;
    std::size_t line_ = 1;
};

}  // namespace capture

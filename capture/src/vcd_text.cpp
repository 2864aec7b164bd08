#include "vcd_text.h"

#include <algorithm>
#include <array>

#include "base/text.h"
#include "capture/vcd.h"

namespace capture {

namespace {

constexpr std::size_t kShownTokenLength = 40;

}  // namespace

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string Shown(std::string_view token) {
    if (token.size() > kShownTokenLength) {
        return "\"" + base::Printable(token.substr(0, kShownTokenLength)) + "...\"";
    }
    return "\"" + base::Printable(token) + "\"";
}

void VcdText::FailAt(std::size_t line, const std::string& what) const {
    throw VcdError("Cannot read " + name_ + ", line " + std::to_string(line) + ": " + what + ".");
}

// Brings in more whole lines; false at the end of the text. Text before *keep (and before an
// open section's start) is dropped, so *keep, pos_ and the section's start move with it.
// Writers end every line; a last line without its end is where the writing stopped, and it
// may be a part of a line that would mean something else ("#12" of "#1234"), so only whole
// lines are handed on and such a last line is left out.
bool VcdText::Refill(std::size_t* keep) {
    if (eof_) {
        return false;
    }
    const std::size_t drop = std::min(*keep, sectionStart_);
    buf_.erase(0, drop);
    pos_ -= drop;
    *keep -= drop;
    avail_ -= drop;
    if (sectionStart_ != std::string::npos) {
        sectionStart_ -= drop;
    }
    const std::size_t before = avail_;
    while (avail_ == before) {
        std::array<char, 64 * 1024> chunk{};
        const std::size_t n = read_(chunk.data(), chunk.size());
        if (n == 0) {
            eof_ = true;
            if (Trim(std::string_view(buf_).substr(avail_)).empty()) {
                avail_ = buf_.size();
            } else {
                buf_.resize(avail_);
                cut_ = true;
                cutLine_ = wholeLines_ + 1;
            }
            return avail_ > before;
        }
        const std::size_t oldSize = buf_.size();
        buf_.append(chunk.data(), n);
        // The line that was open (from avail_) ends in the new piece or goes on.
        const std::size_t firstEnd = buf_.find('\n', oldSize);
        if ((firstEnd == std::string::npos ? buf_.size() : firstEnd) - avail_ > kMaxVcdLineBytes) {
            FailAt(wholeLines_ + 1, "the line is longer than " +
                                        std::to_string(kMaxVcdLineBytes >> 20) +
                                        " MiB; it is no VCD file a logic analyser writes");
        }
        const std::size_t lastEnd = buf_.find_last_of('\n');
        if (lastEnd != std::string::npos && lastEnd + 1 > avail_) {
            wholeLines_ += static_cast<std::size_t>(
                std::count(buf_.begin() + static_cast<std::ptrdiff_t>(avail_),
                           buf_.begin() + static_cast<std::ptrdiff_t>(lastEnd + 1), '\n'));
            avail_ = lastEnd + 1;
        }
    }
    return true;
}

// The next token, or an empty view at the end of the text; line_ is the token's line. The
// view holds until the next call.
std::string_view VcdText::Next() {
    while (true) {
        while (pos_ < avail_ && IsBlank(buf_[pos_])) {
            if (buf_[pos_] == '\n') {
                ++line_;
            }
            ++pos_;
        }
        std::size_t here = pos_;
        if (pos_ < avail_ || !Refill(&here)) {
            break;
        }
    }
    std::size_t start = pos_;
    while (true) {
        while (pos_ < avail_ && !IsBlank(buf_[pos_])) {
            ++pos_;
        }
        if (pos_ < avail_ || !Refill(&start)) {
            break;
        }
    }
    return std::string_view(buf_).substr(start, pos_ - start);
}

// The text up to the next "$end" token, which is consumed; an error names the line where the
// section began.
std::string VcdText::Section(const std::string& keyword) {
    const std::size_t startLine = line_;
    sectionStart_ = pos_;
    while (true) {
        const std::string_view token = Next();
        if (token.empty()) {
            sectionStart_ = std::string::npos;
            FailAt(startLine, keyword + " has no $end");
        }
        if (pos_ - sectionStart_ > kMaxVcdSectionBytes) {
            sectionStart_ = std::string::npos;
            FailAt(startLine, keyword + " has no $end within " +
                                  std::to_string(kMaxVcdSectionBytes >> 20) + " MiB");
        }
        if (token == "$end") {
            std::string text = buf_.substr(sectionStart_, pos_ - sectionStart_ - token.size());
            sectionStart_ = std::string::npos;
            return text;
        }
    }
}

// The tokens of a section, without its $end.
std::vector<std::string> VcdText::SectionTokens(const std::string& keyword) {
    const std::size_t startLine = line_;
    std::vector<std::string> tokens;
    while (true) {
        const std::string_view token = Next();
        if (token.empty()) {
            FailAt(startLine, keyword + " has no $end");
        }
        if (token == "$end") {
            return tokens;
        }
        // Declarations are a handful of words; a long run means a missing $end.
        if (tokens.size() == 8) {
            Fail(keyword + " has no $end before " + Shown(token));
        }
        tokens.emplace_back(token);
    }
}

}  // namespace capture

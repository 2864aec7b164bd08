// The value changes of a value change dump, after its declarations.
//
// A value is read once for its code: the value in force is held per code, and only where it
// differs from what the code's signals last kept, at the next time stamp, is it kept for each of
// them. So a line that changes nothing costs its own bytes, however many signals share the code,
// and the work per signal is the changes kept, which kMaxVcdChanges bounds.
#include <algorithm>
#include <bit>
#include <charconv>

#include "capture/vcd.h"
#include "vcd_parse.h"

namespace capture {

namespace {

// A value digit as the recording keeps it: IEEE 1800's weak levels are levels (H high, L low), z
// is z, and the rest (x, u, w, -) say the bit has no level: x. nullopt for no value digit.
std::optional<char> DigitOf(char c) {
    switch (c) {
        case '0':
        case 'l':
        case 'L':
            return '0';
        case '1':
        case 'h':
        case 'H':
            return '1';
        case 'z':
        case 'Z':
            return 'z';
        case 'x':
        case 'X':
        case 'u':
        case 'U':
        case 'w':
        case 'W':
        case '-':
            return 'x';
        default:
            return std::nullopt;
    }
}

class Values {
public:
    Values(VcdText& text, Declared* declared, Recording* rec)
        : text_(text), declared_(*declared), rec_(*rec) {
        const std::size_t codes = declared_.codes.size();
        now_.resize(codes);
        nowReal_.assign(codes, 0.0);
        isTouched_.assign(codes, false);
        codeOf_.resize(rec_.signals.size());
        for (std::size_t c = 0; c < codes; ++c) {
            const Code& code = declared_.codes[c];
            now_[c].assign(code.width, code.kind == SignalKind::Vector ? 'x' : '0');
            for (const std::size_t signal : code.signals) {
                codeOf_[signal] = c;
            }
        }
    }

    void Read() {
        while (true) {
            const std::string_view token = text_.Next();
            if (token.empty()) {
                break;
            }
            const char first = token.front();
            if (first == '#') {
                SetTime(token);
            } else if (DigitOf(first)) {
                if (token.size() == 1) {
                    Fail("the value " + Shown(token) + " names no signal code");
                }
                SetBits(token.substr(1), token, token.substr(0, 1));
                valueSeen_ = true;
            } else if (std::string_view("bBrRsS").find(first) != std::string_view::npos) {
                // A vector, real or string value: the code follows as its own token.
                const std::string value(token);
                const std::string_view id = text_.Next();
                if (id.empty()) {
                    Fail("the value " + Shown(value) + " names no signal code");
                }
                if (first == 'b' || first == 'B') {
                    SetBits(id, value, std::string_view(value).substr(1));
                } else if (first == 'r' || first == 'R') {
                    SetReal(id, value);
                } else {
                    CodeNamed(id);  // text values are not shown
                }
                valueSeen_ = true;
            } else if (token == "$comment") {
                NoteGap(text_.Section(std::string(token)));
            } else if (token == "$dumpvars" || token == "$dumpall" || token == "$dumpon" ||
                       token == "$dumpoff" || token == "$end") {
                // The changes inside these sections are read like any other.
            } else {
                Fail("expected a time stamp or a value change, found " + Shown(token));
            }
        }
        Settle();
        rec_.endTick = tick_;
        std::stable_sort(
            rec_.gaps.begin(), rec_.gaps.end(),
            [](const TickSpan& a, const TickSpan& b) { return a.startTick < b.startTick; });
        std::sort(rec_.straddleTicks.begin(), rec_.straddleTicks.end());
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { text_.Fail(what); }

    std::size_t CodeNamed(std::string_view id) const {
        const auto found = declared_.codeIndex.find(id);
        if (found == declared_.codeIndex.end()) {
            Fail("the code " + Shown(id) + " is declared by no $var");
        }
        return found->second;
    }

    void Touch(std::size_t code) {
        if (!isTouched_[code]) {
            isTouched_[code] = true;
            touched_.push_back(code);
        }
    }

    // Binary digits (a scalar's one digit, or a "b" value's) given to a code. A one-bit wire
    // takes the last digit ("b1 !", "bx !"), and has no z: x and z alike say it has no level, so a
    // change from z to x is no change. A vector takes the digits as IEEE 1364 extends them: a
    // shorter value is filled on the left with 0, or with x or z when its leftmost digit is x or
    // z; leading zeros beyond its width are dropped.
    void SetBits(std::string_view id, std::string_view token, std::string_view given) {
        digits_.clear();
        for (const char c : given) {
            const std::optional<char> digit = DigitOf(c);
            if (!digit) {
                Fail("the value " + Shown(token) + " is no binary value (digits 0, 1, x, z)");
            }
            digits_.push_back(*digit);
        }
        if (digits_.empty()) {
            Fail("the value " + Shown(token) + " has no digits");
        }
        const std::size_t c = CodeNamed(id);
        const Code& code = declared_.codes[c];
        if (code.signals.empty()) {
            return;  // a string's code: text values are not shown
        }
        const std::string& name = rec_.signals[code.signals.front()].name;
        std::string& now = now_[c];
        if (code.kind == SignalKind::Real) {
            Fail("the value " + Shown(token) + " is written to the real " + Shown(name) +
                 ", which takes real values (r...)");
        }
        std::string_view value = digits_;
        if (code.kind == SignalKind::Wire) {
            now[0] = value.back();
        } else {
            if (value.size() > code.width) {
                const std::size_t extra = value.size() - code.width;
                if (value.substr(0, extra).find_first_not_of('0') != std::string_view::npos) {
                    Fail("the value " + Shown(token) + " has more digits than the " +
                         std::to_string(code.width) + " bits of " + Shown(name));
                }
                value.remove_prefix(extra);
            }
            const char fill = value.front() == 'x' || value.front() == 'z' ? value.front() : '0';
            now.assign(code.width - value.size(), fill);
            now.append(value);
        }
        Touch(c);
    }

    void SetReal(std::string_view id, std::string_view token) {
        const std::string_view text = token.substr(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            Fail("the value " + Shown(token) + " is no real number");
        }
        const std::size_t c = CodeNamed(id);
        const Code& code = declared_.codes[c];
        if (code.signals.empty()) {
            return;  // a string's code
        }
        if (code.kind != SignalKind::Real) {
            Fail("the real value " + Shown(token) + " is written to " +
                 Shown(rec_.signals[code.signals.front()].name) + ", which is no real");
        }
        nowReal_[c] = value;
        Touch(c);
    }

    // Keeps a signal's value in force as of the current tick, when it differs from the last one
    // kept; true when something was kept.
    bool Keep(std::size_t signal) {
        Track& track = rec_.signals[signal];
        const std::size_t code = codeOf_[signal];
        const bool real = track.kind == SignalKind::Real;
        if (!track.ticks.empty()) {
            const std::size_t last = track.Values() - 1;
            // Bit for bit, so a NaN is the same as the NaN before it.
            if (real ? std::bit_cast<uint64_t>(track.reals[last]) ==
                           std::bit_cast<uint64_t>(nowReal_[code])
                     : track.DigitsOf(last) == now_[code]) {
                return false;
            }
            if (track.ticks.back() == tick_) {
                // Only at the first time: values before the first time stamp, then more at it.
                if (real) {
                    track.reals.back() = nowReal_[code];
                } else {
                    track.digits.replace(last * track.width, track.width, now_[code]);
                }
                return true;
            }
            if (++changes_ > kMaxVcdChanges) {
                FailOverChanges();
            }
            KeepDigits(text_, &declared_.digitBytes, track.width);
        }
        track.ticks.push_back(tick_);
        if (real) {
            track.reals.push_back(nowReal_[code]);
        } else {
            track.digits += now_[code];
        }
        return true;
    }

    [[noreturn]] void FailOverChanges() const {
        Fail("the file holds more than " + std::to_string(kMaxVcdChanges) +
             " changes, more than a recording can hold; open a shorter recording or cut the file "
             "into parts with the tool that wrote it");
    }

    // The values in force at the current tick are kept where they changed; the first time, every
    // signal's is. A code's signals have kept the same values all along, so when its first one
    // keeps nothing, neither does any other.
    void Settle() {
        bool kept = false;
        if (!started_) {
            started_ = true;
            rec_.startTick = tick_;
            for (std::size_t signal = 0; signal < rec_.signals.size(); ++signal) {
                Keep(signal);
            }
            kept = true;
        } else {
            for (const std::size_t code : touched_) {
                const std::vector<std::size_t>& signals = declared_.codes[code].signals;
                if (signals.empty() || !Keep(signals.front())) {
                    continue;
                }
                kept = true;
                for (std::size_t s = 1; s < signals.size(); ++s) {
                    Keep(signals[s]);
                }
            }
        }
        for (const std::size_t code : touched_) {
            isTouched_[code] = false;
        }
        touched_.clear();
        if (kept && (stamps_ == 0 || tick_ != lastStamp_)) {
            if (++stamps_ > kMaxVcdChanges) {
                FailOverChanges();
            }
            lastStamp_ = tick_;
        }
    }

    void SetTime(std::string_view token) {
        const std::optional<uint64_t> raw = Decimal(token.substr(1));
        if (!raw) {
            Fail("the time stamp " + Shown(token) + " is no number that fits 64 bits");
        }
        if (timeSeen_ && *raw < tick_) {
            Fail("the time " + std::to_string(*raw) + " comes before the time " +
                 std::to_string(tick_) + " written above it; times must not go backwards");
        }
        // Nanoseconds are what the window and the printer's decoder count in; they must fit.
        uint64_t ns = 0;
        if (rec_.fsPerTick > kFsPerNs &&
            __builtin_mul_overflow(*raw, rec_.fsPerTick / kFsPerNs, &ns)) {
            Fail("the time " + std::to_string(*raw) + " is later than 584 years");
        }
        // Changes before the first time stamp belong to time 0.
        if (timeSeen_ ? *raw != tick_ : valueSeen_) {
            Settle();
        }
        timeSeen_ = true;
        tick_ = *raw;
    }

    // "gap <startTick> <endTick>": a long gap of the capture that wrote the file; "straddle
    // <tick>": a change it marked. Any other comment among the changes is a note for people and
    // is skipped, as before.
    void NoteGap(std::string_view text) {
        std::vector<std::string_view> words;
        while (words.size() < 4) {
            const std::size_t from = text.find_first_not_of(" \t\r\n");
            if (from == std::string_view::npos) {
                break;
            }
            text.remove_prefix(from);
            const std::size_t to = std::min(text.find_first_of(" \t\r\n"), text.size());
            words.push_back(text.substr(0, to));
            text.remove_prefix(to);
        }
        if (words.size() == 2 && words[0] == "straddle") {
            const std::optional<uint64_t> at = Decimal(words[1]);
            if (at && rec_.straddleTicks.size() < kMaxVcdGaps) {
                rec_.straddleTicks.push_back(*at);
            }
            return;
        }
        if (words.size() != 3 || words[0] != "gap") {
            return;
        }
        const std::optional<uint64_t> start = Decimal(words[1]);
        const std::optional<uint64_t> end = Decimal(words[2]);
        if (!start || !end || *end < *start) {
            return;
        }
        if (rec_.gaps.size() == kMaxVcdGaps) {
            ++rec_.gapsLeftOut;
            return;
        }
        rec_.gaps.push_back({*start, *end});
    }

    VcdText& text_;
    Declared& declared_;
    Recording& rec_;
    std::vector<std::size_t> codeOf_;  // each signal's code
    bool timeSeen_ = false;
    bool valueSeen_ = false;
    uint64_t tick_ = 0;
    std::vector<std::string> now_;      // each code's digits in force (wires and vectors)
    std::vector<double> nowReal_;       // each code's value in force (reals)
    std::vector<std::size_t> touched_;  // codes given a value since the last Settle
    std::vector<bool> isTouched_;
    std::string digits_;      // a value's digits as they are read
    bool started_ = false;    // the first values are kept
    std::size_t stamps_ = 0;  // times at which something changed, the first included
    uint64_t lastStamp_ = 0;
    std::size_t changes_ = 0;  // values kept after each signal's first
};

}  // namespace

void ReadValues(VcdText& text, Declared* declared, Recording* rec) {
    Values(text, declared, rec).Read();
}

}  // namespace capture

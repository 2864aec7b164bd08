// Reads value change dumps: the header's declarations, then each signal's values.
//
// The reader walks the text once, token by token (vcd_text.h), with no recursion and no
// allocation sized by a number from the file before it is checked: a vector's declared width is
// held to its bound first, and a scope's depth and a time stamp are only compared and converted.
// The text comes in pieces and is dropped once read, so memory follows what is kept (the values,
// the codes, the comments), and each of those has a stated bound (capture/vcd.h) over which the
// file is refused.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>

#include "capture/vcd.h"
#include "vcd_text.h"

namespace capture {

namespace {

// A decimal number without sign; nullopt when it is none or does not fit.
std::optional<uint64_t> Decimal(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
            __builtin_add_overflow(value, static_cast<uint64_t>(c - '0'), &value)) {
            return std::nullopt;
        }
    }
    return value;
}

// A timescale's tick in femtoseconds: 1, 10 or 100 times a unit from s to fs.
std::optional<uint64_t> FsPerTickOf(uint64_t magnitude, std::string_view unit) {
    struct Unit {
        std::string_view name;
        uint64_t fs;
    };
    static constexpr std::array<Unit, 6> kUnits{{
        {"s", 1'000'000'000'000'000},
        {"ms", 1'000'000'000'000},
        {"us", 1'000'000'000},
        {"ns", 1'000'000},
        {"ps", 1'000},
        {"fs", 1},
    }};
    if (magnitude != 1 && magnitude != 10 && magnitude != 100) {
        return std::nullopt;
    }
    for (const Unit& u : kUnits) {
        if (u.name == unit) {
            return u.fs * magnitude;
        }
    }
    return std::nullopt;
}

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

// What one identifier code stands for: the signals declared with it (a code may be declared more
// than once, as the same net seen from several scopes), or none for a string.
struct Code {
    std::vector<std::size_t> signals;
};

class Parser {
public:
    Parser(VcdText::ReadText read, const std::string& name)
        : text_(std::move(read), name), name_(name) {}

    Recording Parse() {
        ParseHeader();
        ParseChanges();
        rec_.cut = text_.Cut();
        rec_.gapsLeftOut = gapsLeftOut_;
        if (text_.Cut()) {
            rec_.warning = name_ + " ends in a cut line (line " + std::to_string(text_.CutLine()) +
                           "), as a capture that was stopped by force leaves it; what comes "
                           "before it is shown.";
        }
        if (gapsLeftOut_ > 0) {
            rec_.warning += std::string(rec_.warning.empty() ? "" : " ") + name_ +
                            " lists more than " + std::to_string(kMaxVcdGaps) +
                            " gaps without samples; the first " + std::to_string(kMaxVcdGaps) +
                            " are shaded, the rest (" + std::to_string(gapsLeftOut_) + ") are not.";
        }
        return std::move(rec_);
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { text_.Fail(what); }
    std::string_view Next() { return text_.Next(); }
    std::string Section(const std::string& keyword) { return text_.Section(keyword); }
    std::vector<std::string> SectionTokens(const std::string& keyword) {
        return text_.SectionTokens(keyword);
    }

    void ParseHeader() {
        while (true) {
            const std::string token(Next());
            if (token.empty()) {
                Fail("the file ends before $enddefinitions; it is no complete VCD file");
            }
            if (token == "$enddefinitions") {
                SectionTokens(token);
                break;
            }
            if (token == "$comment") {
                const std::string text = Section(token);
                commentBytes_ += text.size();
                if (commentBytes_ > kMaxVcdSectionBytes) {
                    Fail("the comments are longer than " +
                         std::to_string(kMaxVcdSectionBytes >> 20) +
                         " MiB in all; remove comments from the file");
                }
                rec_.comments.emplace_back(Trim(text));
            } else if (token == "$timescale") {
                ParseTimescale(SectionTokens(token));
            } else if (token == "$scope") {
                const std::vector<std::string> words = SectionTokens(token);
                // "$scope module top $end"; a scope without a name still nests. Each signal
                // keeps its path until the names are made, so the paths are bounded.
                if (scopes_.size() == kMaxVcdScopeDepth) {
                    Fail("the scopes nest deeper than " + std::to_string(kMaxVcdScopeDepth) +
                         " levels; it is no VCD file a logic analyser writes");
                }
                std::string name = words.size() >= 2 ? words[1] : std::string();
                if (name.size() > kMaxVcdScopeNameBytes) {
                    Fail("the scope name " + Shown(name) + " is longer than " +
                         std::to_string(kMaxVcdScopeNameBytes) + " bytes");
                }
                scopes_.push_back(std::move(name));
            } else if (token == "$upscope") {
                SectionTokens(token);
                if (scopes_.empty()) {
                    Fail("$upscope without a $scope");
                }
                scopes_.pop_back();
            } else if (token == "$var") {
                ParseVar(SectionTokens(token));
            } else if (token.front() == '$') {
                // $date, $version and tools' own sections carry nothing the recording needs.
                Section(token);
            } else {
                Fail("expected a declaration such as $var, found " + Shown(token));
            }
        }
        if (rec_.signals.empty()) {
            Fail("the file declares no signal");
        }
        NameByScope();
    }

    // Each signal is named by its scope path below the scopes every signal shares: a file of one
    // scope keeps its plain names, and two "clk" of different modules read "cpu.clk" and
    // "bus.clk". Compared scope by scope, so a name that holds a dot itself is no scope.
    void NameByScope() {
        std::size_t shared = signalScopes_.front().size();
        for (const std::vector<std::string>& path : signalScopes_) {
            const auto [mine, theirs] =
                std::mismatch(path.begin(), path.end(), signalScopes_.front().begin(),
                              signalScopes_.front().begin() + static_cast<std::ptrdiff_t>(shared));
            shared = static_cast<std::size_t>(mine - path.begin());
        }
        for (std::size_t i = 0; i < rec_.signals.size(); ++i) {
            std::string prefix;
            for (std::size_t level = shared; level < signalScopes_[i].size(); ++level) {
                prefix += signalScopes_[i][level] + ".";
            }
            rec_.signals[i].name = prefix + rec_.signals[i].name;
        }
        signalScopes_.clear();
    }

    void ParseTimescale(const std::vector<std::string>& tokens) {
        // "1 ns" or "1ns".
        std::string_view number;
        std::string_view unit;
        if (tokens.size() == 1) {
            const std::string_view whole = tokens[0];
            const std::size_t digits = whole.find_first_not_of("0123456789");
            number = whole.substr(0, digits);
            unit = digits == std::string_view::npos ? std::string_view() : whole.substr(digits);
        } else if (tokens.size() == 2) {
            number = tokens[0];
            unit = tokens[1];
        }
        const std::optional<uint64_t> magnitude = Decimal(number);
        const std::optional<uint64_t> fs = magnitude ? FsPerTickOf(*magnitude, unit) : std::nullopt;
        if (!fs) {
            std::string given;
            for (const std::string& t : tokens) {
                given += given.empty() ? "" : " ";
                given += t;
            }
            Fail("the timescale " + Shown(given) +
                 " is none of 1, 10 or 100 times s, ms, us, ns, ps or fs");
        }
        rec_.fsPerTick = *fs;
        rec_.timescaleSet = true;
    }

    void ParseVar(const std::vector<std::string>& tokens) {
        // $var type size code reference [bit-select] $end
        if (tokens.size() < 4 || tokens.size() > 5) {
            Fail("a $var needs a type, a width, a code and a name");
        }
        const std::string_view type = tokens[0];
        const std::optional<uint64_t> width = Decimal(tokens[1]);
        if (!width || *width == 0) {
            Fail("the width " + Shown(tokens[1]) + " of " + Shown(tokens[3]) +
                 " is no positive number");
        }
        if (codes_.size() == kMaxVcdCodes && codes_.find(tokens[2]) == codes_.end()) {
            Fail("the file declares more than " + std::to_string(kMaxVcdCodes) +
                 " signal codes, more than a recording can hold; remove signals from the file "
                 "with the tool that wrote it");
        }
        Code& code = codes_[tokens[2]];
        if (type == "string") {
            return;  // text values are not shown
        }
        if (rec_.signals.size() == kMaxVcdCodes) {
            Fail("the file declares more than " + std::to_string(kMaxVcdCodes) +
                 " signals, more than a recording can hold; remove signals from the file with "
                 "the tool that wrote it");
        }
        Track track;
        track.name = tokens[3];
        if (tokens.size() == 5) {
            track.name += tokens[4];
        }
        if (type == "real" || type == "realtime") {
            track.kind = SignalKind::Real;
        } else if (*width > 1) {
            if (*width > kMaxVcdVectorBits) {
                Fail("the vector " + Shown(track.name) + " is " + Shown(tokens[1]) +
                     " bits wide, wider than the " + std::to_string(kMaxVcdVectorBits) +
                     " bits a recording shows; remove it from the file with the tool that wrote "
                     "it");
            }
            track.kind = SignalKind::Vector;
            track.width = static_cast<std::size_t>(*width);
        }
        track.integer = type == "integer";
        // The digits in force and the first value are kept from here on.
        KeepDigits(2 * track.width);
        code.signals.push_back(rec_.signals.size());
        now_.emplace_back(track.width, track.kind == SignalKind::Vector ? 'x' : '0');
        nowReal_.push_back(0.0);
        isTouched_.push_back(false);
        rec_.signals.push_back(std::move(track));
        signalScopes_.push_back(scopes_);
    }

    void KeepDigits(std::size_t bytes) {
        digitBytes_ += bytes;
        if (digitBytes_ > kMaxVcdDigitBytes) {
            Fail("the file's vector values take more than " +
                 std::to_string(kMaxVcdDigitBytes >> 20) +
                 " MiB, more than a recording can hold; open a shorter recording or remove wide "
                 "vectors from the file with the tool that wrote it");
        }
    }

    const Code& CodeNamed(std::string_view id) {
        const auto found = codes_.find(id);
        if (found == codes_.end()) {
            Fail("the code " + Shown(id) + " is declared by no $var");
        }
        return found->second;
    }

    void Touch(std::size_t signal) {
        if (!isTouched_[signal]) {
            isTouched_[signal] = true;
            touched_.push_back(signal);
        }
    }

    // Binary digits (a scalar's one digit, or a "b" value's) given to every signal of a code. A
    // one-bit wire takes the last digit ("b1 !", "bx !"), and has no z: x and z alike say it has
    // no level, so a change from z to x is no change. A vector takes the digits as IEEE 1364
    // extends them: a shorter value is filled on the left with 0, or with x or z when its leftmost
    // digit is x or z; leading zeros beyond its width are dropped.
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
        for (const std::size_t signal : CodeNamed(id).signals) {
            const Track& track = rec_.signals[signal];
            std::string& now = now_[signal];
            if (track.kind == SignalKind::Real) {
                Fail("the value " + Shown(token) + " is written to the real " + Shown(track.name) +
                     ", which takes real values (r...)");
            }
            std::string_view value = digits_;
            if (track.kind == SignalKind::Wire) {
                now[0] = value.back();
            } else {
                if (value.size() > track.width) {
                    const std::size_t extra = value.size() - track.width;
                    if (value.substr(0, extra).find_first_not_of('0') != std::string_view::npos) {
                        Fail("the value " + Shown(token) + " has more digits than the " +
                             std::to_string(track.width) + " bits of " + Shown(track.name));
                    }
                    value.remove_prefix(extra);
                }
                const char fill =
                    value.front() == 'x' || value.front() == 'z' ? value.front() : '0';
                now.assign(track.width - value.size(), fill);
                now.append(value);
            }
            Touch(signal);
        }
    }

    void SetReal(std::string_view id, std::string_view token) {
        const std::string_view text = token.substr(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
            Fail("the value " + Shown(token) + " is no real number");
        }
        for (const std::size_t signal : CodeNamed(id).signals) {
            if (rec_.signals[signal].kind != SignalKind::Real) {
                Fail("the real value " + Shown(token) + " is written to " +
                     Shown(rec_.signals[signal].name) + ", which is no real");
            }
            nowReal_[signal] = value;
            Touch(signal);
        }
    }

    // Keeps a signal's value in force as of the current tick, when it differs from the last one
    // kept; true when something was kept.
    bool Keep(std::size_t signal) {
        Track& track = rec_.signals[signal];
        const bool real = track.kind == SignalKind::Real;
        if (!track.ticks.empty()) {
            const std::size_t last = track.Values() - 1;
            // Bit for bit, so a NaN is the same as the NaN before it.
            if (real ? std::bit_cast<uint64_t>(track.reals[last]) ==
                           std::bit_cast<uint64_t>(nowReal_[signal])
                     : track.DigitsOf(last) == now_[signal]) {
                return false;
            }
            if (track.ticks.back() == tick_) {
                // Only at the first time: values before the first time stamp, then more at it.
                if (real) {
                    track.reals.back() = nowReal_[signal];
                } else {
                    track.digits.replace(last * track.width, track.width, now_[signal]);
                }
                return true;
            }
            if (++changes_ > kMaxVcdChanges) {
                FailOverChanges();
            }
            KeepDigits(track.width);
        }
        track.ticks.push_back(tick_);
        if (real) {
            track.reals.push_back(nowReal_[signal]);
        } else {
            track.digits += now_[signal];
        }
        return true;
    }

    [[noreturn]] void FailOverChanges() const {
        Fail("the file holds more than " + std::to_string(kMaxVcdChanges) +
             " changes, more than a recording can hold; open a shorter recording or cut the file "
             "into parts with the tool that wrote it");
    }

    // The values in force at the current tick are kept where they changed; the first time, every
    // signal's is.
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
            for (const std::size_t signal : touched_) {
                kept = Keep(signal) || kept;
            }
        }
        for (const std::size_t signal : touched_) {
            isTouched_[signal] = false;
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

    void ParseChanges() {
        while (true) {
            const std::string_view token = Next();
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
                const std::string_view id = Next();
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
                NoteGap(Section(std::string(token)));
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
    }

    // "gap <startTick> <endTick>": a long gap of the capture that wrote the file. Any other
    // comment among the changes is a note for people and is skipped, as before.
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
        if (words.size() != 3 || words[0] != "gap") {
            return;
        }
        const std::optional<uint64_t> start = Decimal(words[1]);
        const std::optional<uint64_t> end = Decimal(words[2]);
        if (!start || !end || *end < *start) {
            return;
        }
        if (rec_.gaps.size() == kMaxVcdGaps) {
            ++gapsLeftOut_;
            return;
        }
        rec_.gaps.push_back({*start, *end});
    }

    VcdText text_;
    const std::string& name_;
    std::size_t commentBytes_ = 0;
    uint64_t gapsLeftOut_ = 0;
    std::vector<std::string> scopes_;                     // the open scopes, outermost first
    std::vector<std::vector<std::string>> signalScopes_;  // each signal's, until it is named
    std::map<std::string, Code, std::less<>> codes_;
    bool timeSeen_ = false;
    bool valueSeen_ = false;
    uint64_t tick_ = 0;
    std::vector<std::string> now_;      // each wire's and vector's digits in force
    std::vector<double> nowReal_;       // each real's value in force
    std::vector<std::size_t> touched_;  // signals given a value since the last Settle
    std::vector<bool> isTouched_;
    std::string digits_;      // a value's digits as they are read
    bool started_ = false;    // the first values are kept
    std::size_t stamps_ = 0;  // times at which something changed, the first included
    uint64_t lastStamp_ = 0;
    std::size_t changes_ = 0;  // values kept after each signal's first
    std::size_t digitBytes_ = 0;
    Recording rec_;
};

}  // namespace

Recording ParseRecording(std::string_view text, const std::string& name) {
    return Parser(
               [&text](char* into, std::size_t size) {
                   const std::size_t n = std::min(size, text.size());
                   std::memcpy(into, text.data(), n);
                   text.remove_prefix(n);
                   return n;
               },
               name)
        .Parse();
}

Trace ParseVcd(std::string_view text, const std::string& name) {
    return TraceOf(ParseRecording(text, name), name);
}

Trace ReadVcd(const std::string& path) {
    return TraceOf(ReadRecording(path), path);
}

Recording ReadRecording(const std::string& path) {
    // O_NONBLOCK only so that a fifo under the name cannot hold the open; it is refused below.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        throw VcdError("Cannot read " + path + ": " + std::strerror(errno) + ".");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw VcdError("Cannot read " + path + ": it is not a regular file; open a VCD file.");
    }
    const auto readPiece = [fd, &path](char* into, std::size_t size) {
        while (true) {
            const ssize_t n = ::read(fd, into, size);
            if (n >= 0) {
                return static_cast<std::size_t>(n);
            }
            if (errno != EINTR) {
                throw VcdError("Cannot read " + path + ": " + std::strerror(errno) + ".");
            }
        }
    };
    try {
        Recording recording = Parser(readPiece, path).Parse();
        ::close(fd);
        return recording;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

}  // namespace capture

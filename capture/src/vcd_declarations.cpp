// The declarations of a value change dump: comments, the timescale, the scopes and the $var lines.
//
// Each scope is kept once, in a table where it names its parent by index, and a signal holds the
// index of its scope, not the path: many signals under one deep path of long scope names cost
// the path once. A scope that ends without a signal inside is dropped again. The names the
// signals will get, their scope paths below the scopes all of them share, are counted as each
// $var is read, so a file whose names would not fit kMaxVcdNameBytes is refused at the line that
// passes it, before any name is made.
#include <algorithm>
#include <limits>

#include "capture/vcd.h"
#include "time_units.h"
#include "vcd_parse.h"

namespace capture {

namespace {

// A timescale's tick in femtoseconds: 1, 10 or 100 times a unit from s to fs.
std::optional<uint64_t> FsPerTickOf(uint64_t magnitude, std::string_view unit) {
    const TimeUnit* named = TimeUnitNamed(unit);
    if ((magnitude != 1 && magnitude != 10 && magnitude != 100) || named == nullptr) {
        return std::nullopt;
    }
    return named->fs * magnitude;
}

// A signal's kind as a message names it.
std::string KindText(SignalKind kind, std::size_t width) {
    switch (kind) {
        case SignalKind::Real:
            return "a real";
        case SignalKind::Vector:
            return "a vector of " + std::to_string(width) + " bits";
        case SignalKind::Wire:
            break;
    }
    return "a one-bit wire";
}

// Outside every scope: a signal declared before any $scope, or after the last $upscope.
constexpr std::size_t kOutside = std::numeric_limits<std::size_t>::max();

struct Scope {
    std::size_t parent = kOutside;  // kOutside for an outermost scope
    std::size_t depth = 1;          // 1 for an outermost scope
    std::size_t pathBytes = 0;      // its path as a name begins: "top.cpu.", dots included
    std::size_t nameBegin = 0;      // in the table's names
    std::size_t nameSize = 0;
    bool holdsSignal = false;
};

class Declarations {
public:
    Declarations(VcdText& text, Recording* rec, Declared* declared)
        : text_(text), rec_(*rec), declared_(*declared) {}

    void Read() {
        while (true) {
            const std::string token(text_.Next());
            if (token.empty()) {
                Fail("the file ends before $enddefinitions; it is no complete VCD file");
            }
            if (token == "$enddefinitions") {
                text_.SectionTokens(token);
                break;
            }
            if (token == "$comment") {
                Comment(text_.Section(token));
            } else if (token == "$timescale") {
                Timescale(text_.SectionTokens(token));
            } else if (token == "$scope") {
                OpenScope(text_.SectionTokens(token));
            } else if (token == "$upscope") {
                text_.SectionTokens(token);
                CloseScope();
            } else if (token == "$var") {
                Var(text_.SectionTokens(token));
            } else if (token.front() == '$') {
                // $date, $version and tools' own sections carry nothing the recording needs.
                text_.Section(token);
            } else {
                Fail("expected a declaration such as $var, found " + Shown(token));
            }
        }
        if (rec_.signals.empty()) {
            Fail("the file declares no signal");
        }
        NameByScope();
    }

private:
    [[noreturn]] void Fail(const std::string& what) const { text_.Fail(what); }

    void Comment(const std::string& text) {
        commentBytes_ += text.size();
        if (commentBytes_ > kMaxVcdSectionBytes) {
            Fail("the comments are longer than " + std::to_string(kMaxVcdSectionBytes >> 20) +
                 " MiB in all; remove comments from the file");
        }
        rec_.comments.emplace_back(Trim(text));
    }

    void Timescale(const std::vector<std::string>& tokens) {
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

    // "$scope module top $end"; a scope without a name still nests.
    void OpenScope(const std::vector<std::string>& words) {
        if (open_.size() == kMaxVcdScopeDepth) {
            Fail("the scopes nest deeper than " + std::to_string(kMaxVcdScopeDepth) +
                 " levels; it is no VCD file a logic analyser writes");
        }
        const std::string_view name = words.size() >= 2 ? words[1] : std::string_view();
        if (name.size() > kMaxVcdScopeNameBytes) {
            Fail("the scope name " + Shown(name) + " is longer than " +
                 std::to_string(kMaxVcdScopeNameBytes) + " bytes");
        }
        Scope scope;
        if (!open_.empty()) {
            const Scope& parent = scopes_[open_.back()];
            scope.parent = open_.back();
            scope.depth = parent.depth + 1;
            scope.pathBytes = parent.pathBytes;
        }
        scope.pathBytes += name.size() + 1;
        scope.nameBegin = scopeNames_.size();
        scope.nameSize = name.size();
        scopeNames_ += name;
        tableBytes_ += name.size() + 1;
        CheckNameBytes();
        open_.push_back(scopes_.size());
        scopes_.push_back(scope);
    }

    // A scope that holds no signal and is the last in the table (so no scope inside it holds one
    // either) is needed no more: a file of many empty scopes keeps none of them.
    void CloseScope() {
        if (open_.empty()) {
            Fail("$upscope without a $scope");
        }
        const std::size_t closed = open_.back();
        open_.pop_back();
        if (closed + 1 == scopes_.size() && !scopes_[closed].holdsSignal) {
            tableBytes_ -= scopes_[closed].nameSize + 1;
            scopeNames_.resize(scopes_[closed].nameBegin);
            scopes_.pop_back();
        }
    }

    std::size_t DepthOf(std::size_t scope) const {
        return scope == kOutside ? 0 : scopes_[scope].depth;
    }
    std::size_t PathBytesOf(std::size_t scope) const {
        return scope == kOutside ? 0 : scopes_[scope].pathBytes;
    }
    std::string_view NameOf(std::size_t scope) const {
        return std::string_view(scopeNames_)
            .substr(scopes_[scope].nameBegin, scopes_[scope].nameSize);
    }
    std::size_t AncestorAt(std::size_t scope, std::size_t depth) const {
        while (DepthOf(scope) > depth) {
            scope = scopes_[scope].parent;
        }
        return scope;
    }

    // The scope levels every signal shares are compared by name, level by level, so two scopes
    // "top" opened one after the other are one level of the names, and a name that holds a dot
    // itself is no scope. The shared levels are the first sharedDepth_ of sharedScope_'s path.
    void Share(std::size_t scope) {
        if (rec_.signals.size() == 1) {
            sharedScope_ = scope;
            sharedDepth_ = DepthOf(scope);
        } else {
            std::size_t level = std::min(DepthOf(scope), sharedDepth_);
            std::size_t mine = AncestorAt(scope, level);
            std::size_t theirs = AncestorAt(sharedScope_, level);
            std::size_t shared = level;
            while (mine != theirs) {
                if (NameOf(mine) != NameOf(theirs)) {
                    shared = level - 1;
                }
                mine = scopes_[mine].parent;
                theirs = scopes_[theirs].parent;
                --level;
            }
            sharedDepth_ = shared;
        }
        sharedBytes_ = PathBytesOf(AncestorAt(sharedScope_, sharedDepth_));
    }

    // The names the signals get, and the scope names the table keeps, against their bound. The
    // names' total only grows with each signal (fewer shared levels make every name longer), so
    // the first $var over the bound is the line refused.
    void CheckNameBytes() const {
        const std::size_t names = pathBytes_ + ownBytes_ - rec_.signals.size() * sharedBytes_;
        if (names + tableBytes_ > kMaxVcdNameBytes) {
            Fail("the signals' names with their scope paths take more than " +
                 std::to_string(kMaxVcdNameBytes >> 20) +
                 " MiB in all; give the scopes shorter names or nest them less deeply with the "
                 "tool that wrote the file");
        }
    }

    void Var(const std::vector<std::string>& tokens) {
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
        const std::size_t code = CodeOf(tokens[2]);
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
        Join(code, track);
        // The digits in force and the first value are kept from here on.
        KeepDigits(text_, &declared_.digitBytes, 2 * track.width);
        const std::size_t scope = open_.empty() ? kOutside : open_.back();
        if (scope != kOutside) {
            scopes_[scope].holdsSignal = true;
        }
        signalScopes_.push_back(scope);
        pathBytes_ += PathBytesOf(scope);
        ownBytes_ += track.name.size();
        declared_.codes[code].signals.push_back(rec_.signals.size());
        rec_.signals.push_back(std::move(track));
        Share(scope);
        CheckNameBytes();
    }

    std::size_t CodeOf(const std::string& id) {
        const auto found = declared_.codeIndex.find(id);
        if (found != declared_.codeIndex.end()) {
            return found->second;
        }
        if (declared_.codes.size() == kMaxVcdCodes) {
            Fail("the file declares more than " + std::to_string(kMaxVcdCodes) +
                 " signal codes, more than a recording can hold; remove signals from the file "
                 "with the tool that wrote it");
        }
        declared_.codeIndex.emplace(id, declared_.codes.size());
        declared_.codes.emplace_back();
        return declared_.codes.size() - 1;
    }

    // A code's signals take one value, so a second declaration must be of the first one's kind.
    void Join(std::size_t index, const Track& track) {
        Code& code = declared_.codes[index];
        if (code.signals.empty()) {
            code.kind = track.kind;
            code.width = track.width;
            return;
        }
        if (code.kind != track.kind || code.width != track.width) {
            const Track& first = rec_.signals[code.signals.front()];
            Fail(Shown(track.name) + " is declared as " + KindText(track.kind, track.width) +
                 " with the code of " + Shown(first.name) + ", which is " +
                 KindText(code.kind, code.width) +
                 "; signals that share a code are one net of one width");
        }
    }

    // Each signal is named by its scope path below the scopes every signal shares: a file of one
    // scope keeps its plain names, and two "clk" of different modules read "cpu.clk" and
    // "bus.clk". Each name is made at its full length at once, from its innermost scope outwards.
    void NameByScope() {
        for (std::size_t i = 0; i < rec_.signals.size(); ++i) {
            const std::size_t scope = signalScopes_[i];
            std::string& own = rec_.signals[i].name;
            std::string name(PathBytesOf(scope) - sharedBytes_ + own.size(), '.');
            std::size_t end = name.size() - own.size();
            name.replace(end, own.size(), own);
            for (std::size_t s = scope; DepthOf(s) > sharedDepth_; s = scopes_[s].parent) {
                const std::string_view part = NameOf(s);
                end -= part.size() + 1;
                name.replace(end, part.size(), part);
            }
            own = std::move(name);
        }
    }

    VcdText& text_;
    Recording& rec_;
    Declared& declared_;
    std::size_t commentBytes_ = 0;
    std::vector<Scope> scopes_;              // each scope kept once, a parent before what it holds
    std::string scopeNames_;                 // their names one after another
    std::vector<std::size_t> open_;          // the open scopes, outermost first
    std::vector<std::size_t> signalScopes_;  // each signal's innermost scope
    std::size_t sharedScope_ = kOutside;     // a scope whose path begins with the shared levels
    std::size_t sharedDepth_ = 0;            // how many levels every signal shares
    std::size_t sharedBytes_ = 0;            // those levels' bytes, dots included
    std::size_t pathBytes_ = 0;   // the signals' whole scope paths, dots included, in all
    std::size_t ownBytes_ = 0;    // the signals' own names, in all
    std::size_t tableBytes_ = 0;  // the names the scope table keeps, a dot each
};

}  // namespace

void ReadDeclarations(VcdText& text, Recording* rec, Declared* declared) {
    Declarations(text, rec, declared).Read();
}

}  // namespace capture

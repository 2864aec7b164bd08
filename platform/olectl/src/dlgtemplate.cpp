/*
 * Converts dialog templates between a line-based text form and DialogTemplate, and scales dialog
 * units to pixels. The parser cuts the text into lines and gives each to a Line cursor, whose
 * readers consume one item at a time and return false on bad input; the parser turns that into a
 * message with the line number. The formatter writes the same statements from the same style
 * tables, so a name added to a table is known in both directions.
 */
#include "olectl/dlgtemplate.h"

#include <charconv>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace olectl {
namespace {

struct StyleName {
    const char* name;
    uint32_t bits;
};

// Names valid on the dialog itself and on any control.
constexpr StyleName kWindowStyles[] = {
    {"WS_POPUP", WS_POPUP},       {"WS_CHILD", WS_CHILD},     {"WS_VISIBLE", WS_VISIBLE},
    {"WS_DISABLED", WS_DISABLED}, {"WS_CAPTION", WS_CAPTION}, {"WS_BORDER", WS_BORDER},
    {"WS_SYSMENU", WS_SYSMENU},   {"WS_GROUP", WS_GROUP},     {"WS_TABSTOP", WS_TABSTOP},
};
// The low 16 bits mean different things on a dialog and on each control class.
constexpr StyleName kDialogStyles[] = {{"DS_MODALFRAME", DS_MODALFRAME},
                                       {"DS_SETFONT", DS_SETFONT}};
constexpr StyleName kStaticStyles[] = {
    {"SS_LEFT", SS_LEFT}, {"SS_CENTER", SS_CENTER}, {"SS_RIGHT", SS_RIGHT}, {"SS_ICON", SS_ICON}};
constexpr StyleName kButtonStyles[] = {{"BS_PUSHBUTTON", BS_PUSHBUTTON},
                                       {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON}};
constexpr StyleName kEditStyles[] = {{"ES_LEFT", ES_LEFT}};

constexpr int kMaxCoordinate = 32767;
constexpr size_t kMaxControls = 255;

// Reads the words of one statement: bare words, numbers and quoted texts.
class Line {
public:
    // Keeps only a view: the text must outlive the Line and stay unchanged while it is read.
    explicit Line(std::string_view s) : s_(s) {}

    void SkipBlanks() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) {
            ++pos_;
        }
    }
    bool AtEnd() {
        SkipBlanks();
        return pos_ >= s_.size();
    }
    // Stops at '|' as well as at blanks, so "WS_POPUP|WS_CAPTION" splits without spaces. The
    // result is empty at the end of the line and also when the next character is '|', which Styles
    // uses to detect a missing name.
    std::string_view Word() {
        SkipBlanks();
        size_t start = pos_;
        while (pos_ < s_.size() && s_[pos_] != ' ' && s_[pos_] != '\t' && s_[pos_] != '\r' &&
               s_[pos_] != '|') {
            ++pos_;
        }
        return s_.substr(start, pos_ - start);
    }
    bool Number(int lo, int hi, int* out) {
        std::string_view w = Word();
        int v = 0;
        // The whole word has to be consumed, so "12a" fails although from_chars reads 12 from it.
        // A value too large for int fails through ec, and on any failure *out keeps its old value.
        auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
        if (w.empty() || ec != std::errc() || p != w.data() + w.size() || v < lo || v > hi) {
            return false;
        }
        *out = v;
        return true;
    }
    bool Quoted(std::string* out) {
        SkipBlanks();
        if (pos_ >= s_.size() || s_[pos_] != '"') {
            return false;
        }
        ++pos_;
        out->clear();
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') {
                return true;
            }
            if (c == '\\') {
                // A backslash before any other character is an error, not a literal, so "a\b" is
                // refused; Quote doubles each backslash to match.
                if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\\')) {
                    return false;
                }
                c = s_[pos_++];
            }
            out->push_back(c);
        }
        return false;  // no closing quote
    }
    // NAME [| NAME ...] up to the end of the line.
    bool Styles(const StyleName* extra, size_t nExtra, uint32_t* out, std::string* bad) {
        // The bits gather in a local, so *out changes only when the complete list was valid. As
        // the list runs to the end of the line, styles have to be the last item of a statement.
        uint32_t bits = 0;
        for (;;) {
            std::string_view w = Word();
            if (w.empty()) {
                *bad = "a style name is missing";
                return false;
            }
            bool found = false;
            for (const StyleName& s : kWindowStyles) {
                if (w == s.name) {
                    bits |= s.bits;
                    found = true;
                }
            }
            // The class-specific names are searched only when no window style matched; the caller
            // picks the table, so SS_ICON is unknown on a BUTTON line.
            for (size_t i = 0; i < nExtra && !found; ++i) {
                if (w == extra[i].name) {
                    bits |= extra[i].bits;
                    found = true;
                }
            }
            if (!found) {
                *bad = "unknown style \"" + std::string(w) + "\"";
                return false;
            }
            // AtEnd also skips blanks, so below this test s_[pos_] exists and is the first
            // character after the name.
            if (AtEnd()) {
                *out = bits;
                return true;
            }
            if (s_[pos_] != '|') {
                *bad = "styles must be joined by '|'";
                return false;
            }
            // After a trailing '|' the next round finds an empty word and reports the missing
            // name, so "WS_CHILD |" is an error.
            ++pos_;
        }
    }

private:
    std::string_view s_;
    size_t pos_ = 0;
};

// Reads x, y, cx, cy in that order and stops at the first bad number, leaving the earlier fields
// already stored. Negative values are refused.
bool ReadRect(Line& line, DialogRect* r) {
    return line.Number(0, kMaxCoordinate, &r->x) && line.Number(0, kMaxCoordinate, &r->y) &&
           line.Number(0, kMaxCoordinate, &r->cx) && line.Number(0, kMaxCoordinate, &r->cy);
}

// The inverse of Line::Quoted: it escapes just the two characters that the reader unescapes.
std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// typeMask: the bits of the control's kind (one value of extra); the other extra entries are flags.
std::string StyleText(uint32_t style, const StyleName* extra, size_t nExtra, uint32_t typeMask) {
    std::string out;
    uint32_t written = 0;
    auto add = [&](const StyleName& s) {
        // Multi-bit styles count only when all their bits are set. A style whose bits are already
        // written is skipped: with the Win32 values WS_CAPTION contains the WS_BORDER bit, so a
        // caption does not also print WS_BORDER. This depends on WS_CAPTION standing before
        // WS_BORDER in the table. Entries with value 0 are skipped too.
        if ((style & s.bits) != s.bits || (s.bits & ~written) == 0) {
            return;
        }
        if (!out.empty()) {
            out += " | ";
        }
        out += s.name;
        written |= s.bits;
    };
    // The control's own kind comes first, also when its value is 0, so every control line names
    // its kind.
    for (size_t i = 0; i < nExtra && typeMask != 0; ++i) {
        // The kind is compared as one number, not bit by bit: with the Win32 values SS_ICON is 3,
        // which contains the bits of both SS_CENTER (1) and SS_RIGHT (2).
        if ((style & typeMask) == extra[i].bits) {
            if (!out.empty()) {
                out += " | ";
            }
            out += extra[i].name;
            written |= extra[i].bits;
            break;
        }
    }
    // A mask of 0 is used for the dialog itself, whose extra styles are independent flags, so
    // several of them can be written.
    for (size_t i = 0; i < nExtra && typeMask == 0; ++i) {
        add(extra[i]);
    }
    for (const StyleName& s : kWindowStyles) {
        add(s);
    }
    return out;
}

}  // namespace

// Resets *out first and fills it as statements are read, so after a false return it may hold part
// of a template. *error is written only on failure.
bool ParseDialogTemplate(std::string_view text, DialogTemplate* out, std::string* error) {
    *out = DialogTemplate{};
    bool sawHeader = false;
    bool sawRect = false;
    bool sawStyle = false;
    int lineNo = 0;
    auto fail = [&](const std::string& what) {
        *error = "dialog template, line " + std::to_string(lineNo) + ": " + what;
        return false;
    };
    size_t start = 0;
    // The test is <= so that an empty text still makes one pass. For "A\nB" (size 3) the first
    // pass ends at 1 and sets start to 2; the second finds no newline, takes end as 3 and leaves
    // through the check at the bottom. A last line that is a comment sets start to size + 1, which
    // ends the loop here.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++lineNo;
        Line line(raw);
        if (line.AtEnd()) {
            if (end == text.size()) {
                break;
            }
            continue;
        }
        std::string_view kw = line.Word();
        // Comments are whole lines and may stand before the header. A '#' after a statement is not
        // a comment and fails as unexpected text.
        if (kw.starts_with("#")) {
            continue;
        }
        // Nothing else is interpreted until the version is known to match, so a template in
        // another format stops at its first statement. A second KITDIALOG line falls through to
        // the unknown-statement error.
        if (!sawHeader) {
            int version = 0;
            if (kw != "KITDIALOG") {
                return fail("the first statement must be \"KITDIALOG " +
                            std::to_string(kDialogFormatVersion) + "\"");
            }
            if (!line.Number(0, 65535, &version) || version != kDialogFormatVersion) {
                return fail("unsupported format version (this program reads version " +
                            std::to_string(kDialogFormatVersion) + ")");
            }
            sawHeader = true;
        } else if (kw == "STYLE") {
            std::string bad;
            if (!line.Styles(kDialogStyles, std::size(kDialogStyles), &out->style, &bad)) {
                return fail(bad);
            }
            sawStyle = true;
        } else if (kw == "RECT") {
            if (!ReadRect(line, &out->rect)) {
                return fail("RECT needs x y cx cy, each from 0 to 32767");
            }
            sawRect = true;
        } else if (kw == "CAPTION") {
            if (!line.Quoted(&out->caption)) {
                return fail("CAPTION needs one quoted text");
            }
        } else if (kw == "FONT") {
            // Because size 0 is refused here, pointSize 0 can mean "no FONT statement" in the
            // check after the loop and in the formatter.
            if (!line.Number(1, 72, &out->pointSize) || !line.Quoted(&out->faceName) ||
                out->faceName.empty()) {
                return fail("FONT needs a point size from 1 to 72 and a quoted face name");
            }
        } else if (kw == "CONTROL") {
            // Tested before the new control is read, so the 256th CONTROL line fails whatever it
            // contains.
            if (out->controls.size() >= kMaxControls) {
                return fail("too many controls (at most 255)");
            }
            DialogControl c;
            std::string_view cls = line.Word();
            const StyleName* extra = nullptr;
            size_t nExtra = 0;
            if (cls == "STATIC") {
                c.cls = ControlClass::Static;
                extra = kStaticStyles;
                nExtra = std::size(kStaticStyles);
            } else if (cls == "BUTTON") {
                c.cls = ControlClass::Button;
                extra = kButtonStyles;
                nExtra = std::size(kButtonStyles);
            } else if (cls == "EDIT") {
                c.cls = ControlClass::Edit;
                extra = kEditStyles;
                nExtra = std::size(kEditStyles);
            } else {
                return fail("unknown control class \"" + std::string(cls) +
                            "\" (STATIC, BUTTON or EDIT)");
            }
            if (!line.Quoted(&c.text)) {
                return fail("CONTROL needs its text in quotes after the class");
            }
            if (!line.Number(-1, 65535, &c.id)) {
                return fail("control id must be a number from -1 to 65535");
            }
            if (!ReadRect(line, &c.rect)) {
                return fail("control position needs x y cx cy, each from 0 to 32767");
            }
            std::string bad;
            if (!line.Styles(extra, nExtra, &c.style, &bad)) {
                return fail(bad);
            }
            // For an icon the text is a resource number, and the window code later converts it
            // without checking. So "12" passes, while "", "12 a" and "70000" fail here. idText
            // views c.text, so this has to run before c is moved into the list.
            if (c.cls == ControlClass::Static && (c.style & SS_TYPEMASK) == SS_ICON) {
                int iconId = 0;
                Line idText(c.text);
                if (!idText.Number(0, 65535, &iconId) || !idText.AtEnd()) {
                    return fail(
                        "an SS_ICON control takes the number of an ICON resource as its text");
                }
            }
            out->controls.push_back(std::move(c));
        } else {
            return fail("unknown statement \"" + std::string(kw) + "\"");
        }
        // Catches surplus items such as a fifth number after RECT.
        if (!line.AtEnd()) {
            return fail("unexpected text at the end of the line");
        }
        if (end == text.size()) {
            break;
        }
    }
    if (!sawHeader) {
        *error = "dialog template: empty (the first statement must be \"KITDIALOG 1\")";
        return false;
    }
    // Required statements are checked only after the loop, which lets everything after the header
    // come in any order.
    if (!sawStyle || !sawRect) {
        *error = "dialog template: STYLE and RECT are required";
        return false;
    }
    // The reverse is allowed: a FONT without DS_SETFONT is kept, and DialogFont ignores it.
    if ((out->style & DS_SETFONT) != 0 && out->pointSize == 0) {
        *error = "dialog template: DS_SETFONT needs a FONT statement";
        return false;
    }
    return true;
}

// Writes statements in a fixed order whatever order they were read in; comments and blank lines
// are not kept. The values are written as they are, without the range checks of the parser.
std::string FormatDialogTemplate(const DialogTemplate& dlg) {
    auto rect = [](const DialogRect& r) {
        return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.cx) + " " +
               std::to_string(r.cy);
    };
    std::string out = "KITDIALOG " + std::to_string(kDialogFormatVersion) + "\n";
    out += "STYLE " + StyleText(dlg.style, kDialogStyles, std::size(kDialogStyles), 0) + "\n";
    out += "RECT " + rect(dlg.rect) + "\n";
    if (!dlg.caption.empty()) {
        out += "CAPTION " + Quote(dlg.caption) + "\n";
    }
    if (dlg.pointSize != 0) {
        out += "FONT " + std::to_string(dlg.pointSize) + " " + Quote(dlg.faceName) + "\n";
    }
    for (const DialogControl& c : dlg.controls) {
        const char* cls = "STATIC";
        const StyleName* extra = kStaticStyles;
        size_t nExtra = std::size(kStaticStyles);
        if (c.cls == ControlClass::Button) {
            cls = "BUTTON";
            extra = kButtonStyles;
            nExtra = std::size(kButtonStyles);
        } else if (c.cls == ControlClass::Edit) {
            cls = "EDIT";
            extra = kEditStyles;
            nExtra = std::size(kEditStyles);
        }
        // The same mask picks the kind for all three classes. An edit field with style 0 is thus
        // written as ES_LEFT, which gives the parser the one style name it insists on.
        out += std::string("CONTROL ") + cls + " " + Quote(c.text) + " " + std::to_string(c.id) +
               " " + rect(c.rect) + " " + StyleText(c.style, extra, nExtra, SS_TYPEMASK) + "\n";
    }
    return out;
}

// Computes value * numerator / denominator, rounded to nearest with halves away from zero. The
// product is formed in 64 bits so that two ints cannot overflow it. For 7 * 6 / 4 = 10.5 this
// gives (2 * 42 + 4) / 8 = 11, and for -7 it gives -11. The denominator must not be 0 and the
// result must fit an int.
int MulDiv(int value, int numerator, int denominator) {
    const long long p = static_cast<long long>(value) * numerator;
    const long long q = denominator;
    long long r = (2 * std::llabs(p) + std::llabs(q)) / (2 * std::llabs(q));
    if ((p < 0) != (q < 0)) {
        r = -r;
    }
    return static_cast<int>(r);
}

// A horizontal unit is a quarter of the average character width, a vertical one an eighth of the
// character height. With a base of 7 by 15, cx 50 becomes 87.5, so 88, and cy 14 becomes 26.25, so
// 26. Each value is rounded by itself, so x + cx can differ by a pixel from the converted right
// edge.
DialogRect DialogUnitsToPixels(const DialogRect& r, DialogBaseUnits base) {
    return DialogRect{MulDiv(r.x, base.cxChar, 4), MulDiv(r.y, base.cyChar, 8),
                      MulDiv(r.cx, base.cxChar, 4), MulDiv(r.cy, base.cyChar, 8)};
}

}  // namespace olectl

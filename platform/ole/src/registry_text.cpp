// The registry's text form: quoted names and data, escaped key paths, and a parser that refuses
// anything it does not understand with the line and the reason.
#include <string>

#include "base/text.h"
#include "error.h"
#include "registry_tree.h"

namespace ole::registry {

using namespace detail;

namespace {

// Turns a registry tree into line-based text and back. Writing walks the keys depth first and
// gives each key a bracketed line with its full path, followed by its values. Reading goes line by
// line and keeps the key of the latest bracketed line, to which value lines then belong. It builds
// a local tree and hands it over only after the last line has passed. Key paths use percent
// escapes and quoted texts use backslash escapes, so a change to how one side writes them needs
// the same change in the reader.
constexpr const char* kMagic = "KIT-REGISTRY 1";

const char kHex[] = "0123456789ABCDEF";

// A newline in a name would otherwise split its key line in two. The percent sign is escaped as
// well, so that decoding is unambiguous: "a%b" becomes "a%25b".
std::string EscapeKeyPart(const std::string& s) {
    std::string out;
    for (char ch : s) {
        // Where char is signed, a byte from 0x80 up would be negative, count as a control
        // character and index kHex out of range.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool UnquoteText(const std::string& line, size_t* pos, std::string* out, std::string* why) {
    // Works on a local index and text; *pos and *out change only on success.
    size_t i = *pos;
    if (i >= line.size() || line[i] != '"') {
        *why = "expected a quoted text";
        return false;
    }
    ++i;
    std::string s;
    while (i < line.size() && line[i] != '"') {
        char c = line[i];
        if (c != '\\') {
            s += c;
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) {
            // A backslash that ends the line escapes nothing: the closing quote is missing.
            *why = "unterminated quoted text";
            return false;
        }
        const char e = line[i + 1];
        // Steps over the backslash and the escape letter, so in the \x case i already stands on
        // the first hex digit.
        i += 2;
        switch (e) {
            case '\\':
                s += '\\';
                break;
            case '"':
                s += '"';
                break;
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'x': {
                if (i + 1 >= line.size() || base::HexDigitValue(line[i]) < 0 ||
                    base::HexDigitValue(line[i + 1]) < 0) {
                    *why = "bad \\x escape";
                    return false;
                }
                // \x1F gives 1 * 16 + 15 = 31.
                s += static_cast<char>(base::HexDigitValue(line[i]) * 16 +
                                       base::HexDigitValue(line[i + 1]));
                i += 2;
                break;
            }
            default:
                *why = std::string("unknown escape \\") + e;
                return false;
        }
    }
    // The loop also stops when the line runs out; only a closing quote leaves i inside the line.
    if (i >= line.size()) {
        *why = "unterminated quoted text";
        return false;
    }
    *pos = i + 1;
    *out = std::move(s);
    return true;
}

// Decodes in a single pass, so "%2541" becomes "%41" and is not decoded again. Parse calls this
// before it splits the path, so a backslash written as %5C separates parts just as a plain one
// does.
bool UnescapeKeyPath(const std::string& text, std::string* out, std::string* why) {
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            s += text[i];
            continue;
        }
        if (i + 2 >= text.size() || base::HexDigitValue(text[i + 1]) < 0 ||
            base::HexDigitValue(text[i + 2]) < 0) {
            *why = "bad % escape in key name";
            return false;
        }
        s += static_cast<char>(base::HexDigitValue(text[i + 1]) * 16 +
                               base::HexDigitValue(text[i + 2]));
        i += 2;
    }
    *out = std::move(s);
    return true;
}

// The path arrives already escaped and only the new part is escaped on the way down; escaping the
// whole path again would turn %25 into %2525. The root has an empty path and gets no line of its
// own.
void SerializeKey(const Key& k, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        // Values must come before the child keys, because a value line belongs to the nearest key
        // line above it.
        for (const auto& [name, data] : k.values) {
            // The value with the empty name is written as @, which Parse reads back as an empty
            // name.
            out += name.empty() ? "@" : base::QuoteText(name);
            out += '=';
            out += base::QuoteText(data);
            out += '\n';
        }
    }
    for (const Key& c : k.children) {
        const std::string childPath =
            path.empty() ? EscapeKeyPart(c.name) : path + "\\" + EscapeKeyPart(c.name);
        SerializeKey(c, childPath, out);
    }
}

}  // namespace

std::string Tree::Serialize() const {
    std::string out = kMagic;
    out += "\n# Per-user object registry. Change it with olereg --set; keep this form.\n";
    SerializeKey(root_, "", out);
    return out;
}

namespace detail {
std::string SerializeMachine(const Tree& tree) {
    std::string out = kMagic;
    out += "\n# Machine-wide object registry. Change it with olereg --system; keep this form.\n";
    SerializeKey(TreeAccess::Root(tree), "", out);
    return out;
}
}  // namespace detail

// On refusal *out keeps its old content and the error detail names the line and the reason.
bool Tree::Parse(const std::string& text, Tree* out) {
    Tree tree;
    Key* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    auto refuse = [&](const std::string& why) {
        SetErrorDetail("line " + std::to_string(lineNo) + ": " + why);
        return false;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) {
            end = text.size();
        }
        ++lineNo;
        // Before the line is copied or split: a key line of a million parts would cost far more
        // memory than its text.
        if (end - pos > kMaxLineBytes) {
            return refuse("the line is " + std::to_string(end - pos) + " bytes long; at most " +
                          std::to_string(kMaxLineBytes) + " are allowed");
        }
        std::string line = text.substr(pos, end - pos);
        // When the last line has no newline this lands one past the end of the text, which ends
        // the loop.
        pos = end + 1;
        // Lets files with CRLF line ends through. Blanks inside a quoted text survive, since the
        // closing quote stands after them.
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        // Comes before the test for blank lines and comments, so neither may stand ahead of the
        // magic line.
        if (lineNo == 1) {
            if (line != kMagic) {
                return refuse(std::string("not a registry file (the first line must be \"") +
                              kMagic + "\")");
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // The length test refuses "[]" and keeps size() - 2 below from wrapping.
            if (line.back() != ']' || line.size() < 3) {
                return refuse("a key line must look like [ROOT\\Key]");
            }
            std::string path;
            std::string why;
            if (!UnescapeKeyPath(line.substr(1, line.size() - 2), &path, &why)) {
                return refuse(why);
            }
            const std::vector<std::string> parts = SplitPath(path);
            if (parts.empty()) {
                return refuse("empty key name");
            }
            if (parts.size() > kMaxKeyDepth) {
                return refuse("the key is nested " + std::to_string(parts.size()) +
                              " levels deep; at most " + std::to_string(kMaxKeyDepth) +
                              " are allowed");
            }
            // A key line that repeats an earlier key returns to that key, and its values are added
            // there. Adding keys can move others in memory, so the pointer is good only until the
            // next key line, which replaces it.
            current = CreateKey(TreeAccess::Root(tree), parts);
            continue;
        }
        if (current == nullptr) {
            return refuse("a value before the first key");
        }
        std::string name;
        size_t i = 0;
        std::string why;
        if (line[0] == '@') {
            i = 1;
        } else if (!UnquoteText(line, &i, &name, &why)) {
            return refuse("value name: " + why);
        }
        // No blanks are accepted around the equals sign.
        if (i >= line.size() || line[i] != '=') {
            return refuse("expected = after the value name");
        }
        ++i;
        std::string data;
        if (!UnquoteText(line, &i, &data, &why)) {
            return refuse("value data: " + why);
        }
        if (i != line.size()) {
            return refuse("unexpected text after the value");
        }
        // A name given twice under one key, in whatever ASCII case, keeps its first spelling and
        // takes the later data.
        SetValueIn(*current, name, data);
    }
    // An empty file holds nothing that could be lost; it reads as an empty registry.
    *out = std::move(tree);
    return true;
}

}  // namespace ole::registry

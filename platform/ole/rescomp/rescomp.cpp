// rescomp: packs the resources a manifest names into one blob and writes a C++ source that puts
// the blob into the ELF section ".kitrsrc" of the module being built (see ole/resource.h).
//
//   rescomp --manifest FILE --output FILE.cpp [--search DIR]... [--depfile FILE.d]
//
// Exit status 0 on success; 1 with "MANIFEST:LINE: reason" on stderr otherwise, so the build
// stops with a message that points at the line to fix.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "ole/resource.h"

namespace fs = std::filesystem;
using ole::resource::PackItem;
using ole::resource::Type;

namespace {

struct Options {
    std::string manifest;
    std::string output;
    std::string depfile;
    std::vector<std::string> search;
};

[[noreturn]] void Die(const std::string& message) {
    std::cerr << "rescomp: " << message << "\n";
    std::exit(1);
}

bool ParseNumber(const std::string& text, WORD* out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFF || text[0] == '-' || text[0] == '+') {
        return false;
    }
    *out = static_cast<WORD>(v);
    return true;
}

// Splits a manifest line into words; a double-quoted word keeps its blanks and takes the
// escapes \" \\ \n \t.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::vector<bool>* quoted,
                std::string* why) {
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::string w;
        if (line[i] == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char c = line[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c != '\\') {
                    w += c;
                    continue;
                }
                if (i >= line.size()) {
                    break;
                }
                const char e = line[i++];
                switch (e) {
                    case '"':
                        w += '"';
                        break;
                    case '\\':
                        w += '\\';
                        break;
                    case 'n':
                        w += '\n';
                        break;
                    case 't':
                        w += '\t';
                        break;
                    default:
                        *why = std::string("unknown escape \\") + e;
                        return false;
                }
            }
            if (!closed) {
                *why = "unterminated quoted text";
                return false;
            }
            quoted->push_back(true);
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
                w += line[i++];
            }
            quoted->push_back(false);
        }
        words->push_back(w);
    }
    return true;
}

bool ReadFile(const fs::path& path, std::string* out) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    std::ostringstream s;
    s << f.rdbuf();
    *out = s.str();
    return static_cast<bool>(f) || f.eof();
}

std::string DepEscape(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\') {
            out += '\\';
        } else if (c == '$') {
            out += '$';
        }
        out += c;
    }
    return out;
}

void WriteFileOrDie(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << text;
    f.close();
    if (!f) {
        Die("cannot write " + path);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Die(a + " needs a value");
            }
            return argv[++i];
        };
        if (a == "--manifest") {
            opt.manifest = next();
        } else if (a == "--output") {
            opt.output = next();
        } else if (a == "--depfile") {
            opt.depfile = next();
        } else if (a == "--search") {
            opt.search.push_back(next());
        } else {
            Die("unknown argument " + a +
                " (usage: rescomp --manifest FILE --output FILE.cpp [--search DIR]... "
                "[--depfile FILE.d])");
        }
    }
    if (opt.manifest.empty() || opt.output.empty()) {
        Die("--manifest and --output are required");
    }
    std::ifstream in(opt.manifest);
    if (!in) {
        Die("cannot open the manifest " + opt.manifest);
    }
    const fs::path manifestDir = fs::absolute(opt.manifest).parent_path();
    std::vector<PackItem> items;
    std::vector<std::string> inputs{fs::absolute(opt.manifest).string()};
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::string where = opt.manifest + ":" + std::to_string(lineNo) + ": ";
        std::vector<std::string> words;
        std::vector<bool> quoted;
        std::string why;
        if (!SplitWords(line, &words, &quoted, &why)) {
            Die(where + why);
        }
        if (words.empty() || (!quoted[0] && words[0][0] == '#')) {
            continue;
        }
        if (words.size() < 4) {
            Die(where + "expected TYPE ID LANG followed by a file or a quoted text");
        }
        PackItem item{};
        if (!ole::resource::TypeFromName(words[0], &item.type)) {
            Die(where + "unknown resource type \"" + words[0] +
                "\" (TYPELIB, BITMAP, ICON, DIALOG, STRING or VERSION)");
        }
        if (!ParseNumber(words[1], &item.id)) {
            Die(where + "the id \"" + words[1] + "\" is no number from 0 to 65535");
        }
        if (!ParseNumber(words[2], &item.lang)) {
            Die(where + "the language \"" + words[2] + "\" is no number from 0 to 65535");
        }
        for (const PackItem& other : items) {
            if (other.type == item.type && other.id == item.id && other.lang == item.lang) {
                Die(where + "this resource is already defined");
            }
        }
        if (item.type == Type::String) {
            if (words.size() != 4 || !quoted[3]) {
                Die(where + "a STRING takes one double-quoted text");
            }
            item.data = words[3];
            items.push_back(std::move(item));
            continue;
        }
        if (item.type != Type::Icon && words.size() != 4) {
            Die(where + "only ICON takes more than one file");
        }
        std::vector<std::string> payloads;
        for (size_t w = 3; w < words.size(); ++w) {
            fs::path p(words[w]);
            std::vector<fs::path> candidates;
            if (p.is_absolute()) {
                candidates.push_back(p);
            } else {
                candidates.push_back(manifestDir / p);
                for (const std::string& dir : opt.search) {
                    candidates.push_back(fs::path(dir) / p);
                }
            }
            bool found = false;
            for (const fs::path& c : candidates) {
                std::error_code ec;
                if (fs::is_regular_file(c, ec)) {
                    std::string data;
                    if (!ReadFile(c, &data)) {
                        Die(where + "cannot read " + c.string());
                    }
                    payloads.push_back(std::move(data));
                    inputs.push_back(fs::absolute(c).string());
                    found = true;
                    break;
                }
            }
            if (!found) {
                Die(where + "cannot find the file \"" + words[w] +
                    "\" beside the manifest or in the search folders");
            }
        }
        item.data = item.type == Type::Icon ? ole::resource::PackIcon(payloads) : payloads[0];
        items.push_back(std::move(item));
    }
    if (items.size() > 0xFFFF) {
        Die("too many resources");
    }
    const std::string blob = ole::resource::Pack(items);

    std::string src;
    src += "// Generated by rescomp from " + fs::path(opt.manifest).filename().string() +
           "; do not edit.\n";
    src += "#include <string_view>\n\n#include \"ole/resource.h\"\n\nnamespace {\n";
    src +=
        "__attribute__((section(\".kitrsrc\"), used, aligned(8))) const unsigned char "
        "kResourceBlob[" +
        std::to_string(blob.size()) + "] = {";
    for (size_t i = 0; i < blob.size(); ++i) {
        if (i % 16 == 0) {
            src += "\n   ";
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, " 0x%02x,", static_cast<unsigned char>(blob[i]));
        src += hex;
    }
    src += "\n};\n}  // namespace\n\n";
    src +=
        "const ole::resource::Table& ole::resource::ModuleResources() {\n"
        "    static const Table table = [] {\n"
        "        Table t;\n"
        "        (void)Table::Parse(std::string_view(reinterpret_cast<const char*>("
        "kResourceBlob), sizeof kResourceBlob), &t);\n"
        "        return t;\n"
        "    }();\n"
        "    return table;\n"
        "}\n";
    WriteFileOrDie(opt.output, src);
    if (!opt.depfile.empty()) {
        std::string dep = DepEscape(fs::absolute(opt.output).string()) + ":";
        for (const std::string& input : inputs) {
            dep += " " + DepEscape(input);
        }
        dep += "\n";
        WriteFileOrDie(opt.depfile, dep);
    }
    return 0;
}

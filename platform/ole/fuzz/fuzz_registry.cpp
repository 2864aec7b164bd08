// Arbitrary bytes become the text of a registry file. A refusal must name a line of the text; an
// accepted file must survive its own round trip (its written form reads back to the same tree and
// the same text), and every key and value the tree lists must be found again by lookups that
// spell the names in other letter case, so an index that disagrees with the tree stops the run.
// No line longer than the stated bound is ever accepted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ole/registry.h"

namespace {

using ole::registry::Tree;

[[noreturn]] void Fail(const char* what, const std::string& where) {
    std::fprintf(stderr, "registry fuzz: %s (%s)\n", what, where.c_str());
    std::abort();
}

std::string SwapCase(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return s;
}

// A key's full path from its parent's ("" at the top) and its own name.
std::string ChildPath(const std::string& parent, const std::string& name) {
    if (parent.empty()) {
        return name;
    }
    std::string path = parent;
    path += '\\';
    path += name;
    return path;
}

// The refusal detail reads "line N: why", N counting from 1 and at most the text's line count.
void CheckRefusal(const std::string& text) {
    const std::string detail = ole::LastErrorDetail();
    if (detail.rfind("line ", 0) != 0) {
        Fail("a refusal names no line", detail);
    }
    size_t i = 5;
    unsigned long line = 0;
    while (i < detail.size() && detail[i] >= '0' && detail[i] <= '9' && line < 100000000) {
        line = line * 10 + static_cast<unsigned long>(detail[i] - '0');
        ++i;
    }
    size_t lines = 1;
    for (const char c : text) {
        lines += c == '\n' ? 1 : 0;
    }
    if (i == 5 || detail.compare(i, 2, ": ") != 0 || line == 0 || line > lines) {
        Fail("a refusal names a line the text does not have", detail);
    }
}

void Walk(const Tree& tree, const Tree& reread, const std::string& path) {
    const std::vector<std::string> subKeys = tree.SubKeys(path);
    if (reread.SubKeys(path) != subKeys) {
        Fail("the written form holds other subkeys", path);
    }
    const std::vector<std::pair<std::string, std::string>> values = tree.Values(path);
    if (reread.Values(path) != values) {
        Fail("the written form holds other values", path);
    }
    if (!path.empty() && (!tree.KeyExists(path) || !tree.KeyExists(SwapCase(path)))) {
        Fail("a listed key is not found", path);
    }
    for (const auto& [name, data] : values) {
        if (tree.GetValue(path, name) != data ||
            tree.GetValue(SwapCase(path), SwapCase(name)) != data) {
            Fail("a listed value is not found with its data",
                 std::string(path).append(" ").append(name));
        }
    }
    for (const std::string& sub : subKeys) {
        Walk(tree, reread, ChildPath(path, sub));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Tree tree;
    if (!Tree::Parse(text, &tree)) {
        CheckRefusal(text);
        return 0;
    }
    size_t lineStart = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\n') {
            if (i - lineStart > ole::registry::kMaxLineBytes) {
                Fail("a line over the bound was accepted", std::to_string(i - lineStart));
            }
            lineStart = i + 1;
        }
    }
    const std::string written = tree.Serialize();
    Tree reread;
    if (!Tree::Parse(written, &reread)) {
        Fail("the written form of an accepted file is refused", ole::LastErrorDetail());
    }
    if (reread.Serialize() != written) {
        Fail("the written form does not read back to the same text", {});
    }
    Walk(tree, reread, "");
    // Layering a file over itself hides every registration by the same one: nothing changes, and
    // lookups in the layered copy find what they find in the file.
    const Tree layered = ole::registry::Layered(tree, tree);
    if (layered.Serialize() != written) {
        Fail("a file layered over itself changed", {});
    }
    Walk(layered, tree, "");
    return 0;
}

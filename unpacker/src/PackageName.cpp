/*
 * Decides whether an entry name can be joined to a destination folder, testing the text alone
 * without touching the file system; the checks run in order and the first that fails supplies the
 * phrase.
 */
#include "unpackage/PackageName.h"

namespace unpacker {
namespace {

bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

std::string EntryNameProblem(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) {
        return "holds a NUL byte, which no file name can hold";
    }
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) {
        return "leads outside the destination folder: it starts with a path separator";
    }
    if (name.size() >= 2 && IsAsciiLetter(name[0]) && name[1] == ':') {
        return "leads outside the destination folder: it starts with a drive";
    }
    std::size_t start = 0;
    // Whole parts are compared, so "a/../b" is refused and "a..b" passes.
    while (start <= name.size()) {
        std::size_t stop = name.find_first_of("/\\", start);
        if (stop == std::string_view::npos) {
            stop = name.size();
        }
        if (name.substr(start, stop - start) == "..") {
            return "leads outside the destination folder: it holds a \"..\" step";
        }
        start = stop + 1;
    }
    // Only "/" separates folders here; a "\" inside a name is an ordinary character.
    const std::string_view last = name.substr(name.rfind('/') + 1);
    // Without a "/", rfind's npos plus 1 wraps to 0, so the whole name is tested.
    if (last.empty() || last == ".") {
        return "names a folder, not a file";
    }
    return {};
}

}  // namespace unpacker

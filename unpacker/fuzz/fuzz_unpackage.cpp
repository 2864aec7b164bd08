// Arbitrary bytes become a package file; the reader opens it, lists it and extracts every listed
// name and a few hostile ones. A small independent model of the format says what the reader must
// answer, so a wrong verdict or wrong bytes stop the run, not only crashes. Afterwards nothing may
// exist outside the destination folder and no temporary file may be left in it.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "unpackage/clsUnPackage.h"

namespace {

struct Entry {
    std::string name;
    std::string bytes;
};

// entries may be partly filled when ok is false, because ReadModel returns as soon as a check
// fails; use them only when ok is true.
struct Model {
    bool ok = false;
    std::vector<Entry> entries;
};

// Expected layout: the four magic bytes, three bytes that are not checked, a count, then five
// bytes per entry (name length and 32-bit size), all names back to back, and all contents back to
// back. One entry "a" with two bytes of content takes 8 + 5 + 1 + 2 = 16 bytes, its name at 13 and
// its content at 14. Extra bytes after the last content are accepted.
Model ReadModel(const std::uint8_t* data, std::size_t size) {
    Model model;
    if (size < 8 || std::memcmp(data, "QZFP", 4) != 0 || data[7] == 0) {
        return model;
    }
    const std::size_t count = data[7];
    std::size_t pos = 8;
    // size is at least 8 here, so the subtraction cannot wrap. The loops below keep pos within
    // size for the same reason.
    if (size - pos < 5 * count) {
        return model;
    }
    std::vector<std::size_t> lengths;
    std::vector<std::int64_t> sizes;
    for (std::size_t i = 0; i < count; ++i, pos += 5) {
        lengths.push_back(data[pos]);
        // Assembled low byte first, whatever the host's byte order: 01 02 00 00 gives 513.
        const std::uint32_t raw = static_cast<std::uint32_t>(data[pos + 1]) |
                                  static_cast<std::uint32_t>(data[pos + 2]) << 8 |
                                  static_cast<std::uint32_t>(data[pos + 3]) << 16 |
                                  static_cast<std::uint32_t>(data[pos + 4]) << 24;
        // Sizes that would be negative as a signed 32-bit number make the whole package invalid.
        if (raw > 0x7fffffffU) {
            return model;
        }
        sizes.push_back(raw);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (size - pos < lengths[i]) {
            return model;
        }
        model.entries.push_back(
            {std::string(reinterpret_cast<const char*>(data) + pos, lengths[i]), {}});
        pos += lengths[i];
    }
    std::int64_t start = static_cast<std::int64_t>(pos);
    for (std::size_t i = 0; i < count; ++i) {
        // start never passes size, so the difference is not negative. An empty entry right at the
        // end of the data is valid, since 0 < 0 is false.
        if (start > 0x7fffffff || static_cast<std::int64_t>(size) - start < sizes[i]) {
            return model;
        }
        model.entries[i].bytes.assign(reinterpret_cast<const char*>(data) + start,
                                      static_cast<std::size_t>(sizes[i]));
        start += sizes[i];
    }
    model.ok = true;
    return model;
}

// Changes ASCII letters only and ignores the locale; bytes above 127 stay as they are.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 32);
        }
    }
    return s;
}

// A name the reader must accept when its entry exists: one plain file name in the destination.
bool PlainName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of(std::string("/\\\0", 3)) != std::string::npos) {
        return false;
    }
    const bool drive = name.size() >= 2 && name[1] == ':' &&
                       ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
    return !drive;
}

// Whether a name leads outside the folder it is appended to.
bool Escapes(const std::string& name) {
    if (name.find('\0') != std::string::npos) {
        return true;
    }
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) {
        return true;
    }
    if (name.size() >= 2 && name[1] == ':' &&
        ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return true;
    }
    std::string part;
    // The added "/" closes the last part, so "a/.." is caught without a separate check after the
    // loop.
    for (const char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (part == "..") {
                return true;
            }
            part.clear();
        } else {
            part += c;
        }
    }
    return false;
}

// Ignores ASCII case and lets the last entry win: with "a.txt" followed by "A.TXT", either
// spelling must yield the second entry's bytes. The pointer refers into model.
const Entry* LastMatch(const Model& model, const std::string& name) {
    const Entry* found = nullptr;
    for (const Entry& e : model.entries) {
        if (Upper(e.name) == Upper(name)) {
            found = &e;
        }
    }
    return found;
}

// A folder that cannot be opened gives the same empty set as an empty one.
std::set<std::string> List(const std::string& folder) {
    std::set<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.insert(n);
            }
        }
        ::closedir(dir);
    }
    return names;
}

// An unreadable file reads as empty, which would match an empty entry; the later comparison of the
// folder listing with written catches a missing file.
std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Aborting makes the fuzzer keep the input. It also skips static destructors, so the workspace
// stays on disk after a failure.
void Fail(const char* what, const std::string& name) {
    std::fprintf(stderr, "unpackage fuzz: %s (name of %zu bytes)\n", what, name.size());
    std::abort();
}

struct Workspace {
    std::string root;
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        // mkdtemp replaces the X characters in place, so it needs this writable string, which
        // afterwards holds the real folder name.
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/unpackage-fuzz.XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
    }
    ~Workspace() {
        // Files go first, because rmdir removes only empty folders.
        for (const std::string& n : List(root + "/out")) {
            ::unlink((root + "/out/" + n).c_str());
        }
        ::rmdir((root + "/out").c_str());
        ::unlink((root + "/package.pac").c_str());
        ::rmdir(root.c_str());
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Created once and shared by all runs in the process, so each run must leave the out folder
    // empty for the next.
    static Workspace workspace;
    const std::string package = workspace.root + "/package.pac";
    const std::string out = workspace.root + "/out";
    {
        // The inner scope closes the stream, and so flushes it, before the reader opens the
        // package.
        std::ofstream file(package, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ::mkdir(out.c_str(), 0700);

    const Model model = ReadModel(data, size);
    unpacker::clsUnPackage reader;
    reader.Package(package);
    reader.Destination(out);
    // Small chunk sizes put piece boundaries everywhere inside the entries.
    reader.Buffer(std::to_string(size % 3 == 0 ? 0 : static_cast<int>(size % 97) + 1));

    const bool ok = reader.Initialise();
    if (ok != model.ok) {
        Fail("Initialise disagrees with the model", {});
    }
    std::vector<std::string> names;
    names.reserve(256);
    // Asks for every index a byte can hold, even after a failed Initialise. The counter is an int
    // because a byte would wrap before reaching 256.
    for (int i = 0; i < 256; ++i) {
        names.push_back(reader.GetFilename(static_cast<std::uint8_t>(i)));
    }
    if (ok) {
        if (reader.NumberOfFiles() != static_cast<std::int16_t>(model.entries.size())) {
            Fail("wrong count", {});
        }
        for (std::size_t i = 0; i < 256; ++i) {
            // Indexes past the last entry must answer "1"; with three entries that covers 3 to
            // 255.
            const std::string want = i < model.entries.size() ? model.entries[i].name : "1";
            if (names[i] != want) {
                Fail("wrong name", names[i]);
            }
        }
    }
    // Drops the answers for indexes past the end. After a failed Initialise one name is kept, and
    // extracting it must fail because entry is null then.
    names.resize(ok ? model.entries.size() : 1);
    for (const char* hostile :
         {"../escape", "/abs", "..\\escape", "C:escape", "sub/../../escape", "..", "a/..", ""}) {
        names.emplace_back(hostile);
    }
    names.emplace_back(std::string("a\0b", 3));

    std::set<std::string> written;
    for (const std::string& name : names) {
        const bool extracted = reader.ExtractFile(name);
        const Entry* entry = ok ? LastMatch(model, name) : nullptr;
        if (extracted) {
            // A hostile name can also be a real entry in the package, so finding a match is not
            // enough to allow it.
            if (entry == nullptr || Escapes(name)) {
                Fail("extracted a name it must refuse", name);
            }
            std::string path = out;
            path += '/';
            path += name;
            // Compared right after each extraction, since a later name such as "./a" can write to
            // the same file as "a" with another entry's bytes.
            if (ReadWhole(path) != entry->bytes) {
                Fail("extracted bytes differ from the entry", name);
            }
            // Only "." steps can lead through folders here (no subfolder exists), so the file
            // sits directly in the destination under the last part of the name.
            written.insert(std::filesystem::path(name).lexically_normal().string());
        } else if (entry != nullptr && PlainName(name)) {
            Fail("refused a plain name that is in the package", name);
        }
    }

    const std::set<std::string> expectedRoot = {"out", "package.pac"};
    if (List(workspace.root) != expectedRoot) {
        Fail("a file appeared outside the destination folder", {});
    }
    // Equality works both ways: it finds leftover temporary files as well as reported files that
    // do not exist.
    if (List(out) != written) {
        Fail("the destination holds files that no extraction reported", {});
    }
    // written holds each normalised name once, so duplicate names in the package do not lead to a
    // second Remove of the same file.
    for (const std::string& n : written) {
        if (!reader.Remove(n)) {
            Fail("Remove did not delete an extracted file", n);
        }
    }
    if (!List(out).empty()) {
        Fail("the destination folder is not empty after Remove", {});
    }
    return 0;
}

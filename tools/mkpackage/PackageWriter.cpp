/*
 * Builds a package in two stages: it checks the inputs while assembling the header, records and
 * names in memory, then streams the files' bytes behind them. WritePackage opens each input during
 * the checks and keeps the descriptor and size, so the copy reads the very files that were
 * measured. The output is created only after the checks pass and takes effect with the final
 * Commit. Failures travel as message text, with an empty string for success. HiddenNameWarnings
 * and BaseName work on names alone and touch no file.
 */
#include "PackageWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>

#include "base/bytes.h"
#include "base/text.h"
#include "unpackage/PackageFileSystem.h"
#include "unpackage/PackageName.h"

namespace mkpackage {
namespace {

// The file count and each name length are stored in a single byte, hence 255 for both.
constexpr std::size_t kMaxFiles = 255;
constexpr std::size_t kMaxNameLength = 255;
constexpr std::int64_t kMaxPosition = std::numeric_limits<std::int32_t>::max();

// Owns one descriptor and closes it on destruction, so the early returns in WritePackage need no
// cleanup. Copying is deleted because two owners would close the same descriptor twice; that also
// rules out moving, which is why the vector holds unique_ptrs.
class InputFile {
public:
    explicit InputFile(int fd) : fd_(fd) {}
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

}  // namespace

// Trailing slashes are dropped first, so "dir/sub/" gives "sub". The loop keeps at least one
// character: "//" shrinks to "/", whose last part is the empty string, a name WritePackage
// refuses.
std::string BaseName(const std::string& path) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    const auto slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::vector<std::string> HiddenNameWarnings(const std::vector<PackageInput>& inputs) {
    // Maps the upper-cased name to the index of its latest holder. As the index moves on each
    // time, three equal names give two warnings, each naming the entry directly before it.
    std::map<std::string, std::size_t> last;
    std::vector<std::string> warnings;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const std::string key = base::UpperAscii(inputs[i].name);
        if (const auto it = last.find(key); it != last.end()) {
            warnings.push_back(
                "the name " + Quoted(inputs[i].name) + " of " + Quoted(inputs[i].path) + " hides " +
                Quoted(inputs[it->second].path) + ": a reader extracts only the later of the two");
        }
        last[key] = i;
    }
    return warnings;
}

std::string WritePackage(const std::string& out, const std::vector<PackageInput>& inputs) {
    if (inputs.empty()) {
        return "no input files: a package holds 1 to 255 files";
    }
    if (inputs.size() > kMaxFiles) {
        return "too many files: " + std::to_string(inputs.size()) +
               " given, a package holds at most 255; split them over several packages";
    }

    std::vector<std::unique_ptr<InputFile>> files;
    std::vector<std::int64_t> sizes;
    std::string front = "QZFP";
    front.append(3, '\0');
    front += static_cast<char>(inputs.size());
    // Names first: a name no reader extracts is the user's to fix, whatever the files hold.
    for (const PackageInput& input : inputs) {
        if (const std::string problem = unpacker::EntryNameProblem(input.name); !problem.empty()) {
            return "the name " + Quoted(base::Printable(input.name)) + " cannot be stored: it " +
                   problem + "; a reader refuses to extract it: rename the file";
        }
    }
    for (const PackageInput& input : inputs) {
        if (input.name.size() > kMaxNameLength) {
            return "the name " + Quoted(input.name) + " is " + std::to_string(input.name.size()) +
                   " bytes long; a package stores names of at most 255 bytes: rename the file";
        }
        const int fd = ::open(input.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return "cannot read " + Quoted(input.path) + ": " + std::strerror(errno);
        }
        // Ownership is handed over before fstat, so the returns below close the descriptor. The
        // inputs stay open until the function ends, up to 255 at once.
        files.push_back(std::make_unique<InputFile>(fd));
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            return "cannot read " + Quoted(input.path) + ": " + std::strerror(errno);
        }
        // Opening a folder read-only succeeds, so it has to be caught here rather than by the open
        // above.
        if (!S_ISREG(st.st_mode)) {
            return "cannot read " + Quoted(input.path) + ": not a regular file";
        }
        if (st.st_size > kMaxPosition) {
            return Quoted(input.path) + " is " + std::to_string(st.st_size) +
                   " bytes; a package entry holds at most 2147483647 bytes";
        }
        sizes.push_back(st.st_size);
        // Each record takes five bytes: one for the name length, four for the size. The checks
        // above keep both within their fields.
        front += static_cast<char>(input.name.size());
        base::AppendLe(&front, static_cast<std::uint32_t>(st.st_size), 4);
    }
    for (const PackageInput& input : inputs) {
        front += input.name;
    }

    // A reader keeps each entry's start in 32 bits and refuses a package where one lies beyond.
    std::int64_t start = static_cast<std::int64_t>(front.size());
    // Only starts are limited, not ends. One file of 2147483647 bytes named "a" starts at 8 + 5 +
    // 1 = 14 and passes, though it ends beyond the limit. With a second one named "b" the front is
    // 20 bytes, so "b" would start at 2147483667 and is refused.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (start > kMaxPosition) {
            return "the files are too large together: " + Quoted(inputs[i].path) +
                   " would start at byte " + std::to_string(start) +
                   ", and a package can reach no further than byte 2147483647; split them over "
                   "several packages";
        }
        start += sizes[i];
    }

    const auto target = unpacker::FileSystem::Posix().CreateTarget(out);
    if (!target) {
        return "cannot write " + Quoted(out) + ": " + std::strerror(errno);
    }
    if (!target->Append(front)) {
        return "cannot write " + Quoted(out) + ": " + std::strerror(errno);
    }
    std::vector<char> buffer(std::size_t{128} * 1024);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // Copies exactly the size already written in the record; bytes added to the file since
        // then are left out, as they would shift the entries that follow.
        std::int64_t left = sizes[i];
        while (left > 0) {
            const auto want = static_cast<std::size_t>(
                std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
            const ssize_t got = ::read(files[i]->Get(), buffer.data(), want);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return "cannot read " + Quoted(inputs[i].path) + ": " + std::strerror(errno);
            }
            // End of file with bytes still owed: the record promises more than the file now has,
            // so the package cannot be completed.
            if (got == 0) {
                return Quoted(inputs[i].path) + " became shorter while it was being read; " +
                       "run again when it is no longer changing";
            }
            // A read may return less than was asked for, so only the bytes received are appended
            // and counted.
            if (!target->Append(
                    std::span<const char>(buffer.data(), static_cast<std::size_t>(got)))) {
                return "cannot write " + Quoted(out) + ": " + std::strerror(errno);
            }
            left -= got;
        }
    }
    if (!target->Commit()) {
        return "cannot write " + Quoted(out) + ": " + std::strerror(errno);
    }
    return {};
}

}  // namespace mkpackage

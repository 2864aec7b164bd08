#include "unpackage/PackageFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "trust/safe_file.h"

namespace unpacker {
namespace {

// Small pieces (2 KiB by default) are gathered into blocks of this size, so a copy costs about as
// many system calls as a plain block copy. The blocks are fixed in size: memory does not grow with
// the entry.
constexpr std::size_t kBlockSize = std::size_t{128} * 1024;

class PosixPackageSource final : public PackageSource {
public:
    PosixPackageSource(int fd, std::int64_t size) : fd_(fd), size_(size) {}

    std::int64_t Size() const override { return size_; }

    void ReadAheadUntil(std::int64_t end) override { readAheadEnd_ = std::min(end, size_); }

    bool ReadAt(std::int64_t offset, std::span<char> out) override {
        if (offset < 0 || static_cast<std::int64_t>(out.size()) > size_ - offset) {
            return false;
        }
        while (!out.empty()) {
            if (offset >= blockStart_ &&
                offset < blockStart_ + static_cast<std::int64_t>(blockFill_)) {
                const auto inBlock = static_cast<std::size_t>(offset - blockStart_);
                const std::size_t n = std::min(out.size(), blockFill_ - inBlock);
                std::memcpy(out.data(), block_.data() + inBlock, n);
                out = out.subspan(n);
                offset += static_cast<std::int64_t>(n);
                continue;
            }
            if (offset + static_cast<std::int64_t>(out.size()) >= readAheadEnd_) {
                return ReadExactly(offset, out);
            }
            if (!Fill(offset)) {
                return false;
            }
        }
        return true;
    }

private:
    bool ReadExactly(std::int64_t offset, std::span<char> out) {
        while (!out.empty()) {
            const ssize_t got = ::pread(fd_.Get(), out.data(), out.size(), offset);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            out = out.subspan(static_cast<std::size_t>(got));
            offset += got;
        }
        return true;
    }

    // Only called below readAheadEnd_, so the block never reaches past it.
    bool Fill(std::int64_t offset) {
        block_.resize(kBlockSize);
        blockStart_ = offset;
        blockFill_ = 0;
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kBlockSize), readAheadEnd_ - offset));
        while (blockFill_ < want) {
            const ssize_t got = ::pread(fd_.Get(), block_.data() + blockFill_, want - blockFill_,
                                        offset + static_cast<std::int64_t>(blockFill_));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                // The file shrank or cannot be read: whatever was gathered is still valid.
                return blockFill_ > 0;
            }
            blockFill_ += static_cast<std::size_t>(got);
        }
        return blockFill_ > 0;
    }

    trust::UniqueFd fd_;
    std::int64_t size_;
    std::vector<char> block_;
    std::int64_t blockStart_ = 0;
    std::size_t blockFill_ = 0;
    std::int64_t readAheadEnd_ = 0;
};

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        data += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// What a replaced file hands on to the file that replaces it.
struct Inheritance {
    uid_t owner;
    gid_t group;
    mode_t permissions;
};

// Writes either a new file that Commit() gives the final name (trust::NewFile), or the final
// file itself in place. Both are reached through the folder's descriptor, so a folder swapped for
// a link after the start cannot redirect them.
class PosixExtractTarget final : public ExtractTarget {
public:
    PosixExtractTarget(trust::NewFile file, trust::UniqueFd inPlace, trust::Place place,
                       std::optional<Inheritance> inherit, std::string* refusal)
        : file_(std::move(file)),
          inPlace_(std::move(inPlace)),
          place_(std::move(place)),
          inherit_(inherit),
          refusal_(refusal) {
        block_.reserve(kBlockSize);
    }

    bool Append(std::span<const char> bytes) override {
        if (failed_) {
            return false;
        }
        if (block_.size() + bytes.size() > kBlockSize) {
            if (!Flush()) {
                return false;
            }
            if (bytes.size() >= kBlockSize) {
                failed_ = !WriteAll(Fd(), bytes.data(), bytes.size());
                return !failed_;
            }
        }
        block_.insert(block_.end(), bytes.begin(), bytes.end());
        return true;
    }

    bool Commit() override {
        if (failed_ || committed_ || !Flush() || !Inherit()) {
            return false;
        }
        // Install syncs the bytes before the name points at them, so a crash leaves the old file
        // or the whole new one.
        if (inPlace_.Valid()) {
            if (!inPlace_.Close()) {
                return false;
            }
        } else if (base::Status installed = file_.Install(place_); !installed.IsOk()) {
            *refusal_ = installed.Message();
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    bool Flush() {
        failed_ = failed_ || !WriteAll(Fd(), block_.data(), block_.size());
        block_.clear();
        return !failed_;
    }

    // The owner first: a change of owner may clear permission bits that are set afterwards. Only
    // root may give a file away, and only a member may give it a group; what the process may not
    // set stays its own, as for any file it creates.
    bool Inherit() {
        if (!inherit_) {
            return true;
        }
        static_cast<void>(::fchown(Fd(), inherit_->owner, inherit_->group) == 0 ||
                          ::fchown(Fd(), static_cast<uid_t>(-1), inherit_->group) == 0);
        return ::fchmod(Fd(), inherit_->permissions) == 0;
    }

    int Fd() const { return inPlace_.Valid() ? inPlace_.Get() : file_.Fd(); }

    trust::NewFile file_;
    trust::UniqueFd inPlace_;
    trust::Place place_;
    std::optional<Inheritance> inherit_;
    std::string* refusal_;
    std::vector<char> block_;
    bool failed_ = false;
    bool committed_ = false;
};

constexpr std::string_view kTempPrefix = ".unpack-";
constexpr std::string_view kTempSuffix = ".part";
// The length of trust::NewFile's random part.
constexpr std::size_t kTempRandomLength = 8;
// A running copy writes its temporary file at least every few seconds; one untouched for this
// long belongs to a copy that was killed.
constexpr time_t kStaleAfterSeconds = 60;

bool IsTemporaryName(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempRandomLength + kTempSuffix.size() ||
        !name.starts_with(kTempPrefix) || !name.ends_with(kTempSuffix)) {
        return false;
    }
    const std::string_view random = name.substr(kTempPrefix.size(), kTempRandomLength);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

// Names are looked at through the folder's descriptor and never followed, so a link planted
// under such a name is left alone, and so is whatever it points to. Only the process's own
// leftovers go: in a shared folder another user's file of that name is theirs to keep.
void RemoveStaleTemporaries(const trust::Place& place) {
    const int fd = ::openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    const time_t now = ::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            now - st.st_mtime > kStaleAfterSeconds) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

class PosixFileSystem final : public FileSystem {
public:
    bool IsFile(const std::string& path) override {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::unique_ptr<PackageSource> OpenPackage(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return nullptr;
        }
        struct stat st {};
        // A FIFO or device at the path could block or never end; only regular files are packages.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return nullptr;
        }
        return std::make_unique<PosixPackageSource>(fd, static_cast<std::int64_t>(st.st_size));
    }

    std::unique_ptr<ExtractTarget> CreateTarget(const std::string& path) override {
        refusal_.clear();
        trust::Place place;
        if (base::Status placed = trust::OpenPlace(path, &place); !placed.IsOk()) {
            refusal_ = placed.Message();
            return nullptr;
        }
        RemoveStaleTemporaries(place);

        struct stat existing {};
        if (!trust::StatEntry(place, &existing)) {
            if (errno != ENOENT) {
                return Refuse(errno, path + ": " + std::strerror(errno));
            }
            existing.st_mode = 0;
        } else if (std::string why = trust::ChangeRefusal(place, existing); !why.empty()) {
            // Covers links too: one planted by another user is theirs, not ours to replace.
            return Refuse(EPERM, why);
        }
        if (S_ISDIR(existing.st_mode)) {
            return Refuse(EISDIR, path + " is a folder; remove it or extract elsewhere");
        }
        // Links and other kinds of file at the name are replaced and never written through.
        const bool replacesAFile = S_ISREG(existing.st_mode);
        // Write access to the folder alone would let a rename replace a file that its owner
        // protected from the caller; the file's own rights decide.
        if (replacesAFile &&
            ::faccessat(place.folder.Get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
            return Refuse(errno,
                          path + " may not be written by you (" + std::strerror(errno) + ")");
        }

        std::optional<Inheritance> inherit;
        if (replacesAFile) {
            inherit = Inheritance{existing.st_uid, existing.st_gid,
                                  static_cast<mode_t>(existing.st_mode & 0777)};
        }
        // While it is written, the new file is open to no one the replaced file kept out.
        const mode_t mode = inherit ? inherit->permissions : mode_t{0666};
        // Where the kernel offers it the new file has no name until it is whole; elsewhere a
        // temporary name of the naming RemoveStaleTemporaries knows.
        base::Result<trust::NewFile> file =
            trust::NewFile::Create(place, mode, kTempPrefix, kTempSuffix);
        if (file.IsOk()) {
            return std::make_unique<PosixExtractTarget>(std::move(file).Value(), trust::UniqueFd(),
                                                        std::move(place), inherit, &refusal_);
        }
        const int createError = errno;
        // A file of the caller's own in a folder that takes no new file is written in place,
        // by the rules for that (never another user's file, never one with several links).
        if (replacesAFile && (createError == EACCES || createError == EPERM)) {
            base::Result<trust::UniqueFd> fd = trust::OpenInPlace(place, &existing, true);
            if (fd.IsOk()) {
                return std::make_unique<PosixExtractTarget>(trust::NewFile(), std::move(fd).Value(),
                                                            std::move(place), std::nullopt,
                                                            &refusal_);
            }
            return Refuse(errno,
                          file.Message() + "; nor may it be written in place: " + fd.Message());
        }
        return Refuse(createError, file.Message());
    }

    bool RemoveFile(const std::string& path) override {
        refusal_.clear();
        const base::Status removed = trust::RemoveEntry(path);
        refusal_ = removed.Message();
        return removed.IsOk();
    }

    std::string LastRefusal() const override { return refusal_; }

private:
    std::unique_ptr<ExtractTarget> Refuse(int error, std::string why) {
        refusal_ = std::move(why);
        errno = error;
        return nullptr;
    }

    std::string refusal_;
};

}  // namespace

FileSystem& FileSystem::Posix() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace unpacker

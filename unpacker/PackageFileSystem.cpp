#include "PackageFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <random>
#include <string_view>
#include <vector>

namespace unpacker {
namespace {

// Small pieces (2 KiB by default) are gathered into blocks of this size, so a copy costs about as
// many system calls as a plain block copy. The blocks are fixed in size: memory does not grow with
// the entry.
constexpr std::size_t kBlockSize = std::size_t{128} * 1024;

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    int get() const { return fd_; }
    bool Close() {
        if (fd_ < 0) {
            return true;
        }
        const int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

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
            const ssize_t got = ::pread(fd_.get(), out.data(), out.size(), offset);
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
            const ssize_t got = ::pread(fd_.get(), block_.data() + blockFill_, want - blockFill_,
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

    Descriptor fd_;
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

// Writes either a temporary file that Commit() renames to the final path, or, with an empty
// temporary path, the final file itself.
class PosixExtractTarget final : public ExtractTarget {
public:
    PosixExtractTarget(int fd, std::string tempPath, std::string finalPath,
                       std::optional<Inheritance> inherit)
        : fd_(fd),
          tempPath_(std::move(tempPath)),
          finalPath_(std::move(finalPath)),
          inherit_(inherit) {
        block_.reserve(kBlockSize);
    }

    ~PosixExtractTarget() override {
        if (!committed_) {
            fd_.Close();
            if (!tempPath_.empty()) {
                ::unlink(tempPath_.c_str());
            }
        }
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
                failed_ = !WriteAll(fd_.get(), bytes.data(), bytes.size());
                return !failed_;
            }
        }
        block_.insert(block_.end(), bytes.begin(), bytes.end());
        return true;
    }

    bool Commit() override {
        if (failed_ || committed_ || !Flush() || !Inherit() || !fd_.Close()) {
            return false;
        }
        if (!tempPath_.empty() && ::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    bool Flush() {
        failed_ = failed_ || !WriteAll(fd_.get(), block_.data(), block_.size());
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
        static_cast<void>(::fchown(fd_.get(), inherit_->owner, inherit_->group) == 0 ||
                          ::fchown(fd_.get(), static_cast<uid_t>(-1), inherit_->group) == 0);
        return ::fchmod(fd_.get(), inherit_->permissions) == 0;
    }

    Descriptor fd_;
    std::string tempPath_;
    std::string finalPath_;
    std::optional<Inheritance> inherit_;
    std::vector<char> block_;
    bool failed_ = false;
    bool committed_ = false;
};

// The temporary file must sit in the same folder as the final one so the rename cannot cross
// file systems.
std::string FolderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string RandomSuffix() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string suffix(8, 'x');
    for (char& c : suffix) {
        c = kAlphabet[pick(device)];
    }
    return suffix;
}

constexpr std::string_view kTempPrefix = ".unpack-";
constexpr std::string_view kTempSuffix = ".part";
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
// under such a name is left alone, and so is whatever it points to.
void RemoveStaleTemporaries(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
            S_ISREG(st.st_mode) && now - st.st_mtime > kStaleAfterSeconds) {
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// The descriptor of a new temporary file in `folder`, or -1 with errno set. `mode` is narrowed
// by the umask, as for any newly created file.
int CreateTemporary(const std::string& folder, mode_t mode, std::string& temp) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp = folder;
        if (temp.back() != '/') {
            temp += '/';
        }
        temp += std::string(kTempPrefix) + RandomSuffix() + std::string(kTempSuffix);
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) {
            return fd;
        }
    }
    return -1;
}

// The file `existing` describes, opened and emptied for writing in place; -1 when it cannot be,
// or when another file has taken its name meanwhile.
int OpenInPlace(const std::string& path, const struct stat& existing) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != existing.st_dev ||
        opened.st_ino != existing.st_ino) {
        ::close(fd);
        errno = EAGAIN;
        return -1;
    }
    if (::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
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
        const std::string folder = FolderOf(path);
        RemoveStaleTemporaries(folder);

        struct stat existing {};
        if (::lstat(path.c_str(), &existing) != 0) {
            if (errno != ENOENT) {
                return nullptr;
            }
            existing.st_mode = 0;
        }
        // Links and other kinds of file at the name are replaced and never written through.
        const bool replacesAFile = S_ISREG(existing.st_mode);
        // Write access to the folder alone would let a rename replace a file that its owner
        // protected from the caller; the file's own rights decide.
        if (replacesAFile && ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
            return nullptr;
        }

        std::optional<Inheritance> inherit;
        if (replacesAFile) {
            inherit = Inheritance{existing.st_uid, existing.st_gid,
                                  static_cast<mode_t>(existing.st_mode & 0777)};
        }
        // While it is written, the new file is open to no one the replaced file kept out.
        const mode_t mode = inherit ? inherit->permissions : mode_t{0666};
        std::string temp;
        if (const int fd = CreateTemporary(folder, mode, temp); fd >= 0) {
            return std::make_unique<PosixExtractTarget>(fd, std::move(temp), path, inherit);
        }
        if (replacesAFile && (errno == EACCES || errno == EPERM)) {
            if (const int fd = OpenInPlace(path, existing); fd >= 0) {
                return std::make_unique<PosixExtractTarget>(fd, std::string(), path, std::nullopt);
            }
        }
        return nullptr;
    }

    bool RemoveFile(const std::string& path) override {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
            return false;
        }
        return ::unlink(path.c_str()) == 0;
    }
};

}  // namespace

FileSystem& FileSystem::Posix() {
    static PosixFileSystem instance;
    return instance;
}

}  // namespace unpacker

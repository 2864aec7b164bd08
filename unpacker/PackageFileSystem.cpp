#include "PackageFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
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
            if (!Fill(offset)) {
                return false;
            }
        }
        return true;
    }

private:
    bool Fill(std::int64_t offset) {
        block_.resize(kBlockSize);
        blockStart_ = offset;
        blockFill_ = 0;
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(static_cast<std::int64_t>(kBlockSize), size_ - offset));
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

class PosixExtractTarget final : public ExtractTarget {
public:
    PosixExtractTarget(int fd, std::string tempPath, std::string finalPath)
        : fd_(fd), tempPath_(std::move(tempPath)), finalPath_(std::move(finalPath)) {
        block_.reserve(kBlockSize);
    }

    ~PosixExtractTarget() override {
        if (!committed_) {
            fd_.Close();
            ::unlink(tempPath_.c_str());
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
        if (failed_ || committed_ || !Flush() || !fd_.Close()) {
            return false;
        }
        if (::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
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

    Descriptor fd_;
    std::string tempPath_;
    std::string finalPath_;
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
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::string temp = folder;
            if (temp.back() != '/') {
                temp += '/';
            }
            temp += ".unpack-" + RandomSuffix() + ".part";
            // Mode 0666 lets the umask decide the permissions, as for any newly created file.
            const int fd =
                ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                return std::make_unique<PosixExtractTarget>(fd, std::move(temp), path);
            }
            if (errno != EEXIST) {
                return nullptr;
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

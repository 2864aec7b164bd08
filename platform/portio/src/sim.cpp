// The simulated port space: one file of exactly 65,536 bytes mapped shared, so every process that
// maps it sees every other's writes at once, as programs see one machine's real ports.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace portio::detail {

namespace {

constexpr std::string_view kSim = "sim";

[[noreturn]] void FailFile(const std::filesystem::path& file, const std::string& what,
                           const std::string& todo) {
    std::string text = "Simulated port space " + file.string() + ": " + what + ".";
    if (!todo.empty()) {
        text += " " + todo + ".";
    }
    throw PortError(text);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int get() const { return fd_; }

private:
    int fd_;
};

const char kChooseOther[] =
    "Remove it or choose another file with VESKO_SIM_FILE or the registry value "
    "HKEY_CURRENT_USER\\Software\\VESKO\\SimFile";

// Refuses anything but our own regular file of the right size. The file is never changed here:
// a file of another size may be someone's data.
void CheckExisting(const std::filesystem::path& file, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        FailFile(file, "cannot be examined (" + ErrnoText(errno) + ")", "");
    }
    if (!S_ISREG(st.st_mode)) {
        FailFile(file, "is not a regular file", kChooseOther);
    }
    // Another user's file in a shared folder could feed this program false port values.
    if (st.st_uid != ::geteuid()) {
        FailFile(file,
                 "belongs to another user (uid " + std::to_string(st.st_uid) +
                     "); it was left untouched",
                 kChooseOther);
    }
    if (st.st_size != static_cast<off_t>(kPortSpace)) {
        FailFile(file,
                 "has " + std::to_string(st.st_size) + " bytes instead of " +
                     std::to_string(kPortSpace) + "; it was left untouched",
                 kChooseOther);
    }
}

// Creates the file complete under a private name and then links it into place, so that no
// process ever sees it shorter than the port space, and a file someone else made in the meantime
// is never replaced. Returns -1 with errno EEXIST when another process won the race.
int CreateComplete(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    std::string scratch = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
    const int fd = ::mkostemp(scratch.data(), O_CLOEXEC);  // mode 0600
    if (fd < 0) {
        const int error = errno;
        FailFile(file, "cannot be created in " + folder.string() + " (" + ErrnoText(error) + ")",
                 error == ENOENT ? "Create the folder or choose another file with VESKO_SIM_FILE"
                                 : "Choose another file with VESKO_SIM_FILE");
    }
    auto discard = [&](int error) {
        ::unlink(scratch.c_str());
        ::close(fd);
        errno = error;
    };
    if (::ftruncate(fd, static_cast<off_t>(kPortSpace)) != 0) {
        const int error = errno;
        discard(error);
        FailFile(file, "cannot be given its size (" + ErrnoText(error) + ")", "");
    }
    if (::link(scratch.c_str(), file.c_str()) == 0) {
        ::unlink(scratch.c_str());
        return fd;
    }
    int error = errno;
    if (error != EEXIST) {
        // File systems without hard links may still rename without replacing.
        if (::renameat2(AT_FDCWD, scratch.c_str(), AT_FDCWD, file.c_str(), RENAME_NOREPLACE) == 0) {
            return fd;
        }
        error = errno;
    }
    discard(error);
    if (error == EEXIST) {
        return -1;
    }
    FailFile(file, "cannot be created (" + ErrnoText(error) + ")",
             "Choose another file with VESKO_SIM_FILE");
}

class SimPortAccess final : public PortAccess {
public:
    explicit SimPortAccess(const std::filesystem::path& file) {
        if (file.empty()) {
            throw PortError(
                "Simulated port space: no file was given. Set VESKO_SIM_FILE or the registry "
                "value HKEY_CURRENT_USER\\Software\\VESKO\\SimFile.");
        }
        // A few rounds cover a file removed between our failed creation and our open.
        for (int round = 0; round < 8; ++round) {
            const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
            if (fd >= 0) {
                FileDescriptor owned(fd);
                CheckExisting(file, fd);
                Map(file, fd);
                return;
            }
            if (errno == EISDIR) {
                FailFile(file, "is not a regular file", kChooseOther);
            }
            if (errno != ENOENT) {
                const int error = errno;
                FailFile(file, "cannot be opened (" + ErrnoText(error) + ")",
                         error == EACCES ? kChooseOther : "");
            }
            const int created = CreateComplete(file);
            if (created >= 0) {
                FileDescriptor owned(created);
                Map(file, created);
                return;
            }
        }
        FailFile(file, "keeps appearing and disappearing while it is opened",
                 "Make sure no other program removes it");
    }

    ~SimPortAccess() override { ::munmap(bytes_, kPortSpace); }

    uint8_t ReadByte(uint16_t port) override { return Load(port); }

    uint16_t ReadWord(uint16_t port) override {
        CheckWordFits(port, kSim);
        return static_cast<uint16_t>(Load(port) | Load(static_cast<uint16_t>(port + 1)) << 8);
    }

    void WriteByte(uint16_t port, uint8_t v) override { Store(port, v); }

    void WriteWord(uint16_t port, uint16_t v) override {
        CheckWordFits(port, kSim);
        Store(port, static_cast<uint8_t>(v & 0xFF));
        Store(static_cast<uint16_t>(port + 1), static_cast<uint8_t>(v >> 8));
    }

    std::string Name() const override { return std::string(kSim); }

private:
    void Map(const std::filesystem::path& file, int fd) {
        void* p = ::mmap(nullptr, kPortSpace, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            FailFile(file, "cannot be mapped (" + ErrnoText(errno) + ")", "");
        }
        bytes_ = static_cast<uint8_t*>(p);
    }

    // Other processes write the same bytes at any time; atomic accesses keep every read a real
    // load from the shared page.
    uint8_t Load(uint16_t port) {
        return std::atomic_ref<uint8_t>(bytes_[port]).load(std::memory_order_relaxed);
    }
    void Store(uint16_t port, uint8_t v) {
        std::atomic_ref<uint8_t>(bytes_[port]).store(v, std::memory_order_relaxed);
    }

    uint8_t* bytes_ = nullptr;
};

}  // namespace

std::unique_ptr<PortAccess> OpenSim(const std::filesystem::path& file) {
    return std::make_unique<SimPortAccess>(file);
}

}  // namespace portio::detail

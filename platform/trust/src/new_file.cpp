// How a new file takes its name: written without one where the kernel allows, then linked in,
// and a rename that replaces nothing but the entry it checked.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "safe_file_internal.h"
#include "trust/safe_file.h"

namespace trust {

using internal::ErrnoText;
using internal::Refuse;
using internal::SameFile;

namespace {

// `length` random lowercase letters and digits, for a fresh temporary name.
std::string RandomName(std::size_t length) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string text(length, 'x');
    for (char& c : text) {
        c = kAlphabet[pick(device)];
    }
    return text;
}

// Links the unnamed file `fd` into `dir` as `name`; false with errno set when it cannot.
bool LinkUnnamed(int fd, int dir, const std::string& name) {
    // The descriptor itself is enough for a process that may look up any file; others go by
    // the descriptor's name under /proc, which needs no such right.
    if (::linkat(fd, "", dir, name.c_str(), AT_EMPTY_PATH) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    return ::linkat(AT_FDCWD, self.c_str(), dir, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool MayLinkUnnamed() {
    return ::geteuid() == 0 || ::access("/proc/self/fd", X_OK) == 0;
}

}  // namespace

base::Status RenameOver(const Place& place, const std::string& temp) {
    const int dir = place.folder.Get();
    const auto failed = [&](int error) {
        return Refuse(error, place.path + " cannot be replaced (" + ErrnoText(error) + ")");
    };
    // A name made or removed by someone else between the look and the rename sends the rename
    // back to a fresh look; a few rounds, as a name can keep changing only on purpose.
    for (int round = 0; round < 8; ++round) {
        struct stat target {};
        if (!StatEntry(place, &target)) {
            if (errno != ENOENT) {
                return failed(errno);
            }
            if (::renameat2(dir, temp.c_str(), dir, place.name.c_str(), RENAME_NOREPLACE) == 0) {
                return base::Status::Ok();
            }
            if (errno == EEXIST) {
                continue;
            }
            if (errno != EINVAL && errno != ENOSYS) {
                return failed(errno);
            }
            // A file system without the flag: the plain rename right after the look is all
            // there is.
            return ::renameat(dir, temp.c_str(), dir, place.name.c_str()) == 0 ? base::Status::Ok()
                                                                               : failed(errno);
        }
        if (S_ISDIR(target.st_mode)) {
            return Refuse(EISDIR, place.path + " is a folder; choose another name");
        }
        if (std::string refusal = ChangeRefusal(place, target); !refusal.empty()) {
            return Refuse(EPERM, refusal);
        }
        if (::renameat2(dir, temp.c_str(), dir, place.name.c_str(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT) {
                continue;  // the entry went meanwhile
            }
            if (errno != EINVAL && errno != ENOSYS) {
                return failed(errno);
            }
            return ::renameat(dir, temp.c_str(), dir, place.name.c_str()) == 0 ? base::Status::Ok()
                                                                               : failed(errno);
        }
        // The entry that came out now has the temporary name: it must be the one looked at.
        struct stat out {};
        if (::fstatat(dir, temp.c_str(), &out, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(out, target)) {
            ::unlinkat(dir, temp.c_str(), 0);
            return base::Status::Ok();
        }
        const bool back =
            ::renameat2(dir, temp.c_str(), dir, place.name.c_str(), RENAME_EXCHANGE) == 0;
        return Refuse(EAGAIN, place.path + " was replaced by another entry while it was written" +
                                  (back ? ", which was left in place" : "") +
                                  "; see who else writes there, and try again");
    }
    return Refuse(EAGAIN, place.path + " keeps changing; see who else writes there, and try again");
}

std::string NewFile::TempName(const Place& place) const {
    return (prefix_.empty() ? "." + place.name + "." : prefix_) + RandomName(8) + suffix_;
}

base::Result<NewFile> NewFile::Create(const Place& place, mode_t mode, std::string_view prefix,
                                      std::string_view suffix) {
    if (std::string refusal = CreateRefusal(place); !refusal.empty()) {
        return Refuse(EACCES, refusal);
    }
    NewFile file;
    file.prefix_ = prefix;
    file.suffix_ = suffix;
    file.folder_ = UniqueFd(::fcntl(place.folder.Get(), F_DUPFD_CLOEXEC, 0));
    if (!file.folder_.Valid()) {
        return Refuse(errno, place.folderPath + ": " + ErrnoText(errno));
    }
    if (MayLinkUnnamed()) {
        file.fd_ = UniqueFd(
            ::openat(place.folder.Get(), ".", O_TMPFILE | O_WRONLY | O_NOCTTY | O_CLOEXEC, mode));
    }
    // A file system or kernel without O_TMPFILE answers one of these; the named way remains.
    if (!file.fd_.Valid() && (errno == EOPNOTSUPP || errno == EISDIR || errno == ENOENT ||
                              errno == EINVAL || !MayLinkUnnamed())) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.temp_ = file.TempName(place);
            file.fd_ = UniqueFd(CreateExclusive(place, file.temp_, mode));
            if (file.fd_.Valid() || errno != EEXIST) {
                break;
            }
        }
        if (!file.fd_.Valid()) {
            file.temp_.clear();
        }
    }
    if (!file.fd_.Valid() || ::fstat(file.fd_.Get(), &file.self_) != 0) {
        const int error = errno;
        return Refuse(error, "no new file can be made in " + place.folderPath + " (" +
                                 ErrnoText(error) + ")");
    }
    return file;
}

NewFile::NewFile(NewFile&& other) noexcept
    : fd_(std::move(other.fd_)),
      folder_(std::move(other.folder_)),
      temp_(std::move(other.temp_)),
      prefix_(std::move(other.prefix_)),
      suffix_(std::move(other.suffix_)),
      self_(other.self_),
      installed_(other.installed_) {
    other.temp_.clear();
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
    if (this != &other) {
        Discard();
        fd_ = std::move(other.fd_);
        folder_ = std::move(other.folder_);
        temp_ = std::move(other.temp_);
        other.temp_.clear();
        prefix_ = std::move(other.prefix_);
        suffix_ = std::move(other.suffix_);
        self_ = other.self_;
        installed_ = other.installed_;
    }
    return *this;
}

NewFile::~NewFile() {
    Discard();
}

void NewFile::Discard() {
    fd_.Close();
    // Only the new file itself goes: whatever else has its name now is not ours to remove.
    struct stat st {};
    if (!installed_ && !temp_.empty() &&
        ::fstatat(folder_.Get(), temp_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        SameFile(st, self_)) {
        ::unlinkat(folder_.Get(), temp_.c_str(), 0);
    }
    temp_.clear();
}

base::Status NewFile::Install(const Place& place) {
    if (installed_ || !fd_.Valid()) {
        return Refuse(EBADF, place.path + " was already written");
    }
    if (::fsync(fd_.Get()) != 0) {
        return Refuse(errno, place.path + " cannot be written (" + ErrnoText(errno) + ")");
    }
    if (temp_.empty()) {
        // With no entry under the name, linking it in is the whole rename, and it replaces
        // nothing; otherwise the file gets a name of its own first and the rename decides.
        struct stat target {};
        if (!StatEntry(place, &target) && errno == ENOENT &&
            LinkUnnamed(fd_.Get(), place.folder.Get(), place.name)) {
            installed_ = true;
        } else {
            for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
                std::string name = TempName(place);
                if (LinkUnnamed(fd_.Get(), place.folder.Get(), name)) {
                    temp_ = std::move(name);
                } else if (errno != EEXIST) {
                    return Refuse(errno,
                                  place.path + " cannot be linked in (" + ErrnoText(errno) + ")");
                }
            }
            if (temp_.empty()) {
                return Refuse(EEXIST, "no new name can be made in " + place.folderPath);
            }
        }
    }
    if (!installed_) {
        if (base::Status renamed = RenameOver(place, temp_); !renamed.IsOk()) {
            return renamed;
        }
        installed_ = true;
    }
    temp_.clear();
    if (!fd_.Close()) {
        return Refuse(errno, place.path + " cannot be written (" + ErrnoText(errno) + ")");
    }
    return base::Status::Ok();
}

base::Result<std::unique_ptr<Replacement>> Replacement::Begin(const std::string& path,
                                                              mode_t mode) {
    std::unique_ptr<Replacement> r(new Replacement());
    if (base::Status placed = OpenPlace(path, &r->place_); !placed.IsOk()) {
        return placed;
    }
    struct stat target {};
    if (StatEntry(r->place_, &target)) {
        if (S_ISDIR(target.st_mode)) {
            return Refuse(EISDIR, path + " is a folder; choose another name");
        }
        if (std::string refusal = ChangeRefusal(r->place_, target); !refusal.empty()) {
            return Refuse(EPERM, refusal);
        }
    }
    base::Result<NewFile> file = NewFile::Create(r->place_, mode);
    if (!file.IsOk()) {
        return file.GetStatus();
    }
    r->file_ = std::move(file).Value();
    return r;
}

Replacement::~Replacement() = default;

base::Status Replacement::Write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(file_.Fd(), bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            const int error = put < 0 ? errno : ENOSPC;
            return Refuse(error, place_.path + " cannot be written (" + ErrnoText(error) + ")");
        }
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return base::Status::Ok();
}

base::Status Replacement::Commit() {
    if (committed_) {
        return Refuse(EBADF, place_.path + " was already written");
    }
    if (base::Status installed = file_.Install(place_); !installed.IsOk()) {
        return installed;
    }
    committed_ = true;
    return base::Status::Ok();
}

base::Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    base::Result<std::unique_ptr<Replacement>> replacement = Replacement::Begin(path, mode);
    if (!replacement.IsOk()) {
        return replacement.GetStatus();
    }
    if (base::Status written = replacement.Value()->Write(bytes); !written.IsOk()) {
        return written;
    }
    return replacement.Value()->Commit();
}

}  // namespace trust

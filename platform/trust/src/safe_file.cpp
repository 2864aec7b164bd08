/*
 * Walks to a folder through a chain of descriptors and then looks at, opens, creates or removes
 * entries relative to the last one, so the path is not resolved again. OpenPlace fills a Place
 * with that descriptor and the folder's stat; StatEntry looks at the entry, and ChangeRefusal and
 * CreateRefusal decide from the stats alone. OpenInPlace, OpenOutput and RemoveEntry build on
 * these in the order look, check, act. The folder's owner and mode stay as they were when the
 * Place was filled, while StatEntry asks the file system afresh on each call.
 */
#include "trust/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "safe_file_internal.h"

namespace trust {

namespace internal {

std::string ErrnoText(int error) {
    return std::strerror(error);
}

// The status is built first and errno set last, because allocating the message may change errno.
base::Status Refuse(int error, std::string text) {
    base::Status refusal = base::Status::Error(std::move(text));
    errno = error;
    return refusal;
}

// Inode numbers are unique only within one file system, so the device must match too. Equality
// says nothing about owner, mode or link count, which may have changed between the two looks.
bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace internal

using internal::ErrnoText;
using internal::Refuse;
using internal::SameFile;

namespace {

// O_PATH needs no read permission on the folder and still serves fstat and the *at calls.
// O_DIRECTORY matters for links too: with O_PATH and O_NOFOLLOW alone, the open would succeed on
// the link itself.
constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and both "" and "/" give nothing. "."
// and ".." are kept for the caller to deal with.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        if (slash == std::string::npos) {
            break;
        }
        start = slash + 1;
    }
    return parts;
}

std::string Join(const std::string& prefix, const std::string& part) {
    if (prefix.empty()) {
        return part;
    }
    return prefix.back() == '/' ? prefix + part : prefix + "/" + part;
}

std::string LinkOnTheWay(const std::string& shown) {
    return shown +
           " is a symbolic link, and no link is followed on the way to a file the kit changes, "
           "since another user may have placed it; give the real folder's name";
}

// The checks a file must pass before it is written in place; empty when it passes.
std::string InPlaceRefusal(const Place& place, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        return place.path + " is a symbolic link; give the file's real name";
    }
    if (!S_ISREG(st.st_mode)) {
        return place.path + " is not a regular file; choose another file";
    }
    // Comes before the plain owner test, so that an entry in a sticky folder gets the message that
    // names the folder.
    if (std::string why = ChangeRefusal(place, st); !why.empty()) {
        return why;
    }
    // Stricter than ChangeRefusal, which lets another user's file pass in a folder that is not
    // sticky. It holds for root as well: with effective uid 0, a file of uid 1000 is refused.
    if (st.st_uid != ::geteuid()) {
        return place.path + " belongs to uid " + std::to_string(st.st_uid) +
               ", and another user's file is never written in place: it would keep the bytes "
               "under its owner's rights; remove it or choose another name";
    }
    if (st.st_nlink > 1) {
        return place.path + " has " + std::to_string(st.st_nlink) +
               " hard links, and writing it would change the file under its other names too; "
               "remove it or choose another name";
    }
    return {};
}

}  // namespace

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.Release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    Close();
}

// Hands the descriptor to the caller, who must close it; the destructor then finds -1 and does
// nothing.
int UniqueFd::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// An empty object counts as success. The number is forgotten even when close fails, since Linux
// has freed it by then and a second close could hit a descriptor opened meanwhile.
bool UniqueFd::Close() {
    if (fd_ < 0) {
        return true;
    }
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0;
}

// Each component is opened from the descriptor of the one before, so renaming a folder already
// passed does not divert the walk. `shown` grows alongside for the messages: for "/a/b" it is "/",
// "/a", then "/a/b". An empty path gives the current folder.
base::Result<UniqueFd> OpenFolder(const std::string& path, bool create) {
    const bool absolute = !path.empty() && path.front() == '/';
    UniqueFd current(::open(absolute ? "/" : ".", kFolderFlags));
    std::string shown = absolute ? "/" : "";
    if (!current.Valid()) {
        return Refuse(
            errno, (absolute ? "/" : "the current folder") + std::string(": ") + ErrnoText(errno));
    }
    for (const std::string& part : Components(path)) {
        if (part == ".") {
            continue;
        }
        const std::string above = shown.empty() ? "." : shown;
        shown = Join(shown, part);
        // At most two rounds: the first may make the folder and go on, and the second either opens
        // it or returns a refusal.
        for (int attempt = 0;; ++attempt) {
            UniqueFd next(::openat(current.Get(), part.c_str(), kFolderFlags));
            if (next.Valid()) {
                current = std::move(next);
                break;
            }
            // Kept because the fstatat below may overwrite errno. That second look is needed to
            // tell a link from another entry that is no folder, as the failed open does not.
            const int error = errno;
            struct stat st {};
            const bool seen = ::fstatat(current.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
            if (seen && S_ISLNK(st.st_mode)) {
                return Refuse(ELOOP, LinkOnTheWay(shown));
            }
            if (seen && !S_ISDIR(st.st_mode)) {
                return Refuse(ENOTDIR, shown + " is not a folder");
            }
            if (error == ENOENT && create && attempt == 0) {
                // Only the two fields CreateRefusal reads are filled in; the descriptor stays
                // empty. The stat is of the folder the new one would go into, not of the missing
                // one.
                Place parent;
                parent.folderPath = above;
                if (::fstat(current.Get(), &parent.folderStat) != 0) {
                    return Refuse(errno, above + ": " + ErrnoText(errno));
                }
                if (std::string refusal = CreateRefusal(parent); !refusal.empty()) {
                    return Refuse(EACCES, refusal);
                }
                // EEXIST means another process made it meanwhile; the next round opens it.
                if (::mkdirat(current.Get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                    return Refuse(errno, "the folder " + shown + " cannot be made (" +
                                             ErrnoText(errno) + ")");
                }
                // The new folder goes through the same open as one that was there before, so a
                // link put under the name meanwhile is still refused.
                continue;
            }
            return Refuse(error, error == ENOENT ? "the folder " + shown + " does not exist"
                                                 : shown + ": " + ErrnoText(error));
        }
    }
    return current;
}

base::Status OpenPlace(const std::string& path, Place* place) {
    std::string trimmed = path;
    while (trimmed.size() > 1 && trimmed.back() == '/') {
        trimmed.pop_back();
    }
    // "/a/b.txt" splits into "/a" and "b.txt", "/b" into "/" and "b", and a bare "b.txt" gets the
    // folder ".".
    const std::size_t slash = trimmed.rfind('/');
    std::string folder;
    std::string name;
    if (slash == std::string::npos) {
        folder = ".";
        name = trimmed;
    } else {
        folder = slash == 0 ? "/" : trimmed.substr(0, slash);
        name = trimmed.substr(slash + 1);
    }
    // An empty path leaves an empty name, which ends the test before path.back() is called on an
    // empty string. "a/b/" is refused for its slash, although the name left after trimming is "b".
    if (name.empty() || name == "." || name == ".." || path.back() == '/') {
        return Refuse(EISDIR, path + " names a folder, not a file");
    }
    base::Result<UniqueFd> opened = OpenFolder(folder, false);
    if (!opened.IsOk()) {
        return opened.GetStatus();
    }
    place->folder = std::move(opened).Value();
    if (::fstat(place->folder.Get(), &place->folderStat) != 0) {
        return Refuse(errno, folder + ": " + ErrnoText(errno));
    }
    place->folderPath = folder;
    place->name = std::move(name);
    place->path = path;
    return base::Status::Ok();
}

// False covers other failures as well as a missing entry, so a caller must test errno for ENOENT
// before it treats the name as free.
bool StatEntry(const Place& place, struct stat* entry) {
    return ::fstatat(place.folder.Get(), place.name.c_str(), entry, AT_SYMLINK_NOFOLLOW) == 0;
}

std::string ChangeRefusal(const Place& place, const struct stat& entry) {
    // Outside a sticky folder every entry passes, and inside one only the process's own. The
    // kernel would also let root and the folder's owner remove the entry; here they are refused
    // like others.
    if ((place.folderStat.st_mode & S_ISVTX) == 0 || entry.st_uid == ::geteuid()) {
        return {};
    }
    return place.path + " belongs to uid " + std::to_string(entry.st_uid) +
           " in the sticky folder " + place.folderPath +
           ", where only its owner may change it; ask its owner to remove it, or choose another "
           "name";
}

// Judges by folderPath and folderStat alone, so it works on a Place without a descriptor, as
// OpenFolder passes. The order matters: the owner is tested first, so a sticky folder passes only
// when it belongs to root or the process, as /tmp with mode 1777 usually does.
std::string CreateRefusal(const Place& place) {
    const struct stat& st = place.folderStat;
    const std::string folder = "the folder " + (place.folderPath.empty() ? "." : place.folderPath);
    const uid_t self = ::geteuid();
    // Its owner may always give itself the write right back and rename what was made there, so
    // neither a clear write bit nor the sticky bit keeps another user's folder safe.
    if (st.st_uid != self && st.st_uid != 0) {
        return folder + " belongs to uid " + std::to_string(st.st_uid) +
               ", who may rename or replace whatever is made there; choose a folder of your "
               "own";
    }
    if ((st.st_mode & S_ISVTX) != 0) {
        // Others may not rename or remove what we make there, and each new name is made new.
        return {};
    }
    const std::string advice =
        ", so a name made there could be replaced under the kit's hands; choose a folder only "
        "you can write, or make this one sticky (chmod +t)";
    if ((st.st_mode & S_IWOTH) != 0) {
        return folder + " may be written by every user and is not sticky" + advice;
    }
    // Group root is accepted: mode 0775 passes with gid 0 and is refused with gid 100.
    if ((st.st_mode & S_IWGRP) != 0 && st.st_gid != 0) {
        return folder + " may be written by the members of group " + std::to_string(st.st_gid) +
               " and is not sticky" + advice;
    }
    return {};
}

base::Result<Place> PlaceIn(int folder, const std::string& folderPath, const std::string& name) {
    Place place;
    // The duplicate belongs to the Place, so it is closed with it, also when a check below
    // refuses.
    place.folder = UniqueFd(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!place.folder.Valid() || ::fstat(place.folder.Get(), &place.folderStat) != 0) {
        return Refuse(errno, folderPath + ": " + ErrnoText(errno));
    }
    // A slash would make the later *at calls walk through further folders that nobody has checked.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return Refuse(EINVAL, "\"" + name + "\" is no file name");
    }
    place.folderPath = folderPath;
    place.name = name;
    place.path = Join(folderPath, name);
    return place;
}

// O_EXCL fails with EEXIST on any entry, a dangling link included. NewFile::Create and OpenOutput
// rely on that code to try again.
int CreateExclusive(const Place& place, const std::string& name, mode_t mode) {
    return ::openat(place.folder.Get(), name.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
}

base::Result<UniqueFd> OpenInPlace(const Place& place, const struct stat* expected, bool truncate) {
    // Looked at before it is opened: opening a device or a FIFO can already do something.
    struct stat before {};
    if (!StatEntry(place, &before)) {
        return Refuse(errno, place.path + ": " + ErrnoText(errno));
    }
    if (std::string refusal = InPlaceRefusal(place, before); !refusal.empty()) {
        return Refuse(EPERM, refusal);
    }
    // O_TRUNC is left out on purpose: a file swapped in after the look would be emptied before the
    // checks below could refuse it. With O_NONBLOCK, a FIFO without a reader fails at once instead
    // of waiting.
    UniqueFd fd(::openat(place.folder.Get(), place.name.c_str(),
                         O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        const int error = errno;
        return Refuse(error, error == ELOOP
                                 ? place.path + " is a symbolic link; give the file's real name"
                                 : place.path + ": " + ErrnoText(error));
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0 || !SameFile(opened, before) ||
        (expected != nullptr && !SameFile(opened, *expected))) {
        return Refuse(EAGAIN, place.path + " was replaced while it was opened; try again");
    }
    // The link count may have grown since the first look.
    if (std::string refusal = InPlaceRefusal(place, opened); !refusal.empty()) {
        return Refuse(EPERM, refusal);
    }
    // Runs only after all checks on the descriptor have passed. Setting the flags to 0 clears
    // O_NONBLOCK, so the caller gets an ordinary blocking descriptor; the access mode is not
    // affected.
    if ((truncate && ::ftruncate(fd.Get(), 0) != 0) || ::fcntl(fd.Get(), F_SETFL, 0) != 0) {
        return Refuse(errno, place.path + ": " + ErrnoText(errno));
    }
    return fd;
}

base::Result<UniqueFd> OpenOutput(const std::string& path, mode_t mode) {
    Place place;
    if (base::Status placed = OpenPlace(path, &place); !placed.IsOk()) {
        return placed;
    }
    // Two rounds: a name made by someone else between the look and O_EXCL is then opened as an
    // existing file, by the rules for those.
    for (int attempt = 0; attempt < 2; ++attempt) {
        struct stat existing {};
        if (StatEntry(place, &existing)) {
            // The outcome is final, refusal or not; only EEXIST from the creation below leads to
            // another round. The folder rule is not asked here, since no new name is made.
            return OpenInPlace(place, &existing, true);
        }
        if (errno != ENOENT) {
            return Refuse(errno, path + ": " + ErrnoText(errno));
        }
        if (std::string refusal = CreateRefusal(place); !refusal.empty()) {
            return Refuse(EACCES, refusal);
        }
        UniqueFd fd(CreateExclusive(place, place.name, mode));
        if (fd.Valid()) {
            return fd;
        }
        if (errno != EEXIST) {
            return Refuse(errno, path + ": " + ErrnoText(errno));
        }
    }
    return Refuse(EAGAIN, path + " keeps changing; try again");
}

base::Status RemoveEntry(const std::string& path) {
    Place place;
    if (base::Status placed = OpenPlace(path, &place); !placed.IsOk()) {
        return placed;
    }
    struct stat entry {};
    if (!StatEntry(place, &entry)) {
        return Refuse(errno,
                      errno == ENOENT ? path + " does not exist" : path + ": " + ErrnoText(errno));
    }
    if (S_ISDIR(entry.st_mode)) {
        return Refuse(EISDIR, path + " is a folder, and only files are removed");
    }
    if (std::string refusal = ChangeRefusal(place, entry); !refusal.empty()) {
        return Refuse(EPERM, refusal);
    }
    // Without AT_REMOVEDIR, unlinkat fails on a folder, so one put under the name after the look
    // is not removed.
    if (::unlinkat(place.folder.Get(), place.name.c_str(), 0) != 0) {
        return Refuse(errno, path + " cannot be removed (" + ErrnoText(errno) + ")");
    }
    return base::Status::Ok();
}

}  // namespace trust

// Opening the file of the simulated port space.
//
// The file usually lies in a folder other users can reach (a shared runtime or temporary
// folder). So every folder on the way is reached from the one above it and no link is followed
// (trust::OpenPlace), the file is made only where the kit's folder rule allows a new name
// (trust::CreateRefusal), and only this user's own regular file with one name and the size of the
// port space is used: nobody can make this process read or write a file of their choosing, or
// feed it port values of theirs.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "internal.h"
#include "trust/safe_file.h"

namespace portio::detail {

namespace {

const char kChooseOther[] =
    "Remove it or choose another file with VESKO_SIM_FILE or the registry value "
    "HKEY_CURRENT_USER\\Software\\VESKO\\SimFile";

const char kChooseAnother[] = "Choose another file with VESKO_SIM_FILE";

const char kSetRuntimeFolder[] =
    "Set XDG_RUNTIME_DIR to a folder of your own, or choose the file with VESKO_SIM_FILE";

// Refuses anything but our own regular file of the right size with no other name. Used on what
// the folder shows before the file is opened (opening a device or FIFO can already do something)
// and on what was opened. The file is never changed here: a file of another size may be
// someone's data.
void CheckEntry(const std::filesystem::path& file, const struct stat& st) {
    if (S_ISLNK(st.st_mode)) {
        FailSimFile(file,
                    "is a symbolic link; it was not followed, so nothing was read or written "
                    "where it points",
                    kChooseOther);
    }
    if (!S_ISREG(st.st_mode)) {
        FailSimFile(file, "is not a regular file", kChooseOther);
    }
    // Another user's file in a shared folder could feed this program false port values.
    if (st.st_uid != ::geteuid()) {
        FailSimFile(file,
                    "belongs to another user (uid " + std::to_string(st.st_uid) +
                        "); it was left untouched",
                    kChooseOther, EACCES);
    }
    // Another name of the same file may be one a planted link was made to; writing the ports
    // would change it too.
    if (st.st_nlink > 1) {
        FailSimFile(file,
                    "has " + std::to_string(st.st_nlink) +
                        " names (hard links), so writing a port would change the file under its "
                        "other names too; it was left untouched",
                    kChooseOther);
    }
    if (st.st_size != static_cast<off_t>(kPortSpace)) {
        FailSimFile(file,
                    "has " + std::to_string(st.st_size) + " bytes instead of " +
                        std::to_string(kPortSpace) + "; it was left untouched",
                    kChooseOther);
    }
}

// The per-user fallback folder: made private when missing, and used only when it is this user's
// own and private, which nobody else can arrange. A folder of that name that is not (made by
// another user, or a link) is left alone.
trust::Place OpenPrivateFolder(const std::filesystem::path& folder,
                               const std::filesystem::path& file) {
    trust::Place above;
    if (const base::Status placed = trust::OpenPlace(folder.string(), &above); !placed.IsOk()) {
        FailSimFile(file, "its private folder cannot be reached: " + placed.Message(),
                    kSetRuntimeFolder);
    }
    struct stat seen {};
    if (!trust::StatEntry(above, &seen)) {
        if (const std::string refusal = trust::CreateRefusal(above); !refusal.empty()) {
            FailSimFile(
                file, "its private folder " + folder.string() + " cannot be made there: " + refusal,
                kSetRuntimeFolder);
        }
        if (::mkdirat(above.folder.Get(), above.name.c_str(), 0700) != 0 && errno != EEXIST) {
            const int error = errno;
            FailSimFile(file,
                        "its private folder " + folder.string() + " cannot be made (" +
                            ErrnoText(error) + ")",
                        kSetRuntimeFolder, error);
        }
    }
    trust::Place place;
    place.folder = trust::UniqueFd(::openat(above.folder.Get(), above.name.c_str(),
                                            O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!place.folder.Valid()) {
        const int error = errno;
        FailSimFile(file,
                    "its private folder " + folder.string() +
                        (error == ELOOP || error == ENOTDIR
                             ? " is not a folder but a link or a file; it was left untouched"
                             : " cannot be opened (" + ErrnoText(error) + ")"),
                    kSetRuntimeFolder, error);
    }
    struct stat& st = place.folderStat;
    if (::fstat(place.folder.Get(), &st) != 0) {
        FailSimFile(file, "its folder cannot be examined (" + ErrnoText(errno) + ")", "");
    }
    if (st.st_uid != ::geteuid()) {
        FailSimFile(file,
                    "its private folder " + folder.string() + " belongs to another user (uid " +
                        std::to_string(st.st_uid) + "); it was left untouched",
                    kSetRuntimeFolder, EACCES);
    }
    if ((st.st_mode & 07777) != 0700) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        FailSimFile(file,
                    "its private folder " + folder.string() + " has mode " + mode +
                        " instead of 0700, so others could reach the file; it was left untouched",
                    kSetRuntimeFolder);
    }
    place.folderPath = folder.string();
    place.name = file.filename().string();
    place.path = file.string();
    return place;
}

// The folder the file is reached through, as a descriptor, and the file's name in it.
trust::Place OpenFolderOf(const std::filesystem::path& file) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    if (folder == PerUserSimFolder()) {
        return OpenPrivateFolder(folder, file);
    }
    trust::Place place;
    if (const base::Status placed = trust::OpenPlace(file.string(), &place); !placed.IsOk()) {
        const int error = errno;
        FailSimFile(file, "cannot be reached: " + placed.Message(),
                    error == ENOENT ? "Create the folder or choose another file with VESKO_SIM_FILE"
                                    : kChooseAnother);
    }
    return place;
}

// A name of our own for the file while it is built: a dot, the file's name and six random
// letters, as mkstemp would choose, but in a folder held by its descriptor.
std::string ScratchName(const std::string& name) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without randomness the exclusive creation still keeps names apart; it only retries.
        for (auto& r : random) {
            r = static_cast<unsigned char>(std::rand());
        }
    }
    std::string scratch = "." + name + ".";
    for (const unsigned char r : random) {
        scratch += kLetters[r % (sizeof kLetters - 1)];
    }
    return scratch;
}

// Creates the file complete under a private name and then moves it into place, so that no
// process ever sees it shorter than the port space, and a file someone else made in the meantime
// is never replaced. Returns -1 with errno EEXIST when another process won the race.
int CreateComplete(const trust::Place& place) {
    const int folder = place.folder.Get();
    const std::filesystem::path file = place.path;
    std::string scratch;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        scratch = ScratchName(place.name);
        fd = ::openat(folder, scratch.c_str(),
                      O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int error = errno;
        FailSimFile(file,
                    "cannot be created in " + place.folderPath + " (" + ErrnoText(error) + ")",
                    kChooseAnother, error);
    }
    auto discard = [&](int error) {
        ::unlinkat(folder, scratch.c_str(), 0);
        ::close(fd);
        errno = error;
    };
    // The mode asked for above is reduced by the umask; the file is private whatever it is.
    if (::fchmod(fd, 0600) != 0 || ::ftruncate(fd, static_cast<off_t>(kPortSpace)) != 0) {
        const int error = errno;
        discard(error);
        FailSimFile(file, "cannot be given its size (" + ErrnoText(error) + ")", "", error);
    }
    // A rename that replaces nothing keeps the file at one name throughout, so a process opening
    // it at that moment does not find it with two.
    if (::renameat2(folder, scratch.c_str(), folder, place.name.c_str(), RENAME_NOREPLACE) == 0) {
        return fd;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
        // File systems without that rename still link without replacing.
        if (::linkat(folder, scratch.c_str(), folder, place.name.c_str(), 0) == 0) {
            ::unlinkat(folder, scratch.c_str(), 0);
            return fd;
        }
        error = errno;
    }
    discard(error);
    if (error == EEXIST) {
        return -1;
    }
    FailSimFile(file, "cannot be created (" + ErrnoText(error) + ")", kChooseAnother, error);
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the existing entry `seen` describes; -1 when it went away or was replaced meanwhile, for
// the caller to look again.
int OpenExisting(const trust::Place& place, const struct stat& seen) {
    const std::filesystem::path file = place.path;
    CheckEntry(file, seen);
    trust::UniqueFd fd(::openat(place.folder.Get(), place.name.c_str(),
                                O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    if (!fd.Valid()) {
        const int error = errno;
        if (error == ENOENT || error == ELOOP) {
            return -1;
        }
        FailSimFile(file, "cannot be opened (" + ErrnoText(error) + ")",
                    error == EACCES ? kChooseOther : "", error);
    }
    struct stat opened {};
    if (::fstat(fd.Get(), &opened) != 0) {
        FailSimFile(file, "cannot be examined (" + ErrnoText(errno) + ")", "");
    }
    if (!SameFile(opened, seen)) {
        return -1;
    }
    // A name may have been added since the first look.
    CheckEntry(file, opened);
    return fd.Release();
}

}  // namespace

void FailSimFile(const std::filesystem::path& file, const std::string& what,
                 const std::string& todo, int error) {
    std::string text = "Simulated port space " + file.string() + ": " + what + ".";
    if (!todo.empty()) {
        text += " " + todo + ".";
    }
    throw PortError(text, error);
}

int OpenSimFile(const std::filesystem::path& file) {
    if (file.empty()) {
        throw PortError(
            "Simulated port space: no file was given. Set VESKO_SIM_FILE or the registry "
            "value HKEY_CURRENT_USER\\Software\\VESKO\\SimFile.");
    }
    const std::string name = file.filename().string();
    if (name.empty() || name == "." || name == "..") {
        FailSimFile(file, "is not a regular file", kChooseOther);
    }
    const trust::Place place = OpenFolderOf(file);
    // A few rounds cover a file removed or replaced between a look and the open.
    for (int round = 0; round < 8; ++round) {
        struct stat seen {};
        if (trust::StatEntry(place, &seen)) {
            if (const int fd = OpenExisting(place, seen); fd >= 0) {
                return fd;
            }
            continue;
        }
        if (errno != ENOENT) {
            FailSimFile(file, "cannot be examined (" + ErrnoText(errno) + ")", kChooseOther);
        }
        if (const std::string refusal = trust::CreateRefusal(place); !refusal.empty()) {
            FailSimFile(file, "cannot be made there: " + refusal, kChooseAnother);
        }
        if (const int fd = CreateComplete(place); fd >= 0) {
            return fd;
        }
    }
    FailSimFile(file, "keeps appearing and disappearing while it is opened",
                "Make sure no other program removes it");
}

}  // namespace portio::detail

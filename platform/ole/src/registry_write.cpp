// The registry write path: the folder reached without links and made by the kit's folder rule,
// the exclusive lock, and the temporary file that replaces the old one whole, inside a
// transaction. The format and rules are described in ole/registry.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <filesystem>
#include <functional>
#include <new>
#include <string>
#include <utility>

#include "base/io.h"
#include "base/text.h"
#include "error.h"
#include "ole/registry.h"
#include "registry_file.h"
#include "registry_internal.h"
#include "registry_tree.h"
#include "trust/safe_file.h"
#include "trust/trust.h"

namespace ole::registry {

namespace internal {

base::Result<trust::NewFile> FileSystem::MakeTemp(const trust::Place& place) {
    return trust::NewFile::Create(place, 0600, ".registry.");
}

ssize_t FileSystem::Write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int FileSystem::Sync(int fd) {
    return ::fsync(fd);
}

base::Status FileSystem::Install(trust::NewFile& file, const trust::Place& place) {
    return file.Install(place);
}

namespace {
FileSystem& Real() {
    static FileSystem real;
    return real;
}
FileSystem*& Current() {
    static FileSystem* current = &Real();
    return current;
}
}  // namespace

void UseFileSystem(FileSystem* files) {
    Current() = files != nullptr ? files : &Real();
}

}  // namespace internal

using namespace detail;

namespace {

// Why `name` in the folder `at` (reached as `shown`) could not be opened as a folder.
std::string NotAFolder(int at, const std::string& name, const std::string& shown, int err) {
    struct stat st {};
    if ((err == ELOOP || err == ENOTDIR) &&
        ::fstatat(at, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode)) {
            return shown +
                   " is a symbolic link; a registry write never follows one, so that a link "
                   "another user planted cannot send it elsewhere. Name the folder it leads to "
                   "instead (XDG_CONFIG_HOME for the per-user registry) and try again";
        }
        return shown + " is not a folder; move it away and try again";
    }
    return SysError("cannot open the folder", shown, err);
}

// The folder a registry write goes to, reached from the root one name at a time without following
// a link, so that no link on the way, whoever planted it, decides where the file is replaced.
// Missing folders are made with exactly `mode`, whatever the umask (a machine-wide registry made
// under a strict umask stays readable by every user); a folder made here is opened without
// following links before its mode is set, so a link planted in its place cannot take the change.
// Returns a descriptor open for reading, or -1 with *why set.
int OpenFolderForWrite(const std::string& dir, mode_t mode, std::string* why) {
    const bool absolute = dir.rfind('/', 0) == 0;
    Fd at(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0) {
        *why = SysError("cannot open the folder", absolute ? "/" : ".", errno);
        return -1;
    }
    std::string sofar = absolute ? "" : ".";
    for (const auto& part : std::filesystem::path(dir).relative_path()) {
        const std::string name = part.string();
        if (name.empty()) {
            continue;
        }
        const std::string above = sofar.empty() ? "/" : sofar;
        sofar += "/" + name;
        // One name per step: a link anywhere on the way ends the walk, not only at its end.
        int next = ::openat(at.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            // The folder rule of every file the kit makes: nothing in another user's folder.
            const base::Result<trust::Place> made = trust::PlaceIn(at.Get(), above, name);
            *why = made.IsOk() ? trust::CreateRefusal(made.Value()) : made.Message();
            if (!why->empty()) {
                return -1;
            }
            if (::mkdirat(at.Get(), name.c_str(), mode) == 0) {
                next = ::openat(at.Get(), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next >= 0 && ::fchmod(next, mode) != 0) {
                    *why = SysError("cannot set the permissions of the folder", sofar, errno);
                    ::close(next);
                    return -1;
                }
            } else if (errno == EEXIST) {
                next =
                    ::openat(at.Get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            } else {
                *why = SysError("cannot create the folder", sofar, errno);
                return -1;
            }
        }
        if (next < 0) {
            *why = NotAFolder(at.Get(), name, sofar, errno);
            return -1;
        }
        at.Reset(next);
    }
    // The last folder is needed for reading: fsync after the rename.
    const int fd = ::openat(at.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *why = SysError("cannot open the folder", sofar.empty() ? "/" : sofar, errno);
    }
    return fd;
}

bool WriteAll(internal::FileSystem& files, int fd, const std::string& data) {
    return base::TransferAll(data.size(), [&](size_t done) {
        return files.Write(fd, data.data() + done, data.size() - done);
    });
}

// New file + fsync + rename, all within the folder of `place`, by trust's rules: readers see the
// old file or the new one, never a mix; the rename replaces only the entry it checked and never
// writes through a link; a process killed meanwhile leaves no temporary name where the kernel
// can make files without one.
HRESULT StoreTree(const trust::Place& place, const Tree& tree, Scope scope) {
    internal::FileSystem& files = *internal::Current();
    base::Result<trust::NewFile> made = files.MakeTemp(place);
    if (!made.IsOk()) {
        SetErrorDetail("cannot create a temporary file in " + place.folderPath + ": " +
                       made.Message() + "; the registry " + place.path + " was left unchanged");
        return REGDB_E_WRITEREGDB;
    }
    trust::NewFile file = std::move(made).Value();
    const std::string text = scope == Scope::Machine ? SerializeMachine(tree) : tree.Serialize();
    auto fail = [&](const char* what) {
        SetErrorDetail(SysError(what, place.path, errno != 0 ? errno : EIO));
        return REGDB_E_WRITEREGDB;
    };
    errno = 0;
    if (!WriteAll(files, file.Fd(), text)) {
        return fail("cannot write the registry file");
    }
    // Every account reads the machine-wide file; the temporary file was made private.
    if (scope == Scope::Machine && ::fchmod(file.Fd(), 0644) != 0) {
        return fail("cannot set the permissions of the registry file");
    }
    if (files.Sync(file.Fd()) != 0) {
        return fail("cannot flush the registry file");
    }
    if (const base::Status installed = files.Install(file, place); !installed.IsOk()) {
        SetErrorDetail("cannot replace the registry file " + place.path + ": " +
                       installed.Message());
        return REGDB_E_WRITEREGDB;
    }
    ::fsync(place.folder.Get());  // the rename itself made durable; a failure loses nothing read
    return S_OK;
}

// In a sticky folder each user's files are their own: the kernel lets no one else replace them,
// but root it lets, so root keeps the rule by itself. Empty when the write may go ahead.
std::string AnotherUsersFileInStickyFolder(int dir, const std::string& path) {
    struct stat folder {};
    if (::fstat(dir, &folder) != 0 || (folder.st_mode & S_ISVTX) == 0) {
        return {};
    }
    const uid_t me = ::geteuid();
    for (const std::string& name :
         {std::filesystem::path(path).filename().string(), std::string("registry.lock")}) {
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_uid != me) {
            return base::DirOf(path) + "/" + name + " belongs to uid " + std::to_string(st.st_uid) +
                   " in a folder with the sticky bit, where only its owner may replace it; the "
                   "registry was left unchanged: keep the registry in a folder of your own";
        }
    }
    return {};
}

}  // namespace

HRESULT TransactHr(const std::function<HRESULT(Tree&)>& change) {
    ClearErrorDetail();
    const Scope scope = WriteScope();
    if (scope == Scope::User && trust::ProcessIsPrivileged()) {
        SetErrorDetail(PrivilegedRefusal("writes"));
        return REGDB_E_WRITEREGDB;
    }
    const std::string path = RegistryPath();
    const std::string dir = base::DirOf(path);
    std::string why;
    const Fd folder(OpenFolderForWrite(dir, scope == Scope::Machine ? 0755 : 0700, &why));
    if (folder.Get() < 0) {
        SetErrorDetail("cannot change the registry " + path + ": " + why);
        return REGDB_E_WRITEREGDB;
    }
    base::Result<trust::Place> place =
        trust::PlaceIn(folder.Get(), dir, std::filesystem::path(path).filename().string());
    if (!place.IsOk()) {
        SetErrorDetail("cannot change the registry " + path + ": " + place.Message());
        return REGDB_E_WRITEREGDB;
    }
    // Before the lock file is made: the folder rule holds for it too.
    if (!why.assign(trust::CreateRefusal(place.Value())).empty()) {
        SetErrorDetail("cannot change the registry " + path + ": " + why +
                       "; the registry was left unchanged");
        return REGDB_E_WRITEREGDB;
    }
    if (!why.assign(AnotherUsersFileInStickyFolder(folder.Get(), path)).empty()) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    LockFile lock;
    if (!lock.Acquire(folder.Get(), dir, true, &why)) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    Tree tree;
    HRESULT hr = LoadTree(folder.Get(), path, &tree);
    if (FAILED(hr)) {
        return hr;
    }
    try {
        hr = change(tree);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        SetErrorDetail(e.what());
        return E_FAIL;
    }
    if (hr != S_OK) {
        return hr == S_FALSE ? S_OK : hr;
    }
    if (TooDeep(TreeAccess::Root(tree))) {
        SetErrorDetail("a key would be nested deeper than " + std::to_string(kMaxKeyDepth) +
                       " levels; " + path + " was left unchanged");
        return E_INVALIDARG;
    }
    return StoreTree(place.Value(), tree, scope);
}

HRESULT Transact(const std::function<bool(Tree&)>& change) {
    return TransactHr([&](Tree& t) { return change(t) ? S_OK : S_FALSE; });
}

HRESULT SetValue(const std::string& key, const std::string& name, const std::string& data) {
    if (SplitPath(key).empty()) {
        return E_INVALIDARG;
    }
    return Transact([&](Tree& t) {
        t.SetValue(key, name, data);
        return true;
    });
}

HRESULT DeleteTree(const std::string& key) {
    bool existed = false;
    const HRESULT hr = Transact([&](Tree& t) {
        existed = t.DeleteTree(key);
        return existed;
    });
    if (FAILED(hr)) {
        return hr;
    }
    return existed ? S_OK : S_FALSE;
}

}  // namespace ole::registry

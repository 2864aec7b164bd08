// The registry files: the per-user and machine-wide paths and the write scope, the lock beside a
// file, and the read path: reading under a shared lock, the parsed files kept between lookups,
// and the lookups. Writing is registry_write.cpp. The format and rules are described in
// ole/registry.h.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/text.h"
#include "error.h"
#include "ole/registry.h"
#include "registry_cache.h"
#include "registry_file.h"
#include "registry_internal.h"
#include "registry_tree.h"
#include "trust/trust.h"
#include "utf.h"

#ifndef OLE_MACHINE_REGISTRY
#define OLE_MACHINE_REGISTRY "/var/lib/vesko/registry"
#endif

namespace ole::registry {

namespace internal {

namespace {
// Long enough for any honest transaction to finish, which takes milliseconds; a holder that keeps
// the lock longer is stuck or hostile, and waiting on would only hang the program with it.
constexpr std::chrono::milliseconds kLockWait{10000};
std::atomic<long long> g_lockWaitMs{-1};

std::chrono::milliseconds LockWait() {
    const long long ms = g_lockWaitMs.load(std::memory_order_relaxed);
    return ms < 0 ? kLockWait : std::chrono::milliseconds(ms);
}
}  // namespace

void SetLockWait(std::chrono::milliseconds wait) {
    g_lockWaitMs.store(wait.count(), std::memory_order_relaxed);
}

}  // namespace internal

using namespace detail;

std::string detail::SysError(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

namespace {

// Opens `name` in `dir` for reading or for the lock, never through a link and never waiting: a
// FIFO planted there would otherwise stall open() until someone writes to it. Only a regular file
// is kept. Else -1 with *why set and errno saying what was met (EINVAL: no regular file).
int OpenRegular(int dir, const std::string& name, int flags, const std::string& shown,
                const char* what, std::string* why) {
    const int fd =
        ::openat(dir, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) {
            *why = std::string(what) + " " + shown +
                   " is a symbolic link, which is never followed; remove it and try again";
        } else {
            *why = SysError(std::string("cannot open ") + what, shown, err);
        }
        errno = err;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        *why = std::string(what) + " " + shown +
               " is not a regular file (a FIFO, a device or a folder); remove it and try again";
        errno = EINVAL;
        return -1;
    }
    return fd;
}

}  // namespace

bool detail::LockFile::Acquire(int dir, const std::string& dirPath, bool exclusive,
                               std::string* why) {
    const std::string path = dirPath + "/registry.lock";
    fd_ = OpenRegular(dir, "registry.lock", exclusive ? (O_RDWR | O_CREAT) : O_RDONLY, path,
                      "the lock file", why);
    if (fd_ < 0) {
        return false;
    }
    // Another user's lock may be held for ever by its owner, who may be the one that handed
    // this process its variables (sudo -E); it is tried once and never waited for.
    struct stat owner {};
    const bool theirs = ::fstat(fd_, &owner) == 0 && owner.st_uid != ::geteuid();
    const auto wait = theirs ? std::chrono::milliseconds(0) : internal::LockWait();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    auto pause = std::chrono::milliseconds(1);
    while (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            *why = SysError("cannot lock", path, errno);
            return false;
        }
        if (theirs) {
            *why = "the registry lock " + path + " belongs to uid " + std::to_string(owner.st_uid) +
                   " and is held by another program; another user's lock is not waited "
                   "for, since its owner can hold it for ever: run the program as that "
                   "user, or keep the registry in a folder of your own (sudo -E hands the "
                   "caller's XDG_CONFIG_HOME to root)";
            return false;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            const std::string span = wait.count() % 1000 == 0
                                         ? std::to_string(wait.count() / 1000) + " seconds"
                                         : std::to_string(wait.count()) + " ms";
            *why = "the registry lock " + path + " was held by another program for more than ";
            *why += span;
            *why +=
                "; wait until the other registration ends and try again (if no program of "
                "the kit is running, another user may be holding the lock: check who owns the "
                "folder ";
            *why += dirPath;
            *why += ")";
            return false;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return true;
}

detail::LockFile::~LockFile() {
    if (fd_ >= 0) {
        ::close(fd_);  // releases the lock
    }
}

namespace {

// 1: read; 0: the file does not exist; -1: error (why set).
int ReadWholeFile(int dir, const std::string& path, std::string* out, std::string* why) {
    const std::string name = std::filesystem::path(path).filename().string();
    const int fd = OpenRegular(dir, name, O_RDONLY, path, "the registry file", why);
    if (fd < 0) {
        return errno == ENOENT ? 0 : -1;
    }
    // Checked before reading and again while reading (the file may grow meanwhile), so a huge
    // file costs neither the memory nor the time to read it.
    const auto tooLarge = [&](const std::string& size) {
        *why = "the registry file " + path + " is " + size + ", larger than the " +
               std::to_string(kMaxFileBytes >> 20) +
               " MiB a registry may hold; it was left unchanged: move it away (it is not a "
               "registry the kit wrote) and register the components again";
        ::close(fd);
        return -1;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        *why = SysError("cannot read the registry file", path, errno);
        ::close(fd);
        return -1;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        return tooLarge(std::to_string(st.st_size) + " bytes");
    }
    std::string data;
    char buf[65536];
    for (;;) {
        if (data.size() > kMaxFileBytes) {
            return tooLarge("more than " + std::to_string(kMaxFileBytes) + " bytes");
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = SysError("cannot read the registry file", path, errno);
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    return 1;
}

}  // namespace

HRESULT detail::LoadTree(int dir, const std::string& path, Tree* tree) {
    std::string text;
    std::string why;
    const int r = ReadWholeFile(dir, path, &text, &why);
    if (r < 0) {
        SetErrorDetail(why);
        return REGDB_E_READREGDB;
    }
    *tree = Tree();
    if (r == 0) {
        return S_OK;
    }
    if (!Tree::Parse(text, tree)) {
        SetErrorDetail("the registry file " + path + " is damaged (" + LastErrorDetail() +
                       "); it was left unchanged: repair it or move it away");
        return REGDB_E_READREGDB;
    }
    return S_OK;
}

// --- Paths and scope -------------------------------------------------------------------------

namespace {
// Every module links its own copy of this layer, so the scope lives where all copies in the
// process see it: the environment.
constexpr const char* kScopeVariable = "VESKO_REGISTRY_SCOPE";
}  // namespace

void SetWriteScope(Scope scope) {
    if (scope == Scope::Machine) {
        ::setenv(kScopeVariable, "machine", 1);
    } else {
        ::unsetenv(kScopeVariable);
    }
}

Scope WriteScope() {
    // A caller may set the variable before it starts a privileged program; there it would turn
    // the program's writes of its own settings into changes for every user.
    if (trust::ProcessIsPrivileged()) {
        return Scope::User;
    }
    const char* v = std::getenv(kScopeVariable);
    return v != nullptr && std::strcmp(v, "machine") == 0 ? Scope::Machine : Scope::User;
}

namespace {
// The file VESKO_SYSTEM_REGISTRY names, else empty. The variable is read once, so the answer and
// the path it gives cannot disagree. A privileged process never sees it (trust::PathVariable).
std::string MachineRegistryOverride() {
    const char* env = trust::PathVariable("VESKO_SYSTEM_REGISTRY");
    if (env == nullptr || env[0] != '/') {
        return {};
    }
    return env;
}
}  // namespace

std::string detail::PrivilegedRefusal(const char* action) {
    return std::string(
               "a program run with raised rights (set-user-ID, set-group-ID, file "
               "capabilities, or real and effective ids that differ) ") +
           action +
           " no per-user registry and honours no variable that names a file or folder; it uses "
           "only the machine-wide registry " OLE_MACHINE_REGISTRY
           ": register the component there with sudo olereg --system, or run the program without "
           "raised rights";
}

bool MachineRegistryOverridden() {
    return !MachineRegistryOverride().empty();
}

std::string MachineRegistryPath() {
    std::string overridden = MachineRegistryOverride();
    return overridden.empty() ? std::string(OLE_MACHINE_REGISTRY) : overridden;
}

std::string RegistryPath() {
    return WriteScope() == Scope::Machine ? MachineRegistryPath() : UserRegistryPath();
}

std::string UserRegistryPath() {
    const char* xdg = trust::PathVariable("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = trust::PathVariable("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr && pw->pw_dir[0] == '/' ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/vesko/registry";
}

// --- Reading ---------------------------------------------------------------------------------

namespace {

// The file of one scope as it is now: the tree kept from an earlier lookup while the file is
// unchanged, else the file read and parsed afresh (and kept when it did not change meanwhile).
HRESULT KeptSnapshotOf(Scope scope, std::shared_ptr<const Tree>* out) {
    *out = detail::EmptyTree();
    if (scope == Scope::User && trust::ProcessIsPrivileged()) {
        return S_OK;  // not looked at, not even to see whether it exists
    }
    const std::string path = scope == Scope::Machine ? MachineRegistryPath() : UserRegistryPath();
    const std::string dir = base::DirOf(path);
    // Links on the way to a folder are followed here: reading gives no one else's file root's
    // rights, and the folder, once open, holds the lock and the file together.
    const Fd folder(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            return S_OK;  // nothing was ever registered
        }
        SetErrorDetail(SysError("cannot open the registry folder", dir, errno));
        return REGDB_E_READREGDB;
    }
    LockFile lock;
    std::string why;
    if (scope == Scope::User) {
        // A reader that cannot lock still sees a whole file, thanks to rename; go on without.
        (void)lock.Acquire(folder.Get(), dir, false, &why);
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::optional<detail::FileStamp> before = detail::StampOf(folder.Get(), name);
    if (before) {
        if (std::shared_ptr<const Tree> kept = detail::KeptFiles().Find(path, *before)) {
            *out = std::move(kept);
            return S_OK;
        }
    }
    auto tree = std::make_shared<Tree>();
    const HRESULT hr = LoadTree(folder.Get(), path, tree.get());
    if (FAILED(hr)) {
        return hr;
    }
    if (!before) {
        // Absent when looked at; a file that appeared since is read but not kept.
        if (!TreeAccess::Root(*tree).children.empty() || !TreeAccess::Root(*tree).values.empty()) {
            *out = std::move(tree);
        }
        return S_OK;
    }
    // Kept only when the file read is the one stamped: a file replaced while it was being read
    // is read afresh next time.
    if (detail::StampOf(folder.Get(), name) == before) {
        detail::KeptFiles().Keep(path, *before, tree);
    }
    *out = std::move(tree);
    return S_OK;
}

}  // namespace

HRESULT SnapshotOf(Scope scope, Tree* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    *out = Tree();
    std::shared_ptr<const Tree> kept;
    const HRESULT hr = KeptSnapshotOf(scope, &kept);
    if (SUCCEEDED(hr)) {
        *out = *kept;
    }
    return hr;
}

std::string UserRegistryIgnoredReason() {
    if (!trust::ProcessIsPrivileged()) {
        return {};
    }
    return "the per-user registry was not read because " + PrivilegedRefusal("reads");
}

HRESULT SharedSnapshot(std::shared_ptr<const Tree>* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    if (WriteScope() == Scope::Machine) {
        return KeptSnapshotOf(Scope::Machine, out);
    }
    std::shared_ptr<const Tree> user;
    std::shared_ptr<const Tree> machine;
    HRESULT hr = KeptSnapshotOf(Scope::User, &user);
    if (FAILED(hr)) {
        return hr;
    }
    hr = KeptSnapshotOf(Scope::Machine, &machine);
    if (FAILED(hr)) {
        return hr;
    }
    *out = detail::KeptFiles().LayeredOf(user, machine);
    return S_OK;
}

HRESULT Snapshot(Tree* out) {
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    std::shared_ptr<const Tree> shared;
    const HRESULT hr = SharedSnapshot(&shared);
    if (FAILED(hr)) {
        return hr;
    }
    *out = *shared;
    return S_OK;
}

std::optional<std::string> GetValue(const std::string& key, const std::string& name) {
    std::shared_ptr<const Tree> t;
    if (FAILED(SharedSnapshot(&t))) {
        return std::nullopt;
    }
    return t->GetValue(key, name);
}

}  // namespace ole::registry

// The registry files: the per-user and machine-wide paths, reading under a shared lock, and
// writing under an exclusive lock through a temporary file that replaces the old one whole.
// The format and rules are described in ole/registry.h.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/io.h"
#include "base/text.h"
#include "error.h"
#include "ole/registry.h"
#include "registry_internal.h"
#include "registry_tree.h"
#include "trust/trust.h"
#include "utf.h"

#ifndef OLE_MACHINE_REGISTRY
#define OLE_MACHINE_REGISTRY "/var/lib/vesko/registry"
#endif

namespace ole::registry {

namespace internal {

int FileSystem::MakeTemp(std::string* pathTemplate) {
    return ::mkostemp(pathTemplate->data(), O_CLOEXEC);
}

ssize_t FileSystem::Write(int fd, const void* data, size_t size) {
    return ::write(fd, data, size);
}

int FileSystem::Sync(int fd) {
    return ::fsync(fd);
}

int FileSystem::Rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str());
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

std::string SysError(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

// Owns one file descriptor.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int Get() const { return fd_; }

private:
    int fd_;
};

// Folders made here get exactly `mode`, whatever the umask, so a machine-wide registry made by an
// administrator with a strict umask stays readable by every user. Each step works on the folder
// opened before it, and a folder made here is opened without following links before its mode is
// set, so a link planted in its place between the two steps cannot redirect the change of mode.
// Folders that exist already are taken as they are (links included): they are the user's choice.
bool MakeDirs(const std::string& dir, mode_t mode, std::string* why) {
    Fd at(::open(dir.rfind('/', 0) == 0 ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0) {
        *why = SysError("cannot open the folder", dir, errno);
        return false;
    }
    std::string sofar = dir.rfind('/', 0) == 0 ? "" : ".";
    for (const auto& part : std::filesystem::path(dir).relative_path()) {
        const std::string name = part.string();
        if (name.empty()) {
            continue;
        }
        sofar += "/" + name;
        int next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(at.Get(), name.c_str(), mode) == 0) {
                next = ::openat(at.Get(), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) {
                    *why = SysError("cannot open the new folder", sofar, errno);
                    return false;
                }
                if (::fchmod(next, mode) != 0) {
                    *why = SysError("cannot set the permissions of the folder", sofar, errno);
                    ::close(next);
                    return false;
                }
            } else if (errno == EEXIST) {
                next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            } else {
                *why = SysError("cannot create the folder", sofar, errno);
                return false;
            }
        }
        if (next < 0) {
            *why = SysError("cannot open the folder", sofar, errno);
            return false;
        }
        at.Reset(next);
    }
    return true;
}

class LockFile {
public:
    // exclusive: for writers (creates the lock file, mode 0600); shared: for readers, which open
    // it read-only and never create it. Neither follows a link there: a link planted in place of
    // the lock file would otherwise make a privileged reader or writer create or open any file.
    bool Acquire(const std::string& dir, bool exclusive, std::string* why) {
        const std::string path = dir + "/registry.lock";
        fd_ = exclusive ? ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0 && errno == ELOOP) {
            *why = "the lock file " + path +
                   " is a symbolic link, which is never followed; remove it and try again";
            return false;
        }
        if (fd_ < 0) {
            *why = SysError("cannot open the lock file", path, errno);
            return false;
        }
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                *why = SysError("cannot lock", path, errno);
                return false;
            }
        }
        return true;
    }
    ~LockFile() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }

private:
    int fd_ = -1;
};

// 1: read; 0: the file does not exist; -1: error (why set).
int ReadWholeFile(const std::string& path, std::string* out, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        *why = SysError("cannot open the registry file", path, errno);
        return -1;
    }
    std::string data;
    char buf[65536];
    for (;;) {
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

HRESULT LoadTree(const std::string& path, Tree* tree) {
    std::string text;
    std::string why;
    const int r = ReadWholeFile(path, &text, &why);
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

bool WriteAll(internal::FileSystem& files, int fd, const std::string& data) {
    return base::TransferAll(data.size(), [&](size_t done) {
        return files.Write(fd, data.data() + done, data.size() - done);
    });
}

// Temp file + fsync + rename: readers see the old file or the new one, never a mix.
HRESULT StoreTree(const std::string& path, const Tree& tree, Scope scope) {
    internal::FileSystem& files = *internal::Current();
    const std::string dir = base::DirOf(path);
    std::string tmp = dir + "/.registry.XXXXXX";
    const int fd = files.MakeTemp(&tmp);
    if (fd < 0) {
        SetErrorDetail(SysError("cannot create a temporary file in", dir, errno));
        return REGDB_E_WRITEREGDB;
    }
    const std::string text = scope == Scope::Machine ? SerializeMachine(tree) : tree.Serialize();
    auto fail = [&](const char* what) {
        const int err = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(tmp.c_str());
        SetErrorDetail(SysError(what, path, err));
        return REGDB_E_WRITEREGDB;
    };
    errno = 0;
    if (!WriteAll(files, fd, text)) {
        return fail("cannot write the registry file");
    }
    // Every account reads the machine-wide file; mkostemp made it private.
    if (scope == Scope::Machine && ::fchmod(fd, 0644) != 0) {
        return fail("cannot set the permissions of the registry file");
    }
    if (files.Sync(fd) != 0) {
        return fail("cannot flush the registry file");
    }
    if (files.Rename(tmp, path) != 0) {
        return fail("cannot replace the registry file");
    }
    ::close(fd);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // makes the rename itself durable; failure here loses nothing already read
        ::close(dfd);
    }
    return S_OK;
}

}  // namespace

// --- Transactions ----------------------------------------------------------------------------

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
    const char* v = std::getenv(kScopeVariable);
    return v != nullptr && std::strcmp(v, "machine") == 0 ? Scope::Machine : Scope::User;
}

namespace {
// For a privileged process: the named file if it exists, else the nearest folder above it that
// does, since whatever is made below a trusted folder is made by this process itself.
bool TrustedPlace(const std::string& file) {
    std::filesystem::path p(file);
    struct stat st {};
    while (::lstat(p.c_str(), &st) != 0) {
        if (errno != ENOENT || p == p.root_path()) {
            return false;
        }
        p = p.parent_path();
    }
    return trust::UntrustedReason(p).empty();
}

// The file VESKO_SYSTEM_REGISTRY names when it may stand in for the machine registry, else
// empty. The variable is read once, so the answer and the path it gives cannot disagree.
std::string MachineRegistryOverride() {
    const char* env = std::getenv("VESKO_SYSTEM_REGISTRY");
    if (env == nullptr || env[0] != '/') {
        return {};
    }
    // A file where only root can write grants nothing root did not grant already; anywhere else
    // the caller could feed a privileged process registrations of its own.
    if (trust::ProcessIsPrivileged() && !TrustedPlace(env)) {
        return {};
    }
    return env;
}
}  // namespace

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
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/vesko/registry";
}

HRESULT TransactHr(const std::function<HRESULT(Tree&)>& change) {
    ClearErrorDetail();
    const Scope scope = WriteScope();
    const std::string path = RegistryPath();
    const std::string dir = base::DirOf(path);
    std::string why;
    if (!MakeDirs(dir, scope == Scope::Machine ? 0755 : 0700, &why)) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    LockFile lock;
    if (!lock.Acquire(dir, true, &why)) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    Tree tree;
    HRESULT hr = LoadTree(path, &tree);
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
    return StoreTree(path, tree, scope);
}

HRESULT Transact(const std::function<bool(Tree&)>& change) {
    return TransactHr([&](Tree& t) { return change(t) ? S_OK : S_FALSE; });
}

HRESULT SnapshotOf(Scope scope, Tree* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    const std::string path = scope == Scope::Machine ? MachineRegistryPath() : UserRegistryPath();
    const std::string dir = base::DirOf(path);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        *out = Tree();
        return S_OK;  // nothing was ever registered
    }
    if (scope == Scope::User && !UserRegistryIgnoredReason().empty()) {
        *out = Tree();
        return S_OK;
    }
    LockFile lock;
    std::string why;
    if (scope == Scope::User) {
        // A reader that cannot lock still sees a whole file, thanks to rename; go on without.
        (void)lock.Acquire(dir, false, &why);
    }
    return LoadTree(path, out);
}

std::string UserRegistryIgnoredReason() {
    if (!trust::ProcessIsPrivileged()) {
        return {};
    }
    const std::string path = UserRegistryPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};  // nothing there to ignore
    }
    const std::string why = trust::UntrustedReason(path);
    if (why.empty()) {
        return {};
    }
    return "the per-user registry " + path + " was not read because " + why +
           "; a program running as root or with raised rights reads only registry files that root "
           "placed (run it as the user who owns that file, or register the component with "
           "sudo olereg --system)";
}

HRESULT Snapshot(Tree* out) {
    if (WriteScope() == Scope::Machine) {
        return SnapshotOf(Scope::Machine, out);
    }
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    Tree user;
    Tree machine;
    HRESULT hr = SnapshotOf(Scope::User, &user);
    if (FAILED(hr)) {
        return hr;
    }
    hr = SnapshotOf(Scope::Machine, &machine);
    if (FAILED(hr)) {
        return hr;
    }
    *out = Layered(user, machine);
    return S_OK;
}

std::optional<std::string> GetValue(const std::string& key, const std::string& name) {
    Tree t;
    if (FAILED(Snapshot(&t))) {
        return std::nullopt;
    }
    return t.GetValue(key, name);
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

// What the registry's read path (registry_file.cpp) and write path (registry_write.cpp) share:
// the owned descriptor, the lock beside the file, reading the file whole and the messages both
// give.
#pragma once

#include <unistd.h>

#include <string>

#include "ole/registry.h"

namespace ole::registry::detail {

// "what path: the error's text".
std::string SysError(const std::string& what, const std::string& path, int err);

// Why a privileged process `action` ("reads", "writes") no per-user registry and what to do.
std::string PrivilegedRefusal(const char* action);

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

// The lock file beside a registry file, held until destroyed.
class LockFile {
public:
    LockFile() = default;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    // exclusive: for writers (creates the lock file, mode 0600); shared: for readers, which open
    // it read-only and never create it. Neither follows a link there (a link planted in place of
    // the lock file would otherwise make the process create or open any file), and neither waits
    // without bound: whoever can write the folder can hold the lock for ever.
    bool Acquire(int dir, const std::string& dirPath, bool exclusive, std::string* why);
    ~LockFile();

private:
    int fd_ = -1;
};

// The registry file at `path`, whose folder is open as `dir`, read and parsed into *tree (empty
// when there is no file); a file too large, damaged or not a regular file is an error with the
// detail set.
HRESULT LoadTree(int dir, const std::string& path, Tree* tree);

}  // namespace ole::registry::detail

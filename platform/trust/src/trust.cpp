#include "trust/trust.h"

#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace trust {

namespace {

std::string Describe(const std::filesystem::path& p, const struct stat& st) {
    const bool isDir = S_ISDIR(st.st_mode);
    const std::string what = (isDir ? "the folder " : "") + p.string();
    if (st.st_uid != 0) {
        return what + " is owned by uid " + std::to_string(st.st_uid) + ", not root";
    }
    // A link's own mode is always rwxrwxrwx and means nothing: no one can change a link, only
    // replace it, which its folder decides. Where it leads is checked on its own.
    if (S_ISLNK(st.st_mode)) {
        return {};
    }
    const bool othersWrite = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (!othersWrite) {
        return {};
    }
    // A sticky folder of root's keeps others from replacing root's entries in it.
    if (isDir && (st.st_mode & S_ISVTX) != 0) {
        return {};
    }
    return what + " is writable by " + ((st.st_mode & S_IWOTH) != 0 ? "other users" : "its group");
}

// Checks `path` and each folder above it entry by entry, without following links.
std::string CheckEntries(const std::filesystem::path& path) {
    std::filesystem::path prefix = path.root_path();
    std::vector<std::filesystem::path> entries{prefix};
    for (const auto& part : path.relative_path()) {
        if (part.empty()) {
            continue;
        }
        prefix /= part;
        entries.push_back(prefix);
    }
    for (const auto& entry : entries) {
        struct stat st {};
        if (lstat(entry.c_str(), &st) != 0) {
            return entry.string() + " cannot be examined (" + std::strerror(errno) + ")";
        }
        if (std::string why = Describe(entry, st); !why.empty()) {
            return why;
        }
    }
    return {};
}

}  // namespace

bool ProcessIsPrivileged() {
    // The ids are asked afresh: a process may take up other ids after it started.
    return getauxval(AT_SECURE) != 0 || getuid() != geteuid() || getgid() != getegid();
}

base::Status WindowMayStart(std::string_view program) {
    if (!ProcessIsPrivileged()) {
        return base::Status::Ok();
    }
    const std::string name(program);
    return base::Status::Error(
        "a window program does not start with raised rights (set-user-ID, set-group-ID, a file "
        "capability, or real and effective ids that differ): its window toolkit would load "
        "plugins and read files that the caller's environment names. Start it as yourself, "
        "without raised rights. For the parallel port through ppdev, join the group lp (sudo "
        "usermod -aG lp \"$USER\", then log out and in again) instead of making " +
        name + " set-user-ID or set-group-ID or giving it a file capability.");
}

const char* PathVariable(const char* name) {
    return ProcessIsPrivileged() ? nullptr : std::getenv(name);
}

std::string UntrustedReason(const std::filesystem::path& path) {
    if (!path.is_absolute()) {
        return path.string() + " is not an absolute path";
    }
    // The path as written: links on the way must be root's, in root's folders.
    if (std::string why = CheckEntries(path.lexically_normal()); !why.empty()) {
        return why;
    }
    // And where the links lead.
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    if (!real) {
        return path.string() + " cannot be resolved (" + std::strerror(errno) + ")";
    }
    return CheckEntries(real.get());
}

}  // namespace trust

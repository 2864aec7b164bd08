// The parsed registry files a process keeps, so that a lookup reads and parses a file only when
// it has changed since the last one. A file is taken as unchanged while its device, inode, size
// and modification time (to the nanosecond) stay the same: the kit replaces a registry file by
// renaming a new one over it, which gives it another inode, and a change in place changes its
// size or modification time. The layered view of the two files is kept with them.
//
// Thread-safe: lookups on any thread share the kept trees, which nobody changes once kept.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ole/registry.h"

namespace ole::registry::detail {

struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t mtimeSeconds = 0;
    long mtimeNanoseconds = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the regular file `name` in the folder `dir`, never following a link; nullopt
// when there is none (absent, a link or no regular file) or it cannot be looked at.
std::optional<FileStamp> StampOf(int dir, const std::string& name);

class ParsedFiles {
public:
    // The tree kept for the file at `path` when it was parsed at this stamp; null otherwise.
    std::shared_ptr<const Tree> Find(const std::string& path, const FileStamp& stamp) const;
    // Keeps `tree` as the file at `path` with this stamp, in place of what was kept for it.
    void Keep(const std::string& path, const FileStamp& stamp, std::shared_ptr<const Tree> tree);
    // Layered(*user, *machine), made once for each pair of kept trees.
    std::shared_ptr<const Tree> LayeredOf(const std::shared_ptr<const Tree>& user,
                                          const std::shared_ptr<const Tree>& machine);

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<FileStamp, std::shared_ptr<const Tree>>> files_;
    std::shared_ptr<const Tree> user_, machine_, layered_;
};

// The process's own.
ParsedFiles& KeptFiles();

// One empty tree for every absent or unread file, so that the layered view of it is kept too.
const std::shared_ptr<const Tree>& EmptyTree();

}  // namespace ole::registry::detail

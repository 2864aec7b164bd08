#include "registry_cache.h"

#include <fcntl.h>

namespace ole::registry::detail {

std::optional<FileStamp> StampOf(int dir, const std::string& name) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
        return std::nullopt;
    }
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

std::shared_ptr<const Tree> ParsedFiles::Find(const std::string& path,
                                              const FileStamp& stamp) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = files_.find(path);
    if (found == files_.end() || !(found->second.first == stamp)) {
        return nullptr;
    }
    return found->second.second;
}

void ParsedFiles::Keep(const std::string& path, const FileStamp& stamp,
                       std::shared_ptr<const Tree> tree) {
    const std::lock_guard<std::mutex> hold(mutex_);
    files_[path] = {stamp, std::move(tree)};
}

std::shared_ptr<const Tree> ParsedFiles::LayeredOf(const std::shared_ptr<const Tree>& user,
                                                   const std::shared_ptr<const Tree>& machine) {
    {
        const std::lock_guard<std::mutex> hold(mutex_);
        if (layered_ && user_ == user && machine_ == machine) {
            return layered_;
        }
    }
    // Made outside the lock: two threads may both make it, and either result is the same view.
    auto layered = std::make_shared<const Tree>(Layered(*user, *machine));
    const std::lock_guard<std::mutex> hold(mutex_);
    user_ = user;
    machine_ = machine;
    layered_ = layered;
    return layered;
}

// Destroyed with the module that holds them: a component that carries this layer and is unloaded
// leaves nothing behind.
ParsedFiles& KeptFiles() {
    static ParsedFiles files;
    return files;
}

const std::shared_ptr<const Tree>& EmptyTree() {
    static const std::shared_ptr<const Tree> empty = std::make_shared<const Tree>();
    return empty;
}

}  // namespace ole::registry::detail

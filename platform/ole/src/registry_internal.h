// The file seam of registry writes, so tests can show that a failure at any step of a write
// leaves the old file whole. Not for production code.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace ole::registry::internal {

// The system calls a registry write makes; each returns what the call returns and sets errno.
// The base class makes the real calls; a test overrides the one it wants to fail.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // mkostemp on pathTemplate (".../name.XXXXXX"), close-on-exec.
    virtual int MakeTemp(std::string* pathTemplate);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Sync(int fd);
    virtual int Rename(const std::string& from, const std::string& to);
};

// The calls registry writes of this process make: those of files, or the real ones again for
// nullptr. The caller keeps files alive while it is in use.
void UseFileSystem(FileSystem* files);

}  // namespace ole::registry::internal

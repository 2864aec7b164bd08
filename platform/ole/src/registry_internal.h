// The file seam of registry writes, so tests can show that a failure at any step of a write
// leaves the old file whole, and the bound on lock waits, so tests need not wait it out. Not for
// production code.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "base/status.h"
#include "trust/safe_file.h"

namespace ole::registry::internal {

// The system calls a registry write makes; each returns what the call returns and sets errno.
// The base class makes the real calls; a test overrides the one it wants to fail.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Creates the new private file (mode 0600) in the folder of `place`, by trust's folder
    // rule, without a name where the kernel allows.
    virtual base::Result<trust::NewFile> MakeTemp(const trust::Place& place);
    virtual ssize_t Write(int fd, const void* data, size_t size);
    virtual int Sync(int fd);
    // Gives `file` the name of `place`, replacing only the entry checked (trust::NewFile).
    virtual base::Status Install(trust::NewFile& file, const trust::Place& place);
};

// The calls registry writes of this process make: those of files, or the real ones again for
// nullptr. The caller keeps files alive while it is in use.
void UseFileSystem(FileSystem* files);

// How long a transaction waits for a lock another process holds before it gives up with an error
// (a lookup then reads without the lock); a negative value restores the built-in bound.
void SetLockWait(std::chrono::milliseconds wait);

}  // namespace ole::registry::internal

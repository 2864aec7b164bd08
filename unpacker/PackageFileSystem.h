// The only way clsUnPackage reaches files. The real implementation works on POSIX files; tests
// put a recording or fault-injecting implementation in its place, so the piece sizes of a copy
// and every failure path can be seen without special files.
//
// Contract for every implementation:
// - Objects are used from one thread at a time; nothing here is shared between objects.
// - A file object owns its descriptor and closes it when destroyed.
// - No member throws; a failure is reported as false or a null pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace unpacker {

// A package opened for reading. Size() is the file's length when it was opened; the reader checks
// every offset and size against it before reading.
class PackageSource {
public:
    virtual ~PackageSource() = default;
    virtual std::int64_t Size() const = 0;
    // Fills all of `out` with the bytes starting at `offset`; false when any of them cannot be
    // read.
    virtual bool ReadAt(std::int64_t offset, std::span<char> out) = 0;
};

// An output file under construction. The bytes go to a temporary file next to the final path;
// Commit() moves it into place in one step. Destroying the object without a successful Commit()
// removes the temporary file, so a failed copy never leaves anything behind and never touches a
// file that already had the final name.
class ExtractTarget {
public:
    virtual ~ExtractTarget() = default;
    virtual bool Append(std::span<const char> bytes) = 0;
    // Replaces whatever is at the final path (a symbolic link there is replaced, not followed).
    virtual bool Commit() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // True when `path` names a regular file (after following symbolic links).
    virtual bool IsFile(const std::string& path) = 0;
    virtual std::unique_ptr<PackageSource> OpenPackage(const std::string& path) = 0;
    // Null when the temporary file cannot be created (for example, a missing folder).
    virtual std::unique_ptr<ExtractTarget> CreateTarget(const std::string& path) = 0;
    // Deletes the directory entry `path` itself: a symbolic link is removed, not its target;
    // a folder is refused. True only when something was deleted.
    virtual bool RemoveFile(const std::string& path) = 0;

    // The process-wide POSIX implementation; it lives for the whole program.
    static FileSystem& Posix();
};

}  // namespace unpacker

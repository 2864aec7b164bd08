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
    // Lets later reads fetch more than they ask for, in large blocks, but never at or beyond byte
    // `end`: for a caller about to read up to there in order. Until this is called every read
    // fetches exactly its own bytes, so reading the directory never touches the entries.
    virtual void ReadAheadUntil(std::int64_t end) = 0;
};

// An output file under construction. Normally the bytes go to a temporary file next to the final
// path and Commit() moves it into place in one step; destroying the object without a successful
// Commit() removes the temporary file, so a failed copy leaves nothing behind and never touches a
// file that already had the final name. Where the folder takes no new file but the file at the
// final path may be written, that file itself is emptied and written (see CreateTarget), and a
// failed copy leaves it partly written.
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
    // Starts the file at `path`. The folder is reached component by component and a symbolic
    // link on the way is refused, never followed: a folder name inside the entry may have been
    // replaced by a link by another user. First removes the process's own leftovers of killed
    // copies from the folder: regular files named like its own temporary files (".unpack-" and
    // eight of a-z, 0-9, then ".part") last written more than a minute ago, never links, folders,
    // younger files or other users' files. Then:
    // - in a sticky folder, an entry of another user's at `path` is refused (null, errno EPERM);
    // - a regular file the process may not write is refused (null, errno EACCES);
    // - the file that replaces a regular file gets its permission bits (not set-id or sticky bits)
    //   and its owner and group, as far as the process may set them;
    // - the new file is made by trust's folder rule (trust/safe_file.h: never in another user's
    //   folder, whatever its mode, nor in one others may write that is not sticky), without a
    //   name until Commit where the kernel allows, else under such a temporary name;
    // - where the folder takes no new file, an existing regular file is written in place, unless
    //   it is another user's or has several hard links: the other names would see the bytes too.
    //   Otherwise a hard link is replaced like any file, and its other names keep the old bytes.
    // Null, with errno set and LastRefusal() saying why, when nothing can be written.
    virtual std::unique_ptr<ExtractTarget> CreateTarget(const std::string& path) = 0;
    // Deletes the directory entry `path` itself: a symbolic link is removed, not its target;
    // a folder, a link on the way, and another user's entry in a sticky folder are refused.
    // True only when something was deleted.
    virtual bool RemoveFile(const std::string& path) = 0;
    // Why the last CreateTarget or RemoveFile (or the Commit of its target) failed, naming the
    // file: empty when it did not fail or the implementation cannot tell.
    virtual std::string LastRefusal() const { return {}; }

    // The process-wide POSIX implementation; it lives for the whole program.
    static FileSystem& Posix();
};

}  // namespace unpacker

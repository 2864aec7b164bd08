// Files the kit creates, replaces, writes or deletes, reached so that no other user can bend the
// path, whether the process is root or not.
//
// The rule, in every function here:
// - The folder is reached component by component from a folder descriptor, each component opened
//   with O_NOFOLLOW | O_DIRECTORY: a symbolic link anywhere on the way is refused, not followed.
//   The last component is looked at without following it too.
// - In a sticky folder, a file (or link) owned by someone other than the process is never opened
//   for writing, replaced or deleted, as the kernel's protected_regular would have it.
// - Another user's file is never written in place, in whatever folder: the bytes would stay in a
//   file its owner keeps the rights to.
// - A regular file with more than one link is never written in place: the other names would see
//   the bytes too, and one of them may be a file of root's.
// - The folder rule: nothing is created in a folder whose owner is neither root nor the process
//   (whatever its mode or sticky bit: its owner may always chmod it back and rename what was
//   made there), nor in a folder others may write unless it is sticky. New names are made with
//   O_EXCL, so they are new and ours.
// - A new file is written without a name where the file system allows (O_TMPFILE) and linked in
//   when it is whole, so a process killed while writing leaves nothing behind; elsewhere under a
//   fresh hidden name in the same folder.
// - A rename never replaces an entry that was not checked: with no entry under the name it is
//   renameat2(RENAME_NOREPLACE), and a name someone made meanwhile is checked afresh; over an
//   entry that passed the checks it is RENAME_EXCHANGE, and the entry that came out must be the
//   one checked, or the two are swapped back and the rename is refused. Only a file system that
//   lacks these flags gets the plain rename right after the check.
//
// Every refusal is a clause that names the entry at fault and says why and what to do
// ("/tmp/x/sub is a symbolic link, and ..."), for the caller to put after its own "Cannot write
// FILE: ". Functions answer a base::Status (or a base::Result with what they open) whose message is
// that clause, and set errno as well; they never throw.
// Nothing is cached: each call looks at the file system as it is. Thread-safe, except that errno is
// per thread anyway.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "base/status.h"

namespace trust {

// Owns one descriptor and closes it when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release();
    // Closes now; false when close reported an error (a write that failed late).
    bool Close();

private:
    int fd_ = -1;
};

// The folder of a file about to be written, and the file's own name in it.
struct Place {
    UniqueFd folder;  // O_PATH descriptor of the folder
    struct stat folderStat {};
    std::string folderPath;  // as given, for messages
    std::string name;        // the last component, never empty, "." or ".."
    std::string path;        // the whole path as given, for messages
};

// Opens the folder `path` names, component by component, following no link. A relative path
// starts at the current folder. With `create`, missing folders are made (mode 0777 narrowed by the
// umask) where a new name may be made. The refusal, with errno set, on failure.
base::Result<UniqueFd> OpenFolder(const std::string& path, bool create);

// Opens the folder above the file `path` (as OpenFolder) and names the file in it. The refusal,
// with errno set, when the folder cannot be reached or the path names no file.
base::Status OpenPlace(const std::string& path, Place* place);

// The entry at place.name as it is now, not followed; false with errno ENOENT when there is none.
bool StatEntry(const Place& place, struct stat* entry);

// Empty when the process may replace, write or delete the entry `entry` describes in `place`,
// else why not (another user's entry in a sticky folder). Says nothing about permission bits.
std::string ChangeRefusal(const Place& place, const struct stat& entry);

// The folder rule: empty when a new name may be made in the folder of `place`, else why not (a
// clause naming the folder, the owner or the bits at fault, and what to do). Every change that
// makes a name goes through it: outputs, replacements, extraction, the simulated port file and
// the registry.
std::string CreateRefusal(const Place& place);

// A Place for the file `name` in the folder `folder` that the caller has opened already
// (duplicated, so the caller keeps its descriptor); `folderPath` is for messages.
base::Result<Place> PlaceIn(int folder, const std::string& folderPath, const std::string& name);

// A new file `name` in the folder of `place` (O_EXCL, never following), opened for writing with
// `mode` narrowed by the umask. Does not check CreateRefusal. -1 with errno set on failure.
int CreateExclusive(const Place& place, const std::string& name, mode_t mode);

// Opens the regular file at place.name for writing in place and empties it when `truncate`: not a
// link, not another user's, not one with several links, and still the file
// `expected` describes when that is given. Never blocks on a FIFO. The refusal on failure.
base::Result<UniqueFd> OpenInPlace(const Place& place, const struct stat* expected, bool truncate);

// Checks the entry at place.name once more (ChangeRefusal, and no folder) and renames the file
// `temp` of the same folder over it, replacing nothing but the entry checked (see the rules
// above). The refusal, with errno set, on failure; `temp` is then still there.
base::Status RenameOver(const Place& place, const std::string& temp);

// A new file in the folder of a Place, written before it takes the place's name. Without a name
// at all where the file system allows, else under a fresh hidden name beside the target, which
// goes again when the object goes without Install().
class NewFile {
public:
    // Checks the folder rule, then makes the file, opened for writing with `mode` narrowed by the
    // umask. A temporary name, where one is needed, is `prefix`, 8 random letters and digits, and
    // `suffix` (an empty prefix stands for "." and the target's name and "."), so a caller can
    // know its own leftovers. The refusal, with errno set, on failure.
    static base::Result<NewFile> Create(const Place& place, mode_t mode,
                                        std::string_view prefix = {}, std::string_view suffix = {});
    NewFile() = default;
    NewFile(NewFile&& other) noexcept;
    NewFile& operator=(NewFile&& other) noexcept;
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;
    ~NewFile();
    int Fd() const { return fd_.Get(); }
    // Syncs the file, gives it the name of `place` (the place it was made for) by the rules of
    // RenameOver, and closes it. The refusal, with errno set, on failure.
    base::Status Install(const Place& place);

private:
    void Discard();
    std::string TempName(const Place& place) const;
    UniqueFd fd_;
    UniqueFd folder_;   // for removing the temporary name from the destructor
    std::string temp_;  // empty while the file has no name
    std::string prefix_;
    std::string suffix_;
    struct stat self_ {};  // the new file itself, so only it is ever removed
    bool installed_ = false;
};

// Opens `path` for a fresh output: a new file (O_EXCL) where nothing has the name, else the
// existing regular file emptied in place, by the rules above. `mode` is for a new file, narrowed
// by the umask.
base::Result<UniqueFd> OpenOutput(const std::string& path, mode_t mode);

// Deletes the entry `path` itself (a link, not what it leads to); refuses folders and another
// user's entry in a sticky folder. The refusal, with errno set, on failure.
base::Status RemoveEntry(const std::string& path);

// A file under construction that replaces `path` in one step at Commit(). The bytes go to a
// NewFile in the same folder; destroying the object without a successful Commit() leaves the
// target as it was and no new name behind.
class Replacement {
public:
    // The refusal when the folder cannot take the temporary file or the target may not be
    // replaced. `mode` (narrowed by the umask) is the new file's while it is written; Commit()
    // does not change it.
    static base::Result<std::unique_ptr<Replacement>> Begin(const std::string& path, mode_t mode);
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();
    // The descriptor to write the new bytes to; it stays owned by this object.
    int Fd() const { return file_.Fd(); }
    // Writes all of `bytes` at the current offset.
    base::Status Write(std::string_view bytes);
    // Syncs the new file, checks the target once more and renames the new file over it.
    base::Status Commit();
    const std::string& Path() const { return place_.path; }

private:
    Replacement() = default;
    Place place_;
    NewFile file_;
    bool committed_ = false;
};

// Replaces `path` with `bytes` through a Replacement.
base::Status ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode);

}  // namespace trust

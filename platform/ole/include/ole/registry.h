// The registry: a tree of keys holding named text values, kept in human-readable files: one per
// user ($XDG_CONFIG_HOME/vesko/registry, default ~/.config/vesko/registry) and one for the whole
// machine (/var/lib/vesko/registry, chosen at build time by KIT_SYSTEM_REGISTRY; the environment
// variable VESKO_SYSTEM_REGISTRY, an absolute file path, takes its place, for tests and for
// installations into a staging root).
//
// Lookups (Snapshot, GetValue) see the per-user file layered over the machine-wide one. The unit
// of layering is one registration, not one value: a key directly below HKEY_CLASSES_ROOT (a
// ProgID), or directly below HKEY_CLASSES_ROOT\CLSID, \TypeLib, \Interface or \AppID. When the
// per-user file holds a registration, the machine-wide one of the same name is hidden with all its
// values and subkeys, so a class is always served by one consistent registration; when the user
// removes theirs, the machine-wide one shows again. Only HKEY_CLASSES_ROOT is taken from the
// machine-wide file: HKEY_CURRENT_USER is by nature per user.
//
// Writes go to one file, chosen process-wide by SetWriteScope (per-user unless a tool such as
// olereg --system asks otherwise), so the registration a module writes from its DllRegisterServer
// lands where the caller chose. While the write scope is Machine, lookups read the machine-wide
// file alone, so code that reads before it writes decides on what it is about to change.
//
// The machine-wide file and its folder are readable by everyone (0644/0755) and written only by
// their owner (root). Its lock file is private to root: readers there take no lock, since a write
// is a rename and they always see a whole file, and no user can stall root's writers by holding
// a lock.
//
// Keys are written with "\" between their parts and start at a root: "HKEY_CLASSES_ROOT" (class,
// ProgID and type library registrations) or "HKEY_CURRENT_USER" (settings such as
// Software\VESKO\PortAccess). Either file may hold both roots; lookups take HKEY_CURRENT_USER
// from the per-user file only (see above). Key names compare without
// regard to letter case; value names likewise; the default value of a key has the empty name.
//
// Every change is one transaction: the file is locked (flock on a lock file beside it), read
// afresh, changed, written to a temporary file and renamed over the old one, so concurrent writers
// lose nothing and a crash never leaves half a file. Reads take the lock shared and see a whole
// file. Failures are reported as HRESULTs (REGDB_E_WRITEREGDB, REGDB_E_READREGDB), never thrown.
// A damaged file is refused with its line number (ole::LastErrorDetail) and never overwritten.
// Letter case is folded for ASCII letters only. Keys nest at most kMaxKeyDepth levels (the root
// counts as one); a file with a deeper key is refused like any damaged file, and a change that
// would make one is refused with E_INVALIDARG. Children and values are found through an index, so a
// lookup costs the same among 40,000 sibling keys as among 40.
// A registry file holds at most kMaxFileBytes (16 MiB, far above any real registry) and a line at
// most kMaxLineBytes (1 MiB): the size is checked on the open file before reading and reading
// stops at the bound, so a larger file (also one that grows while read) is refused with its size,
// the bound and what to do, like a damaged file, and never exhausts memory.
//
// A privileged process (trust/trust.h: AT_SECURE, or real and effective ids that differ) neither
// reads nor writes the per-user file, not even to see whether it exists, and ignores
// XDG_CONFIG_HOME, HOME, VESKO_SYSTEM_REGISTRY and VESKO_REGISTRY_SCOPE: it uses the built-in
// machine-wide file alone. Root with its own environment honours them all.
// Writes reach their folder one name at a time from the root without following a link (a link on
// the way is refused with a message), make missing folders there, and rename the new file into
// place within that folder. Lock and registry files are opened without following links and without
// waiting, and must be regular files (a FIFO planted there would otherwise stall the open): readers
// never create a lock file, writers create it with mode 0600. A lock held by another process is
// waited for at most 10 seconds: a write then fails with a message, a lookup reads without it.
//
// The file (UTF-8 text; per-user: private to its user, mode 0600; machine-wide: mode 0644):
//   KIT-REGISTRY 1                         first line: magic and format version
//   # comment                              '#' lines and blank lines are skipped
//   [HKEY_CLASSES_ROOT\CLSID\{...}]        a key by its full path, parents before children;
//                                          every key has a line, also one without values
//   @="Vesko Control"                      the key's default value
//   "ThreadingModel"="Apartment"           a named value
// Quoted texts take the escapes \\ \" \n \r \t and \xHH (other control characters); in key
// paths '%' and control characters are written %HH.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "ole/ole.h"

namespace ole::registry {

enum class Scope { User, Machine };

// The deepest key a registry holds, counting its root ("HKEY_CLASSES_ROOT\CLSID" is 2 deep).
inline constexpr size_t kMaxKeyDepth = 64;

// The largest registry file read, and the longest line in it; larger ones are refused.
inline constexpr size_t kMaxFileBytes = size_t{16} << 20;
inline constexpr size_t kMaxLineBytes = size_t{1} << 20;

// The per-user file (honours XDG_CONFIG_HOME and HOME at each call; a privileged process, which
// never reads or writes it, names the one below its real user's home for messages).
std::string UserRegistryPath();
// The machine-wide file (honours VESKO_SYSTEM_REGISTRY at each call; a relative value is ignored,
// and a privileged process ignores any).
std::string MachineRegistryPath();
// True when VESKO_SYSTEM_REGISTRY names the machine-wide file instead of the built-in place.
bool MachineRegistryOverridden();

// Empty unless this process is privileged; then a sentence for the user that says the per-user
// registry was not read, why, and what to do instead.
std::string UserRegistryIgnoredReason();

// Where writes go, for the whole process; User by default, and always User in a privileged
// process, whose caller could have set the variable below. Each module carries its own copy of
// this layer, so the scope is kept in the environment variable VESKO_REGISTRY_SCOPE ("machine"
// or unset), which every copy reads and which child processes inherit. Set it before other
// threads start.
void SetWriteScope(Scope scope);
Scope WriteScope();

// The file writes go to in the current write scope.
std::string RegistryPath();

// One in-memory snapshot of the whole tree, used inside a transaction.
class Tree {
public:
    std::optional<std::string> GetValue(const std::string& key, const std::string& name) const;
    void SetValue(const std::string& key, const std::string& name, const std::string& data);
    bool KeyExists(const std::string& key) const;
    // Removes the key with all its subkeys and values; false when it did not exist.
    bool DeleteTree(const std::string& key);
    // Direct subkey names of a key, in stored order.
    std::vector<std::string> SubKeys(const std::string& key) const;
    // Value names and data of one key.
    std::vector<std::pair<std::string, std::string>> Values(const std::string& key) const;

    std::string Serialize() const;
    // False on a malformed file (LastErrorDetail names the line and what is wrong).
    static bool Parse(const std::string& text, Tree* out);

private:
    struct Key {
        std::string name;
        std::vector<std::pair<std::string, std::string>> values;
        std::vector<Key> children;
        // Positions in children and values by ASCII-folded name.
        std::unordered_map<std::string, size_t> childIndex;
        std::unordered_map<std::string, size_t> valueIndex;
    };
    Key root_;
    friend struct TreeAccess;
};

// Runs change() on the current tree under the exclusive lock and writes the result atomically
// when change returns true. S_OK on success; REGDB_E_WRITEREGDB when the file cannot be written;
// REGDB_E_READREGDB when the existing file is malformed or unreadable (it is then left exactly as
// it was, never replaced). ole::LastErrorDetail() says which file and why.
HRESULT Transact(const std::function<bool(Tree&)>& change);

// Like Transact, for changes that can fail: the tree is written only when change returns S_OK;
// S_FALSE means "nothing to write" (S_OK is returned); any failure code is returned unchanged and
// nothing is written.
HRESULT TransactHr(const std::function<HRESULT(Tree&)>& change);

// What lookups see: in the User write scope the per-user file layered over the machine-wide one,
// in the Machine write scope the machine-wide file alone. An absent file is an empty tree.
// REGDB_E_READREGDB when either file is malformed or unreadable (LastErrorDetail names it).
HRESULT Snapshot(Tree* out);

// The same view, shared rather than copied: while neither file changes (same device, inode, size
// and modification time) every call gives the tree parsed once, so a repeated lookup costs no
// reading, parsing or copying. A file changed by any process is read afresh at the next call.
// The tree is never changed; it stays valid for as long as the caller holds it.
HRESULT SharedSnapshot(std::shared_ptr<const Tree>* out);

// One file only, whatever the write scope.
HRESULT SnapshotOf(Scope scope, Tree* out);

// The layering rule of Snapshot on two trees: user registrations hide machine-wide ones of the
// same name (see the top of this file).
Tree Layered(const Tree& user, const Tree& machine);

// Convenience: one value, read or written in its own transaction.
std::optional<std::string> GetValue(const std::string& key, const std::string& name = "");
HRESULT SetValue(const std::string& key, const std::string& name, const std::string& data);
HRESULT DeleteTree(const std::string& key);

}  // namespace ole::registry

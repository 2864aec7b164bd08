// The registry file; its format and rules are described in ole/registry.h.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/text.h"
#include "error.h"
#include "ole/registry.h"
#include "registry_internal.h"
#include "trust/trust.h"
#include "utf.h"

#ifndef OLE_MACHINE_REGISTRY
// The machine-wide file used when the build defines no other and no accepted environment override
// is present.
#define OLE_MACHINE_REGISTRY "/var/lib/vesko/registry"
#endif

namespace ole::registry {

namespace internal {
namespace {
// Holds the one hook of this copy of the code; it starts out empty.
std::function<bool(WriteStep)>& Hook() {
    static std::function<bool(WriteStep)> hook;
    return hook;
}
}  // namespace
void SetWriteFaultHook(std::function<bool(WriteStep)> hook) {
    Hook() = std::move(hook);
}
// Without a hook every step is allowed. With one, a false answer makes StoreTree act as if that
// system call had failed.
bool StepAllowed(WriteStep step) {
    return !Hook() || Hook()(step);
}
}  // namespace internal

// Opens Tree's root key to the free functions below, which walk and build the tree without being
// members.
struct TreeAccess {
    using Key = Tree::Key;
    static Key& Root(Tree& t) { return t.root_; }
    static const Key& Root(const Tree& t) { return t.root_; }
};

namespace {

using Key = TreeAccess::Key;
// Both serializers write this as the first line and Parse demands it exactly, so changing it makes
// existing files unreadable.
constexpr const char* kMagic = "KIT-REGISTRY 1";

// Empty parts are dropped, so doubled, leading and trailing backslashes do no harm: "A\\\\B\\"
// gives A and B. An empty path gives no parts, which FindKey takes to mean the root.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

// Gives the form of a name under which the indexes store it. Inserts and lookups must both go
// through here, or a name differing only in case would be missed or stored twice.
std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        c = AsciiLower(c);
    }
    return out;
}

// childIndex maps a folded name to a position in children, so the two must always be changed
// together.
const Key* FindChild(const Key& k, const std::string& name) {
    const auto it = k.childIndex.find(Folded(name));
    return it == k.childIndex.end() ? nullptr : &k.children[it->second];
}

// Casting const away is sound here because k itself was passed as non-const.
Key* FindChild(Key& k, const std::string& name) {
    return const_cast<Key*>(FindChild(static_cast<const Key&>(k), name));
}

// Appends a copy of `child`, which must not share its name with a child already there.
Key* AddChild(Key& k, Key child) {
    // The index entry comes first: it needs the size before the push, which is the new child's
    // position, and the name before the child is moved from.
    k.childIndex.emplace(Folded(child.name), k.children.size());
    k.children.push_back(std::move(child));
    return &k.children.back();
}

const Key* FindKey(const Key& root, const std::string& path) {
    const Key* k = &root;
    for (const std::string& part : SplitPath(path)) {
        k = FindChild(*k, part);
        if (k == nullptr) {
            return nullptr;
        }
    }
    return k;
}

// Walks down the parts and adds the missing ones, so an existing key keeps its spelling and its
// content. It sets no depth limit; Parse checks before calling it and TransactHr checks the
// finished tree.
Key* CreateKey(Key& root, const std::vector<std::string>& parts) {
    Key* k = &root;
    for (const std::string& part : parts) {
        Key* c = FindChild(*k, part);
        if (c == nullptr) {
            Key fresh;
            fresh.name = part;
            c = AddChild(*k, std::move(fresh));
        }
        k = c;
    }
    return k;
}

Key* CreateKey(Key& root, const std::string& path) {
    return CreateKey(root, SplitPath(path));
}

// Deeper than the format allows; walked without recursion, since such a tree is what would
// exhaust the stack of a recursive walk.
bool TooDeep(const Key& root) {
    // The root counts as depth 0 and its children as 1, so the limit means the same as Parse's
    // count of path parts.
    std::vector<std::pair<const Key*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [k, depth] = pending.back();
        pending.pop_back();
        if (depth > kMaxKeyDepth) {
            return true;
        }
        for (const Key& c : k->children) {
            pending.emplace_back(&c, depth + 1);
        }
    }
    return false;
}

// --- Text form -------------------------------------------------------------------------------

const char kHex[] = "0123456789ABCDEF";

// Writes control characters and the percent sign as % and two hex digits, so a key always fits on
// one line: a tab becomes %09 and "%" becomes %25. A backslash needs no escape, as names that came
// through SplitPath contain none. Bytes from 0x80 up pass unchanged.
std::string EscapeKeyPart(const std::string& s) {
    std::string out;
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F || c == '%') {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

// Returns -1 for anything but a hex digit; callers test for that before they combine two digits.
int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Reads a quoted text starting at line[pos] == '"'; pos ends after the closing quote.
bool UnquoteText(const std::string& line, size_t* pos, std::string* out, std::string* why) {
    // Works on a copy of the position, so a failure leaves *pos and *out as they were and sets
    // only *why.
    size_t i = *pos;
    if (i >= line.size() || line[i] != '"') {
        *why = "expected a quoted text";
        return false;
    }
    ++i;
    std::string s;
    while (i < line.size() && line[i] != '"') {
        char c = line[i];
        if (c != '\\') {
            s += c;
            ++i;
            continue;
        }
        if (i + 1 >= line.size()) {
            // A backslash that ends the line escapes nothing: the closing quote is missing.
            *why = "unterminated quoted text";
            return false;
        }
        const char e = line[i + 1];
        // Steps over the backslash and the letter after it, so in the 'x' case line[i] is the
        // first hex digit.
        i += 2;
        switch (e) {
            case '\\':
                s += '\\';
                break;
            case '"':
                s += '"';
                break;
            case 'n':
                s += '\n';
                break;
            case 'r':
                s += '\r';
                break;
            case 't':
                s += '\t';
                break;
            case 'x': {
                if (i + 1 >= line.size() || HexValue(line[i]) < 0 || HexValue(line[i + 1]) < 0) {
                    *why = "bad \\x escape";
                    return false;
                }
                // "\\x41" gives 4 * 16 + 1 = 65, the letter A.
                s += static_cast<char>(HexValue(line[i]) * 16 + HexValue(line[i + 1]));
                i += 2;
                break;
            }
            default:
                *why = std::string("unknown escape \\") + e;
                return false;
        }
    }
    if (i >= line.size()) {
        *why = "unterminated quoted text";
        return false;
    }
    *pos = i + 1;
    *out = std::move(s);
    return true;
}

bool UnescapeKeyPath(const std::string& text, std::string* out, std::string* why) {
    std::string s;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            s += text[i];
            continue;
        }
        // Both digits must lie inside the text. In "A%25" the sign is at 1 and the last digit at
        // 3, below the size of 4; "A%2" is refused.
        if (i + 2 >= text.size() || HexValue(text[i + 1]) < 0 || HexValue(text[i + 2]) < 0) {
            *why = "bad % escape in key name";
            return false;
        }
        s += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
        // Skips the two digits; the loop's own increment then passes the last of them.
        i += 2;
    }
    *out = std::move(s);
    return true;
}

// Writes a key's header, its values and then its subkeys, depth first. The header comes out even
// for a key without values, so empty keys survive a save and a load. The root has an empty path
// and gets no header, which is why values stored on the root itself are not written.
void SerializeKey(const Key& k, const std::string& path, std::string& out) {
    if (!path.empty()) {
        out += '[';
        out += path;
        out += "]\n";
        for (const auto& [name, data] : k.values) {
            // A bare @ stands for the unnamed value. A value really named "@" is written in
            // quotes, so the two stay distinct.
            out += name.empty() ? "@" : base::QuoteText(name);
            out += '=';
            out += base::QuoteText(data);
            out += '\n';
        }
    }
    for (const Key& c : k.children) {
        const std::string childPath =
            path.empty() ? EscapeKeyPart(c.name) : path + "\\" + EscapeKeyPart(c.name);
        SerializeKey(c, childPath, out);
    }
}

void SetValueIn(Key& k, const std::string& name, const std::string& data) {
    // emplace does nothing if the folded name is there already, and the iterator then leads to the
    // existing slot. Setting "Path" and then "PATH" keeps one value, spelled "Path", with the
    // second data.
    const auto [it, added] = k.valueIndex.emplace(Folded(name), k.values.size());
    if (added) {
        k.values.emplace_back(name, data);
    } else {
        k.values[it->second].second = data;
    }
}

// --- Files -----------------------------------------------------------------------------------

std::string SysError(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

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
    // Closes the descriptor held so far before taking over the new one, so the two must differ.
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

// Folders made here get exactly `mode`, whatever the umask, so a machine-wide registry made by an
// administrator with a strict umask stays readable by every user. Each step works on the folder
// opened before it, and a folder made here is opened without following links before its mode is
// set, so a link planted in its place between the two steps cannot redirect the change of mode.
// Folders that exist already are taken as they are (links included): they are the user's choice.
bool MakeDirs(const std::string& dir, mode_t mode, std::string* why) {
    // A relative path starts at the current folder, an absolute one at the root; each later step
    // is opened relative to this descriptor.
    Fd at(::open(dir.rfind('/', 0) == 0 ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (at.Get() < 0) {
        *why = SysError("cannot open the folder", dir, errno);
        return false;
    }
    // Used only in messages; the folders are opened by descriptor and single name.
    std::string sofar = dir.rfind('/', 0) == 0 ? "" : ".";
    for (const auto& part : std::filesystem::path(dir).relative_path()) {
        const std::string name = part.string();
        if (name.empty()) {
            continue;
        }
        sofar += "/" + name;
        int next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // Only a missing folder is created. Other failures, such as a file in its place, fall
        // through to the check after this block.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(at.Get(), name.c_str(), mode) == 0) {
                next = ::openat(at.Get(), name.c_str(),
                                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (next < 0) {
                    *why = SysError("cannot open the new folder", sofar, errno);
                    return false;
                }
                // mkdirat applies the umask: 0755 under a umask of 077 comes out as 0700, and this
                // call restores 0755.
                if (::fchmod(next, mode) != 0) {
                    *why = SysError("cannot set the permissions of the folder", sofar, errno);
                    ::close(next);
                    return false;
                }
            } else if (errno == EEXIST) {
                // Another process made the folder between the two calls, so it is opened like one
                // that was there from the start.
                next = ::openat(at.Get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            } else {
                *why = SysError("cannot create the folder", sofar, errno);
                return false;
            }
        }
        if (next < 0) {
            *why = SysError("cannot open the folder", sofar, errno);
            return false;
        }
        at.Reset(next);
    }
    return true;
}

// Holds a flock on a separate file beside the registry. The registry file would not serve, since
// each save replaces it by rename and a lock would stay with the old file. Acquire is meant to be
// called once for each object, because it overwrites the descriptor.
class LockFile {
public:
    // exclusive: for writers (creates the lock file, mode 0600); shared: for readers, which open
    // it read-only and never create it. Neither follows a link there: a link planted in place of
    // the lock file would otherwise make a privileged reader or writer create or open any file.
    bool Acquire(const std::string& dir, bool exclusive, std::string* why) {
        const std::string path = dir + "/registry.lock";
        fd_ = exclusive ? ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)
                        : ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // With O_NOFOLLOW, open reports ELOOP when the last part of the path is a link, which
        // earns a message of its own.
        if (fd_ < 0 && errno == ELOOP) {
            *why = "the lock file " + path +
                   " is a symbolic link, which is never followed; remove it and try again";
            return false;
        }
        if (fd_ < 0) {
            *why = SysError("cannot open the lock file", path, errno);
            return false;
        }
        // flock waits until the lock is free; a signal can interrupt the wait, and the loop then
        // starts it again.
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                *why = SysError("cannot lock", path, errno);
                return false;
            }
        }
        return true;
    }
    ~LockFile() {
        if (fd_ >= 0) {
            ::close(fd_);  // releases the lock
        }
    }

private:
    int fd_ = -1;
};

// 1: read; 0: the file does not exist; -1: error (why set).
int ReadWholeFile(const std::string& path, std::string* out, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) {
            return 0;
        }
        *why = SysError("cannot open the registry file", path, errno);
        return -1;
    }
    std::string data;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // An interrupted read moved no data, so it is repeated.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            *why = SysError("cannot read the registry file", path, errno);
            ::close(fd);
            return -1;
        }
        if (n == 0) {
            break;
        }
        data.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    *out = std::move(data);
    return 1;
}

// Fills *tree from the file. A failed read leaves *tree as it was; a damaged file leaves it empty
// and returns an error, so a writer stops before it can replace the damaged text.
HRESULT LoadTree(const std::string& path, Tree* tree) {
    std::string text;
    std::string why;
    const int r = ReadWholeFile(path, &text, &why);
    if (r < 0) {
        SetErrorDetail(why);
        return REGDB_E_READREGDB;
    }
    *tree = Tree();
    // No file means that nothing is registered yet, which is a valid empty registry.
    if (r == 0) {
        return S_OK;
    }
    if (!Tree::Parse(text, tree)) {
        // Parse left its reason in the error detail. The new text is put together from it before
        // SetErrorDetail overwrites it.
        SetErrorDetail("the registry file " + path + " is damaged (" + LastErrorDetail() +
                       "); it was left unchanged: repair it or move it away");
        return REGDB_E_READREGDB;
    }
    return S_OK;
}

std::string SerializeMachine(const Tree& tree);

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than it was offered, so each round continues from what has
        // been written.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A zero return would otherwise repeat forever. It may leave errno unset, which
        // StoreTree's fail allows for.
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Temp file + fsync + rename: readers see the old file or the new one, never a mix.
HRESULT StoreTree(const std::string& path, const Tree& tree, Scope scope) {
    using internal::StepAllowed;
    using internal::WriteStep;
    const std::string dir = base::DirOf(path);
    // The temporary file lies in the registry's own folder because rename cannot cross file
    // systems. mkostemp replaces the X's in this string, so tmp then holds the real name.
    std::string tmp = dir + "/.registry.XXXXXX";
    int fd = -1;
    if (StepAllowed(WriteStep::CreateTemp)) {
        fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    } else {
        errno = EIO;
    }
    if (fd < 0) {
        SetErrorDetail(SysError("cannot create a temporary file in", dir, errno));
        return REGDB_E_WRITEREGDB;
    }
    const std::string text = scope == Scope::Machine ? SerializeMachine(tree) : tree.Serialize();
    auto fail = [&](const char* what) {
        // errno is saved first because close and unlink may change it. A step refused by the hook
        // can leave it at 0, and EIO then stands in.
        const int err = errno != 0 ? errno : EIO;
        ::close(fd);
        ::unlink(tmp.c_str());
        SetErrorDetail(SysError(what, path, err));
        return REGDB_E_WRITEREGDB;
    };
    // Cleared so that fail cannot report an error left over from an earlier call.
    errno = 0;
    if (!StepAllowed(WriteStep::WriteTemp)) {
        // Leave half a file behind, as a full disk would, to prove it never replaces the old one.
        WriteAll(fd, text.substr(0, text.size() / 2));
        errno = ENOSPC;
        return fail("cannot write the registry file");
    }
    if (!WriteAll(fd, text)) {
        return fail("cannot write the registry file");
    }
    // Every account reads the machine-wide file; mkostemp made it private.
    if (scope == Scope::Machine && ::fchmod(fd, 0644) != 0) {
        return fail("cannot set the permissions of the registry file");
    }
    // The data must reach the disk before the rename does; otherwise a crash could leave the
    // registry's name on an incomplete file.
    if (!StepAllowed(WriteStep::SyncTemp) || ::fsync(fd) != 0) {
        return fail("cannot flush the registry file");
    }
    if (!StepAllowed(WriteStep::Rename) || ::rename(tmp.c_str(), path.c_str()) != 0) {
        return fail("cannot replace the registry file");
    }
    ::close(fd);
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);  // makes the rename itself durable; failure here loses nothing already read
        ::close(dfd);
    }
    return S_OK;
}

}  // namespace

// --- Tree ------------------------------------------------------------------------------------

std::optional<std::string> Tree::GetValue(const std::string& key, const std::string& name) const {
    // A missing key and a missing value give the same empty result. An empty name asks for the
    // key's unnamed value, which differs from an existing value with empty data.
    const Key* k = FindKey(root_, key);
    if (k == nullptr) {
        return std::nullopt;
    }
    const auto it = k->valueIndex.find(Folded(name));
    if (it == k->valueIndex.end()) {
        return std::nullopt;
    }
    return k->values[it->second].second;
}

// Creates every missing key on the way, so callers need not make parents first.
void Tree::SetValue(const std::string& key, const std::string& name, const std::string& data) {
    SetValueIn(*CreateKey(root_, key), name, data);
}

bool Tree::KeyExists(const std::string& key) const {
    // An empty path would find the root, so it is ruled out first.
    return !SplitPath(key).empty() && FindKey(root_, key) != nullptr;
}

// Removes a key with all that is below it. An empty path is refused, so the root cannot be
// removed; false means that nothing changed.
bool Tree::DeleteTree(const std::string& key) {
    std::vector<std::string> parts = SplitPath(key);
    if (parts.empty()) {
        return false;
    }
    const std::string last = parts.back();
    parts.pop_back();
    Key* parent = &root_;
    for (const std::string& p : parts) {
        parent = FindChild(*parent, p);
        if (parent == nullptr) {
            return false;
        }
    }
    const auto found = parent->childIndex.find(Folded(last));
    if (found == parent->childIndex.end()) {
        return false;
    }
    // Copied out because erasing the index entry ends the iterator's life.
    const size_t gone = found->second;
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(gone));
    parent->childIndex.erase(found);
    // The children behind the gap moved down by one, and their positions must follow. With A, B, C
    // at 0, 1, 2, removing B leaves C at 1; without this loop its entry would point past the end.
    for (auto& [name, index] : parent->childIndex) {
        if (index > gone) {
            --index;
        }
    }
    return true;
}

std::vector<std::string> Tree::SubKeys(const std::string& key) const {
    std::vector<std::string> names;
    const Key* k = FindKey(root_, key);
    // A missing key gives an empty list, just like a key without subkeys; KeyExists tells them
    // apart.
    if (k != nullptr) {
        for (const Key& c : k->children) {
            names.push_back(c.name);
        }
    }
    return names;
}

std::vector<std::pair<std::string, std::string>> Tree::Values(const std::string& key) const {
    const Key* k = FindKey(root_, key);
    if (k == nullptr) {
        return {};
    }
    return k->values;
}

// The second line is a note for people who open the file; Parse skips it like any line starting
// with #.
std::string Tree::Serialize() const {
    std::string out = kMagic;
    out += "\n# Per-user object registry. Change it with olereg --set; keep this form.\n";
    SerializeKey(root_, "", out);
    return out;
}

namespace {
std::string SerializeMachine(const Tree& tree) {
    std::string out = kMagic;
    out += "\n# Machine-wide object registry. Change it with olereg --system; keep this form.\n";
    SerializeKey(TreeAccess::Root(tree), "", out);
    return out;
}
}  // namespace

bool Tree::Parse(const std::string& text, Tree* out) {
    // Everything is built here and moved to *out at the end, so a refused text changes nothing for
    // the caller.
    Tree tree;
    Key* current = nullptr;
    size_t lineNo = 0;
    size_t pos = 0;
    // Puts the line number before the reason and returns false, so a caller can refuse in one
    // statement. Lines count from 1.
    auto refuse = [&](const std::string& why) {
        SetErrorDetail("line " + std::to_string(lineNo) + ": " + why);
        return false;
    };
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The last line may lack its newline.
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        // Dropping a carriage return lets files with CRLF line ends load. Blanks inside names or
        // data are not affected, as the closing quote or bracket stands after them.
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.pop_back();
        }
        if (lineNo == 1) {
            if (line != kMagic) {
                return refuse(std::string("not a registry file (the first line must be \"") +
                              kMagic + "\")");
            }
            continue;
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '[') {
            // The shortest key line is "[A]", three characters; "[]" is refused here.
            if (line.back() != ']' || line.size() < 3) {
                return refuse("a key line must look like [ROOT\\Key]");
            }
            std::string path;
            std::string why;
            if (!UnescapeKeyPath(line.substr(1, line.size() - 2), &path, &why)) {
                return refuse(why);
            }
            const std::vector<std::string> parts = SplitPath(path);
            if (parts.empty()) {
                return refuse("empty key name");
            }
            // Checked before any key is made, so a file cannot build a tree that the recursive
            // functions could not walk.
            if (parts.size() > kMaxKeyDepth) {
                return refuse("the key is nested " + std::to_string(parts.size()) +
                              " levels deep; at most " + std::to_string(kMaxKeyDepth) +
                              " are allowed");
            }
            // A key that appears twice is continued, not replaced. The pointer is used only until
            // the next key line, so children added later cannot leave it stale.
            current = CreateKey(TreeAccess::Root(tree), parts);
            continue;
        }
        if (current == nullptr) {
            return refuse("a value before the first key");
        }
        std::string name;
        size_t i = 0;
        std::string why;
        // The name stays empty for the unnamed value, and reading goes on right after the @.
        if (line[0] == '@') {
            i = 1;
        } else if (!UnquoteText(line, &i, &name, &why)) {
            return refuse("value name: " + why);
        }
        if (i >= line.size() || line[i] != '=') {
            return refuse("expected = after the value name");
        }
        ++i;
        std::string data;
        if (!UnquoteText(line, &i, &data, &why)) {
            return refuse("value data: " + why);
        }
        // The data must end the line. For "Path"="/a" the name ends at 6, where the = is, the data
        // starts at 7 and ends at 11, the length of the line.
        if (i != line.size()) {
            return refuse("unexpected text after the value");
        }
        SetValueIn(*current, name, data);
    }
    // An empty file holds nothing that could be lost; it reads as an empty registry.
    *out = std::move(tree);
    return true;
}

// --- Transactions ----------------------------------------------------------------------------

namespace {
// Every module links its own copy of this layer, so the scope lives where all copies in the
// process see it: the environment.
constexpr const char* kScopeVariable = "VESKO_REGISTRY_SCOPE";
}  // namespace

// The user scope is the absence of the variable, so a process that never calls this writes to the
// per-user file. Child processes inherit the setting with the environment.
void SetWriteScope(Scope scope) {
    if (scope == Scope::Machine) {
        ::setenv(kScopeVariable, "machine", 1);
    } else {
        ::unsetenv(kScopeVariable);
    }
}

// Only the exact text "machine" selects the machine scope; any other content means the user scope.
Scope WriteScope() {
    const char* v = std::getenv(kScopeVariable);
    return v != nullptr && std::strcmp(v, "machine") == 0 ? Scope::Machine : Scope::User;
}

namespace {
// For a privileged process: the named file if it exists, else the nearest folder above it that
// does, since whatever is made below a trusted folder is made by this process itself.
bool TrustedPlace(const std::string& file) {
    std::filesystem::path p(file);
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as existing and is judged itself. If
    // only /etc exists, "/etc/a/registry" is tried as given, then /etc/a, then /etc.
    while (::lstat(p.c_str(), &st) != 0) {
        // Any other error means the place cannot be judged, so it is refused. The test for the
        // root ends the walk, since the parent of "/" is "/" again.
        if (errno != ENOENT || p == p.root_path()) {
            return false;
        }
        p = p.parent_path();
    }
    return trust::UntrustedReason(p).empty();
}
}  // namespace

bool MachineRegistryOverridden() {
    const char* env = std::getenv("VESKO_SYSTEM_REGISTRY");
    // A relative path would depend on the current folder, so it is ignored as if the variable were
    // not set.
    if (env == nullptr || env[0] != '/') {
        return false;
    }
    // A file where only root can write grants nothing root did not grant already; anywhere else
    // the caller could feed a privileged process registrations of its own.
    return !trust::ProcessIsPrivileged() || TrustedPlace(env);
}

std::string MachineRegistryPath() {
    return MachineRegistryOverridden() ? std::string(std::getenv("VESKO_SYSTEM_REGISTRY"))
                                       : std::string(OLE_MACHINE_REGISTRY);
}

// The file that a transaction changes now, according to the write scope.
std::string RegistryPath() {
    return WriteScope() == Scope::Machine ? MachineRegistryPath() : UserRegistryPath();
}

// Takes XDG_CONFIG_HOME if it is absolute, else .config below HOME or below the folder in the
// password database. With HOME=/home/u and no XDG_CONFIG_HOME the result is
// /home/u/.config/vesko/registry.
std::string UserRegistryPath() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] != '/') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : "/tmp";
        }
        base = std::string(home) + "/.config";
    }
    return base + "/vesko/registry";
}

// Loads the registry, lets change edit it and saves it, all under one exclusive lock, so two
// writers cannot undo each other's work. change returns S_OK to save or S_FALSE to leave the file
// alone, which the caller also sees as S_OK; other codes are passed on without saving. It must not
// start a transaction on the same file: flock treats the second open as a rival, and the wait
// would never end.
HRESULT TransactHr(const std::function<HRESULT(Tree&)>& change) {
    ClearErrorDetail();
    const Scope scope = WriteScope();
    const std::string path = RegistryPath();
    const std::string dir = base::DirOf(path);
    std::string why;
    // The folder has to exist before the lock file can be created in it.
    if (!MakeDirs(dir, scope == Scope::Machine ? 0755 : 0700, &why)) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    LockFile lock;
    if (!lock.Acquire(dir, true, &why)) {
        SetErrorDetail(why);
        return REGDB_E_WRITEREGDB;
    }
    Tree tree;
    HRESULT hr = LoadTree(path, &tree);
    if (FAILED(hr)) {
        return hr;
    }
    // An exception from change ends the transaction before anything is written. Running out of
    // memory sets no detail text, as building one would need memory too.
    try {
        hr = change(tree);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception& e) {
        SetErrorDetail(e.what());
        return E_FAIL;
    }
    if (hr != S_OK) {
        return hr == S_FALSE ? S_OK : hr;
    }
    // Parse refuses keys below this depth, so saving such a tree would make the whole registry
    // unreadable from then on.
    if (TooDeep(TreeAccess::Root(tree))) {
        SetErrorDetail("a key would be nested deeper than " + std::to_string(kMaxKeyDepth) +
                       " levels; " + path + " was left unchanged");
        return E_INVALIDARG;
    }
    return StoreTree(path, tree, scope);
}

// For changes that cannot fail. False skips the write but still gives S_OK, so a caller who needs
// to know the difference must record it, as DeleteTree does.
HRESULT Transact(const std::function<bool(Tree&)>& change) {
    return TransactHr([&](Tree& t) { return change(t) ? S_OK : S_FALSE; });
}

HRESULT SnapshotOf(Scope scope, Tree* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    const std::string path = scope == Scope::Machine ? MachineRegistryPath() : UserRegistryPath();
    const std::string dir = base::DirOf(path);
    struct stat st {};
    // Readers create nothing: without the folder there is neither a file nor a lock to open, and
    // the result is an empty tree.
    if (::stat(dir.c_str(), &st) != 0) {
        *out = Tree();
        return S_OK;  // nothing was ever registered
    }
    // The ignored file is treated as empty and not as an error, so a privileged process still gets
    // the machine-wide classes. Callers ask for the reason again when a lookup fails.
    if (scope == Scope::User && !UserRegistryIgnoredReason().empty()) {
        *out = Tree();
        return S_OK;
    }
    LockFile lock;
    std::string why;
    // Machine-wide reads take no lock: the lock file has mode 0600, so ordinary accounts could not
    // open it, and the rename in StoreTree already gives them a whole file.
    if (scope == Scope::User) {
        // A reader that cannot lock still sees a whole file, thanks to rename; go on without.
        (void)lock.Acquire(dir, false, &why);
    }
    return LoadTree(path, out);
}

// Returns an empty text when the per-user file may be used or does not exist. Otherwise the text
// completes an error message, so that a user learns why a registered class was not found.
std::string UserRegistryIgnoredReason() {
    if (!trust::ProcessIsPrivileged()) {
        return {};
    }
    const std::string path = UserRegistryPath();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        return {};  // nothing there to ignore
    }
    const std::string why = trust::UntrustedReason(path);
    if (why.empty()) {
        return {};
    }
    return "the per-user registry " + path + " was not read because " + why +
           "; a program running as root or with raised rights reads only registry files that root "
           "placed (run it as the user who owns that file, or register the component with "
           "sudo olereg --system)";
}

// In the machine scope only the machine-wide file is read, so code that registers there sees the
// state it is changing. Otherwise both files are read, and a failure in either one fails the call.
HRESULT Snapshot(Tree* out) {
    if (WriteScope() == Scope::Machine) {
        return SnapshotOf(Scope::Machine, out);
    }
    if (out == nullptr) {
        return E_INVALIDARG;
    }
    Tree user;
    Tree machine;
    HRESULT hr = SnapshotOf(Scope::User, &user);
    if (FAILED(hr)) {
        return hr;
    }
    hr = SnapshotOf(Scope::Machine, &machine);
    if (FAILED(hr)) {
        return hr;
    }
    *out = Layered(user, machine);
    return S_OK;
}

namespace {
// Keys whose every subkey is a registration of its own.
bool HoldsRegistrations(const std::string& name) {
    // The names are compared without regard to case, as in the tree's own lookups.
    for (const char* c : {"CLSID", "TypeLib", "Interface", "AppID"}) {
        if (EqualsNoCase(name, c)) {
            return true;
        }
    }
    return false;
}

// Appends the machine-wide registrations the user has none of the same name for.
void AddUnhidden(Key& user, const Key& machine) {
    for (const Key& m : machine.children) {
        // A registration is taken whole or not at all. If the user has {A} and the machine {A} and
        // {B}, the result is the user's {A} and the machine's {B}, with nothing of the machine's
        // {A} mixed in.
        if (FindChild(user, m.name) == nullptr) {
            AddChild(user, m);
        }
    }
}
}  // namespace

// Lays the user's registry over the machine's. Only HKEY_CLASSES_ROOT is combined; other roots
// come from the user's tree alone. Both inputs stay unchanged, as the result is a copy.
Tree Layered(const Tree& user, const Tree& machine) {
    Tree out = user;
    const Key* machineClasses = FindKey(TreeAccess::Root(machine), "HKEY_CLASSES_ROOT");
    if (machineClasses == nullptr) {
        return out;
    }
    // Created if need be, since a user who never registered anything has no such key.
    Key& classes = *CreateKey(TreeAccess::Root(out), "HKEY_CLASSES_ROOT");
    for (const Key& m : machineClasses->children) {
        Key* u = FindChild(classes, m.name);
        // A name the user lacks is copied with all its subkeys. Of the names both have, only the
        // containers are combined; for others, such as a ProgID, the user's key hides the
        // machine's completely.
        if (u == nullptr) {
            AddChild(classes, m);
        } else if (HoldsRegistrations(m.name)) {
            AddUnhidden(*u, m);
        }
    }
    return out;
}

// Reads the files anew on every call, and a failed read looks like a missing value. Take one
// Snapshot for several related values, so that they come from the same state.
std::optional<std::string> GetValue(const std::string& key, const std::string& name) {
    Tree t;
    if (FAILED(Snapshot(&t))) {
        return std::nullopt;
    }
    return t.GetValue(key, name);
}

HRESULT SetValue(const std::string& key, const std::string& name, const std::string& data) {
    // A value on the root would be lost, as SerializeKey does not write it.
    if (SplitPath(key).empty()) {
        return E_INVALIDARG;
    }
    return Transact([&](Tree& t) {
        t.SetValue(key, name, data);
        return true;
    });
}

HRESULT DeleteTree(const std::string& key) {
    bool existed = false;
    const HRESULT hr = Transact([&](Tree& t) {
        // Returning the flag makes Transact skip the save when there was nothing to delete.
        existed = t.DeleteTree(key);
        return existed;
    });
    if (FAILED(hr)) {
        return hr;
    }
    // S_FALSE reports that the key was not there, which FAILED does not count as an error.
    return existed ? S_OK : S_FALSE;
}

}  // namespace ole::registry

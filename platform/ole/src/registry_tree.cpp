// The registry tree: keys found and made by path, names compared without ASCII case, and the
// user's registrations layered over the machine's.
#include <utility>

#include "base/text.h"
#include "registry_tree.h"
#include "utf.h"

namespace ole::registry {

namespace detail {

// Keeps each key's children and values in vectors, in the order they were added, beside an index
// from the folded name to the position in the vector. Lookups split a path at its backslashes and
// go down one child at a time through these indexes. Code that adds or removes an entry must
// update vector and index together, or later lookups land on the wrong entry. Layering copies the
// user's tree and adds to it what the machine's tree has and the user's lacks.
std::vector<std::string> SplitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // For "A\B" start takes the values 0 and 2, then 4, which ends the loop. Doubled, leading and
    // trailing backslashes yield empty parts, which are skipped.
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

std::string Folded(const std::string& name) {
    std::string out = name;
    for (char& c : out) {
        c = base::LowerAscii(c);
    }
    return out;
}

const Key* FindChild(const Key& k, const std::string& name) {
    const auto it = k.childIndex.find(Folded(name));
    return it == k.childIndex.end() ? nullptr : &k.children[it->second];
}

Key* FindChild(Key& k, const std::string& name) {
    return const_cast<Key*>(FindChild(static_cast<const Key&>(k), name));
}

Key* AddChild(Key& k, Key child) {
    // The current size is the position the child is about to get, so this must run before the
    // push.
    k.childIndex.emplace(Folded(child.name), k.children.size());
    k.children.push_back(std::move(child));
    // The push may reallocate the vector, so pointers to other children of k must not be kept
    // across this call.
    return &k.children.back();
}

// An empty path has no parts and yields the root itself.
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

// Parts that exist are reused whatever their ASCII case and keep their first spelling; only the
// missing ones are made.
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
    std::vector<std::pair<const Key*, size_t>> pending{{&root, 0}};
    while (!pending.empty()) {
        const auto [k, depth] = pending.back();
        pending.pop_back();
        // The root counts as depth 0, so a key with exactly kMaxKeyDepth path parts still passes,
        // the same limit Parse applies.
        if (depth > kMaxKeyDepth) {
            return true;
        }
        for (const Key& c : k->children) {
            pending.emplace_back(&c, depth + 1);
        }
    }
    return false;
}

void SetValueIn(Key& k, const std::string& name, const std::string& data) {
    // emplace leaves an existing entry alone and returns it, so one lookup serves both the new and
    // the known name.
    const auto [it, added] = k.valueIndex.emplace(Folded(name), k.values.size());
    if (added) {
        k.values.emplace_back(name, data);
    } else {
        k.values[it->second].second = data;
    }
}

}  // namespace detail

using namespace detail;

// A missing key and a missing value both give nullopt, while a value that holds empty data gives
// an empty string.
std::optional<std::string> Tree::GetValue(const std::string& key, const std::string& name) const {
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

void Tree::SetValue(const std::string& key, const std::string& name, const std::string& data) {
    SetValueIn(*CreateKey(root_, key), name, data);
}

bool Tree::KeyExists(const std::string& key) const {
    // FindKey would return the root for an empty path; the first test keeps the root from counting
    // as a key.
    return !SplitPath(key).empty() && FindKey(root_, key) != nullptr;
}

// Removes the key with everything below it. The root cannot be removed, and a missing part of the
// path returns false with nothing changed.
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
    const size_t gone = found->second;
    parent->children.erase(parent->children.begin() + static_cast<std::ptrdiff_t>(gone));
    parent->childIndex.erase(found);
    // The erase moved every later sibling down by one. With four children and the second gone,
    // positions 2 and 3 become 1 and 2, and the index has to follow.
    for (auto& [name, index] : parent->childIndex) {
        if (index > gone) {
            --index;
        }
    }
    return true;
}

// Gives the direct children only, in stored order. An unknown key and a key without children both
// give an empty list.
std::vector<std::string> Tree::SubKeys(const std::string& key) const {
    std::vector<std::string> names;
    const Key* k = FindKey(root_, key);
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

namespace {
// Keys whose every subkey is a registration of its own.
bool HoldsRegistrations(const std::string& name) {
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
        // The user's registration hides the machine's as a whole; the two are not merged value by
        // value.
        if (FindChild(user, m.name) == nullptr) {
            AddChild(user, m);
        }
    }
}
}  // namespace

// Only HKEY_CLASSES_ROOT is layered. If the user has CLSID\{A} and the machine has CLSID\{A} and
// CLSID\{B}, the result holds the user's {A} and the machine's {B}. For a key that does not hold
// registrations, such as a ProgID, the user's copy replaces the machine's entirely.
Tree Layered(const Tree& user, const Tree& machine) {
    Tree out = user;
    const Key* machineClasses = FindKey(TreeAccess::Root(machine), "HKEY_CLASSES_ROOT");
    if (machineClasses == nullptr) {
        return out;
    }
    Key& classes = *CreateKey(TreeAccess::Root(out), "HKEY_CLASSES_ROOT");
    for (const Key& m : machineClasses->children) {
        Key* u = FindChild(classes, m.name);
        if (u == nullptr) {
            AddChild(classes, m);
        } else if (HoldsRegistrations(m.name)) {
            AddUnhidden(*u, m);
        }
    }
    return out;
}

}  // namespace ole::registry

// The registry's own pieces, shared by its units: the tree (registry_tree.cpp), the text form
// (registry_text.cpp) and the file with its lock, read (registry_file.cpp) and atomic replace
// (registry_write.cpp).
#pragma once

#include <string>
#include <vector>

#include "ole/registry.h"

namespace ole::registry {

struct TreeAccess {
    using Key = Tree::Key;
    static Key& Root(Tree& t) { return t.root_; }
    static const Key& Root(const Tree& t) { return t.root_; }
};

namespace detail {

using Key = TreeAccess::Key;

// "A\\B\\C" -> {"A", "B", "C"}; empty parts are dropped.
std::vector<std::string> SplitPath(const std::string& path);
// The form names are compared in.
std::string Folded(const std::string& name);
const Key* FindChild(const Key& k, const std::string& name);
Key* FindChild(Key& k, const std::string& name);
// Appends a copy of `child`, which must not share its name with a child already there.
Key* AddChild(Key& k, Key child);
const Key* FindKey(const Key& root, const std::string& path);
Key* CreateKey(Key& root, const std::vector<std::string>& parts);
Key* CreateKey(Key& root, const std::string& path);
// Deeper than the format allows.
bool TooDeep(const Key& root);
void SetValueIn(Key& k, const std::string& name, const std::string& data);

// The text of the machine-wide file (its header names the tool that changes it).
std::string SerializeMachine(const Tree& tree);

}  // namespace detail
}  // namespace ole::registry

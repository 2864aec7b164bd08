// The one rule for the names of package entries. The reader refuses to extract or remove a name
// that breaks it, and mkpackage refuses to store one, so a package never carries an entry that no
// reader can extract.
//
// A name is appended to a destination folder that ends in "/". It must then name a file inside
// that folder: no leading "/" or "\", no drive ("C:"), no ".." step between "/" or "\"
// separators, no NUL byte, and not the folder itself (an empty name, or one whose last part
// after "/" is empty or ".").
#pragma once

#include <string>
#include <string_view>

namespace unpacker {

// Empty when the name is acceptable; otherwise what is wrong with it, as a phrase that can follow
// the name in a message ("leads outside the destination folder: it starts with a separator").
std::string EntryNameProblem(std::string_view name);

}  // namespace unpacker

// UTF-8 <-> UTF-16 for the text that crosses interfaces. Damaged input never fails: each invalid
// sequence or lone surrogate becomes U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace ole {

std::u16string Utf8ToUtf16(std::string_view in);
std::string Utf16ToUtf8(std::u16string_view in);

// Names of keys, values and members compare with ASCII-only letter case folding.
bool EqualsNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace ole

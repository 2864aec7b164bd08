#include "error.h"

#include <algorithm>
#include <cstring>

namespace ole {

namespace {
// A plain array, not a std::string: a thread_local with a destructor would register a TLS
// destructor and pin a module in memory, so dlclose could never unload it.
constexpr size_t kDetailSize = 1024;
thread_local char t_lastError[kDetailSize];
}  // namespace

std::string LastErrorDetail() {
    return t_lastError;
}

void SetErrorDetail(std::string text) {
    const size_t n = std::min(text.size(), kDetailSize - 1);
    std::memcpy(t_lastError, text.data(), n);
    t_lastError[n] = '\0';
}

void ClearErrorDetail() {
    t_lastError[0] = '\0';
}

}  // namespace ole

// BSTR layout: a 32-bit byte count, the UTF-16 units, one terminating zero unit. The pointer
// handed out points at the first unit. The block comes from malloc so that any copy of this layer
// (each module links its own) can free what another allocated.
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ole/ole.h"
#include "utf.h"

namespace {

constexpr size_t kPrefix = sizeof(uint32_t);

BSTR AllocUnits(size_t units) {
    if (units > (std::numeric_limits<uint32_t>::max() - kPrefix) / sizeof(OLECHAR) - 1) {
        return nullptr;
    }
    const size_t bytes = units * sizeof(OLECHAR);
    void* block = std::malloc(kPrefix + bytes + sizeof(OLECHAR));
    if (block == nullptr) {
        return nullptr;
    }
    const uint32_t count = static_cast<uint32_t>(bytes);
    std::memcpy(block, &count, kPrefix);
    BSTR text = reinterpret_cast<BSTR>(static_cast<char*>(block) + kPrefix);
    text[units] = 0;
    return text;
}

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    BSTR out = AllocUnits(length);
    if (out == nullptr) {
        return nullptr;
    }
    if (text != nullptr) {
        std::memcpy(out, text, length * sizeof(OLECHAR));
    } else {
        std::memset(out, 0, length * sizeof(OLECHAR));
    }
    return out;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) {
        return nullptr;
    }
    size_t n = 0;
    while (text[n] != 0) {
        ++n;
    }
    if (n > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    return SysAllocStringLen(text, static_cast<UINT>(n));
}

void SysFreeString(BSTR text) {
    if (text != nullptr) {
        std::free(reinterpret_cast<char*>(text) - kPrefix);
    }
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) {
        return 0;
    }
    uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const char*>(text) - kPrefix, kPrefix);
    return static_cast<UINT>(bytes / sizeof(OLECHAR));
}

BSTR SysAllocStringUtf8(std::string_view utf8) {
    const std::u16string wide = ole::Utf8ToUtf16(utf8);
    if (wide.size() > std::numeric_limits<UINT>::max()) {
        return nullptr;
    }
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(BSTR text) {
    if (text == nullptr) {
        return {};
    }
    return ole::Utf16ToUtf8(std::u16string_view(text, SysStringLen(text)));
}

#pragma once
// Little-endian fields of the kit's file formats (ELF headers, resources, type libraries,
// property streams, packages). Byte by byte, so neither the host's byte order nor alignment
// matters.
#include <cstddef>
#include <cstdint>
#include <string>

namespace base {

// The n (at most 8) bytes at p, lowest first.
inline uint64_t LoadLe(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    uint64_t v = 0;
    for (size_t i = 0; i < n && i < 8; ++i) {
        v |= static_cast<uint64_t>(b[i]) << (8 * i);
    }
    return v;
}

inline uint16_t LoadLe16(const void* p) {
    return static_cast<uint16_t>(LoadLe(p, 2));
}

inline uint32_t LoadLe32(const void* p) {
    return static_cast<uint32_t>(LoadLe(p, 4));
}

// Appends the low n (at most 8) bytes of v, lowest first.
inline void AppendLe(std::string* out, uint64_t v, size_t n) {
    for (size_t i = 0; i < n && i < 8; ++i) {
        out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

// Writes the low n (at most 8) bytes of v at p, lowest first.
inline void StoreLe(void* p, uint64_t v, size_t n) {
    auto* b = static_cast<unsigned char*>(p);
    for (size_t i = 0; i < n && i < 8; ++i) {
        b[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
    }
}

}  // namespace base

// Reads the ".kitrsrc" section of an ELF file without loading it. Every offset and size from the
// file is checked against the file size before use, so a damaged or hostile file yields an error,
// never a crash or a huge allocation.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "base/bytes.h"
#include "base/io.h"
#include "error.h"
#include "ole/resource.h"

namespace ole::resource {

namespace {

constexpr char kSectionName[] = ".kitrsrc";

// Field offsets of the 64-bit ELF file header and section header.
constexpr size_t kEhdrSize = 64;
constexpr size_t kEhShoff = 0x28;
constexpr size_t kEhShentsize = 0x3A;
constexpr size_t kEhShnum = 0x3C;
constexpr size_t kEhShstrndx = 0x3E;
constexpr size_t kShdrSize = 64;
constexpr size_t kShName = 0x00;
constexpr size_t kShType = 0x04;
constexpr size_t kShOffset = 0x18;
constexpr size_t kShSize = 0x20;
constexpr size_t kShLink = 0x28;
// A section of this type takes up no bytes in the file, so its offset and size describe nothing
// that could be read.
constexpr uint32_t kShtNobits = 8;
// Marks a section name table index too large for its 16-bit field.
constexpr uint16_t kShnXindex = 0xFFFF;
// Resource sections are small; anything bigger is a damaged header, not a resource.
constexpr uint64_t kMaxSection = 256u << 20;
// The whole name table is read into memory; this caps that allocation at 16 MiB even when the file
// is larger.
constexpr uint64_t kMaxNames = 16u << 20;

// Reads len bytes at offset into out; false when outside the file or on a read error.
using ReadAt = std::function<bool(uint64_t offset, size_t len, std::string* out)>;

// Returns the code by which ReadModuleFileResources knows that a detail text was set and puts the
// path before it.
HRESULT Fail(const std::string& why) {
    SetErrorDetail(why);
    return TYPE_E_CANTLOADLIBRARY;
}

// Finds the section through a reader callback, so bytes in memory and an open file share the same
// parsing and checks. Returns S_OK with blob filled, S_FALSE when there is no such section, or the
// code from Fail. A failed read may leave blob partly written, which is why both callers pass a
// local string and move it out on S_OK.
HRESULT ReadSection(uint64_t fileSize, const ReadAt& read, std::string* blob) {
    std::string eh;
    if (fileSize < kEhdrSize || !read(0, kEhdrSize, &eh)) {
        return Fail("not an ELF file (too short)");
    }
    const auto* h = reinterpret_cast<const unsigned char*>(eh.data());
    if (std::memcmp(h,
                    "\x7f"
                    "ELF",
                    4) != 0) {
        return Fail("not an ELF file");
    }
    // Byte 4 is the file class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The
    // field offsets above and the LoadLe calls hold for this combination.
    if (h[4] != 2 || h[5] != 1) {
        return Fail("not a 64-bit little-endian ELF file");
    }
    const uint64_t shoff = base::LoadLe(h + kEhShoff, 8);
    const uint64_t shentsize = base::LoadLe(h + kEhShentsize, 2);
    uint64_t shnum = base::LoadLe(h + kEhShnum, 2);
    uint64_t shstrndx = base::LoadLe(h + kEhShstrndx, 2);
    if (shoff == 0) {
        return S_FALSE;  // no section headers, so no resources
    }
    // Entries may be larger than 64 bytes: the file's own size is the stride, and the first 64
    // bytes of each are read. These checks also keep the divisions and subtractions below from
    // dividing by zero or wrapping.
    if (shentsize < kShdrSize || shoff > fileSize || shoff % 8 != 0) {
        return Fail("damaged ELF section header table");
    }
    auto header = [&](uint64_t index, std::string* out) {
        // Dividing avoids an overflow in index * shentsize. With a file of 1000 bytes, a table at
        // 800 and entries of 64, 200 / 64 gives 3, so indexes 0 to 2 pass.
        if (index >= (fileSize - shoff) / shentsize) {
            return false;
        }
        return read(shoff + index * shentsize, kShdrSize, out);
    };
    std::string sh;
    if (shnum == 0 || shstrndx == kShnXindex) {
        // Many sections: the real numbers live in section header 0.
        if (!header(0, &sh)) {
            return Fail("damaged ELF section header 0");
        }
        const auto* s0 = reinterpret_cast<const unsigned char*>(sh.data());
        // The two fields overflow independently, so each is replaced only if its own marker is
        // set.
        if (shnum == 0) {
            shnum = base::LoadLe(s0 + kShSize, 8);
        }
        if (shstrndx == kShnXindex) {
            shstrndx = base::LoadLe(s0 + kShLink, 4);
        }
    }
    // Runs after the replacement above, so counts taken from header 0 are checked too. It also
    // bounds the loop below by what fits in the file.
    if (shnum > (fileSize - shoff) / shentsize || shstrndx >= shnum) {
        return Fail("damaged ELF section header table");
    }
    if (!header(shstrndx, &sh)) {
        return Fail("damaged ELF section name table");
    }
    const auto* ss = reinterpret_cast<const unsigned char*>(sh.data());
    const uint64_t namesOff = base::LoadLe(ss + kShOffset, 8);
    const uint64_t namesSize = base::LoadLe(ss + kShSize, 8);
    // The size is compared with what is left after the offset, because the sum of two 64-bit
    // values from the file could wrap.
    if (base::LoadLe(ss + kShType, 4) == kShtNobits || namesOff > fileSize ||
        namesSize > fileSize - namesOff || namesSize > kMaxNames) {
        return Fail("damaged ELF section name table");
    }
    std::string names;
    if (!read(namesOff, static_cast<size_t>(namesSize), &names)) {
        return Fail("cannot read the ELF section name table");
    }
    for (uint64_t i = 0; i < shnum; ++i) {
        if (!header(i, &sh)) {
            return Fail("damaged ELF section header");
        }
        const auto* s = reinterpret_cast<const unsigned char*>(sh.data());
        const uint64_t nameOff = base::LoadLe(s + kShName, 4);
        // A name outside the table skips that section instead of failing, so one odd header does
        // not hide the resources.
        if (nameOff >= names.size()) {
            continue;
        }
        // The last name may lack its terminating zero, so the search stops at the end of the
        // table.
        const size_t nameLen = strnlen(names.data() + nameOff, names.size() - nameOff);
        if (std::string_view(names.data() + nameOff, nameLen) != kSectionName) {
            continue;
        }
        // The first section with this name decides the result, even when it turns out to be
        // damaged; later ones are not looked at.
        const uint64_t off = base::LoadLe(s + kShOffset, 8);
        const uint64_t size = base::LoadLe(s + kShSize, 8);
        if (base::LoadLe(s + kShType, 4) == kShtNobits || off > fileSize || size > fileSize - off ||
            size > kMaxSection) {
            return Fail("damaged resource section");
        }
        if (!read(off, static_cast<size_t>(size), blob)) {
            return Fail("cannot read the resource section");
        }
        return S_OK;
    }
    return S_FALSE;
}

}  // namespace

// The view must not point into *blob, which is cleared before the bytes are read.
HRESULT ReadElfResources(std::string_view elf, std::string* blob) {
    if (blob == nullptr) {
        return E_POINTER;
    }
    blob->clear();
    ClearErrorDetail();
    const ReadAt read = [&](uint64_t offset, size_t len, std::string* out) {
        if (offset > elf.size() || len > elf.size() - offset) {
            return false;
        }
        out->assign(elf.data() + offset, len);
        return true;
    };
    std::string data;
    const HRESULT hr = ReadSection(elf.size(), read, &data);
    if (hr == S_OK) {
        *blob = std::move(data);
    }
    return hr;
}

// Any failed open gives STG_E_FILENOTFOUND, a missing permission included; the detail text carries
// the system's reason.
HRESULT ReadModuleFileResources(const std::string& path, std::string* blob) {
    if (blob == nullptr) {
        return E_POINTER;
    }
    blob->clear();
    ClearErrorDetail();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        SetErrorDetail("cannot open " + path + ": " + std::strerror(errno));
        return STG_E_FILENOTFOUND;
    }
    struct stat st {};
    // Opening a directory read-only succeeds, so the type has to be checked here; st_size is a
    // usable bound for a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        SetErrorDetail(path + " is not a regular file");
        return TYPE_E_CANTLOADLIBRARY;
    }
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    const ReadAt read = [&](uint64_t offset, size_t len, std::string* out) {
        if (offset > fileSize || len > fileSize - offset) {
            return false;
        }
        // The range check comes first, so a length beyond the file cannot cause a large
        // allocation.
        out->resize(len);
        // done is the count already read: after a short read the next pread goes on at offset +
        // done. pread takes its position as an argument, so reads do not depend on each other's
        // order.
        return base::TransferAll(len, [&](size_t done) {
            return ::pread(fd, out->data() + done, len - done, static_cast<off_t>(offset + done));
        });
    };
    std::string data;
    const HRESULT hr = ReadSection(fileSize, read, &data);
    ::close(fd);
    // Puts the path before the reason, as in "/opt/a.so: not an ELF file".
    if (hr == TYPE_E_CANTLOADLIBRARY) {
        SetErrorDetail(path + ": " + LastErrorDetail());
    }
    // With S_FALSE the blob stays empty, so a module without resources is told apart from a
    // damaged one by the result code.
    if (hr == S_OK) {
        *blob = std::move(data);
    }
    return hr;
}

}  // namespace ole::resource

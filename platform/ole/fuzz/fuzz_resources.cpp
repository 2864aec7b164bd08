// Arbitrary bytes become a module file. Its resource section is read the way a tool reads a module
// it must not run (from the file) and the way tests read bytes in memory; both must agree. The
// section, and the input itself taken as a resource blob, are then parsed into a table, and every
// entry is looked up, unpacked and packed again: a table must only point into its own blob, find
// what it lists, and survive its own packing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "ole/resource.h"

namespace {

namespace res = ole::resource;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "resource fuzz: %s\n", what);
    std::abort();
}

void Check(bool ok, const char* what) {
    if (!ok) {
        Fail(what);
    }
}

bool Inside(std::string_view part, std::string_view whole) {
    return part.empty() ||
           (part.data() >= whole.data() && part.size() <= whole.size() &&
            part.data() - whole.data() <= static_cast<std::ptrdiff_t>(whole.size() - part.size()));
}

void CheckTable(std::string_view blob) {
    res::Table table;
    if (FAILED(res::Table::Parse(blob, &table))) {
        Check(table.Empty(), "a refused blob leaves entries behind");
        return;
    }
    // The directory, read here on its own: u16 type, id, lang, reserved, u32 offset, u32 size.
    const auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(blob[at]) |
                                     static_cast<uint8_t>(blob[at + 1]) << 8);
    };
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(u16(at)) | static_cast<uint32_t>(u16(at + 2)) << 16;
    };
    Check(blob.empty() || table.Entries().size() == u16(6), "the table lists a wrong count");
    std::vector<res::PackItem> items;
    for (const res::Entry& e : table.Entries()) {
        Check(Inside(e.data, blob), "an entry points outside its blob");
        const size_t at = 8 + 16 * items.size();
        Check(static_cast<uint16_t>(e.type) == u16(at) && e.id == u16(at + 2) &&
                  e.lang == u16(at + 4) && e.data.data() == blob.data() + u32(at + 8) &&
                  e.data.size() == u32(at + 12),
              "an entry differs from its directory record");
        // An exact match wins, and of several the first listed.
        const res::Entry* first = &e;
        for (const res::Entry& other : table.Entries()) {
            if (other.type == e.type && other.id == e.id && other.lang == e.lang) {
                first = &other;
                break;
            }
        }
        const auto found = table.Find(e.type, e.id, e.lang);
        Check(found.has_value() && found->data() == first->data.data() &&
                  found->size() == first->data.size(),
              "a listed entry is not found");
        if (e.type == res::Type::Icon) {
            std::vector<std::string_view> images;
            if (res::SplitIcon(e.data, &images)) {
                for (std::string_view image : images) {
                    Check(Inside(image, e.data), "an icon image points outside its payload");
                }
            }
        }
        if (e.type == res::Type::Version) {
            for (const auto& [name, value] : res::ParseVersionText(e.data)) {
                Check(!name.empty() && name.find('=') == std::string::npos &&
                          name.find('\n') == std::string::npos &&
                          value.find('\n') == std::string::npos,
                      "a version line is split wrongly");
            }
        }
        items.push_back({e.type, e.id, e.lang, std::string(e.data)});
    }
    const std::string packed = res::Pack(items);
    res::Table again;
    Check(SUCCEEDED(res::Table::Parse(packed, &again)) && again.Entries().size() == items.size(),
          "a packed table is refused");
    for (size_t i = 0; i < items.size(); ++i) {
        const res::Entry& e = again.Entries()[i];
        Check(e.type == items[i].type && e.id == items[i].id && e.lang == items[i].lang &&
                  e.data == items[i].data,
              "packing changes an entry");
    }
}

struct ModuleFile {
    std::string path;
    ModuleFile() {
        const char* tmp = std::getenv("TMPDIR");
        path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/resource-fuzz.XXXXXX";
        const int fd = ::mkstemp(path.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::abort();
        }
        ::close(fd);
    }
    ~ModuleFile() { ::unlink(path.c_str()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static ModuleFile file;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    {
        std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::string fromFile;
    std::string fromMemory;
    const HRESULT fileHr = res::ReadModuleFileResources(file.path, &fromFile);
    const HRESULT memoryHr = res::ReadElfResources(bytes, &fromMemory);
    Check(fileHr == memoryHr && fromFile == fromMemory,
          "reading the file and reading its bytes disagree");
    Check(fileHr == S_OK || fileHr == S_FALSE || fileHr == TYPE_E_CANTLOADLIBRARY,
          "an unexpected result for a damaged module");
    Check(fileHr == S_OK || fromFile.empty(), "a failed read returns bytes");
    Check(fromFile.size() <= bytes.size(), "the section is larger than the file");
    if (fileHr == S_OK) {
        CheckTable(fromFile);
    }
    CheckTable(bytes);
    return 0;
}

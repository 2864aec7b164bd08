// Resource blobs: packing, parsing, lookup, and the small payload helpers.
#include "ole/resource.h"

#include <cstring>

#include "base/bytes.h"
#include "utf.h"

namespace ole::resource {

namespace {

// Writes and reads a little-endian container: an 8-byte header with tag, version and count, then
// one 16-byte entry per resource, then the payloads back to back. Pack lays it out, and
// Table::Parse checks every entry against the blob before the table takes any of them. Lookup then
// picks the best language for a type and id. The icon and version helpers work on the payloads
// alone and know nothing of the container.
constexpr char kMagic[4] = {'K', 'R', 'S', 'C'};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kHeaderSize = 8;
constexpr size_t kEntrySize = 16;

uint16_t Get16(const char* p) {
    return base::LoadLe16(p);
}
uint32_t Get32(const char* p) {
    return base::LoadLe32(p);
}
void Put16(std::string& out, uint16_t v) {
    base::AppendLe(&out, v, 2);
}
void Put32(std::string& out, uint32_t v) {
    base::AppendLe(&out, v, 4);
}

struct TypeNameEntry {
    Type type;
    const char* name;
};
constexpr TypeNameEntry kTypeNames[] = {
    {Type::TypeLib, "TYPELIB"}, {Type::Bitmap, "BITMAP"}, {Type::Icon, "ICON"},
    {Type::Dialog, "DIALOG"},   {Type::String, "STRING"}, {Type::Version, "VERSION"},
};

}  // namespace

// The fallback text is not in the table, so TypeFromName does not accept it back.
const char* TypeName(Type type) {
    for (const auto& e : kTypeNames) {
        if (e.type == type) {
            return e.name;
        }
    }
    return "UNKNOWN";
}

// Ignores case and leaves *out alone when no name matches.
bool TypeFromName(std::string_view name, Type* out) {
    for (const auto& e : kTypeNames) {
        if (EqualsNoCase(name, e.name)) {
            *out = e.type;
            return true;
        }
    }
    return false;
}

HRESULT Table::Parse(std::string_view blob, Table* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    // Clearing first means that a refused blob leaves an empty table, not the previous content.
    out->entries_.clear();
    // An empty blob counts as a valid table without entries.
    if (blob.empty()) {
        return S_OK;
    }
    // The size test must stay first, as the other two read from the header.
    if (blob.size() < kHeaderSize || std::memcmp(blob.data(), kMagic, 4) != 0 ||
        Get16(blob.data() + 4) != kFormatVersion) {
        return E_INVALIDARG;
    }
    const size_t count = Get16(blob.data() + 6);
    // Checks that the entries fit before they are read: a 40-byte blob has room for (40 - 8) / 16
    // = 2.
    if (count > (blob.size() - kHeaderSize) / kEntrySize) {
        return E_INVALIDARG;
    }
    std::vector<Entry> entries;
    entries.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char* e = blob.data() + kHeaderSize + i * kEntrySize;
        const uint32_t offset = Get32(e + 8);
        const uint32_t size = Get32(e + 12);
        // Written as a subtraction because offset + size could wrap in 32 bits: 16 + 0xFFFFFFF8
        // gives 8 and would pass. The first test keeps the subtraction itself from wrapping.
        if (offset > blob.size() || size > blob.size() - offset) {
            return E_INVALIDARG;
        }
        // Bytes 6 and 7 of an entry are not read; Pack writes them as zero.
        entries.push_back(Entry{static_cast<Type>(Get16(e)), Get16(e + 2), Get16(e + 4),
                                blob.substr(offset, size)});
    }
    out->entries_ = std::move(entries);
    return S_OK;
}

// An exact language match wins at once. Otherwise the order is the same primary language, then
// neutral, then any entry with this type and id; within each rank the first in table order wins.
std::optional<std::string_view> Table::Find(Type type, WORD id, WORD lang) const {
    const Entry* primary = nullptr;
    const Entry* neutral = nullptr;
    const Entry* any = nullptr;
    for (const Entry& e : entries_) {
        if (e.type != type || e.id != id) {
            continue;
        }
        if (e.lang == lang) {
            return e.data;
        }
        // The low ten bits of a language id are its primary language: 0x0409 and 0x0809 both give
        // 0x009, so a request for one is met by the other before the neutral entry is tried.
        if (primary == nullptr && (e.lang & 0x3FF) == (lang & 0x3FF)) {
            primary = &e;
        }
        if (neutral == nullptr && e.lang == kLangNeutral) {
            neutral = &e;
        }
        if (any == nullptr) {
            any = &e;
        }
    }
    for (const Entry* e : {primary, neutral, any}) {
        if (e != nullptr) {
            return e->data;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Table::String(WORD id, WORD lang) const {
    const auto data = Find(Type::String, id, lang);
    if (!data) {
        return std::nullopt;
    }
    return std::string(*data);
}

std::string Pack(const std::vector<PackItem>& items) {
    std::string out(kMagic, 4);
    Put16(out, kFormatVersion);
    Put16(out, static_cast<uint16_t>(items.size()));
    // Payload offsets count from the start of the blob, so the first one follows all entries: with
    // two items, 8 + 2 * 16 = 40.
    size_t offset = kHeaderSize + items.size() * kEntrySize;
    for (const PackItem& item : items) {
        Put16(out, static_cast<uint16_t>(item.type));
        Put16(out, item.id);
        Put16(out, item.lang);
        Put16(out, 0);
        Put32(out, static_cast<uint32_t>(offset));
        Put32(out, static_cast<uint32_t>(item.data.size()));
        offset += item.data.size();
    }
    // Must go through the items in the same order as the loop above, which has already fixed their
    // offsets.
    for (const PackItem& item : items) {
        out += item.data;
    }
    return out;
}

// Writes a 16-bit image count, then each image behind its 32-bit length, the form SplitIcon reads.
std::string PackIcon(const std::vector<std::string>& pngImages) {
    std::string out;
    Put16(out, static_cast<uint16_t>(pngImages.size()));
    for (const std::string& png : pngImages) {
        Put32(out, static_cast<uint32_t>(png.size()));
        out += png;
    }
    return out;
}

// The views point into the payload, which must outlive them. *images is set only when the whole
// payload is well formed.
bool SplitIcon(std::string_view payload, std::vector<std::string_view>* images) {
    if (images == nullptr || payload.size() < 2) {
        return false;
    }
    std::vector<std::string_view> out;
    const size_t count = Get16(payload.data());
    size_t pos = 2;
    for (size_t i = 0; i < count; ++i) {
        // pos never passes the end of the payload, so this subtraction cannot wrap.
        if (payload.size() - pos < 4) {
            return false;
        }
        const uint32_t size = Get32(payload.data() + pos);
        pos += 4;
        if (size > payload.size() - pos) {
            return false;
        }
        out.push_back(payload.substr(pos, size));
        pos += size;
    }
    // Bytes left after the last image are refused too: one image of 3 bytes needs a payload of
    // exactly 2 + 4 + 3 = 9.
    if (pos != payload.size()) {
        return false;
    }
    *images = std::move(out);
    return true;
}

// Splits each line at its first equals sign, so "a=b=c" gives "a" and "b=c". Lines without one or
// with an empty name are skipped; repeated names are all kept, in order.
std::vector<std::pair<std::string, std::string>> ParseVersionText(std::string_view text) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos || eq == 0) {
            continue;
        }
        out.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 1)));
    }
    return out;
}

}  // namespace ole::resource

// Stored form of a type library (all integers little-endian, strings as u32 length + UTF-8):
//   "KTLB", u16 format version (1), u16 reserved (0)
//   library: guid[16], str name, u16 major, u16 minor, u32 lcid, u32 syskind, u16 flags, str help
//   u32 import count, each: guid[16], u16 major, u16 minor, str name
//   u32 type count, each:
//     str name, guid[16], u32 kind, u16 flags, str help, u16 major, u16 minor
//     u32 member count, each: str name, i32 id, u8 kind, u16 vartype, u16 flags, str help,
//                             u32 param count, each: str name, u16 vartype, u16 flags
//     u32 implemented-type count, each: guid[16], i32 flags
//       (a coclass: the interfaces it implements; a dispatch interface: at most one, its base,
//       which must be IDispatch with flags 0 from an imported stdole)
//   nothing after the last type.
#include <cstdio>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "ole/typelib.h"

namespace ole::typelib {

namespace {

constexpr char kMagic[4] = {'K', 'T', 'L', 'B'};
constexpr uint16_t kFormatVersion = 1;

class Writer {
public:
    void Bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }
    void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    void U16(uint16_t v) { base::AppendLe(&out_, v, 2); }
    void U32(uint32_t v) { base::AppendLe(&out_, v, 4); }
    void Str(const std::string& s) {
        U32(static_cast<uint32_t>(s.size()));
        out_ += s;
    }
    void Guid(const GUID& g) {
        uint8_t b[16];
        GuidToBytes(g, b);
        Bytes(b, 16);
    }
    std::string Take() { return std::move(out_); }

private:
    std::string out_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool Bytes(void* p, size_t n) {
        if (n > in_.size() - pos_) {
            return false;
        }
        std::memcpy(p, in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool U8(uint8_t* v) { return Bytes(v, 1); }
    bool U16(uint16_t* v) {
        uint8_t b[2];
        if (!Bytes(b, 2)) {
            return false;
        }
        *v = base::LoadLe16(b);
        return true;
    }
    bool U32(uint32_t* v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) {
            return false;
        }
        *v = base::LoadLe32(b);
        return true;
    }
    bool I32(int32_t* v) {
        uint32_t u = 0;
        if (!U32(&u)) {
            return false;
        }
        *v = static_cast<int32_t>(u);
        return true;
    }
    bool Str(std::string* s) {
        uint32_t n = 0;
        if (!U32(&n) || n > in_.size() - pos_) {
            return false;
        }
        s->assign(in_.data() + pos_, n);
        pos_ += n;
        return true;
    }
    bool Guid(GUID* g) {
        uint8_t b[16];
        if (!Bytes(b, 16)) {
            return false;
        }
        *g = GuidFromBytes(b);
        return true;
    }
    // A count whose elements need at least minSize bytes each must fit in what is left; this
    // bounds every allocation by the input size.
    bool Count(uint32_t* n, size_t minSize) {
        return U32(n) && *n <= (in_.size() - pos_) / minSize;
    }
    bool AtEnd() const { return pos_ == in_.size(); }

private:
    std::string_view in_;
    size_t pos_ = 0;
};

// Smallest stored sizes, for Reader::Count.
constexpr size_t kMinImport = 16 + 2 + 2 + 4;
constexpr size_t kMinParam = 4 + 2 + 2;
constexpr size_t kMinMember = 4 + 4 + 1 + 2 + 2 + 4 + 4;
constexpr size_t kMinImpl = 16 + 4;
constexpr size_t kMinType = 4 + 16 + 4 + 2 + 4 + 2 + 2 + 4 + 4;

bool DecodeMember(Reader& r, MemberDesc* m) {
    uint8_t kind = 0;
    uint32_t nParams = 0;
    if (!r.Str(&m->name) || !r.I32(&m->id) || !r.U8(&kind) || !r.U16(&m->type) ||
        !r.U16(&m->flags) || !r.Str(&m->help) || !r.Count(&nParams, kMinParam)) {
        return false;
    }
    if (kind != static_cast<uint8_t>(MemberKind::Property) &&
        kind != static_cast<uint8_t>(MemberKind::Method)) {
        return false;
    }
    m->kind = static_cast<MemberKind>(kind);
    // FUNCDESC counts parameters in a SHORT: a method with more would reach hosts miscounted.
    if ((m->kind == MemberKind::Property && nParams != 0) || nParams > 0x7FFF) {
        return false;
    }
    m->params.resize(nParams);
    for (ParamDesc& p : m->params) {
        if (!r.Str(&p.name) || !r.U16(&p.type) || !r.U16(&p.flags)) {
            return false;
        }
    }
    return true;
}

// A dispatch interface's one implemented type is its base: IDispatch, declared by stdole, which the
// library must import for the reference to lead anywhere.
bool IsDispatchBase(const ImplTypeDesc& base, bool importsStdole) {
    return importsStdole && base.iid == IID_IDispatch && base.flags == 0;
}

bool DecodeType(Reader& r, TypeDesc* t, bool importsStdole) {
    uint32_t kind = 0;
    uint32_t nMembers = 0;
    uint32_t nImpl = 0;
    if (!r.Str(&t->name) || !r.Guid(&t->guid) || !r.U32(&kind) || !r.U16(&t->flags) ||
        !r.Str(&t->help) || !r.U16(&t->major) || !r.U16(&t->minor) ||
        !r.Count(&nMembers, kMinMember)) {
        return false;
    }
    if (kind != TKIND_DISPATCH && kind != TKIND_COCLASS) {
        return false;
    }
    t->kind = static_cast<TYPEKIND>(kind);
    if (nMembers > 0xFFFF || (t->kind == TKIND_COCLASS && nMembers != 0)) {
        return false;
    }
    t->members.resize(nMembers);
    for (MemberDesc& m : t->members) {
        if (!DecodeMember(r, &m)) {
            return false;
        }
    }
    if (!r.Count(&nImpl, kMinImpl) || nImpl > 0xFFFF || (t->kind == TKIND_DISPATCH && nImpl > 1)) {
        return false;
    }
    t->implTypes.resize(nImpl);
    for (ImplTypeDesc& i : t->implTypes) {
        if (!r.Guid(&i.iid) || !r.I32(&i.flags)) {
            return false;
        }
        if (t->kind == TKIND_DISPATCH && !IsDispatchBase(i, importsStdole)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string Encode(const LibraryDesc& lib) {
    Writer w;
    w.Bytes(kMagic, 4);
    w.U16(kFormatVersion);
    w.U16(0);
    w.Guid(lib.guid);
    w.Str(lib.name);
    w.U16(lib.major);
    w.U16(lib.minor);
    w.U32(lib.lcid);
    w.U32(static_cast<uint32_t>(lib.syskind));
    w.U16(lib.flags);
    w.Str(lib.help);
    w.U32(static_cast<uint32_t>(lib.imports.size()));
    for (const ImportDesc& i : lib.imports) {
        w.Guid(i.guid);
        w.U16(i.major);
        w.U16(i.minor);
        w.Str(i.name);
    }
    w.U32(static_cast<uint32_t>(lib.types.size()));
    for (const TypeDesc& t : lib.types) {
        w.Str(t.name);
        w.Guid(t.guid);
        w.U32(static_cast<uint32_t>(t.kind));
        w.U16(t.flags);
        w.Str(t.help);
        w.U16(t.major);
        w.U16(t.minor);
        w.U32(static_cast<uint32_t>(t.members.size()));
        for (const MemberDesc& m : t.members) {
            w.Str(m.name);
            w.U32(static_cast<uint32_t>(m.id));
            w.U8(static_cast<uint8_t>(m.kind));
            w.U16(m.type);
            w.U16(m.flags);
            w.Str(m.help);
            w.U32(static_cast<uint32_t>(m.params.size()));
            for (const ParamDesc& p : m.params) {
                w.Str(p.name);
                w.U16(p.type);
                w.U16(p.flags);
            }
        }
        w.U32(static_cast<uint32_t>(t.implTypes.size()));
        for (const ImplTypeDesc& i : t.implTypes) {
            w.Guid(i.iid);
            w.U32(static_cast<uint32_t>(i.flags));
        }
    }
    return w.Take();
}

HRESULT Decode(std::string_view bytes, LibraryDesc* out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    Reader r(bytes);
    char magic[4];
    uint16_t version = 0;
    uint16_t reserved = 0;
    if (!r.Bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !r.U16(&version) ||
        version != kFormatVersion || !r.U16(&reserved) || reserved != 0) {
        return TYPE_E_INVDATAREAD;
    }
    LibraryDesc lib;
    uint32_t syskind = 0;
    uint32_t nImports = 0;
    uint32_t nTypes = 0;
    if (!r.Guid(&lib.guid) || !r.Str(&lib.name) || !r.U16(&lib.major) || !r.U16(&lib.minor) ||
        !r.U32(&lib.lcid) || !r.U32(&syskind) || syskind > SYS_WIN64 || !r.U16(&lib.flags) ||
        !r.Str(&lib.help) || !r.Count(&nImports, kMinImport)) {
        return TYPE_E_INVDATAREAD;
    }
    lib.syskind = static_cast<SYSKIND>(syskind);
    lib.imports.resize(nImports);
    for (ImportDesc& i : lib.imports) {
        if (!r.Guid(&i.guid) || !r.U16(&i.major) || !r.U16(&i.minor) || !r.Str(&i.name)) {
            return TYPE_E_INVDATAREAD;
        }
    }
    if (!r.Count(&nTypes, kMinType) || nTypes > 0xFFFF) {
        return TYPE_E_INVDATAREAD;
    }
    bool importsStdole = false;
    for (const ImportDesc& i : lib.imports) {
        importsStdole = importsStdole || i.guid == LIBID_stdole;
    }
    lib.types.resize(nTypes);
    for (TypeDesc& t : lib.types) {
        if (!DecodeType(r, &t, importsStdole)) {
            return TYPE_E_INVDATAREAD;
        }
    }
    if (!r.AtEnd()) {
        return TYPE_E_INVDATAREAD;
    }
    *out = std::move(lib);
    return S_OK;
}

bool WriteTypeLibFile(const LibraryDesc& lib, const std::string& path) {
    const std::string bytes = Encode(lib);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        std::fprintf(stderr, "cannot create the type library file %s\n", path.c_str());
        return false;
    }
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    f.close();
    if (!f) {
        std::fprintf(stderr, "cannot write the type library file %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace ole::typelib

// Type libraries: the description of a module's classes and late-bound interfaces (names, ids,
// types, flags, help strings) that hosts and tools read to learn what a component offers.
//
// Three pieces:
//  - a plain description model (ole::typelib::LibraryDesc) that a module fills in code;
//  - its stored form: Encode() turns the model into bytes, Decode() reads them back. The bytes are
//    ours: "KTLB" magic, a format version, then little-endian fields and length-prefixed UTF-8
//    strings (layout in src/typelib_codec.cpp). Decode checks every length and count against the
//    bytes left and refuses anything it does not understand with TYPE_E_INVDATAREAD; hostile bytes
//    never crash it and never make it allocate more than a small multiple of their own size;
//  - COM-shaped, read-only ITypeLib / ITypeInfo objects over a decoded library, plus the registry
//    glue (LoadRegTypeLib, RegisterTypeLibForModule, UnRegisterTypeLib) and a per-process cache.
//
// A module keeps its library as resource TYPELIB 1 (see ole/resource.h). The bytes are produced at
// build time by a small generator program that fills a LibraryDesc and calls WriteTypeLibFile();
// the CMake helper ole_add_generated_resource() runs it (see ole/resource.h).
//
// Registry layout written for a library {L}, version M.m (hex, like "1.0"), module path P:
//   HKEY_CLASSES_ROOT\TypeLib\{L}\M.m            default value = the library's help string
//   HKEY_CLASSES_ROOT\TypeLib\{L}\M.m\0\linux64  default value = P
//   HKEY_CLASSES_ROOT\TypeLib\{L}\M.m\FLAGS      default value = library flags, decimal
//   HKEY_CLASSES_ROOT\TypeLib\{L}\M.m\HELPDIR    default value = the help folder (P's folder when
//                                                none is given)
// The locale subkey is always "0" (language neutral): one module carries one library.
//
// Threading: ITypeLib/ITypeInfo objects are immutable after creation and may be read from any
// thread; reference counts are atomic. The cache is guarded by a mutex.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ole/ole.h"

// ---------------------------------------------------------------------------------------------
// Attribute records and flags (values as in the public documentation of the object model).
enum TYPEKIND : int32_t {
    TKIND_ENUM = 0,
    TKIND_RECORD = 1,
    TKIND_MODULE = 2,
    TKIND_INTERFACE = 3,
    TKIND_DISPATCH = 4,
    TKIND_COCLASS = 5,
    TKIND_ALIAS = 6,
    TKIND_UNION = 7,
};

enum SYSKIND : int32_t {
    SYS_WIN16 = 0,
    SYS_WIN32 = 1,
    SYS_MAC = 2,
    SYS_WIN64 = 3,
};

enum INVOKEKIND : int32_t {
    INVOKE_FUNC = 1,
    INVOKE_PROPERTYGET = 2,
    INVOKE_PROPERTYPUT = 4,
    INVOKE_PROPERTYPUTREF = 8,
};

enum FUNCKIND : int32_t { FUNC_DISPATCH = 4 };
enum VARKIND : int32_t { VAR_DISPATCH = 3 };

using HREFTYPE = DWORD;
inline constexpr MEMBERID MEMBERID_NIL = -1;

// Library flags (TLIBATTR::wLibFlags).
inline constexpr WORD LIBFLAG_FRESTRICTED = 0x1;
inline constexpr WORD LIBFLAG_FCONTROL = 0x2;
inline constexpr WORD LIBFLAG_FHIDDEN = 0x4;
inline constexpr WORD LIBFLAG_FHASDISKIMAGE = 0x8;

// Type flags (TYPEATTR::wTypeFlags).
inline constexpr WORD TYPEFLAG_FAPPOBJECT = 0x1;
inline constexpr WORD TYPEFLAG_FCANCREATE = 0x2;
inline constexpr WORD TYPEFLAG_FLICENSED = 0x4;
inline constexpr WORD TYPEFLAG_FPREDECLID = 0x8;
inline constexpr WORD TYPEFLAG_FHIDDEN = 0x10;
inline constexpr WORD TYPEFLAG_FCONTROL = 0x20;
inline constexpr WORD TYPEFLAG_FDUAL = 0x40;
inline constexpr WORD TYPEFLAG_FNONEXTENSIBLE = 0x80;
inline constexpr WORD TYPEFLAG_FOLEAUTOMATION = 0x100;
inline constexpr WORD TYPEFLAG_FRESTRICTED = 0x200;
inline constexpr WORD TYPEFLAG_FAGGREGATABLE = 0x400;
inline constexpr WORD TYPEFLAG_FREPLACEABLE = 0x800;
inline constexpr WORD TYPEFLAG_FDISPATCHABLE = 0x1000;

// Implemented-type flags of a coclass (GetImplTypeFlags).
inline constexpr INT IMPLTYPEFLAG_FDEFAULT = 0x1;
inline constexpr INT IMPLTYPEFLAG_FSOURCE = 0x2;
inline constexpr INT IMPLTYPEFLAG_FRESTRICTED = 0x4;
inline constexpr INT IMPLTYPEFLAG_FDEFAULTVTABLE = 0x8;

// Parameter flags (ELEMDESC::wParamFlags).
inline constexpr USHORT PARAMFLAG_NONE = 0x0;
inline constexpr USHORT PARAMFLAG_FIN = 0x1;
inline constexpr USHORT PARAMFLAG_FOUT = 0x2;
inline constexpr USHORT PARAMFLAG_FLCID = 0x4;
inline constexpr USHORT PARAMFLAG_FRETVAL = 0x8;
inline constexpr USHORT PARAMFLAG_FOPT = 0x10;

// Member flags: FUNCDESC::wFuncFlags for methods, VARDESC::wVarFlags for properties.
inline constexpr WORD FUNCFLAG_FRESTRICTED = 0x1;
inline constexpr WORD FUNCFLAG_FSOURCE = 0x2;
inline constexpr WORD FUNCFLAG_FBINDABLE = 0x4;
inline constexpr WORD FUNCFLAG_FHIDDEN = 0x40;
inline constexpr WORD VARFLAG_FREADONLY = 0x1;
inline constexpr WORD VARFLAG_FSOURCE = 0x2;
inline constexpr WORD VARFLAG_FBINDABLE = 0x4;
inline constexpr WORD VARFLAG_FHIDDEN = 0x40;

struct TLIBATTR {
    GUID guid;
    LCID lcid;
    SYSKIND syskind;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
    WORD wLibFlags;
};

struct TYPEATTR {
    GUID guid;
    LCID lcid;
    TYPEKIND typekind;
    WORD cFuncs;      // methods (FUNCDESC)
    WORD cVars;       // properties (VARDESC)
    WORD cImplTypes;  // implemented interfaces of a coclass; the base of a dispatch interface
    WORD wTypeFlags;
    WORD wMajorVerNum;
    WORD wMinorVerNum;
};

// The type of a result, property or parameter: a VARTYPE (VT_I4, VT_BSTR, VT_VOID, ...).
struct ELEMDESC {
    VARTYPE vt;
    USHORT wParamFlags;
};

struct FUNCDESC {
    MEMBERID memid;
    FUNCKIND funckind;  // always FUNC_DISPATCH
    INVOKEKIND invkind;
    SHORT cParams;
    SHORT cParamsOpt;
    ELEMDESC elemdescFunc;        // the result type (VT_VOID for none)
    ELEMDESC* lprgelemdescParam;  // cParams entries, owned by the FUNCDESC
    WORD wFuncFlags;
};

struct VARDESC {
    MEMBERID memid;
    VARKIND varkind;  // always VAR_DISPATCH
    ELEMDESC elemdescVar;
    WORD wVarFlags;
};

static_assert(sizeof(TLIBATTR) == 32);
static_assert(sizeof(TYPEATTR) == 36);
static_assert(sizeof(ELEMDESC) == 4);
static_assert(sizeof(VARDESC) == 16);

// ---------------------------------------------------------------------------------------------
// Interfaces. Every BSTR handed out belongs to the caller; every attribute record handed out is
// given back with the matching Release* call of the same object. Null out pointers for optional
// results (names, help strings) are allowed where noted.
struct ITypeLib;

struct ITypeInfo : IUnknown {
    virtual HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) = 0;
    // index < cFuncs; TYPE_E_ELEMENTNOTFOUND beyond.
    virtual HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) = 0;
    // index < cVars; TYPE_E_ELEMENTNOTFOUND beyond.
    virtual HRESULT GetVarDesc(UINT index, VARDESC** ppVarDesc) = 0;
    // The member's name, then its parameter names, up to cMaxNames of them.
    virtual HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) = 0;
    // For a coclass: the reference of its index-th implemented interface.
    virtual HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) = 0;
    virtual HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) = 0;
    // rgszNames[0] is a member name, the rest its parameter names; letter case is ignored.
    // DISP_E_UNKNOWNNAME (unknown entries get DISPID_UNKNOWN) when a name is not found.
    virtual HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) = 0;
    // memid MEMBERID_NIL describes the type itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    // TYPE_E_ELEMENTNOTFOUND when the reference names a type this library does not hold.
    virtual HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) = 0;
    virtual void ReleaseTypeAttr(TYPEATTR* pTypeAttr) = 0;
    virtual void ReleaseFuncDesc(FUNCDESC* pFuncDesc) = 0;
    virtual void ReleaseVarDesc(VARDESC* pVarDesc) = 0;
};

struct ITypeLib : IUnknown {
    virtual UINT GetTypeInfoCount() = 0;
    virtual HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) = 0;
    // TYPE_E_ELEMENTNOTFOUND when no type carries the guid.
    virtual HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) = 0;
    // index -1 describes the library itself. Any out pointer may be null.
    virtual HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString,
                                     DWORD* pdwHelpContext, BSTR* pBstrHelpFile) = 0;
    virtual void ReleaseTLibAttr(TLIBATTR* pTLibAttr) = 0;
};

// ---------------------------------------------------------------------------------------------
// The description model.
namespace ole::typelib {

struct ParamDesc {
    std::string name;
    VARTYPE type = VT_I4;
    USHORT flags = PARAMFLAG_FIN;
};

enum class MemberKind : uint8_t {
    Property = 1,  // a dispatch property (VARDESC); get and put unless VARFLAG_FREADONLY
    Method = 2,    // a dispatch method (FUNCDESC, INVOKE_FUNC)
};

struct MemberDesc {
    std::string name;
    DISPID id = 0;
    MemberKind kind = MemberKind::Method;
    VARTYPE type = VT_VOID;         // property type, or method result (VT_VOID for none)
    std::vector<ParamDesc> params;  // methods only
    WORD flags = 0;                 // VARFLAG_* for properties, FUNCFLAG_* for methods
    std::string help;
};

// One interface a coclass implements, named by its id (a type of the same library).
struct ImplTypeDesc {
    GUID iid = GUID_NULL;
    INT flags = 0;  // IMPLTYPEFLAG_*
};

struct TypeDesc {
    std::string name;
    GUID guid = GUID_NULL;
    TYPEKIND kind = TKIND_DISPATCH;  // TKIND_DISPATCH or TKIND_COCLASS
    WORD flags = 0;                  // TYPEFLAG_*
    std::string help;
    WORD major = 0;
    WORD minor = 0;
    std::vector<MemberDesc> members;  // dispatch interfaces
    // A coclass: the interfaces of this library it implements. A dispatch interface: its base,
    // at most one, which is IDispatch (flags 0) from the imported stdole; GetRefTypeInfo of the
    // base gives IDispatch in a stand-in for stdole that describes only its name and id.
    std::vector<ImplTypeDesc> implTypes;
};

// A library this one refers to (for example stdole for IDispatch).
struct ImportDesc {
    GUID guid = GUID_NULL;
    WORD major = 1;
    WORD minor = 0;
    std::string name;
};

struct LibraryDesc {
    GUID guid = GUID_NULL;
    std::string name;
    WORD major = 1;
    WORD minor = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_WIN32;
    WORD flags = 0;  // LIBFLAG_*
    std::string help;
    std::vector<ImportDesc> imports;
    std::vector<TypeDesc> types;
};

// The stored form. Encode never fails for a model whose strings and lists fit their 32-bit
// counts. Decode: S_OK, or TYPE_E_INVDATAREAD for anything short, long, unknown or inconsistent
// (wrong magic or format version, a length past the end, bytes left over, bad kind).
std::string Encode(const LibraryDesc& lib);
HRESULT Decode(std::string_view bytes, LibraryDesc* out);

// A type library object over the model; one reference to the caller.
HRESULT CreateTypeLib(LibraryDesc lib, ITypeLib** ppTLib);

// How many type library objects made by this copy of the layer are alive (a type description
// keeps its library alive). Their code belongs to the module that carries this copy, so a module
// must not be unloaded while the count is above zero: its DllCanUnloadNow answers S_FALSE then.
long LiveTypeLibObjects();

// For build-time generators: encodes lib and writes it to path. False (with a message on stderr)
// when the file cannot be written.
bool WriteTypeLibFile(const LibraryDesc& lib, const std::string& path);

}  // namespace ole::typelib

// ---------------------------------------------------------------------------------------------
// Loading and registration.

// Decodes a stored library; TYPE_E_INVDATAREAD for bad bytes.
HRESULT LoadTypeLibFromBytes(const void* data, size_t size, ITypeLib** ppTLib);

// Reads TYPELIB resource 1 from a module file without loading (running) it.
// TYPE_E_CANTLOADLIBRARY when the file cannot be read, is not a module or has no such resource;
// TYPE_E_INVDATAREAD when the resource is damaged.
HRESULT LoadTypeLibFromModule(const std::string& modulePath, ITypeLib** ppTLib);

// Finds the registration TypeLib\{guid}\<major>.<minor>\0\linux64 and loads the library from the
// module file named there. A registered version with the same major and a higher minor also
// serves. TYPE_E_LIBNOTREGISTERED when no registration fits; the errors of
// LoadTypeLibFromModule otherwise; TYPE_E_REGISTRYACCESS when the registry cannot be read.
HRESULT LoadRegTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** ppTLib);

// Reads the module's TYPELIB resource 1 and writes its registration (layout at the top) in one
// registry transaction. expectedLibId, unless GUID_NULL, must match the library's id
// (TYPE_E_INVDATAREAD otherwise). helpDir may be empty. Errors: those of LoadTypeLibFromModule,
// TYPE_E_REGISTRYACCESS when the registry cannot be written.
HRESULT RegisterTypeLibForModule(const std::string& modulePath, REFGUID expectedLibId,
                                 const std::string& helpDir);

// Removes TypeLib\{libid}\<major>.<minor> (and TypeLib\{libid} when no version is left) in one
// transaction. TYPE_E_LIBNOTREGISTERED when that version was not registered;
// TYPE_E_REGISTRYACCESS when the registry cannot be written. lcid and syskind are accepted for
// the familiar signature; the registration has one locale and one platform.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                          SYSKIND syskind);

// The versions (major, minor) registered under TypeLib\{libid}, in the registry's order; keys
// that are no version are skipped. S_OK with none when the library is not registered;
// TYPE_E_REGISTRYACCESS when the registry cannot be read.
HRESULT RegisteredTypeLibVersions(REFGUID libid, std::vector<std::pair<WORD, WORD>>* versions);

namespace ole {

// The registry subkey of our platform under TypeLib\{...}\M.m\0.
inline constexpr const char* kTypeLibPlatformKey = "linux64";

// Per-process cache of one registered library, so controls do not reread the module file on every
// GetTypeInfo. The first successful load is kept until Reset(); failures are not cached. Each copy
// of this layer (each module links its own) has its own caches, released when that copy is
// unloaded. A kept library is a live object of the module (LiveTypeLibObjects), so a module that
// fills a cache cannot be unloaded before it calls Reset(). Thread-safe.
class TypeLibCache {
public:
    explicit TypeLibCache(const GUID& libid) : libid_(libid) {}
    ~TypeLibCache();
    TypeLibCache(const TypeLibCache&) = delete;
    TypeLibCache& operator=(const TypeLibCache&) = delete;

    const GUID& LibId() const { return libid_; }
    // LoadRegTypeLib(libid, major, minor, lcid) the first time; the kept library afterwards.
    HRESULT GetTypeLib(WORD major, WORD minor, LCID lcid, ITypeLib** ppTLib);
    // The type with the given guid from the cached library.
    HRESULT GetTypeInfoOfGuid(WORD major, WORD minor, LCID lcid, REFGUID guid, ITypeInfo** ppTInfo);
    // Lets the library go (the next request loads it again).
    void Reset();

private:
    GUID libid_;
    std::mutex mutex_;
    ITypeLib* lib_ = nullptr;
};

// The process-wide cache of the library libid (created on first use, lives until exit).
TypeLibCache* GetTypeLibCache(REFGUID libid);

}  // namespace ole

// The object layer's core: the binary contract between hosts (pinlark, ctlhost, portio) and
// component modules (VESKO.OCX).
//
// Everything here crosses a shared-library boundary, so the rules are strict:
//  - interfaces are structs of pure virtual functions with no data and no virtual destructor, so
//    the vtable layout is fixed by declaration order; never reorder or change a published
//    interface, add a new one instead;
//  - objects are reference counted (AddRef/Release); whoever receives an interface pointer through
//    an out parameter owns one reference;
//  - no C++ exception ever leaves a method of an interface: failures are HRESULTs;
//  - plain structs keep their widths on 64-bit Linux (LONG and HRESULT are 32 bits), checked by
//    static_assert below;
//  - text crosses the boundary as BSTR: UTF-16 (char16_t), length-prefixed, allocated only with
//    SysAllocString* and freed only with SysFreeString.
//
// Threading: the layer is built for one user-interface thread per process; reference counts are
// atomic, nothing else is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

// ---------------------------------------------------------------------------------------------
// Basic types
using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using LONG = int32_t;
using ULONG = uint32_t;
using UINT = uint32_t;
using INT = int32_t;
using BOOL = int32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using DISPID = int32_t;
using MEMBERID = DISPID;
using LCID = uint32_t;
using VARTYPE = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// BOOL arguments and results: nonzero is true (success).
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_EN_US = 0x0409;

// ---------------------------------------------------------------------------------------------
// GUIDs
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

constexpr bool operator==(const GUID& a, const GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) {
        return false;
    }
    for (int i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) {
            return false;
        }
    }
    return true;
}

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

// "{A1B182C3-9DAA-11CF-84EB-444553540000}" (upper-case hex, with braces).
std::string GuidToString(const GUID& g);
// Accepts the braced form above, any letter case; false (and *out untouched) on anything else.
bool GuidFromString(std::string_view text, GUID* out);

// The 16 bytes of a GUID as stored in files and streams (Data1..Data3 little-endian).
void GuidToBytes(const GUID& g, uint8_t out[16]);
GUID GuidFromBytes(const uint8_t in[16]);

// Well-known interface ids of the object model.
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IClassFactory = {
    0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IStream = {
    0x0000000C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPersist = {
    0x0000010C, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IDispatch = {
    0x00020400, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeInfo = {
    0x00020401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ITypeLib = {
    0x00020402, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
inline constexpr IID IID_IPersistStreamInit = {
    0x7FD52380, 0x4E07, 0x101B, {0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13}};
// The standard automation type library (stdole), which declares IDispatch.
inline constexpr GUID LIBID_stdole = {
    0x00020430, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// ---------------------------------------------------------------------------------------------
// Result codes
constexpr bool SUCCEEDED(HRESULT hr) {
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
constexpr HRESULT MakeHr(uint32_t v) {
    return static_cast<HRESULT>(v);
}

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = MakeHr(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = MakeHr(0x80004002);
inline constexpr HRESULT E_POINTER = MakeHr(0x80004003);
inline constexpr HRESULT E_ABORT = MakeHr(0x80004004);
inline constexpr HRESULT E_FAIL = MakeHr(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = MakeHr(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = MakeHr(0x80070005);
inline constexpr HRESULT E_OUTOFMEMORY = MakeHr(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = MakeHr(0x80070057);
inline constexpr HRESULT STG_E_INVALIDFUNCTION = MakeHr(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = MakeHr(0x80030002);
inline constexpr HRESULT STG_E_WRITEFAULT = MakeHr(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = MakeHr(0x8003001E);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHr(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHr(0x80040111);
inline constexpr HRESULT REGDB_E_READREGDB = MakeHr(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = MakeHr(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = MakeHr(0x80040152);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHr(0x80040154);
inline constexpr HRESULT SELFREG_E_TYPELIB = MakeHr(0x80040200);
inline constexpr HRESULT SELFREG_E_CLASS = MakeHr(0x80040201);
inline constexpr HRESULT CO_E_CLASSSTRING = MakeHr(0x800401F3);
inline constexpr HRESULT CO_E_DLLNOTFOUND = MakeHr(0x800401F8);
inline constexpr HRESULT CO_E_ERRORINDLL = MakeHr(0x800401F9);
inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = MakeHr(0x80020001);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = MakeHr(0x80020003);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = MakeHr(0x80020004);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHr(0x80020005);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = MakeHr(0x80020006);
inline constexpr HRESULT DISP_E_NONAMEDARGS = MakeHr(0x80020007);
inline constexpr HRESULT DISP_E_BADVARTYPE = MakeHr(0x80020008);
inline constexpr HRESULT DISP_E_EXCEPTION = MakeHr(0x80020009);
inline constexpr HRESULT DISP_E_OVERFLOW = MakeHr(0x8002000A);
inline constexpr HRESULT DISP_E_BADINDEX = MakeHr(0x8002000B);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = MakeHr(0x8002000E);
inline constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = MakeHr(0x8002000F);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = MakeHr(0x8002801D);
inline constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = MakeHr(0x8002802B);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = MakeHr(0x80029C4A);
inline constexpr HRESULT TYPE_E_INVDATAREAD = MakeHr(0x80028018);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = MakeHr(0x8002801C);

// The standard message text of a result code ("Type mismatch", "Overflow", "Class not
// registered", ...); for an unknown code "Unexpected error (0x8xxxxxxx)". Never empty.
std::string HResultMessage(HRESULT hr);

namespace ole {
// A one-line description of the last failure of the loader, the registry file or a type library
// load on the calling thread (which file, the system's own reason), for messages to the user;
// empty after a success. HRESULTs stay the contract; this only adds the detail.
std::string LastErrorDetail();
}  // namespace ole

// ---------------------------------------------------------------------------------------------
// Text
// Allocates a BSTR holding a copy of the text; nullptr for a null argument or when memory is short.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);  // accepts nullptr
UINT SysStringLen(BSTR text);   // 0 for nullptr
// Conversions between UTF-8 (the rest of the program) and BSTR.
BSTR SysAllocStringUtf8(std::string_view utf8);
std::string BstrToUtf8(BSTR text);  // "" for nullptr

// ---------------------------------------------------------------------------------------------
// VARIANT: the argument and result of every late-bound call.
enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UNKNOWN = 13,
    VT_UI1 = 17,
    VT_VOID = 24,
    VT_HRESULT = 25,
    VT_BYREF = 0x4000,
    VT_TYPEMASK = 0x0FFF,
};

struct IUnknown;
struct IDispatch;

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;               // VT_I4
        BYTE bVal;               // VT_UI1
        SHORT iVal;              // VT_I2
        float fltVal;            // VT_R4
        double dblVal;           // VT_R8
        VARIANT_BOOL boolVal;    // VT_BOOL
        SCODE scode;             // VT_ERROR
        BSTR bstrVal;            // VT_BSTR
        IUnknown* punkVal;       // VT_UNKNOWN
        IDispatch* pdispVal;     // VT_DISPATCH
        BYTE* pbVal;             // VT_BYREF | VT_UI1
        SHORT* piVal;            // VT_BYREF | VT_I2
        LONG* plVal;             // VT_BYREF | VT_I4
        float* pfltVal;          // VT_BYREF | VT_R4
        double* pdblVal;         // VT_BYREF | VT_R8
        VARIANT_BOOL* pboolVal;  // VT_BYREF | VT_BOOL
        BSTR* pbstrVal;          // VT_BYREF | VT_BSTR
        VARIANT* pvarVal;        // VT_BYREF | VT_VARIANT
        void* byref;             // any VT_BYREF
    };
};
static_assert(sizeof(VARIANT) == 16);
using VARIANTARG = VARIANT;

void VariantInit(VARIANT* v);                            // VT_EMPTY
HRESULT VariantClear(VARIANT* v);                        // frees a BSTR, releases an interface
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);  // deep copy; dest is cleared first
// Flags of VariantChangeType. VARIANT_ALPHABOOL turns a boolean into "True"/"False" instead of
// "-1"/"0"; the others are accepted and have no effect (there is one fixed locale).
inline constexpr WORD VARIANT_NOVALUEPROP = 0x1;
inline constexpr WORD VARIANT_ALPHABOOL = 0x2;
inline constexpr WORD VARIANT_NOUSEROVERRIDE = 0x4;
inline constexpr WORD VARIANT_LOCALBOOL = 0x10;

// Converts src to the type vt into dest (dest may equal src), following the automation rules.
// On failure dest is left as it was.
//  - Sources: empty, I2, I4, R4, R8, BSTR, BOOL, UI1, the by-reference forms of these and a
//    by-reference VARIANT holding one of them. NULL, objects and error codes give
//    DISP_E_TYPEMISMATCH; a null reference gives E_INVALIDARG.
//  - Targets: VT_I2, VT_I4, VT_R4, VT_R8, VT_BSTR, VT_BOOL, VT_UI1; others give DISP_E_BADVARTYPE.
//  - Text to number, in the one fixed locale "C": ASCII blanks around, an optional sign, decimal
//    digits with an optional "." fraction and an optional exponent ("1e3", "2.5E-1"); no
//    thousands separators, no hex. Anything else is DISP_E_TYPEMISMATCH. The decimal value is
//    rounded exactly (not through a double) to an integer target, half to even (2.5 -> 2,
//    3.5 -> 4, -2.5 -> -2). Text to BOOL also takes "True"/"False" in any letter case.
//  - Floating to integer rounds half to even; NaN, infinities and values outside the target's
//    range (after rounding) give DISP_E_OVERFLOW; so does BOOL true (-1) to VT_UI1.
//  - BOOL true is -1 as a number; any nonzero number is true.
//  - Number to text: integers in decimal; R8 and R4 in the shortest form that reads back exactly,
//    plain for decimal exponents -5 to 14 ("0.1", "1234.5"), else scientific ("1E+20",
//    "1.5E-07"); BOOL as "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL.
//  - The empty variant converts to 0, "" or false.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, WORD flags, VARTYPE vt);

// ---------------------------------------------------------------------------------------------
// Late-bound calls
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
inline constexpr DISPID DISPID_PROPERTYPUT = -3;
inline constexpr DISPID DISPID_ABOUTBOX = -552;

// Arguments are stored in reverse order (rgvarg[cArgs-1] is the first); a property put passes its
// value as rgvarg[0] with the named argument DISPID_PROPERTYPUT.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

// Filled by a member that fails with DISP_E_EXCEPTION; the caller frees the BSTRs.
struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

// ---------------------------------------------------------------------------------------------
// Interfaces
struct ITypeInfo;
struct ITypeLib;

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    // Names compare without regard to letter case.
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                  DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                           UINT* puArgErr) = 0;
};

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};

struct ISequentialStream : IUnknown {
    // Reads up to cb bytes; *pcbRead (may be null) gets the count; fewer bytes only at the end.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

inline constexpr DWORD STREAM_SEEK_SET = 0;
inline constexpr DWORD STREAM_SEEK_CUR = 1;
inline constexpr DWORD STREAM_SEEK_END = 2;

struct IStream : ISequentialStream {
    virtual HRESULT Seek(int64_t dlibMove, DWORD dwOrigin, uint64_t* plibNewPosition) = 0;
    virtual HRESULT SetSize(uint64_t libNewSize) = 0;
};

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
};

struct IPersistStreamInit : IPersist {
    virtual HRESULT IsDirty() = 0;  // S_OK when modified since the last save, else S_FALSE
    virtual HRESULT Load(IStream* pStm) = 0;
    virtual HRESULT Save(IStream* pStm, BOOL fClearDirty) = 0;
    virtual HRESULT GetSizeMax(uint64_t* pCbSize) = 0;
    virtual HRESULT InitNew() = 0;
};

// ---------------------------------------------------------------------------------------------
// Creating objects (host side)
//
// Looks the class up in the registry (the per-user file layered over the machine-wide one, see
// ole/registry.h), loads its module if needed, asks the
// module's DllGetClassObject for the class factory and creates one object. Results:
// REGDB_E_CLASSNOTREG when the class is not registered, CO_E_DLLNOTFOUND when its module file
// cannot be loaded, CO_E_ERRORINDLL when the module lacks the entry points, E_ACCESSDENIED when a
// privileged process or root refuses a module that root did not place (see ole/module.h), or the
// factory's own result. ole::LastErrorDetail() says which file and why.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv);
inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
HRESULT CoGetClassObject(REFCLSID clsid, DWORD dwClsContext, void* reserved, REFIID riid,
                         void** ppv);
// "VESKO.VeskoCtrl.1" -> class id, through the registry; CO_E_CLASSSTRING when unknown.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
HRESULT CLSIDFromProgIDUtf8(std::string_view progId, CLSID* clsid);
// Closes every loaded module whose DllCanUnloadNow answers S_OK; a module is never closed
// otherwise.
void CoFreeUnusedLibraries();

// A growable stream in memory (position 0, size 0 or a copy of the given bytes). One reference.
HRESULT CreateStreamOnMemory(const void* data, size_t size, IStream** ppStm);
// Copies a memory stream's whole content (for saving); E_INVALIDARG for a stream of another kind.
HRESULT GetMemoryStreamBytes(IStream* pStm, std::string* out);

// ---------------------------------------------------------------------------------------------
// A small owning pointer for interface references.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over one reference already owned by the caller.
    static ComPtr Attach(T* p) {
        ComPtr c;
        c.p_ = p;
        return c;
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_) {
            p_->AddRef();
        }
    }
    ComPtr(ComPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    ComPtr& operator=(ComPtr o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~ComPtr() { Reset(); }
    void Reset() {
        if (p_) {
            T* p = p_;
            p_ = nullptr;
            p->Release();
        }
    }
    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For out parameters: releases what is held and returns the slot.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    T* Detach() {
        T* p = p_;
        p_ = nullptr;
        return p;
    }

private:
    T* p_ = nullptr;
};

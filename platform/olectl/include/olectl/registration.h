// Registration of a module's classes and type library, and the module's type library cache.
//
// The functions return nonzero on success and FALSE on failure; ole::LastErrorDetail() then says
// what went wrong (which file, which key). hInstance names the module whose resources (type name
// strings, the TYPELIB resource) and file path are used; it must be the current module's
// (AfxGetInstanceHandle()). Each registration or removal is one registry transaction. In a module
// whose InitInstance refused it, every one of them fails.
#pragma once

#include "olectl/afx.h"

namespace ole {
class TypeLibCache;
}
using CTypeLibCache = ole::TypeLibCache;

// nRegFlags for AfxOleRegisterControlClass.
inline constexpr int afxRegDefault = 0x0000;

// Registers a control class: its type name (string resource idTypeName), the module file as its
// in-process server, its ProgID, toolbox bitmap idBitmap, its OLEMISC_* status bits and its type
// library with version. VESKO is not insertable, so this kit registers none that is; nRegFlags
// stays for the call's fixed shape (docs/component.md) and is afxRegDefault.
BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, const char* pszProgID,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor);

// Registers a property page class: its type name (string resource idTypeName) and the module file
// as its in-process server; a page has no ProgID.
BOOL AfxOleRegisterPropertyPageClass(HINSTANCE hInstance, REFCLSID clsid, UINT idTypeName);

// Removes a class's registration and, when pszProgID is given, the ProgID's (only while that
// ProgID still names this class). Removing what is not registered succeeds.
BOOL AfxOleUnregisterClass(REFCLSID clsid, const char* pszProgID);

// Registers the type library in TYPELIB resource 1 of the module file (pszFileName, or the module
// of hInstance when null); the library must carry the id tlid. pszHelpDir: the help folder, or
// null for the module's folder.
BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, const char* pszFileName = nullptr,
                           const char* pszHelpDir = nullptr);

// Removes the registration of the type library tlid: the given version, or every registered
// version when both numbers are 0. FALSE when no such version is registered.
BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor = 0, WORD wVerMinor = 0, LCID lcid = 0);

// The current module's cache of the type library tlid (one per library per module; never null).
CTypeLibCache* AfxGetTypeLibCache(const GUID* pTypeLibID);

// A string resource of the current module in the locale 0x0409 (falling back as resource lookup
// does); empty when the module has no such string.
std::string AfxLoadString(UINT nID);

/*
 * Registers and unregisters the module's controls, property pages and type libraries. The
 * functions check their arguments, collect strings and the module path from the current module,
 * and pass the work to the registry layer. They all refuse if the module failed to initialise, and
 * report any failure as a plain FALSE.
 */
#include "olectl/registration.h"

#include <cstdlib>
#include <string>
#include <vector>

#include "ole/classreg.h"
#include "ole/registry.h"
#include "ole/resource.h"
#include "ole/typelib.h"

namespace {

// The registration functions serve the module they are linked into; another module's handle
// would make them write that module's path with this module's strings.
bool IsCurrentModule(HINSTANCE hInstance) {
    return hInstance != nullptr && hInstance == AfxGetInstanceHandle();
}

// A module whose InitInstance refused it serves nothing, registration included.
bool ModuleRefused() {
    return AfxGetModuleState()->m_init.load() == AFX_MODULE_STATE::Init::Failed;
}

// A missing string and an empty one look the same here; both fail, so no class is registered
// without a readable name.
bool TypeName(UINT id, std::string* out) {
    *out = AfxLoadString(id);
    return !out->empty();
}

}  // namespace

std::string AfxLoadString(UINT nID) {
    // Rejects instead of truncating: 0x10001 cut to a WORD would silently load string 1.
    if (nID > 0xFFFF) {
        return {};
    }
    return ole::resource::ModuleResources().String(static_cast<WORD>(nID)).value_or(std::string());
}

BOOL AfxOleRegisterControlClass(HINSTANCE hInstance, REFCLSID clsid, const char* pszProgID,
                                UINT idTypeName, UINT idBitmap, int nRegFlags, DWORD dwMiscStatus,
                                REFGUID tlid, WORD wVerMajor, WORD wVerMinor) {
    static_cast<void>(nRegFlags);
    ole::classreg::ControlClass cls;
    // TypeName also fills cls.typeName, and runs last so that the string is loaded only once the
    // other checks have passed.
    if (ModuleRefused() || !IsCurrentModule(hInstance) || pszProgID == nullptr ||
        idBitmap > 0xFFFF || !TypeName(idTypeName, &cls.typeName)) {
        return FALSE;
    }
    cls.clsid = clsid;
    cls.progId = pszProgID;
    cls.modulePath = AfxGetModuleState()->m_modulePath;
    cls.toolboxBitmapId = static_cast<WORD>(idBitmap);
    cls.miscStatus = dwMiscStatus;
    cls.typeLib = tlid;
    cls.typeLibMajor = wVerMajor;
    cls.typeLibMinor = wVerMinor;
    return SUCCEEDED(ole::classreg::RegisterControlClass(cls)) ? TRUE : FALSE;
}

BOOL AfxOleRegisterPropertyPageClass(HINSTANCE hInstance, REFCLSID clsid, UINT idTypeName) {
    ole::classreg::PropertyPageClass cls;
    if (ModuleRefused() || !IsCurrentModule(hInstance) || !TypeName(idTypeName, &cls.typeName)) {
        return FALSE;
    }
    cls.clsid = clsid;
    cls.modulePath = AfxGetModuleState()->m_modulePath;
    return SUCCEEDED(ole::classreg::RegisterPropertyPageClass(cls)) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterClass(REFCLSID clsid, const char* pszProgID) {
    if (ModuleRefused()) {
        return FALSE;
    }
    // Null is accepted because property pages are registered without a ProgID.
    std::string progId = pszProgID != nullptr ? pszProgID : "";
    return SUCCEEDED(ole::classreg::UnregisterClass(clsid, progId)) ? TRUE : FALSE;
}

BOOL AfxOleRegisterTypeLib(HINSTANCE hInstance, REFGUID tlid, const char* pszFileName,
                           const char* pszHelpDir) {
    std::string path;
    if (ModuleRefused()) {
        return FALSE;
    }
    // An explicit file name wins, and hInstance is then not examined; the handle matters only when
    // the module's own path is used.
    if (pszFileName != nullptr) {
        path = pszFileName;
    } else if (IsCurrentModule(hInstance)) {
        path = AfxGetModuleState()->m_modulePath;
    } else {
        return FALSE;
    }
    std::string helpDir = pszHelpDir != nullptr ? pszHelpDir : "";
    return SUCCEEDED(RegisterTypeLibForModule(path, tlid, helpDir)) ? TRUE : FALSE;
}

BOOL AfxOleUnregisterTypeLib(REFGUID tlid, WORD wVerMajor, WORD wVerMinor, LCID lcid) {
    std::vector<std::pair<WORD, WORD>> versions;
    if (ModuleRefused()) {
        return FALSE;
    }
    // Version 0.0 stands for every registered version: with 1.0 and 1.1 present, passing 0 and 0
    // tries to remove both.
    if (wVerMajor != 0 || wVerMinor != 0) {
        versions.emplace_back(wVerMajor, wVerMinor);
    } else if (FAILED(RegisteredTypeLibVersions(tlid, &versions))) {
        return FALSE;
    }
    // Having nothing to remove counts as failure.
    if (versions.empty()) {
        return FALSE;
    }
    BOOL all = TRUE;
    // The remaining versions are still tried after one fails; the result is TRUE only if all were
    // removed.
    for (const auto& [major, minor] : versions) {
        if (FAILED(UnRegisterTypeLib(tlid, major, minor, lcid, SYS_WIN32))) {
            all = FALSE;
        }
    }
    return all;
}

CTypeLibCache* AfxGetTypeLibCache(const GUID* pTypeLibID) {
    // The id is dereferenced, so it must not be null.
    return ole::GetTypeLibCache(*pTypeLibID);
}

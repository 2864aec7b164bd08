// The module side of loading: the four entry points every component module exports, and the
// loader calls that the host side (CoGetClassObject, olereg) is built on.
//
// A component module is built with the CMake helper
//     ole_add_module(VESKO OUTPUT_NAME VESKO SUFFIX .OCX SOURCES ...)
// which makes a MODULE library with hidden visibility, links this layer into it and applies a
// version script that exports exactly DllRegisterServer, DllUnregisterServer, DllGetClassObject
// and DllCanUnloadNow. The module defines them with the signatures declared below (their
// declarations here carry default visibility, so the definitions are exported).
//
// Each module links its own copy of this layer; nothing of it is shared between modules and
// hosts except through the interfaces of ole/ole.h. BSTRs are plain malloc blocks and may be freed
// by any copy.
//
// Loader rules: a module is opened with dlopen(RTLD_NOW | RTLD_LOCAL) once per real path per
// process and closed only by CoFreeUnusedLibraries after its DllCanUnloadNow answered S_OK.
// The loader's table is guarded by a mutex.
#pragma once

#include <string>

#include "ole/ole.h"

extern "C" {
__attribute__((visibility("default"))) HRESULT DllRegisterServer();
__attribute__((visibility("default"))) HRESULT DllUnregisterServer();
__attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid,
                                                                 void** ppv);
__attribute__((visibility("default"))) HRESULT DllCanUnloadNow();
}

namespace ole {

using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();

// The entry points of one loaded module. A missing export is null.
struct ModuleEntryPoints {
    std::string path;  // the real (absolute, symlink-free) path that was opened
    DllRegisterServerFn registerServer = nullptr;
    DllUnregisterServerFn unregisterServer = nullptr;
    DllGetClassObjectFn getClassObject = nullptr;
    DllCanUnloadNowFn canUnloadNow = nullptr;
};

// Opens a module (or finds it already open) and reads its exports. The path must name an existing
// file; a relative path is taken from the current folder. CO_E_DLLNOTFOUND when the file does not
// exist; CO_E_ERRORINDLL when it cannot be loaded (not a module, missing libraries or symbols) or
// exports none of the four entry points; E_ACCESSDENIED in a privileged process (trust/trust.h)
// or one running as root (with its own environment too) when root did not place the file: it or a
// folder above it belongs to another user or can be written by others. ole::LastErrorDetail() then
// says why (for a refusal: the file and the reason).
HRESULT LoadModule(const std::string& path, ModuleEntryPoints* out);

// True while this process holds the module open through the loader.
bool IsModuleLoaded(const std::string& path);

// The real path of the module (or program) file that contains the given code or data address;
// empty when it cannot be found. Modules pass the address of one of their own functions to learn
// the path they write into the registry.
std::string ModulePathOf(const void* address);

}  // namespace ole

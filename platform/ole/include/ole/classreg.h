// Registration of classes in the registry, for the control framework's register and unregister
// calls. Each function writes or removes all its keys in ONE registry transaction, so a failure
// leaves nothing half-written. Re-registering overwrites the same keys with the same values.
//
// Keys written for a control class {C} with ProgID P (all under HKEY_CLASSES_ROOT):
//   CLSID\{C}                     default = type name
//   CLSID\{C}\InprocServer32      default = module path
//   CLSID\{C}\ProgID              default = P
//   CLSID\{C}\Control             (no values)
//   CLSID\{C}\MiscStatus          default = "0"
//   CLSID\{C}\MiscStatus\1        default = status bits, decimal
//   CLSID\{C}\ToolboxBitmap32     default = "<module path>, <bitmap id>"
//   CLSID\{C}\TypeLib             default = "{library id}"
//   CLSID\{C}\Version             default = "<major>.<minor>" of the type library, decimal
//   CLSID\{C}\Insertable          only for insertable classes
//   P                             default = type name
//   P\CLSID                       default = "{C}"
// For a property page class: CLSID\{C} (type name) and CLSID\{C}\InprocServer32 only.
//
// Results: S_OK; E_INVALIDARG for an empty type name or module path, a relative module path, or a
// ProgID that is empty where required, contains "\" or starts with "{"; REGDB_E_WRITEREGDB when
// the registry cannot be written (ole::LastErrorDetail() says why).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ole/ole.h"

namespace ole::classreg {

struct ControlClass {
    CLSID clsid = GUID_NULL;
    std::string progId;
    std::string typeName;
    std::string modulePath;  // absolute; the framework finds it with ole::ModulePathOf
    WORD toolboxBitmapId = 1;
    bool insertable = false;
    DWORD miscStatus = 0;
    GUID typeLib = GUID_NULL;
    WORD typeLibMajor = 1;
    WORD typeLibMinor = 0;
};
HRESULT RegisterControlClass(const ControlClass& cls);

struct PropertyPageClass {
    CLSID clsid = GUID_NULL;
    std::string typeName;
    std::string modulePath;
};
HRESULT RegisterPropertyPageClass(const PropertyPageClass& cls);

// Removes CLSID\{clsid} with everything under it and, when progId is not empty, the key progId,
// but only while its CLSID value still names this class (another class's ProgID is left alone).
// Removing what is not there succeeds.
HRESULT UnregisterClass(REFCLSID clsid, const std::string& progId);

// Removes every class under HKEY_CLASSES_ROOT\CLSID whose InprocServer32 names `modulePath` (as
// written, or the same file through another path), and every ProgID whose CLSID names one of those
// classes; what olereg -u does after the module's own DllUnregisterServer, so that a module that
// stops early leaves no class pointing at it. One transaction in the current write scope. S_OK
// with *removed set to the number of classes removed (0 when none named the module);
// REGDB_E_WRITEREGDB or REGDB_E_READREGDB when the registry cannot be changed.
HRESULT UnregisterModuleClasses(const std::string& modulePath, size_t* removed);

// Every class under HKEY_CLASSES_ROOT\CLSID, in stored order: what olereg --list shows and what
// a host offers (the controls among them).
struct RegisteredClass {
    CLSID clsid = GUID_NULL;
    std::string key;     // the class's key name as stored
    std::string progId;  // empty when none
    std::string typeName;
    std::string modulePath;
    bool isControl = false;  // the class's key has a Control subkey
};
HRESULT ListClasses(std::vector<RegisteredClass>* out);

}  // namespace ole::classreg

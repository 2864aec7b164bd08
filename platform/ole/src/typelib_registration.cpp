// The registry side of type libraries: loading one from a module file or its registration,
// registering and unregistering it, and listing the registered versions.
#include "ole/typelib.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/text.h"
#include "error.h"
#include "ole/com.h"
#include "ole/registry.h"
#include "ole/resource.h"

namespace {

using ole::typelib::LibraryDesc;

// Connects type libraries with the registry and the module files that carry them. Registration
// loads the library from a module to learn its id and version, then writes the module path under a
// key built from both. LoadRegTypeLib goes the other way: it picks a version, finds the path,
// loads the module and checks the id. Both pass through LoadTypeLibFromModule, which extracts the
// resource and has its bytes decoded and wrapped in an object. Lookups read a Snapshot, and
// changes are made inside a Transact call.
std::string VersionKey(WORD major, WORD minor) {
    char buf[16];
    // Both numbers are hexadecimal, so major 1 and minor 10 give "1.a". The longest result,
    // "ffff.ffff", needs 10 bytes with its terminator.
    std::snprintf(buf, sizeof buf, "%x.%x", static_cast<unsigned>(major),
                  static_cast<unsigned>(minor));
    return buf;
}

std::string LibKey(const GUID& libid) {
    return "HKEY_CLASSES_ROOT\\TypeLib\\" + GuidToString(libid);
}

}  // namespace

HRESULT LoadTypeLibFromBytes(const void* data, size_t size, ITypeLib** ppTLib) {
    if (ppTLib == nullptr) {
        return E_POINTER;
    }
    *ppTLib = nullptr;
    // Null with size 0 is let through as an empty view, which Decode rejects as
    // TYPE_E_INVDATAREAD.
    if (data == nullptr && size != 0) {
        return E_INVALIDARG;
    }
    LibraryDesc lib;
    const HRESULT hr = ole::typelib::Decode(
        std::string_view(static_cast<const char*>(data), data == nullptr ? 0 : size), &lib);
    if (FAILED(hr)) {
        return hr;
    }
    return ole::typelib::CreateTypeLib(std::move(lib), ppTLib);
}

HRESULT LoadTypeLibFromModule(const std::string& modulePath, ITypeLib** ppTLib) {
    // Cleared first because an empty detail is later taken to mean that the resource reader left
    // no explanation of its own.
    ole::ClearErrorDetail();
    if (ppTLib == nullptr) {
        return E_POINTER;
    }
    *ppTLib = nullptr;
    std::string blob;
    HRESULT hr = ole::resource::ReadModuleFileResources(modulePath, &blob);
    // S_FALSE counts as success for FAILED, so the comparison with S_OK is what turns a module
    // without resources into an error.
    if (hr != S_OK) {
        if (hr == S_FALSE) {
            ole::SetErrorDetail(modulePath + " carries no resources");
        } else if (ole::LastErrorDetail().empty()) {
            ole::SetErrorDetail("cannot read the module file " + modulePath);
        }
        return TYPE_E_CANTLOADLIBRARY;
    }
    ole::resource::Table table;
    if (FAILED(ole::resource::Table::Parse(blob, &table))) {
        ole::SetErrorDetail("the resources of " + modulePath + " are damaged");
        return TYPE_E_INVDATAREAD;
    }
    const auto bytes = table.Find(ole::resource::Type::TypeLib, 1, ole::resource::kLangNeutral);
    if (!bytes) {
        ole::SetErrorDetail(modulePath + " has no type library (resource TYPELIB 1)");
        return TYPE_E_CANTLOADLIBRARY;
    }
    hr = LoadTypeLibFromBytes(bytes->data(), bytes->size(), ppTLib);
    if (hr == TYPE_E_INVDATAREAD) {
        ole::SetErrorDetail("the type library in " + modulePath + " is damaged");
    }
    return hr;
}

// The major version must match exactly, and the highest minor at or above the requested one wins.
// With 1.0, 1.3, 1.5 and 2.7 registered, a request for 1.2 loads 1.5, and one for 1.6 ends in
// TYPE_E_LIBNOTREGISTERED.
HRESULT LoadRegTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID lcid,
                       ITypeLib** ppTLib) {
    ole::ClearErrorDetail();
    if (ppTLib == nullptr) {
        return E_POINTER;
    }
    *ppTLib = nullptr;
    ole::registry::Tree tree;
    if (FAILED(ole::registry::Snapshot(&tree))) {
        return TYPE_E_REGISTRYACCESS;
    }
    const std::string libKey = LibKey(libid);
    std::string best;
    // Lies below any WORD, so a minor version of 0 can win the first comparison.
    int bestMinor = -1;
    for (const std::string& v : tree.SubKeys(libKey)) {
        WORD major = 0;
        WORD minor = 0;
        if (base::ParseVersionKey(v, &major, &minor) && major == wVerMajor && minor >= wVerMinor &&
            minor > bestMinor) {
            best = v;
            bestMinor = minor;
        }
    }
    if (best.empty()) {
        ole::SetErrorDetail("type library " + GuidToString(libid) + " version " +
                            VersionKey(wVerMajor, wVerMinor) + " is not registered");
        return TYPE_E_LIBNOTREGISTERED;
    }
    const std::string versionKey = libKey + "\\" + best;
    char lcidText[16];
    std::snprintf(lcidText, sizeof lcidText, "%x", static_cast<unsigned>(lcid));
    std::optional<std::string> path;
    // The requested locale is tried first, in hexadecimal (0x409 becomes "409"), then 0, the one
    // locale key that RegisterTypeLibForModule writes.
    for (const std::string& loc : {std::string(lcidText), std::string("0")}) {
        std::string key = versionKey;
        key += '\\';
        key += loc;
        key += '\\';
        key += ole::kTypeLibPlatformKey;
        path = tree.GetValue(key, "");
        if (path) {
            break;
        }
    }
    if (!path || path->empty()) {
        ole::SetErrorDetail("type library " + GuidToString(libid) + " has no module for " +
                            ole::kTypeLibPlatformKey);
        return TYPE_E_LIBNOTREGISTERED;
    }
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibFromModule(*path, &lib);
    if (FAILED(hr)) {
        return hr;
    }
    TLIBATTR* attr = nullptr;
    hr = lib->GetLibAttr(&attr);
    if (FAILED(hr)) {
        lib->Release();
        return hr;
    }
    // The file at the registered path can be replaced after registration, so the id is read from
    // the loaded library and compared before the caller gets it.
    const bool same = attr->guid == libid;
    lib->ReleaseTLibAttr(attr);
    if (!same) {
        lib->Release();
        ole::SetErrorDetail("the module " + *path + " registered for type library " +
                            GuidToString(libid) + " carries another library");
        return TYPE_E_CANTLOADLIBRARY;
    }
    *ppTLib = lib;
    return S_OK;
}

HRESULT RegisterTypeLibForModule(const std::string& modulePath, REFGUID expectedLibId,
                                 const std::string& helpDir) {
    // Makes the path absolute and resolves symbolic links, so the registered value does not depend
    // on the current directory. Given a null buffer, realpath allocates the result, hence the free
    // below.
    char* real = ::realpath(modulePath.c_str(), nullptr);
    if (real == nullptr) {
        ole::SetErrorDetail("cannot find the module " + modulePath);
        return TYPE_E_CANTLOADLIBRARY;
    }
    const std::string path = real;
    std::free(real);
    ITypeLib* lib = nullptr;
    HRESULT hr = LoadTypeLibFromModule(path, &lib);
    if (FAILED(hr)) {
        return hr;
    }
    TLIBATTR* attr = nullptr;
    ole::Bstr help;
    hr = lib->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        hr = lib->GetDocumentation(-1, nullptr, help.Put(), nullptr, nullptr);
    }
    if (FAILED(hr)) {
        // Not null here when GetLibAttr succeeded and GetDocumentation then failed.
        if (attr != nullptr) {
            lib->ReleaseTLibAttr(attr);
        }
        lib->Release();
        return hr;
    }
    // Copied because the values are needed for the keys below, after ReleaseTLibAttr has deleted
    // the struct.
    const TLIBATTR a = *attr;
    const std::string helpText = help.Utf8();
    lib->ReleaseTLibAttr(attr);
    lib->Release();
    // GUID_NULL means that any library is accepted. The check comes before Transact, so a mismatch
    // changes nothing in the registry.
    if (!(expectedLibId == GUID_NULL) && !(a.guid == expectedLibId)) {
        ole::SetErrorDetail("the module " + path + " carries type library " + GuidToString(a.guid) +
                            ", not " + GuidToString(expectedLibId));
        return TYPE_E_INVDATAREAD;
    }
    const std::string versionKey =
        LibKey(a.guid) + "\\" + VersionKey(a.wMajorVerNum, a.wMinorVerNum);
    hr = ole::registry::Transact([&](ole::registry::Tree& t) {
        // Start from scratch so a second registration leaves exactly the same keys.
        t.DeleteTree(versionKey);
        t.SetValue(versionKey, "", helpText);
        t.SetValue(versionKey + "\\0\\" + ole::kTypeLibPlatformKey, "", path);
        t.SetValue(versionKey + "\\FLAGS", "", std::to_string(a.wLibFlags));
        t.SetValue(versionKey + "\\HELPDIR", "", helpDir.empty() ? base::DirOf(path) : helpDir);
        return true;
    });
    return FAILED(hr) ? TYPE_E_REGISTRYACCESS : S_OK;
}

// Removes exactly the given version, without LoadRegTypeLib's search for a higher minor. The
// locale and system kind are ignored, so the version's whole subtree goes, and the library's key
// goes with its last version.
HRESULT UnRegisterTypeLib(REFGUID libid, WORD wVerMajor, WORD wVerMinor, LCID /*lcid*/,
                          SYSKIND /*syskind*/) {
    const std::string libKey = LibKey(libid);
    const std::string versionKey = libKey + "\\" + VersionKey(wVerMajor, wVerMinor);
    bool existed = false;
    const HRESULT hr = ole::registry::Transact([&](ole::registry::Tree& t) {
        existed = t.DeleteTree(versionKey);
        if (existed && t.SubKeys(libKey).empty()) {
            t.DeleteTree(libKey);
        }
        return existed;
    });
    // Tested before existed, which is also false if the transaction failed before running the
    // lambda; that must not be reported as a library that is not registered.
    if (FAILED(hr)) {
        return TYPE_E_REGISTRYACCESS;
    }
    if (!existed) {
        ole::SetErrorDetail("type library " + GuidToString(libid) + " version " +
                            VersionKey(wVerMajor, wVerMinor) + " is not registered");
        return TYPE_E_LIBNOTREGISTERED;
    }
    return S_OK;
}

// The list is emptied before the registry is read, so a failed read leaves no old entries in it.
// Subkeys that do not parse as a version are skipped.
HRESULT RegisteredTypeLibVersions(REFGUID libid, std::vector<std::pair<WORD, WORD>>* versions) {
    if (versions == nullptr) {
        return E_POINTER;
    }
    versions->clear();
    ole::registry::Tree tree;
    if (FAILED(ole::registry::Snapshot(&tree))) {
        return TYPE_E_REGISTRYACCESS;
    }
    for (const std::string& key : tree.SubKeys(LibKey(libid))) {
        WORD major = 0;
        WORD minor = 0;
        if (base::ParseVersionKey(key, &major, &minor)) {
            versions->emplace_back(major, minor);
        }
    }
    return S_OK;
}

// The module loader behind CoGetClassObject / CoCreateInstance, and ProgID lookup.
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "error.h"
#include "ole/module.h"
#include "ole/registry.h"
#include "trust/trust.h"
#include "utf.h"

namespace ole {

namespace {

// Pairs a dlopen handle with the entry points looked up through it. Those pointers are good only
// while the handle stays open, so both enter the list together in LoadModule and leave it together
// in CoFreeUnusedLibraries. entry.path holds the resolved path, which is the key of the list.
struct LoadedModule {
    void* handle = nullptr;
    ModuleEntryPoints entry;
};

// Guards Modules(). It is held while dlopen runs a module's initializers and while DllCanUnloadNow
// runs; since std::mutex is not recursive, that module code must not come back to this loader's
// locking functions on the same thread.
std::mutex& LoaderMutex() {
    static std::mutex m;
    return m;
}

std::vector<LoadedModule>& Modules() {
    static std::vector<LoadedModule> modules;
    return modules;
}

// On failure *out stays untouched and errno tells the reason, which LoadModule puts into its
// message.
bool RealPath(const std::string& path, std::string* out) {
    char* r = ::realpath(path.c_str(), nullptr);
    if (r == nullptr) {
        return false;
    }
    *out = r;
    // realpath allocated the buffer because it was given a null one, so it is freed here once
    // copied.
    std::free(r);
    return true;
}

template <class Fn>
Fn Symbol(void* handle, const char* name) {
    return reinterpret_cast<Fn>(::dlsym(handle, name));
}

}  // namespace

// Resolves the path, checks the file, then hands out a copy of the kept entry or opens the module
// and keeps it. The copied function pointers go stale once CoFreeUnusedLibraries closes the
// module.
HRESULT LoadModule(const std::string& path, ModuleEntryPoints* out) {
    ClearErrorDetail();
    if (out == nullptr) {
        return E_POINTER;
    }
    std::string real;
    // An empty path never reaches realpath, so errno would still hold some earlier failure; the
    // message uses ENOENT for that case.
    if (path.empty() || !RealPath(path, &real)) {
        SetErrorDetail("cannot find the module " + path + ": " +
                       std::strerror(path.empty() ? ENOENT : errno));
        return CO_E_DLLNOTFOUND;
    }
    struct stat st {};
    // realpath also resolves folders and devices, so the file type needs its own test.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        SetErrorDetail("the module path " + real + " is not a file");
        return CO_E_DLLNOTFOUND;
    }
    // Loading a module runs its code with this process's rights: a privileged process, and root
    // even with its own environment, take only what no one but root could have put there or
    // swapped since. Root trusts its variables, not every file they may lead to.
    if (trust::ProcessIsPrivileged() || ::geteuid() == 0) {
        // An absolute path is judged as the caller wrote it, a relative one in its resolved form.
        // This comes before the search of the list, so a module that is already loaded can be
        // refused too.
        const std::string why = trust::UntrustedReason(path[0] == '/' ? path : real);
        if (!why.empty()) {
            SetErrorDetail(
                "refused to load the module " + real + " because " + why +
                "; a program running as root or with raised rights loads only modules in folders "
                "that only root can change: install the module into such a folder (the package "
                "and cmake --install do) and register it there, or run the program as an "
                "ordinary user");
            return E_ACCESSDENIED;
        }
    }
    // One lock spans the search, dlopen and push_back; otherwise two threads asking for the same
    // file could both miss it and add it twice.
    std::lock_guard<std::mutex> lock(LoaderMutex());
    for (const LoadedModule& m : Modules()) {
        // Both sides are resolved, so a link and its target find the same entry. No second dlopen
        // happens here, which keeps one open for the single dlclose per entry.
        if (m.entry.path == real) {
            *out = m.entry;
            return S_OK;
        }
    }
    ::dlerror();
    // RTLD_NOW makes an unresolved function fail here, with a reason to report, instead of at its
    // first call. RTLD_LOCAL keeps the names that modules have in common, such as
    // DllGetClassObject, from resolving references in libraries loaded later.
    void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // Reading dlerror also clears it, so the text is fetched once and kept.
        const char* why = ::dlerror();
        SetErrorDetail("cannot load the module " + real + ": " + (why ? why : "unknown reason"));
        return CO_E_ERRORINDLL;
    }
    LoadedModule m;
    m.handle = handle;
    m.entry.path = real;
    m.entry.registerServer = Symbol<DllRegisterServerFn>(handle, "DllRegisterServer");
    m.entry.unregisterServer = Symbol<DllUnregisterServerFn>(handle, "DllUnregisterServer");
    m.entry.getClassObject = Symbol<DllGetClassObjectFn>(handle, "DllGetClassObject");
    m.entry.canUnloadNow = Symbol<DllCanUnloadNowFn>(handle, "DllCanUnloadNow");
    // One export is enough: a module with only DllRegisterServer is kept, and CoGetClassObject
    // turns it down later for lack of DllGetClassObject.
    if (!m.entry.registerServer && !m.entry.unregisterServer && !m.entry.getClassObject &&
        !m.entry.canUnloadNow) {
        ::dlclose(handle);
        SetErrorDetail(real +
                       " is a library but no component module: it exports none of "
                       "DllRegisterServer, DllUnregisterServer, DllGetClassObject, "
                       "DllCanUnloadNow");
        return CO_E_ERRORINDLL;
    }
    Modules().push_back(m);
    *out = m.entry;
    return S_OK;
}

// Answers from the loader's own list, so a library the process linked or opened by other means
// counts as not loaded.
bool IsModuleLoaded(const std::string& path) {
    std::string real;
    if (!RealPath(path, &real)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(LoaderMutex());
    for (const LoadedModule& m : Modules()) {
        if (m.entry.path == real) {
            return true;
        }
    }
    return false;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || ::dladdr(address, &info) == 0 || info.dli_fname == nullptr) {
        return {};
    }
    // dladdr gives the name the object was loaded under, which may be a link; resolving it yields
    // the same form as entry.path.
    std::string real;
    if (info.dli_fname[0] == '\0' || !RealPath(info.dli_fname, &real)) {
        return {};
    }
    return real;
}

}  // namespace ole

HRESULT CoGetClassObject(REFCLSID clsid, DWORD dwClsContext, void* /*reserved*/, REFIID riid,
                         void** ppv) {
    ole::ClearErrorDetail();
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    const std::string id = GuidToString(clsid);
    // Only the in-process bit counts; other bits set beside it are ignored.
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0) {
        ole::SetErrorDetail("class " + id + " can only be served in-process");
        return REGDB_E_CLASSNOTREG;
    }
    std::shared_ptr<const ole::registry::Tree> tree;
    HRESULT hr = ole::registry::SharedSnapshot(&tree);
    if (FAILED(hr)) {
        return hr;
    }
    const std::string key = "HKEY_CLASSES_ROOT\\CLSID\\" + id + "\\InprocServer32";
    const std::optional<std::string> path = tree->GetValue(key, "");
    if (!path || path->empty()) {
        const std::string ignored = ole::registry::UserRegistryIgnoredReason();
        ole::SetErrorDetail("class " + id + " is not registered; register its module with olereg" +
                            (ignored.empty() ? "" : " (" + ignored + ")"));
        return REGDB_E_CLASSNOTREG;
    }
    if ((*path)[0] != '/') {
        // A relative name would be searched along the library path: refuse to guess.
        ole::SetErrorDetail("class " + id + " names the module \"" + *path +
                            "\", which is no absolute path; register the module again");
        return CO_E_DLLNOTFOUND;
    }
    ole::ModuleEntryPoints entry;
    hr = ole::LoadModule(*path, &entry);
    // The detail text LoadModule set stays in place for the caller.
    if (FAILED(hr)) {
        return hr;
    }
    if (entry.getClassObject == nullptr) {
        ole::SetErrorDetail(entry.path + " does not export DllGetClassObject");
        return CO_E_ERRORINDLL;
    }
    // LoadModule has released the lock by now, so DllGetClassObject may itself ask for other
    // classes. The catch turns an exception into an HRESULT, the only kind of failure callers
    // expect.
    try {
        return entry.getClassObject(clsid, riid, ppv);
    } catch (...) {
        ole::SetErrorDetail(entry.path + ": DllGetClassObject let an exception escape");
        return CO_E_ERRORINDLL;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                         void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    IClassFactory* factory = nullptr;
    HRESULT hr = CoGetClassObject(clsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(&factory));
    if (FAILED(hr)) {
        return hr;
    }
    // Covers a module that reports success yet hands back no factory.
    if (factory == nullptr) {
        return E_UNEXPECTED;
    }
    hr = factory->CreateInstance(pUnkOuter, riid, ppv);
    // The factory served for this one object, so its reference is given back whether or not
    // creation succeeded.
    factory->Release();
    return hr;
}

HRESULT CLSIDFromProgIDUtf8(std::string_view progId, CLSID* clsid) {
    ole::ClearErrorDetail();
    if (clsid == nullptr) {
        return E_INVALIDARG;
    }
    const std::string name(progId);
    // A backslash would add key levels: "A\B" would read HKEY_CLASSES_ROOT\A\B\CLSID, a key below
    // another entry.
    if (name.empty() || name.find('\\') != std::string::npos) {
        ole::SetErrorDetail("\"" + name + "\" is no valid ProgID");
        return CO_E_CLASSSTRING;
    }
    std::shared_ptr<const ole::registry::Tree> tree;
    const HRESULT hr = ole::registry::SharedSnapshot(&tree);
    if (FAILED(hr)) {
        return hr;
    }
    const std::optional<std::string> text =
        tree->GetValue("HKEY_CLASSES_ROOT\\" + name + "\\CLSID", "");
    // Parsed into a local first, so *clsid changes only on success.
    GUID g{};
    if (!text || !GuidFromString(*text, &g)) {
        const std::string ignored = ole::registry::UserRegistryIgnoredReason();
        ole::SetErrorDetail("no class is registered with the ProgID \"" + name + "\"" +
                            (ignored.empty() ? "" : " (" + ignored + ")"));
        return CO_E_CLASSSTRING;
    }
    *clsid = g;
    return S_OK;
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) {
    // Tested before the conversion, which has to read the text up to its terminating zero.
    if (progId == nullptr) {
        return E_INVALIDARG;
    }
    return CLSIDFromProgIDUtf8(ole::Utf16ToUtf8(progId), clsid);
}

void CoFreeUnusedLibraries() {
    std::lock_guard<std::mutex> lock(ole::LoaderMutex());
    auto& modules = ole::Modules();
    for (auto it = modules.begin(); it != modules.end();) {
        // The default keeps a module loaded when it has no DllCanUnloadNow.
        HRESULT answer = S_FALSE;
        if (it->entry.canUnloadNow != nullptr) {
            try {
                answer = it->entry.canUnloadNow();
            } catch (...) {
                answer = S_FALSE;
            }
        }
        // Compared with S_OK itself, because S_FALSE, the answer for "still in use", also passes a
        // SUCCEEDED test.
        if (answer == S_OK) {
            ::dlclose(it->handle);
            // Dropping the entry makes a later LoadModule open the file anew instead of handing
            // out dead pointers. erase returns the next element, which is why the loop header does
            // not advance.
            it = modules.erase(it);
        } else {
            ++it;
        }
    }
}

// The fake component: four entry points, one class whose objects count themselves, a class
// factory that honours LockServer, and self-registration through the layer's helpers.
#include <atomic>

#include "fake_ids.h"
#include "ole/classreg.h"
#include "ole/module.h"
#include "ole/resource.h"

namespace {

// Objects alive now, kept by the constructor and destructor of FakeObject. It is read both by
// DllCanUnloadNow and by the DISPID_LiveCount property.
std::atomic<long> g_objects{0};
// Counts factory references and LockServer calls together; either kind must keep the module
// loaded.
std::atomic<long> g_locks{0};

class FakeObject final : public IDispatch {
public:
    FakeObject() { ++g_objects; }
    ~FakeObject() { --g_objects; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IDispatch || riid == fake::DIID_DFake) {
            *ppv = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The new count is held in a local because refs_ no longer exists once the object has
        // deleted itself.
        const ULONG n = --refs_;
        if (n == 0) {
            delete this;
        }
        return n;
    }
    // Reporting no type information agrees with GetTypeInfo and GetIDsOfNames, which are not
    // implemented; callers have to use the numeric ids.
    HRESULT GetTypeInfoCount(UINT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result, EXCEPINFO*,
                   UINT*) override {
        // Tests the bit rather than the whole value, so a call that combines DISPATCH_METHOD with
        // DISPATCH_PROPERTYGET also passes.
        if ((flags & DISPATCH_PROPERTYGET) == 0 || result == nullptr) {
            return DISP_E_MEMBERNOTFOUND;
        }
        // Initialised, not cleared: the previous content is taken as garbage and is not released.
        // An unknown id thus leaves the result VT_EMPTY.
        VariantInit(result);
        if (id == fake::DISPID_Name) {
            // Read through the module's own accessor, the way a control reads its strings.
            const auto name = ole::resource::ModuleResources().String(1);
            result->vt = VT_BSTR;
            // The caller owns this string. A missing resource gives an empty text and still S_OK.
            result->bstrVal = SysAllocStringUtf8(name.value_or(""));
            return S_OK;
        }
        if (id == fake::DISPID_LiveCount) {
            result->vt = VT_I4;
            result->lVal = static_cast<LONG>(g_objects.load());
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::atomic<ULONG> refs_{1};
};

class Factory final : public IClassFactory {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static; its references only keep the module loaded.
    ULONG AddRef() override { return static_cast<ULONG>(++g_locks); }
    // The numbers returned here are the shared lock count, not references alone: two references
    // and one LockServer(TRUE) give 3. Nothing is deleted at zero.
    ULONG Release() override { return static_cast<ULONG>(--g_locks); }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (ppv == nullptr) {
            return E_POINTER;
        }
        *ppv = nullptr;
        if (outer != nullptr) {
            return CLASS_E_NOAGGREGATION;
        }
        // The nothrow form turns a failed allocation into an HRESULT, as no C++ exception may
        // cross a COM call.
        auto* obj = new (std::nothrow) FakeObject;
        if (obj == nullptr) {
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = obj->QueryInterface(riid, ppv);
        // The object is born with one reference. A successful query makes it 2 and this release
        // leaves 1 for the caller; after a failed query it goes from 1 to 0 and the object is
        // deleted. One line therefore serves both outcomes.
        obj->Release();
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }
};

Factory g_factory;

// Uses its own address as one that lies inside this module, so the path is that of the module and
// not of the program that loaded it.
std::string ThisModule() {
    return ole::ModulePathOf(reinterpret_cast<const void*>(&ThisModule));
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!(rclsid == fake::CLSID_FakeCtl)) {
        return CLASS_E_CLASSNOTAVAILABLE;
    }
    // The reference handed out counts in g_locks, so the module reports itself busy until the
    // caller releases the factory.
    return g_factory.QueryInterface(riid, ppv);
}

HRESULT DllCanUnloadNow() {
    // Both must be zero, since an object can outlive the factory reference that created it: one
    // object and no locks still give S_FALSE.
    return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE;
}

HRESULT DllRegisterServer() {
    const std::string path = ThisModule();
    // The type library goes first, and a failure here returns before any class is registered. The
    // two return codes tell the caller which part failed.
    if (FAILED(RegisterTypeLibForModule(path, fake::LIBID_Fake, ""))) {
        return SELFREG_E_TYPELIB;
    }
    ole::classreg::ControlClass ctl;
    ctl.clsid = fake::CLSID_FakeCtl;
    ctl.progId = fake::kProgId;
    ctl.typeName = ole::resource::ModuleResources().String(1).value_or("");
    ctl.modulePath = path;
    ctl.toolboxBitmapId = 1;
    ctl.miscStatus = fake::kMiscStatus;
    ctl.typeLib = fake::LIBID_Fake;
    ole::classreg::PropertyPageClass page;
    page.clsid = fake::CLSID_FakePage;
    page.typeName = ole::resource::ModuleResources().String(2).value_or("");
    page.modulePath = path;
    if (FAILED(ole::classreg::RegisterControlClass(ctl)) ||
        FAILED(ole::classreg::RegisterPropertyPageClass(page))) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT DllUnregisterServer() {
    // Version 1.0, language 0x0409 and SYS_WIN32 have to match what fake::Library() sets, because
    // a registered library is found by these values together with its GUID.
    if (FAILED(UnRegisterTypeLib(fake::LIBID_Fake, 1, 0, 0x0409, SYS_WIN32))) {
        return SELFREG_E_TYPELIB;
    }
    if (FAILED(ole::classreg::UnregisterClass(fake::CLSID_FakeCtl, fake::kProgId)) ||
        FAILED(ole::classreg::UnregisterClass(fake::CLSID_FakePage, ""))) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

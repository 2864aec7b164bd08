// Class factories of a module and the two entry points built on them.
//
// Each factory is a static object of the module. It serves IClassFactory for one class id, makes a
// new object of its runtime class for every creation request, and writes or removes its class's
// registration through UpdateRegistry. References that hosts hold on a factory, like live objects
// and server locks, keep the module loaded.
#pragma once

#include "olectl/afx.h"

class COleObjectFactory : public IClassFactory {
public:
    // Joins the current module's factory list (at its end, so the list keeps construction order).
    // bMultiInstance is kept for the registration of out-of-process servers and has no effect on
    // an in-process module. lpszProgID may be null.
    COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass, BOOL bMultiInstance,
                      const char* lpszProgID);
    // Leaves the module's factory list.
    virtual ~COleObjectFactory();
    COleObjectFactory(const COleObjectFactory&) = delete;
    COleObjectFactory& operator=(const COleObjectFactory&) = delete;

    REFCLSID GetClassID() const { return m_clsid; }
    const char* GetProgID() const { return m_lpszProgID; }
    CRuntimeClass* GetRuntimeClass() const { return m_pRuntimeClass; }

    // Writes (TRUE) or removes (FALSE) this class's registration; TRUE on success.
    virtual BOOL UpdateRegistry(BOOL bRegister) = 0;
    // Runs UpdateRegistry of every factory of the current module, all of them even after a
    // failure, so an unregistration removes what it can; TRUE when every one succeeded.
    static BOOL UpdateRegistryAll(BOOL bRegister);

    // One new object with one reference; throws std::bad_alloc. The default makes an object of the
    // runtime class; null when that class cannot be created or is no command target.
    virtual CCmdTarget* OnCreateObject();

    // IClassFactory. Reference counts of a static factory only track the hosts' references.
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // CLASS_E_NOAGGREGATION for an outer object, E_OUTOFMEMORY when memory is short, E_FAIL when
    // the runtime class cannot make an object, E_NOINTERFACE when the object lacks riid.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

    COleObjectFactory* m_pNextFactory = nullptr;

protected:
    CLSID m_clsid;
    CRuntimeClass* m_pRuntimeClass;
    BOOL m_bMultiInstance;
    const char* m_lpszProgID;

private:
    AFX_MODULE_STATE* m_pModuleState;
    std::atomic<ULONG> m_dwRef{0};
};

// The class object of one of the current module's factories. CLASS_E_CLASSNOTAVAILABLE for a class
// id that no factory serves; CO_E_ERRORINDLL when the module refused to initialise.
HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);
// S_OK when no object of the current module is alive (type libraries and type descriptions it
// made included), no host holds one of its factories and no server lock is held (or the module
// refused to initialise and made none of these); else S_FALSE.
HRESULT AfxDllCanUnloadNow();

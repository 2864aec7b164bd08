/*
 * Serves COM class requests for a module. Each factory links itself into its module state's list
 * when constructed; AfxDllGetClassObject searches that list for a CLSID, and the host then creates
 * objects through the factory it gets. Factory references and server locks raise counters in the
 * same state, from which AfxDllCanUnloadNow decides whether the module may go.
 */
#include "olectl/factory.h"

#include <new>

#include "ole/com.h"
#include "ole/typelib.h"

COleObjectFactory::COleObjectFactory(REFCLSID clsid, CRuntimeClass* pRuntimeClass,
                                     BOOL bMultiInstance, const char* lpszProgID)
    : m_clsid(clsid),
      m_pRuntimeClass(pRuntimeClass),
      m_bMultiInstance(bMultiInstance),
      m_lpszProgID(lpszProgID),
      m_pModuleState(AfxGetModuleState()) {
    // Walks the links themselves rather than the nodes, so an empty list needs no special case and
    // factories stay in construction order.
    COleObjectFactory** link = &m_pModuleState->m_factoryList;
    while (*link != nullptr) {
        link = &(*link)->m_pNextFactory;
    }
    *link = this;
}

COleObjectFactory::~COleObjectFactory() {
    for (COleObjectFactory** link = &m_pModuleState->m_factoryList; *link != nullptr;
         link = &(*link)->m_pNextFactory) {
        if (*link == this) {
            *link = m_pNextFactory;
            break;
        }
    }
}

// Carries on after a failure, so one bad class does not keep the others from being updated.
BOOL COleObjectFactory::UpdateRegistryAll(BOOL bRegister) {
    BOOL all = TRUE;
    for (COleObjectFactory* f = AfxGetModuleState()->m_factoryList; f != nullptr;
         f = f->m_pNextFactory) {
        if (!f->UpdateRegistry(bRegister)) {
            all = FALSE;
        }
    }
    return all;
}

CCmdTarget* COleObjectFactory::OnCreateObject() {
    if (m_pRuntimeClass == nullptr) {
        return nullptr;
    }
    CObject* obj = m_pRuntimeClass->CreateObject();
    if (obj == nullptr) {
        return nullptr;
    }
    CCmdTarget* target = obj->AsCmdTarget();
    // An object that is no command target cannot be returned, and nobody else holds it, so it is
    // deleted here.
    if (target == nullptr) {
        delete obj;
    }
    return target;
}

HRESULT COleObjectFactory::QueryInterface(REFIID riid, void** ppv) {
    return ole::QueryFace(static_cast<IClassFactory*>(this), riid, {IID_IClassFactory}, ppv);
}

// A host's reference on a factory counts like a live object: the module must stay loaded while
// the host can still call through it.
ULONG COleObjectFactory::AddRef() {
    ++m_pModuleState->m_nObjectCount;
    return ++m_dwRef;
}

// Reaching 0 does not delete the factory: references only keep the module loaded.
ULONG COleObjectFactory::Release() {
    --m_pModuleState->m_nObjectCount;
    return --m_dwRef;
}

HRESULT COleObjectFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
    if (ppvObject == nullptr) {
        return E_POINTER;
    }
    *ppvObject = nullptr;
    if (pUnkOuter != nullptr) {
        return CLASS_E_NOAGGREGATION;
    }
    AFX_MANAGE_STATE(m_pModuleState);
    CCmdTarget* obj = nullptr;
    // Exceptions must not cross the COM boundary, so they become result codes.
    try {
        obj = OnCreateObject();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    if (obj == nullptr) {
        return E_FAIL;
    }
    HRESULT hr = obj->InternalQueryInterface(riid, ppvObject);
    // Drops the creation reference. After a successful query the caller's reference keeps the
    // object alive; after a failed one this destroys it.
    obj->InternalRelease();
    return hr;
}

HRESULT COleObjectFactory::LockServer(BOOL fLock) {
    if (fLock) {
        m_pModuleState->LockServer();
    } else {
        m_pModuleState->UnlockServer();
    }
    return S_OK;
}

HRESULT AfxDllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    *ppv = nullptr;
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (!AfxInitModule(state)) {
        return CO_E_ERRORINDLL;
    }
    for (COleObjectFactory* f = state->m_factoryList; f != nullptr; f = f->m_pNextFactory) {
        if (f->GetClassID() == rclsid) {
            return f->QueryInterface(riid, ppv);
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT AfxDllCanUnloadNow() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    // Type descriptions handed out (through GetTypeInfo) run this module's copy of the object
    // layer; a host may hold them after every control has gone.
    if (ole::typelib::LiveTypeLibObjects() != 0) {
        return S_FALSE;
    }
    // A module that refused to start may unload whatever its counters say, but not while type
    // descriptions are still held.
    if (state->m_init.load() == AFX_MODULE_STATE::Init::Failed) {
        return S_OK;
    }
    return state->m_nObjectCount.load() == 0 && state->m_nLockCount.load() == 0 ? S_OK : S_FALSE;
}

/*
 * Keeps the state each thread works under and runs the module's start and end around it. Code
 * entering the module builds an AFX_MAINTAIN_STATE, which makes a state current on that thread,
 * initialises it once and puts the former state back at the end. The class list, the application
 * object, the lock count and the object count are all reached through the current state, or
 * through the module's own static state when the thread has set none.
 */
#include "olectl/afx.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

#include "ole/com.h"
#include "ole/module.h"

namespace {

// Null means that this thread has chosen no state; AfxGetModuleState() then falls back to the
// module's own.
thread_local AFX_MODULE_STATE* t_pModuleState = nullptr;

// Runs ExitInstance when the module goes. It is created by the first successful initialisation,
// after every static object of the module, so the runtime destroys it before them: ExitInstance
// thus runs while the application object still exists.
class ModuleTerminator {
public:
    explicit ModuleTerminator(AFX_MODULE_STATE* pState) : m_pState(pState) {}
    ~ModuleTerminator() {
        if (m_pState->m_pCurrentWinApp != nullptr) {
            m_pState->m_pCurrentWinApp->ExitInstance();
        }
    }
    ModuleTerminator(const ModuleTerminator&) = delete;
    ModuleTerminator& operator=(const ModuleTerminator&) = delete;

private:
    AFX_MODULE_STATE* m_pState;
};

}  // namespace

// Both statics are local, so the state is built on first use and static objects in other source
// files can call this while the module is still loading. The address of this very function tells
// dladdr which loaded file the code belongs to.
AFX_MODULE_STATE* AfxGetStaticModuleState() {
    static AFX_MODULE_STATE state;
    static const bool located = [] {
        Dl_info info{};
        const void* self = reinterpret_cast<const void*>(&AfxGetStaticModuleState);
        if (dladdr(self, &info) != 0) {
            state.m_hCurrentInstanceHandle = info.dli_fbase;
        }
        state.m_modulePath = ole::ModulePathOf(self);
        return true;
    }();
    static_cast<void>(located);
    return &state;
}

AFX_MODULE_STATE* AfxGetModuleState() {
    return t_pModuleState != nullptr ? t_pModuleState : AfxGetStaticModuleState();
}

AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState) {
    AFX_MODULE_STATE* prev = t_pModuleState;
    t_pModuleState = pNewState;
    return prev;
}

// Runs InitInstance at most once per state; later calls return the recorded outcome, and a failure
// is not retried. InitInstance must not construct an AFX_MAINTAIN_STATE on the same state: m_init
// is still NotYet then, and initLock is not recursive.
bool AfxInitModule(AFX_MODULE_STATE* pState) {
    static std::mutex initLock;
    if (pState->m_init.load() != AFX_MODULE_STATE::Init::NotYet) {
        return pState->m_init.load() == AFX_MODULE_STATE::Init::Ready;
    }
    std::lock_guard<std::mutex> lock(initLock);
    // Second look under the lock: another thread may have finished the initialisation while this
    // one waited.
    if (pState->m_init.load() != AFX_MODULE_STATE::Init::NotYet) {
        return pState->m_init.load() == AFX_MODULE_STATE::Init::Ready;
    }
    COleControlModule* app = pState->m_pCurrentWinApp;
    bool ok = true;
    if (app != nullptr) {
        try {
            ok = app->InitInstance() != FALSE;
        } catch (...) {
            ok = false;
        }
        // A refused start is cleaned up here at once, because no ModuleTerminator is made for it.
        if (!ok) {
            try {
                app->ExitInstance();
            } catch (...) {
                // The module is refused either way; nothing may escape an entry point.
            }
        }
    }
    if (ok && app != nullptr && pState == AfxGetStaticModuleState()) {
        static ModuleTerminator terminator(pState);
    }
    // Stored last, so a thread that sees Ready without taking the lock knows that InitInstance has
    // returned.
    pState->m_init.store(ok ? AFX_MODULE_STATE::Init::Ready : AFX_MODULE_STATE::Init::Failed);
    return ok;
}

AFX_MAINTAIN_STATE::AFX_MAINTAIN_STATE(AFX_MODULE_STATE* pNewState)
    : m_pPrevModuleState(AfxSetModuleState(pNewState)) {
    // The new state is already current here, so InitInstance runs under it. The outcome is not
    // returned; it stays in m_init.
    AfxInitModule(AfxGetModuleState());
}

AFX_MAINTAIN_STATE::~AFX_MAINTAIN_STATE() {
    AfxSetModuleState(m_pPrevModuleState);
}

HINSTANCE AfxGetInstanceHandle() {
    return AfxGetModuleState()->m_hCurrentInstanceHandle;
}

// Lowers the count but stops at 0. With a count of 1 and two threads unlocking, one stores 0; the
// other's exchange fails, reloads n as 0 and ends the loop.
void AFX_MODULE_STATE::UnlockServer() {
    long n = m_nLockCount.load();
    while (n > 0 && !m_nLockCount.compare_exchange_weak(n, n - 1)) {
    }
}

void AfxOleLockApp() {
    AfxGetModuleState()->LockServer();
}
void AfxOleUnlockApp() {
    AfxGetModuleState()->UnlockServer();
}

// ---------------------------------------------------------------------------------------------
CObject* CRuntimeClass::CreateObject() const {
    return m_pfnCreateObject != nullptr ? m_pfnCreateObject() : nullptr;
}

CRuntimeClass* CRuntimeClass::FromName(const char* lpszClassName) {
    for (CRuntimeClass* p = AfxGetModuleState()->m_classList; p != nullptr; p = p->m_pNextClass) {
        if (std::strcmp(p->m_lpszClassName, lpszClassName) == 0) {
            return p;
        }
    }
    return nullptr;
}

// Puts the class at the head of the current state's list, so FromName finds the latest of two
// classes with equal names. No lock guards the list.
AFX_CLASSINIT::AFX_CLASSINIT(CRuntimeClass* pNewClass) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    pNewClass->m_pNextClass = state->m_classList;
    state->m_classList = pNewClass;
}

// ---------------------------------------------------------------------------------------------
COleControlModule::COleControlModule(const char* lpszAppName)
    : m_pszAppName(lpszAppName), m_hInstance(AfxGetInstanceHandle()) {
    AfxGetModuleState()->m_pCurrentWinApp = this;
}

COleControlModule::~COleControlModule() {
    AFX_MODULE_STATE* state = AfxGetStaticModuleState();
    // Another application object may have taken the slot since; only the object's own entry is
    // cleared.
    if (state->m_pCurrentWinApp == this) {
        state->m_pCurrentWinApp = nullptr;
    }
}

CRuntimeClass* COleControlModule::GetRuntimeClass() const {
    static CRuntimeClass rc = {"COleControlModule", nullptr, nullptr};
    return &rc;
}

BOOL COleControlModule::InitInstance() {
    return TRUE;
}

int COleControlModule::ExitInstance() {
    return 0;
}

COleControlModule* AfxGetApp() {
    return AfxGetModuleState()->m_pCurrentWinApp;
}

// ---------------------------------------------------------------------------------------------
CCmdTarget::CCmdTarget() : m_pModuleState(AfxGetModuleState()) {
    ++m_pModuleState->m_nObjectCount;
}

CCmdTarget::~CCmdTarget() {
    --m_pModuleState->m_nObjectCount;
}

ULONG CCmdTarget::InternalAddRef() {
    return ++m_dwRef;
}

ULONG CCmdTarget::InternalRelease() {
    return ole::ReleaseOwned(this, m_dwRef);
}

HRESULT CCmdTarget::InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IUnknown) {
        // The reference is counted on this object, whichever pointer GetControllingUnknown() hands
        // out.
        IUnknown* unk = GetControllingUnknown();
        InternalAddRef();
        *ppv = unk;
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

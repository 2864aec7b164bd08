// The control framework's module core: runtime classes, the module state and the module object.
//
// Every component module (VESKO.OCX) links this library statically, so each module has its own
// copy of everything here: its own module state, class list, factory list and counters. Nothing
// crosses the module boundary but the four exported entry points.
//
// Lifecycle of a module:
//  - static construction: AFX_CLASSINIT entries join the module's class list, factories join its
//    factory list, the one COleControlModule object becomes the module's application object;
//  - the first entry point that makes the module state current (AFX_MANAGE_STATE) or asks for a
//    class object initialises the module: InitInstance runs once. When it fails, ExitInstance runs
//    at once and the module stays unusable: its entry points report failure (see factory.h) and
//    DllCanUnloadNow says the module may go;
//  - unload: ExitInstance runs first (when InitInstance had succeeded), then the static objects are
//    destroyed in reverse order of construction, the module state last.
//
// Threading: calls come from the host's user-interface thread. The current module state is kept
// per thread; counters are atomic; initialisation runs once even when two threads race to it.
#pragma once

#include <atomic>
#include <string>

#include "ole/ole.h"

class CObject;
class CCmdTarget;
class COleControlModule;
class COleObjectFactory;
class COlePropertyPage;

// Handle of a loaded module: the base address at which the module file is mapped. Resources and
// the module's own file path are found through it.
using HINSTANCE = void*;

// ---------------------------------------------------------------------------------------------
// Runtime classes: a class name and a creator, entered in the module's class list at load so a
// factory can make objects of a class by its record.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();  // null for a class that cannot be created dynamically
    CRuntimeClass* m_pNextClass;      // next entry of the module's class list

    // A new object, or null when the class has no creator. Throws std::bad_alloc.
    CObject* CreateObject() const;
    // The entry of the current module's class list with that name, or null.
    static CRuntimeClass* FromName(const char* lpszClassName);
};

// Enters a runtime class in the current module's class list when constructed (static objects).
struct AFX_CLASSINIT {
    explicit AFX_CLASSINIT(CRuntimeClass* pNewClass);
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual CRuntimeClass* GetRuntimeClass() const = 0;
    // The object's command-target face, for factories that got it from CreateObject; null when
    // the class is no command target.
    virtual CCmdTarget* AsCmdTarget() { return nullptr; }

protected:
    CObject() = default;
};

// In the class body: a runtime class that a factory can create (needs a default constructor).
#define DECLARE_DYNCREATE(class_name)       \
public:                                     \
    static CRuntimeClass class##class_name; \
    static CObject* CreateObject();         \
    CRuntimeClass* GetRuntimeClass() const override;

// In one source file: the record, its creator and its entry in the module's class list.
#define IMPLEMENT_DYNCREATE(class_name)                                                    \
    CObject* class_name::CreateObject() {                                                  \
        return new (class_name);                                                           \
    }                                                                                      \
    CRuntimeClass class_name::class##class_name = {#class_name, &class_name::CreateObject, \
                                                   nullptr};                               \
    CRuntimeClass* class_name::GetRuntimeClass() const {                                   \
        return &class##class_name;                                                         \
    }                                                                                      \
    static const AFX_CLASSINIT _init_##class_name(&class_name::class##class_name);

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

// ---------------------------------------------------------------------------------------------
// Module state: the framework's record of one module.
struct AFX_MODULE_STATE {
    HINSTANCE m_hCurrentInstanceHandle = nullptr;
    std::string m_modulePath;  // absolute path of the module file (or program)
    COleControlModule* m_pCurrentWinApp = nullptr;
    CRuntimeClass* m_classList = nullptr;
    COleObjectFactory* m_factoryList = nullptr;
    // Live objects and factory references held by hosts; server locks. Both must be zero before
    // the module may be unloaded.
    std::atomic<long> m_nObjectCount{0};
    std::atomic<long> m_nLockCount{0};

    // One server lock more or less. An unlock that no lock matches is a host's mistake and is
    // ignored: the count never drops below zero, where the module could never unload.
    void LockServer() { ++m_nLockCount; }
    void UnlockServer();

    enum class Init { NotYet, Ready, Failed };
    std::atomic<Init> m_init{Init::NotYet};
};

// The module state current on this thread: the one made current by AfxSetModuleState, else this
// module's own.
AFX_MODULE_STATE* AfxGetModuleState();
// This module's own state record (constructed on first use, before any static object of the
// module that registers with it).
AFX_MODULE_STATE* AfxGetStaticModuleState();
// Makes a state current on this thread; returns the previous setting (null = the module's own).
AFX_MODULE_STATE* AfxSetModuleState(AFX_MODULE_STATE* pNewState);

// Runs InitInstance of the module's application object once (see the lifecycle above); true when
// the module is ready to serve.
bool AfxInitModule(AFX_MODULE_STATE* pState);

// Makes a module state current for one scope and gives the caller's state back on every way out;
// initialises the module on first use.
class AFX_MAINTAIN_STATE {
public:
    explicit AFX_MAINTAIN_STATE(AFX_MODULE_STATE* pNewState);
    ~AFX_MAINTAIN_STATE();
    AFX_MAINTAIN_STATE(const AFX_MAINTAIN_STATE&) = delete;
    AFX_MAINTAIN_STATE& operator=(const AFX_MAINTAIN_STATE&) = delete;

private:
    AFX_MODULE_STATE* m_pPrevModuleState;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE _afxModuleStateGuard(p)

HINSTANCE AfxGetInstanceHandle();
// Server locks of the current module (IClassFactory::LockServer); an unmatched unlock is ignored.
void AfxOleLockApp();
void AfxOleUnlockApp();

// ---------------------------------------------------------------------------------------------
// The module object: exactly one static instance per module.
class COleControlModule : public CObject {
public:
    // Becomes the current module's application object.
    explicit COleControlModule(const char* lpszAppName = nullptr);
    ~COleControlModule() override;
    COleControlModule(const COleControlModule&) = delete;
    COleControlModule& operator=(const COleControlModule&) = delete;

    CRuntimeClass* GetRuntimeClass() const override;

    // Called once before the module serves its first request; FALSE refuses the module.
    virtual BOOL InitInstance();
    // Called once when the module goes (also right after a refusing InitInstance); the result is
    // the module's exit code, 0 in the normal case.
    virtual int ExitInstance();

    const char* m_pszAppName;
    HINSTANCE m_hInstance;
};

COleControlModule* AfxGetApp();

// ---------------------------------------------------------------------------------------------
// Reference-counted objects that factories make. Each live object counts as a module object, so
// the module is not unloaded under it.
class CCmdTarget : public CObject {
public:
    CCmdTarget();
    ~CCmdTarget() override;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    CCmdTarget* AsCmdTarget() override { return this; }
    // The object's property-page face, for the property frame; null when it is no page.
    virtual COlePropertyPage* AsPropertyPage() { return nullptr; }

    // IUnknown behaviour shared by every interface the object implements.
    ULONG InternalAddRef();
    ULONG InternalRelease();  // deletes the object when the count reaches zero
    // S_OK with one reference in *ppv, or E_NOINTERFACE (and *ppv = null).
    virtual HRESULT InternalQueryInterface(REFIID iid, void** ppv);

protected:
    // The object's primary IUnknown; a class that implements interfaces returns one of them.
    virtual IUnknown* GetControllingUnknown() = 0;

private:
    std::atomic<ULONG> m_dwRef{1};
    AFX_MODULE_STATE* m_pModuleState;
};

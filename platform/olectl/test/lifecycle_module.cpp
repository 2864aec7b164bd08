// A component module that writes each step of its life to the file named by
// OLECTL_LIFECYCLE_LOG, so a test can check the order of start-up and shutdown. With
// OLECTL_FAIL_INIT set, its InitInstance refuses the module.
#include <cstdio>
#include <cstdlib>

#include "ole/module.h"
#include "olectl/olectl.h"

namespace {

// Appends one line per life-cycle step to a log file, so that a process loading this module can
// read back in which order the app object, the factory and the init and exit hooks ran. The app
// and the factory are static objects, so their destructors log when the module is unloaded. The
// exported entry points make this module's state current and then hand the request to the
// framework.
void Log(const char* step) {
    const char* path = std::getenv("OLECTL_LIFECYCLE_LOG");
    if (path == nullptr) {
        return;
    }
    // Opened for appending and closed again at each step, so earlier lines stay and a reader sees
    // every step at once.
    if (FILE* f = std::fopen(path, "a")) {
        std::fprintf(f, "%s\n", step);
        std::fclose(f);
    }
}

constexpr CLSID CLSID_LifecycleCtrl = {
    0x5E7A0010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};

class CLifecycleApp : public COleControlModule {
public:
    ~CLifecycleApp() override { Log("~app"); }
    BOOL InitInstance() override {
        Log("InitInstance");
        // The presence of the variable decides, not its value: even an empty one makes the start
        // fail.
        return std::getenv("OLECTL_FAIL_INIT") != nullptr ? FALSE
                                                          : COleControlModule::InitInstance();
    }
    int ExitInstance() override {
        Log("ExitInstance");
        return COleControlModule::ExitInstance();
    }
};

class CLifecycleCtrl : public COleControl {
    DECLARE_DYNCREATE(CLifecycleCtrl)

public:
    HRESULT GetClassID(CLSID* pClassID) override {
        *pClassID = CLSID_LifecycleCtrl;
        return S_OK;
    }
};

class CLifecycleFactory : public COleObjectFactory {
public:
    CLifecycleFactory()
        : COleObjectFactory(CLSID_LifecycleCtrl, RUNTIME_CLASS(CLifecycleCtrl), FALSE, nullptr) {}
    ~CLifecycleFactory() override { Log("~factory"); }
    BOOL UpdateRegistry(BOOL) override { return TRUE; }
};

}  // namespace

IMPLEMENT_DYNCREATE(CLifecycleCtrl)

static CLifecycleApp theApp;
// Statics of one file are destroyed in reverse order of construction, so with the factory declared
// after the app the log ends with ~factory, then ~app.
static CLifecycleFactory theFactory;

HRESULT DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return COleObjectFactory::UpdateRegistryAll(TRUE) ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return COleObjectFactory::UpdateRegistryAll(FALSE) ? S_OK : SELFREG_E_CLASS;
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}

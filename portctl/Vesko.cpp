// The module object and the four exports of VESKO.OCX.
#include "vesko/vesko.h"
#include "ole/module.h"
#include "olectl/olectl.h"

// The component's design names these two overrides; both only forward, so keep them that way.
class CVeskoApp : public COleControlModule {
public:
    BOOL InitInstance() override { return COleControlModule::InitInstance(); }
    int ExitInstance() override { return COleControlModule::ExitInstance(); }
};

static CVeskoApp theApp;

// The type library goes first in both directions: hosts find a class's type information through
// it, so a failure there stops registration before any class is written. Unregistering removes
// it first as well; should removing the classes then fail, they stay registered without it until
// the next attempt.
HRESULT DllRegisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleRegisterTypeLib(AfxGetInstanceHandle(), vesko::LIBID_VESKOLib)) {
        return SELFREG_E_TYPELIB;
    }
    if (!COleObjectFactory::UpdateRegistryAll(TRUE)) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT DllUnregisterServer() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    if (!AfxOleUnregisterTypeLib(vesko::LIBID_VESKOLib)) {
        return SELFREG_E_TYPELIB;
    }
    if (!COleObjectFactory::UpdateRegistryAll(FALSE)) {
        return SELFREG_E_CLASS;
    }
    return S_OK;
}

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllGetClassObject(rclsid, riid, ppv);
}

HRESULT DllCanUnloadNow() {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    return AfxDllCanUnloadNow();
}

// A component module that leaves a trace when it is loaded: its static constructor creates a file
// named after the module with ".ran" appended. Tests copy it where another user could have put it
// and look for the trace to learn whether a process ran its code. It serves no class.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "ole/module.h"

namespace {

std::string ThisModule() {
    return ole::ModulePathOf(reinterpret_cast<const void*>(&ThisModule));
}

__attribute__((constructor)) void LeaveTrace() {
    const std::string trace = ThisModule() + ".ran";
    const int fd = ::open(trace.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
}

}  // namespace

HRESULT DllGetClassObject(REFCLSID, REFIID, void** ppv) {
    if (ppv != nullptr) {
        *ppv = nullptr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT DllCanUnloadNow() {
    return S_OK;
}

HRESULT DllRegisterServer() {
    return S_OK;
}

HRESULT DllUnregisterServer() {
    return S_OK;
}

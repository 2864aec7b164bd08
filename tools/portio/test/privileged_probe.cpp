// A small program that uses the registry and the simulated port the way the kit's programs do, so
// a test can give a copy of it raised rights (a file capability, a set-group-ID bit, or real and
// effective ids that differ) and see what it makes of a hostile environment:
//   privileged_probe where          the kernel's verdict and the places the process would use
//   privileged_probe get KEY NAME   a registry value as lookups see it, or "(none)"
//   privileged_probe set KEY NAME DATA
//   privileged_probe create PROGID  creates the class, as a host would
//   privileged_probe sim-read PORT  opens the configured port space and reads one byte
// Exits 0 on success, 1 (with the reason on stderr) otherwise.
#include <sys/auxv.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>

#include "ole/ole.h"
#include "ole/registry.h"
#include "portchoice/portchoice.h"
#include "portio/portio.h"

#ifdef __SANITIZE_ADDRESS__
// A set-group-ID process may not be traced, and the leak checker stops and traces the process to
// scan it: under the sanitizers it would end every privileged run with a fatal error of its own.
extern "C" int __lsan_is_turned_off() {
    return 1;
}
#endif
#include "trust/trust.h"

namespace {

int Fail(const std::string& what) {
    std::cerr << "privileged_probe: " << what << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "where" && argc == 2) {
            std::cout << "secure=" << ::getauxval(AT_SECURE) << "\n"
                      << "privileged=" << (trust::ProcessIsPrivileged() ? 1 : 0) << "\n"
                      << "euid=" << ::geteuid() << "\n"
                      << "user-registry=" << ole::registry::UserRegistryPath() << "\n"
                      << "machine-registry=" << ole::registry::MachineRegistryPath() << "\n"
                      << "sim=" << portchoice::Configured().simFile << "\n";
            return 0;
        }
        if (command == "get" && argc == 4) {
            const auto value = ole::registry::GetValue(argv[2], argv[3]);
            std::cout << (value ? *value : "(none)") << "\n";
            return 0;
        }
        if (command == "set" && argc == 5) {
            const HRESULT hr = ole::registry::SetValue(argv[2], argv[3], argv[4]);
            return hr == S_OK ? 0 : Fail("cannot set the value: " + ole::LastErrorDetail());
        }
        if (command == "create" && argc == 3) {
            CLSID clsid{};
            HRESULT hr = CLSIDFromProgIDUtf8(argv[2], &clsid);
            if (SUCCEEDED(hr)) {
                ComPtr<IUnknown> object;
                hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      object.PutVoid());
            }
            return SUCCEEDED(hr) ? 0 : Fail("cannot create the class: " + ole::LastErrorDetail());
        }
        if (command == "sim-read" && argc == 3) {
            const auto port = static_cast<uint16_t>(std::strtoul(argv[2], nullptr, 0));
            const auto access = portio::Open(portchoice::Configured());
            std::cout << static_cast<unsigned>(access->ReadByte(port)) << "\n";
            return 0;
        }
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    return Fail(
        "usage: privileged_probe where | get KEY NAME | set KEY NAME DATA | create PROGID "
        "| sim-read PORT");
}

// What the component's host-side tests share: the module files under test, the registry and the
// simulated port space of the test's own environment, and late-bound calls as a host makes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ole/ole.h"

namespace host {

// Set by main from the command line: the module under test, its copy whose TYPELIB resource is
// damaged, and the register tool.
extern std::string g_modulePath;
extern std::string g_damagedModulePath;
extern std::string g_oleregPath;

// Runs olereg with the arguments in a process of its own; returns its exit status and what it
// wrote to standard output and standard error.
int RunOlereg(const std::vector<std::string>& args, std::string* output = nullptr);

// The whole registry as text (for before/after comparisons).
std::string RegistryDump();
std::string RegistryValue(const std::string& key, const std::string& name = "");
bool RegistryHasKey(const std::string& key);

// Loads a module through the loader into this process and runs one of its registration exports,
// for tests of their exact result codes.
HRESULT RegisterModule(const std::string& path);
HRESULT UnregisterModule(const std::string& path);

// The simulated port space of this test (VESKO_SIM_FILE), read and written directly.
uint8_t SimByte(uint16_t port);
void SetSimByte(uint16_t port, uint8_t value);
void ClearSim();

// A control created through the registry, as any host would.
class Control {
public:
    // Created by class id, with a fresh state.
    Control();
    explicit Control(IDispatch* disp);  // takes over one reference

    IDispatch* Disp() const { return disp_.Get(); }
    HRESULT Put(DISPID id, VARIANT v, std::string* description = nullptr);
    HRESULT PutLong(DISPID id, LONG v, std::string* description = nullptr);
    HRESULT Get(DISPID id, VARIANT* out, std::string* description = nullptr);
    // Reads a property and converts it to a 32-bit integer; fails the test on an error.
    LONG GetLong(DISPID id);
    HRESULT LoadState(const std::string& bytes);
    std::string SaveState();
    HRESULT IsDirty();

private:
    ComPtr<IDispatch> disp_;
};

// Little-endian bytes of v, n bytes wide.
std::string Le(uint32_t v, int n);
// The 22-byte saved state, laid out by hand: version, extent cx and cy, stock mask 0, Address,
// Bits.
std::string VeskoState(uint32_t version, int32_t cx, int32_t cy, int32_t address, int16_t bits);

}  // namespace host

/*
 * Drives the component from outside: a child process runs the register tool, Control makes
 * late-bound IDispatch calls, and port bytes are read and written straight in the simulation file,
 * behind the control's back. The module must be registered before a Control can be created. Broken
 * set-up is reported as a gtest failure, while results that tests compare are handed back
 * unchanged. main stores the paths before any test runs, since the helpers depend on them.
 */
#include "host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ole/module.h"
#include "ole/registry.h"
#include "vesko/vesko.h"

namespace host {

std::string g_modulePath;
std::string g_damagedModulePath;
std::string g_oleregPath;

int RunOlereg(const std::vector<std::string>& args, std::string* output) {
    int pipefd[2];
    if (pipe(pipefd) != 0) {
        ADD_FAILURE() << "pipe";
        return -1;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(g_oleregPath.c_str()));
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = fork();
    if (child == 0) {
        dup2(pipefd[1], 1);
        dup2(pipefd[1], 2);
        close(pipefd[0]);
        close(pipefd[1]);
        execv(argv[0], argv.data());
        // Reached only if execv failed; _exit ends the child without running the test program's
        // exit handlers. The caller then gets 127.
        _exit(127);
    }
    // Without this close the read loop would never see end of file, as the parent itself would
    // still hold a write end. Reading before waitpid also matters: a child facing a full pipe
    // would block and never exit.
    close(pipefd[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = read(pipefd[0], buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<size_t>(n));
    }
    close(pipefd[0]);
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "cannot run " << g_oleregPath;
        return -1;
    }
    if (output != nullptr) {
        *output = text;
    }
    // A child ended by a signal gives -1, which no exit status can be.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RegistryDump() {
    ole::registry::Tree tree;
    EXPECT_EQ(ole::registry::Snapshot(&tree), S_OK);
    return tree.Serialize();
}

std::string RegistryValue(const std::string& key, const std::string& name) {
    // The marker tells an absent value from one that is present but empty.
    return ole::registry::GetValue(key, name).value_or("<absent>");
}

bool RegistryHasKey(const std::string& key) {
    ole::registry::Tree tree;
    EXPECT_EQ(ole::registry::Snapshot(&tree), S_OK);
    return tree.KeyExists(key);
}

HRESULT RegisterModule(const std::string& path) {
    ole::ModuleEntryPoints m;
    HRESULT hr = ole::LoadModule(path, &m);
    if (FAILED(hr)) {
        return hr;
    }
    return m.registerServer();
}

HRESULT UnregisterModule(const std::string& path) {
    ole::ModuleEntryPoints m;
    HRESULT hr = ole::LoadModule(path, &m);
    if (FAILED(hr)) {
        return hr;
    }
    return m.unregisterServer();
}

namespace {
std::string SimPath() {
    const char* p = std::getenv("VESKO_SIM_FILE");
    EXPECT_NE(p, nullptr) << "run through kit_add_test";
    return p != nullptr ? p : "";
}

int OpenSim() {
    // Setting the size to 65536 keeps the bytes of a full file and extends a new one with zeros.
    int fd = open(SimPath().c_str(), O_RDWR | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    // The simulated port space is exactly 64 KiB; make sure it exists before the control maps it.
    EXPECT_EQ(ftruncate(fd, 65536), 0);
    return fd;
}
}  // namespace

uint8_t SimByte(uint16_t port) {
    int fd = OpenSim();
    uint8_t b = 0;
    EXPECT_EQ(pread(fd, &b, 1, port), 1);
    close(fd);
    return b;
}

void SetSimByte(uint16_t port, uint8_t value) {
    int fd = OpenSim();
    EXPECT_EQ(pwrite(fd, &value, 1, port), 1);
    close(fd);
}

void ClearSim() {
    int fd = OpenSim();
    // Zeros are written in place: shrinking the file would take pages from under a backend that
    // has it mapped.
    std::vector<char> zero(65536, 0);
    EXPECT_EQ(pwrite(fd, zero.data(), zero.size(), 0), 65536);
    close(fd);
}

// ---------------------------------------------------------------------------------------------
Control::Control() {
    HRESULT hr = CoCreateInstance(vesko::CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                  disp_.PutVoid());
    EXPECT_EQ(hr, S_OK) << HResultMessage(hr);
    if (disp_) {
        ComPtr<IPersistStreamInit> ps;
        EXPECT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
        EXPECT_EQ(ps->InitNew(), S_OK);
    }
}

// Attach adds no reference, so the caller must not release disp afterwards.
Control::Control(IDispatch* disp) : disp_(ComPtr<IDispatch>::Attach(disp)) {}

namespace {
// The caller of Invoke owns the three strings, so they are freed here once the description is
// copied; ei must not be used for them again.
std::string TakeDescription(EXCEPINFO& ei) {
    std::string d = BstrToUtf8(ei.bstrDescription);
    SysFreeString(ei.bstrDescription);
    SysFreeString(ei.bstrSource);
    SysFreeString(ei.bstrHelpFile);
    return d;
}
}  // namespace

HRESULT Control::Put(DISPID id, VARIANT v, std::string* description) {
    // A property put must name its one argument DISPID_PROPERTYPUT. What v holds stays the
    // caller's to clear.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS p{&v, &named, 1, 1};
    EXCEPINFO ei{};
    HRESULT hr =
        disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYPUT, &p, nullptr, &ei, nullptr);
    std::string d = TakeDescription(ei);
    if (description != nullptr) {
        *description = d;
    }
    return hr;
}

HRESULT Control::PutLong(DISPID id, LONG v, std::string* description) {
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return Put(id, x, description);
}

HRESULT Control::Get(DISPID id, VARIANT* out, std::string* description) {
    DISPPARAMS p{nullptr, nullptr, 0, 0};
    EXCEPINFO ei{};
    // Initialised, not cleared, so out must not hold a value on entry; the caller clears the
    // result.
    VariantInit(out);
    HRESULT hr =
        disp_->Invoke(id, GUID_NULL, LOCALE_EN_US, DISPATCH_PROPERTYGET, &p, out, &ei, nullptr);
    std::string d = TakeDescription(ei);
    if (description != nullptr) {
        *description = d;
    }
    return hr;
}

LONG Control::GetLong(DISPID id) {
    VARIANT r;
    std::string d;
    HRESULT hr = Get(id, &r, &d);
    EXPECT_EQ(hr, S_OK) << HResultMessage(hr) << " " << d;
    VARIANT l;
    VariantInit(&l);
    EXPECT_EQ(VariantChangeType(&l, &r, 0, VT_I4), S_OK);
    VariantClear(&r);
    return l.lVal;
}

HRESULT Control::LoadState(const std::string& bytes) {
    ComPtr<IPersistStreamInit> ps;
    EXPECT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    ComPtr<IStream> stm;
    EXPECT_EQ(CreateStreamOnMemory(bytes.data(), bytes.size(), stm.Put()), S_OK);
    return ps->Load(stm.Get());
}

std::string Control::SaveState() {
    ComPtr<IPersistStreamInit> ps;
    EXPECT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    ComPtr<IStream> stm;
    EXPECT_EQ(CreateStreamOnMemory(nullptr, 0, stm.Put()), S_OK);
    // The 1 asks the control to clear its modified mark after saving.
    EXPECT_EQ(ps->Save(stm.Get(), 1), S_OK);
    std::string out;
    EXPECT_EQ(GetMemoryStreamBytes(stm.Get(), &out), S_OK);
    return out;
}

HRESULT Control::IsDirty() {
    ComPtr<IPersistStreamInit> ps;
    EXPECT_EQ(disp_->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    return ps->IsDirty();
}

// Lowest byte first: Le(0x1234, 2) gives 0x34, 0x12. n must be at most 4, as a shift by 32 or more
// is undefined for a 32-bit value.
std::string Le(uint32_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
    return s;
}

// Address starts at offset 16 and Bits at 20. The casts keep the bit pattern, so address -1
// becomes four 0xFF bytes.
std::string VeskoState(uint32_t version, int32_t cx, int32_t cy, int32_t address, int16_t bits) {
    return Le(version, 4) + Le(static_cast<uint32_t>(cx), 4) + Le(static_cast<uint32_t>(cy), 4) +
           Le(0, 4) + Le(static_cast<uint32_t>(address), 4) + Le(static_cast<uint16_t>(bits), 2);
}

}  // namespace host

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest has already removed its own options, so the program name and three paths must
    // remain.
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s VESKO.OCX DAMAGED-COPY.OCX OLEREG [gtest options]\n",
                     argv[0]);
        return 2;
    }
    host::g_modulePath = argv[1];
    host::g_damagedModulePath = argv[2];
    host::g_oleregPath = argv[3];
    return RUN_ALL_TESTS();
}

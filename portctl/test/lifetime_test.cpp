// Object lifetime across the module boundary: no leak over many controls, and the module is
// closed only when it says no object of it is in use.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "host.h"
#include "ole/module.h"
#include "vesko.h"

namespace {

std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

class Lifetime : public testing::Test {
protected:
    // Registered as a user would do it, with the register tool in a process of its own.
    static void SetUpTestSuite() { ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0); }
    bool Loaded() { return ole::IsModuleLoaded(RealPath(host::g_modulePath)); }
};

TEST_F(Lifetime, TenThousandControlsComeAndGoWithoutALeak) {
    for (int i = 0; i < 10000; ++i) {
        ComPtr<IDispatch> d;
        ASSERT_EQ(CoCreateInstance(vesko::CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                                   d.PutVoid()),
                  S_OK);
        ComPtr<IPersistStreamInit> ps;
        ASSERT_EQ(d->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
        ASSERT_EQ(ps->InitNew(), S_OK);
    }
    // The leak check itself is the sanitizer's at exit (asan build); here the module must agree
    // that nothing of it is left.
    ole::ModuleEntryPoints m;
    ASSERT_EQ(ole::LoadModule(host::g_modulePath, &m), S_OK);
    EXPECT_EQ(m.canUnloadNow(), S_OK);
}

TEST_F(Lifetime, TheModuleIsClosedOnlyWhenItSaysItCanBe) {
    ComPtr<IDispatch> d;
    ASSERT_EQ(CoCreateInstance(vesko::CLSID_Vesko, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch,
                               d.PutVoid()),
              S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(CoGetClassObject(vesko::CLSID_Vesko, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               f.PutVoid()),
              S_OK);
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Loaded()) << "a control and a factory are held";
    d.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Loaded()) << "the factory is still held";
    ASSERT_EQ(f->LockServer(1), S_OK);
    f.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(Loaded()) << "the server is locked";
    ASSERT_EQ(CoGetClassObject(vesko::CLSID_Vesko, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               f.PutVoid()),
              S_OK);
    ASSERT_EQ(f->LockServer(0), S_OK);
    f.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded());
    // And it comes back for the next request.
    host::Control again;
    EXPECT_EQ(again.GetLong(vesko::DISPID_Address), 888);
}

}  // namespace

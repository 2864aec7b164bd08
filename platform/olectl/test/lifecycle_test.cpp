// Start-up and shutdown of a real module: InitInstance before the first request, ExitInstance
// before the static objects go, and a refusing InitInstance that leaves the module unusable.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "kittest/scoped_env.h"
#include "ole/module.h"

namespace {

// Loads the life-cycle module with dlopen for each test, drives it through its two exported entry
// points and compares the log it appends to with the expected order of steps. The fixture sets the
// log path, loads the module and looks up the entry points. The tests request class objects and
// then unload by hand, because the last steps are logged only while the module goes. The class id
// has to equal the one the module's factory is built with.
constexpr CLSID CLSID_LifecycleCtrl = {
    0x5E7A0010, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};

std::string ModulePath() {
    char exe[PATH_MAX] = {};
    // readlink writes no terminating zero, so the string is built from the returned length, and a
    // failure (-1) becomes an empty path. With the program at /build/bin/t the result is
    // /build/bin/olectl_lifecycle_module.so.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
    return dir.substr(0, dir.rfind('/')) + "/olectl_lifecycle_module.so";
}

std::vector<std::string> ReadLog(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

class Lifecycle : public testing::Test {
protected:
    void SetUp() override {
        const char* home = std::getenv("KIT_TEST_HOME");
        ASSERT_NE(home, nullptr) << "run through kit_add_test";
        log_ = std::string(home) + "/lifecycle-" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".log";
        // The module appends, so a log left by an earlier run would be read as steps of this one.
        std::remove(log_.c_str());
        // Set before dlopen, so that a step logged during loading would be seen too.
        logEnv_.Set(log_);
        handle_ = dlopen(ModulePath().c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        getClassObject_ =
            reinterpret_cast<ole::DllGetClassObjectFn>(dlsym(handle_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<ole::DllCanUnloadNowFn>(dlsym(handle_, "DllCanUnloadNow"));
        ASSERT_NE(getClassObject_, nullptr);
        ASSERT_NE(canUnloadNow_, nullptr);
    }
    void Unload() {
        // Once this succeeds, getClassObject_ and canUnloadNow_ may point into unmapped code and
        // must not be called.
        ASSERT_EQ(dlclose(handle_), 0);
        handle_ = nullptr;
    }

    // Whatever a test sets goes again before the next one.
    kittest::ScopedEnv failInitEnv_{"OLECTL_FAIL_INIT", std::nullopt};
    kittest::ScopedEnv logEnv_{"OLECTL_LIFECYCLE_LOG", std::nullopt};
    std::string log_;
    void* handle_ = nullptr;
    ole::DllGetClassObjectFn getClassObject_ = nullptr;
    ole::DllCanUnloadNowFn canUnloadNow_ = nullptr;
};

TEST_F(Lifecycle, InitInstanceRunsOnceBeforeServingAndExitInstanceBeforeStaticsGo) {
    EXPECT_TRUE(ReadLog(log_).empty()) << "nothing runs before the first request";
    IClassFactory* f = nullptr;
    ASSERT_EQ(getClassObject_(CLSID_LifecycleCtrl, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              S_OK);
    IUnknown* obj = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&obj)), S_OK);
    f->Release();
    // The factory reference is already given back, so the object alone keeps the module in use.
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    obj->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
    EXPECT_EQ(ReadLog(log_), std::vector<std::string>{"InitInstance"});
    Unload();
    EXPECT_EQ(ReadLog(log_),
              (std::vector<std::string>{"InitInstance", "ExitInstance", "~factory", "~app"}));
}

TEST_F(Lifecycle, ARefusingInitInstanceRunsExitInstanceAndTheModuleServesNothing) {
    // Early enough although the module is already loaded, since InitInstance waits for the first
    // request.
    setenv("OLECTL_FAIL_INIT", "1", 1);
    IClassFactory* f = nullptr;
    EXPECT_EQ(getClassObject_(CLSID_LifecycleCtrl, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              CO_E_ERRORINDLL);
    EXPECT_EQ(f, nullptr);
    // The refusal lasts: a second request fails the same way, and the log below shows that
    // InitInstance is not tried again.
    EXPECT_EQ(getClassObject_(CLSID_LifecycleCtrl, IID_IClassFactory, reinterpret_cast<void**>(&f)),
              CO_E_ERRORINDLL);
    EXPECT_EQ(canUnloadNow_(), S_OK);
    EXPECT_EQ(ReadLog(log_), (std::vector<std::string>{"InitInstance", "ExitInstance"}));
    // ExitInstance already ran with the refusal, so unloading adds just the two destructors.
    Unload();
    EXPECT_EQ(ReadLog(log_),
              (std::vector<std::string>{"InitInstance", "ExitInstance", "~factory", "~app"}));
}

}  // namespace

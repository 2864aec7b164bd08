// Object lifetime across the module boundary: no leak over many controls, and the module is
// closed only when it says no object of it is in use.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <string>

#ifdef KIT_HOST_HAS_QT
#include <QPainter>
#endif

#include "host.h"
#include "kittest/scoped_env.h"
#include "ole/module.h"
#include "ole/typelib.h"
#include "ole/view.h"
#include "vesko/vesko.h"

namespace {

std::string RealPath(const std::string& p) {
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) != nullptr ? std::string(buf) : p;
}

// True while the file is mapped into this process, whatever the loader's table says: a module
// that the runtime keeps (for instance for a pending thread-local destructor) stays here after
// dlclose.
bool Mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    EXPECT_TRUE(maps.is_open());
    for (std::string line; std::getline(maps, line);) {
        for (const std::string& tail : {path, path + " (deleted)"}) {
            if (line.size() > tail.size() &&
                line.compare(line.size() - tail.size(), tail.size(), tail) == 0 &&
                line[line.size() - tail.size() - 1] == ' ') {
                return true;
            }
        }
    }
    return false;
}

class Lifetime : public testing::Test {
protected:
    // Registered as a user would do it, with the register tool in a process of its own.
    static void SetUpTestSuite() { ASSERT_EQ(host::RunOlereg({host::g_modulePath}), 0); }
    bool Loaded() { return ole::IsModuleLoaded(RealPath(host::g_modulePath)); }
    bool Mapped() { return ::Mapped(RealPath(host::g_modulePath)); }
};

// A device context on which every drawing fails: with the window layer, a painter that was never
// begun (the bitmap loads, the picture is made, and only the render fails); without it, any
// handle, as the bitmap cannot even be loaded.
class IdleDeviceContext {
public:
#ifdef KIT_HOST_HAS_QT
    HDC Get() {
        return reinterpret_cast<HDC>(&painter_);
    }

private:
    QPainter painter_;
#else
    HDC Get() {
        return reinterpret_cast<HDC>(&unused_);
    }

private:
    char unused_ = 0;
#endif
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

// Type information runs the module's code: while a host holds a type description or its library,
// the module must not be unloaded under it, also after the control that gave it has gone.
TEST_F(Lifetime, HeldTypeInformationKeepsTheModuleUntilItIsReleased) {
    for (const bool holdLibrary : {false, true}) {
        SCOPED_TRACE(holdLibrary ? "the library of the type description is held"
                                 : "the type description is held");
        ComPtr<ITypeInfo> info;
        ComPtr<ITypeLib> lib;
        {
            host::Control c;
            ASSERT_EQ(c.Disp()->GetTypeInfo(0, LOCALE_EN_US, info.Put()), S_OK);
            if (holdLibrary) {
                UINT index = 0;
                ASSERT_EQ(info->GetContainingTypeLib(lib.Put(), &index), S_OK);
                info.Reset();
            }
        }
        CoFreeUnusedLibraries();
        if (!Loaded() || !Mapped()) {
            // Calling into the unloaded module would crash the test program; leave the pointers.
            static_cast<void>(info.Detach());
            static_cast<void>(lib.Detach());
            FAIL() << "the module was unloaded while its type information was held";
        }
        BSTR name = nullptr;
        if (holdLibrary) {
            EXPECT_EQ(lib->GetDocumentation(-1, &name, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(BstrToUtf8(name), "VESKOLib");
        } else {
            EXPECT_EQ(info->GetDocumentation(MEMBERID_NIL, &name, nullptr, nullptr, nullptr), S_OK);
            EXPECT_EQ(BstrToUtf8(name), "_DVesko");
        }
        SysFreeString(name);
        info.Reset();
        lib.Reset();
        CoFreeUnusedLibraries();
        EXPECT_FALSE(Loaded()) << "nothing of the module is held any more";
    }
}

// The About box, the property frame and the picture all fail here (no display, a device context
// that cannot be drawn on). What they leave behind must not keep the module in memory once it
// has said it may go and the host has closed it.
TEST_F(Lifetime, AfterFailedWindowsAndDrawingTheModuleLeavesTheProcess) {
    const kittest::NoDisplay noDisplay;
    {
        host::Control c;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        EXCEPINFO ei{};
        EXPECT_EQ(c.Disp()->Invoke(DISPID_ABOUTBOX, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none,
                                   nullptr, &ei, nullptr),
                  DISP_E_EXCEPTION);
        SysFreeString(ei.bstrDescription);
        SysFreeString(ei.bstrSource);
        SysFreeString(ei.bstrHelpFile);

        ComPtr<IOleControlVerbs> verbs;
        ASSERT_EQ(c.Disp()->QueryInterface(IID_IOleControlVerbs, verbs.PutVoid()), S_OK);
        BSTR why = nullptr;
        EXPECT_EQ(verbs->DoVerb(OLEIVERB_PROPERTIES, &why), E_FAIL);
        EXPECT_FALSE(BstrToUtf8(why).empty());
        SysFreeString(why);

        ComPtr<IViewObject> view;
        ASSERT_EQ(c.Disp()->QueryInterface(IID_IViewObject, view.PutVoid()), S_OK);
        IdleDeviceContext dc;
        const RECTL bounds{0, 0, 24, 22};
        EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc.Get(), &bounds,
                             nullptr, nullptr, 0),
                  E_FAIL);
    }
    ASSERT_TRUE(Mapped()) << "the control was made by the module loaded from this file";
    CoFreeUnusedLibraries();
    EXPECT_FALSE(Loaded());
    EXPECT_FALSE(Mapped()) << "closed by the loader but still mapped";
}

}  // namespace

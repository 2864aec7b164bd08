// The module core: module state switching, runtime classes, factories, object counting.
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "ole/typelib.h"
#include "testctrl.h"

namespace {

// Exercises the framework's module core from inside a module that has a control factory and a page
// factory. The state tests swap the current module state and expect the caller's back; the others
// go through class lookup, object creation, registration and unload checks. They share one static
// module state with its factory list, object count and lock count, so references, locks and
// changed factory results have to be given back before a test ends. The unload tests start by
// asserting S_OK for that reason: something still held from before would spoil their later checks.
TEST(ModuleState, GuardMakesAStateCurrentAndGivesTheCallersBackOnEveryWayOut) {
    AFX_MODULE_STATE other;
    other.m_init = AFX_MODULE_STATE::Init::Ready;
    AFX_MODULE_STATE* own = AfxGetStaticModuleState();
    ASSERT_EQ(AfxGetModuleState(), own);
    {
        AFX_MANAGE_STATE(&other);
        EXPECT_EQ(AfxGetModuleState(), &other);
        {
            // The nested guard has to give back the state that was current when it was made, which
            // is &other and not the module's own.
            AFX_MAINTAIN_STATE inner(own);
            EXPECT_EQ(AfxGetModuleState(), own);
        }
        EXPECT_EQ(AfxGetModuleState(), &other);
    }
    EXPECT_EQ(AfxGetModuleState(), own);
    try {
        // Stack unwinding runs the guard's destructor, so leaving by an exception restores the
        // state as well.
        AFX_MANAGE_STATE(&other);
        throw std::runtime_error("leave early");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(AfxGetModuleState(), own);
}

// Unlike the guard, AfxSetModuleState restores nothing by itself. Passing the returned pointer
// back is what puts the module's own state in force again; without it the following tests would
// run with a pointer to a dead local.
TEST(ModuleState, SetReturnsThePreviousSetting) {
    AFX_MODULE_STATE other;
    AFX_MODULE_STATE* prev = AfxSetModuleState(&other);
    EXPECT_EQ(AfxSetModuleState(prev), &other);
    EXPECT_EQ(AfxGetModuleState(), AfxGetStaticModuleState());
}

TEST(ModuleState, KnowsItsModuleFileAndInstance) {
    AFX_MODULE_STATE* s = AfxGetStaticModuleState();
    EXPECT_NE(s->m_hCurrentInstanceHandle, nullptr);
    EXPECT_EQ(AfxGetInstanceHandle(), s->m_hCurrentInstanceHandle);
    ASSERT_FALSE(s->m_modulePath.empty());
    // A leading slash means an absolute path, which holds whatever the working directory is.
    EXPECT_EQ(s->m_modulePath.front(), '/');
    EXPECT_NE(s->m_modulePath.find("olectl_test"), std::string::npos);
    ASSERT_NE(AfxGetApp(), nullptr);
    EXPECT_EQ(AfxGetApp()->m_hInstance, s->m_hCurrentInstanceHandle);
}

TEST(RuntimeClass, ClassesJoinTheModuleListAndCreateByRecord) {
    // The lookup by name has to give the very record that RUNTIME_CLASS names, not a copy, so
    // records can be compared by address.
    CRuntimeClass* rc = CRuntimeClass::FromName("CTestCtrl");
    ASSERT_EQ(rc, RUNTIME_CLASS(CTestCtrl));
    EXPECT_EQ(CRuntimeClass::FromName("CTestPage"), RUNTIME_CLASS(CTestPage));
    EXPECT_EQ(CRuntimeClass::FromName("CNoSuchClass"), nullptr);
    CObject* obj = rc->CreateObject();
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->GetRuntimeClass(), rc);
    ASSERT_NE(obj->AsCmdTarget(), nullptr);
    // No ComPtr holds this object, so its reference is given back by hand, which goes through the
    // CCmdTarget side that AsCmdTarget returns.
    obj->AsCmdTarget()->InternalRelease();
}

// --- factories -------------------------------------------------------------------------------

TEST(Factory, ServesOnlyItsModulesClasses) {
    ComPtr<IClassFactory> f;
    EXPECT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    EXPECT_TRUE(f);
    ComPtr<IUnknown> u;
    EXPECT_EQ(AfxDllGetClassObject(CLSID_TestPage, IID_IUnknown, u.PutVoid()), S_OK);
    EXPECT_TRUE(u);
    ComPtr<IClassFactory> none;
    // An interface id serves here as a class id that no factory has.
    EXPECT_EQ(AfxDllGetClassObject(IID_DTestCtrl, IID_IClassFactory, none.PutVoid()),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_FALSE(none);
    // The class is known but its factory has no IDispatch, hence E_NOINTERFACE and not
    // CLASS_E_CLASSNOTAVAILABLE.
    EXPECT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IDispatch, none.PutVoid()), E_NOINTERFACE);
}

TEST(Factory, RefusesAggregationAndUnknownInterfacesWithoutLeavingAnObject) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    // Compared again after both refusals: an object made for a request that then fails must be
    // gone and no longer counted.
    const long before = AfxGetStaticModuleState()->m_nObjectCount.load();
    ComPtr<IUnknown> obj;
    // The factory is passed as the outer object merely because it is a valid non-null IUnknown;
    // any such pointer asks for aggregation.
    EXPECT_EQ(f->CreateInstance(f.Get(), IID_IUnknown, obj.PutVoid()), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, obj.PutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(obj);
    EXPECT_EQ(AfxGetStaticModuleState()->m_nObjectCount.load(), before);
}

TEST(Factory, MakesANewObjectForEveryRequest) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IDispatch> a;
    ComPtr<IDispatch> b;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, a.PutVoid()), S_OK);
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, b.PutVoid()), S_OK);
    // Both objects are held at this point, so different addresses prove two objects; had the first
    // been released, its memory could have been reused.
    EXPECT_NE(a.Get(), b.Get());
}

TEST(Factory, AControlAnswersForItsInterfacesWithOneIdentity) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IUnknown> unk;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, unk.PutVoid()), S_OK);
    ComPtr<IDispatch> disp;
    ComPtr<IDispatch> primary;
    ComPtr<IPersistStreamInit> ps;
    ComPtr<IUnknown> unk2;
    EXPECT_EQ(unk->QueryInterface(IID_IDispatch, disp.PutVoid()), S_OK);
    EXPECT_EQ(unk->QueryInterface(IID_DTestCtrl, primary.PutVoid()), S_OK);
    EXPECT_EQ(unk->QueryInterface(IID_IPersistStreamInit, ps.PutVoid()), S_OK);
    EXPECT_EQ(ps->QueryInterface(IID_IUnknown, unk2.PutVoid()), S_OK);
    // COM identity: a query for IUnknown has to give the same pointer whichever interface it
    // starts from. Here the second one is reached by way of IPersistStreamInit.
    EXPECT_EQ(unk.Get(), unk2.Get());
    ComPtr<IClassFactory> notThere;
    EXPECT_EQ(unk->QueryInterface(IID_IClassFactory, notThere.PutVoid()), E_NOINTERFACE);
}

TEST(Factory, APageAnswersForItsClass) {
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestPage, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IPersist> page;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IPersist, page.PutVoid()), S_OK);
    // Starts as GUID_NULL, so the match below can come only from the page's answer.
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(page->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_TestPage);
}

// Both factories are given their result beforehand and record each call. A case thus checks two
// things: the combined result, and that one failure does not keep the other factory from being
// called. With ctrl FALSE and page TRUE, the result is FALSE and each factory still has one
// recorded call.
TEST(Factory, UpdateRegistryAllRunsEveryFactoryAndReportsAnyFailure) {
    struct Case {
        const char* what;
        BOOL ctrl;
        BOOL page;
        BOOL all;
    } cases[] = {
        {"all succeed", TRUE, TRUE, TRUE},
        {"the first fails and the second still runs", FALSE, TRUE, FALSE},
        {"the last fails", TRUE, FALSE, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool reg : {true, false}) {
            // Emptied for each direction, so the expected list holds exactly one entry, the flag
            // that was passed.
            TestCtrlFactory().calls.clear();
            TestPageFactory().calls.clear();
            TestCtrlFactory().result = c.ctrl;
            TestPageFactory().result = c.page;
            EXPECT_EQ(COleObjectFactory::UpdateRegistryAll(reg ? TRUE : FALSE), c.all);
            EXPECT_EQ(TestCtrlFactory().calls, std::vector<bool>{reg});
            EXPECT_EQ(TestPageFactory().calls, std::vector<bool>{reg});
        }
    }
    // The factories are shared with other tests, and one left on FALSE would make later registry
    // updates fail.
    TestCtrlFactory().result = TRUE;
    TestPageFactory().result = TRUE;
}

// A new factory goes to the tail of the module's list and its destructor takes it out again. The
// list runs page, control; while extra lives it runs page, control, extra.
TEST(Factory, FactoriesJoinTheListInConstructionOrder) {
    COleObjectFactory* first = AfxGetStaticModuleState()->m_factoryList;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, &TestPageFactory());
    EXPECT_EQ(first->m_pNextFactory, &TestCtrlFactory());
    EXPECT_STREQ(TestCtrlFactory().GetProgID(), "OleCtlTest.TestCtrl.1");
    EXPECT_EQ(TestPageFactory().GetProgID(), nullptr);
    {
        // The inner scope ends its life before the last check; a factory that stayed linked would
        // leave the list pointing at a dead stack object.
        CTestFactory extra(CLSID_TestCtrl, nullptr, nullptr);
        EXPECT_EQ(TestCtrlFactory().m_pNextFactory, &extra);
    }
    EXPECT_EQ(TestCtrlFactory().m_pNextFactory, nullptr);
}

// --- unloading -------------------------------------------------------------------------------

TEST(CanUnloadNow, OnlyWhenNoObjectFactoryReferenceOrLockIsHeld) {
    ASSERT_EQ(AfxDllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "a host still holds the factory";
    ComPtr<IDispatch> obj;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, obj.PutVoid()), S_OK);
    ASSERT_EQ(f->LockServer(TRUE), S_OK);
    // Drops the factory reference but not the lock, which is counted in the module state and so
    // outlives the factory pointer it was taken through.
    f.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "an object is alive and a lock is held";
    obj.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "a lock is held";
    // Fetched again only to reach LockServer, as the lock can be undone through a newly obtained
    // factory pointer.
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    ASSERT_EQ(f->LockServer(FALSE), S_OK);
    f.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
}

// Type descriptions run code of the module that made them, so a host that still holds one keeps
// the module, also after the library object itself has been released.
TEST(CanUnloadNow, NotWhileATypeDescriptionOrLibraryOfTheModuleIsHeld) {
    ASSERT_EQ(AfxDllCanUnloadNow(), S_OK);
    ole::typelib::LibraryDesc desc;
    desc.name = "HeldLib";
    ole::typelib::TypeDesc type;
    type.name = "_DHeld";
    type.guid = IID_DTestCtrl;
    desc.types.push_back(type);
    ComPtr<ITypeLib> lib;
    ASSERT_EQ(ole::typelib::CreateTypeLib(desc, lib.Put()), S_OK);
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "a library is held";
    ComPtr<ITypeInfo> info;
    // Index 0 is the single type added to the description above.
    ASSERT_EQ(lib->GetTypeInfo(0, info.Put()), S_OK);
    lib.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "a type description is held";
    info.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
}

// An unlock that no lock matches is a host's mistake; counting it would leave the count below zero
// and the module unable ever to unload, or let a later lock go unnoticed.
TEST(CanUnloadNow, AnUnmatchedUnlockIsIgnored) {
    ASSERT_EQ(AfxDllCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    EXPECT_EQ(f->LockServer(FALSE), S_OK);
    EXPECT_EQ(AfxGetStaticModuleState()->m_nLockCount.load(), 0);
    // AfxOleUnlockApp works on the same count as LockServer(FALSE) and has to stop at zero too.
    AfxOleUnlockApp();
    EXPECT_EQ(AfxGetStaticModuleState()->m_nLockCount.load(), 0);
    // Had the three stray unlocks been counted, the count would stand at -3 and this lock would
    // bring it to -2 instead of 1.
    ASSERT_EQ(f->LockServer(TRUE), S_OK);
    f.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_FALSE) << "the one lock after the stray unlocks is held";
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    ASSERT_EQ(f->LockServer(FALSE), S_OK);
    f.Reset();
    EXPECT_EQ(AfxDllCanUnloadNow(), S_OK);
}

}  // namespace

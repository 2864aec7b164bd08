// Dialogs on module templates, shown through the runner the window layer installs.
#include <gtest/gtest.h>

#include "testctrl.h"

namespace {

// Swaps in a fake dialog runner that notes its arguments in g_shown and returns IDCANCEL, so no
// window is opened. The tests then check that DoModal, called directly or through the control's
// late-bound AboutBox, reaches the runner with the right module and template and hands its result
// back. RunnerScope must be set up before the dialog is run.
struct Shown {
    HINSTANCE instance = nullptr;
    UINT templateId = 0;
    int calls = 0;
};
Shown g_shown;

int FakeRunner(HINSTANCE hInstance, UINT nIDTemplate, std::string* error) {
    static_cast<void>(error);
    g_shown.instance = hInstance;
    g_shown.templateId = nIDTemplate;
    ++g_shown.calls;
    return IDCANCEL;
}

// Removes the fake runner again whatever the test does.
struct RunnerScope {
    // Installing returns the runner that was there before, which the destructor puts back. The
    // record is emptied too, so calls counts from 0 in each test.
    explicit RunnerScope(AfxDialogRunner r) : prev(AfxSetDialogRunner(r)) { g_shown = Shown{}; }
    ~RunnerScope() { AfxSetDialogRunner(prev); }
    AfxDialogRunner prev;
};

TEST(Dialog, WithoutAWindowLayerDoModalSaysItCannotShow) {
    // A null runner stands for a missing window layer.
    RunnerScope scope(nullptr);
    CDialog dlg(1);
    EXPECT_EQ(dlg.DoModal(), -1);
}

TEST(Dialog, DoModalRunsTheTemplateOfTheCurrentModule) {
    RunnerScope scope(&FakeRunner);
    CDialog dlg(100);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(g_shown.calls, 1);
    EXPECT_EQ(g_shown.templateId, 100u);
    EXPECT_EQ(g_shown.instance, AfxGetInstanceHandle());
}

TEST(Dialog, AboutBoxIsReachedLateBoundByItsStandardId) {
    RunnerScope scope(&FakeRunner);
    ComPtr<IClassFactory> f;
    ASSERT_EQ(AfxDllGetClassObject(CLSID_TestCtrl, IID_IClassFactory, f.PutVoid()), S_OK);
    ComPtr<IDispatch> disp;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IDispatch, disp.PutVoid()), S_OK);
    CTestCtrl* ctrl = CTestCtrl::s_pLastMade;
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    ASSERT_EQ(disp->Invoke(DISPID_ABOUTBOX, GUID_NULL, LOCALE_EN_US, DISPATCH_METHOD, &none,
                           nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(g_shown.calls, 1);
    EXPECT_EQ(g_shown.templateId, 1u);
    // The control keeps what DoModal returned, so the fake's IDCANCEL must turn up here.
    EXPECT_EQ(ctrl->m_aboutResult, IDCANCEL);
}

}  // namespace

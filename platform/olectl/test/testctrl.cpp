/*
 * Defines a small control and property page for tests, along with the factories that describe
 * them. Each factory ties a class ID to a runtime class, and the accessors return the same static
 * objects, so a test can set a factory's result and read its recorded calls. Only the control's
 * factory has a program ID.
 */
#include "testctrl.h"

#include <stdexcept>

IMPLEMENT_DYNCREATE(CTestPage)
static CTestFactory g_pageFactory(CLSID_TestPage, RUNTIME_CLASS(CTestPage), nullptr);

static COleControlModule g_theApp;

IMPLEMENT_DYNCREATE(CTestCtrl)
static CTestFactory g_ctrlFactory(CLSID_TestCtrl, RUNTIME_CLASS(CTestCtrl),
                                  "OleCtlTest.TestCtrl.1");

CTestFactory& TestCtrlFactory() {
    return g_ctrlFactory;
}
CTestFactory& TestPageFactory() {
    return g_pageFactory;
}

CTestCtrl::CTestCtrl() {
    InitializeIIDs(&IID_DTestCtrl, &IID_DTestCtrlEvents);
    // Each construction replaces the pointer, so it refers to the newest control and is valid only
    // while that one lives.
    s_pLastMade = this;
}

HRESULT CTestCtrl::GetClassID(CLSID* pClassID) {
    *pClassID = CLSID_TestCtrl;
    return S_OK;
}

const AFX_DISPMAP* CTestCtrl::GetDispatchMap() const {
    static const AFX_DISPMAP_ENTRY entries[] = {
        DispProperty<&CTestCtrl::GetCount, &CTestCtrl::SetCount>("Count"),
        DispProperty<&CTestCtrl::GetWidth, &CTestCtrl::SetWidth>("Width"),
        DispFunction<&CTestCtrl::Fail>("Fail"),
        DispStockAboutBox<CTestCtrl>(),
        DispFunction<&CTestCtrl::Reject>("Reject"),
        DispProperty<&CTestCtrl::GetRatio, &CTestCtrl::SetRatio>("Ratio"),
    };
    // The qualified call links to the base class's map; an unqualified one would re-enter this
    // override.
    static const AFX_DISPMAP map{COleControl::GetDispatchMap(), entries, std::size(entries)};
    return &map;
}

void CTestCtrl::DoPropExchange(CPropExchange* pPX) {
    // The version goes first, ahead of the base class's and this class's properties.
    ExchangeVersion(pPX, kTestCtrlVersion);
    COleControl::DoPropExchange(pPX);
    // The 7 and 16 are defaults for an absent property, distinct from the members' initial 0.
    // Ratio is not exchanged, and its setter does not mark the control modified.
    PX_Long(pPX, "Count", m_count, 7);
    PX_Short(pPX, "Width", m_width, 16);
}

void CTestCtrl::Fail() {
    throw std::runtime_error("the gadget at 0x378 refused to answer");
}

void CTestCtrl::Reject() {
    throw COleDispatchException("access denied for this test", E_ACCESSDENIED);
}

void CTestCtrl::AboutBox() {
    CDialog dlg(1);
    m_aboutResult = dlg.DoModal();
}

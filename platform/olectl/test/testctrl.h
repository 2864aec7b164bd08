// A small control, page and module used by the framework's tests: the test program itself plays
// the module, with its own module state, class list and factories.
#pragma once

#include <string>
#include <vector>

#include "olectl/olectl.h"

inline constexpr CLSID CLSID_TestCtrl = {
    0x5E7A0001, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
inline constexpr CLSID CLSID_TestPage = {
    0x5E7A0002, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
inline constexpr IID IID_DTestCtrl = {
    0x5E7A0003, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
inline constexpr IID IID_DTestCtrlEvents = {
    0x5E7A0004, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};

inline constexpr DWORD kTestCtrlVersion = 0x00020003;  // 2.3

class CTestCtrl : public COleControl {
    DECLARE_DYNCREATE(CTestCtrl)

public:
    CTestCtrl();

    HRESULT GetClassID(CLSID* pClassID) override;
    const AFX_DISPMAP* GetDispatchMap() const override;
    void DoPropExchange(CPropExchange* pPX) override;

    LONG GetCount() { return m_count; }
    void SetCount(LONG v) {
        m_count = v;
        SetModifiedFlag();
    }
    SHORT GetWidth() { return m_width; }
    void SetWidth(SHORT v) {
        m_width = v;
        SetModifiedFlag();
    }
    double GetRatio() { return m_ratio; }
    void SetRatio(double v) { m_ratio = v; }
    // Fails with a plain C++ exception.
    void Fail();
    // Fails with the framework's exception carrying its own code.
    void Reject();
    void AboutBox();

    LONG m_count = 0;
    SHORT m_width = 0;
    double m_ratio = 0;
    int m_aboutResult = 0;
    // The most recently constructed control, so tests can look inside the object they made.
    static inline CTestCtrl* s_pLastMade = nullptr;
};

class CTestPage : public COlePropertyPage {
    DECLARE_DYNCREATE(CTestPage)

public:
    CTestPage() : COlePropertyPage(100, 3) {}
    HRESULT GetClassID(CLSID* pClassID) override {
        *pClassID = CLSID_TestPage;
        return S_OK;
    }
};

// A factory whose registration result the test chooses, recording each call.
class CTestFactory : public COleObjectFactory {
public:
    CTestFactory(REFCLSID clsid, CRuntimeClass* rc, const char* progId)
        : COleObjectFactory(clsid, rc, FALSE, progId) {}
    BOOL UpdateRegistry(BOOL bRegister) override {
        calls.push_back(bRegister != FALSE);
        return result;
    }
    BOOL result = TRUE;
    std::vector<bool> calls;
};

CTestFactory& TestCtrlFactory();
CTestFactory& TestPageFactory();

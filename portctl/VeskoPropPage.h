// CVeskoPropPage: the control's one property page ("General"). It edits nothing: the window layer
// builds its window from dialog template 100, and its data exchange binds no property.
#pragma once

#include "olectl/olectl.h"
#include "vesko/vesko.h"

class CVeskoPropPage : public COlePropertyPage {
    DECLARE_DYNCREATE(CVeskoPropPage)

public:
    CVeskoPropPage();
    ~CVeskoPropPage() override;

    HRESULT GetClassID(CLSID* pClassID) override;
    void DoDataExchange(CDataExchange* pDX) override;
};

class CVeskoPropPageFactory : public COleObjectFactory {
public:
    CVeskoPropPageFactory();
    BOOL UpdateRegistry(BOOL bRegister) override;
};

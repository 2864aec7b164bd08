// Property pages: objects that a container shows in a control's property frame.
//
// For now a page object answers for its class (IPersist::GetClassID) and keeps its dialog template
// and caption ids; the window layer builds the page's window from them.
#pragma once

#include "olectl/afx.h"

class COlePropertyPage : public CCmdTarget {
public:
    // nIDTemplate: dialog resource of the page; nIDCaption: string resource of its tab title.
    COlePropertyPage(UINT nIDTemplate, UINT nIDCaption);

    virtual HRESULT GetClassID(CLSID* pClassID) = 0;

    UINT GetTemplateID() const { return m_nIDTemplate; }
    UINT GetCaptionID() const { return m_nIDCaption; }

    HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

protected:
    IUnknown* GetControllingUnknown() override { return &m_xPersist; }

private:
    struct XPersist : IPersist {
        COlePropertyPage* m_pOwner = nullptr;
        COlePropertyPage* Owner();
        HRESULT QueryInterface(REFIID riid, void** ppv) override;
        ULONG AddRef() override;
        ULONG Release() override;
        HRESULT GetClassID(CLSID* pClassID) override;
    } m_xPersist;

    UINT m_nIDTemplate;
    UINT m_nIDCaption;
};

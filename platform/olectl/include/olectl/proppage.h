// Property pages: objects that a container shows in a control's property frame.
//
// A page answers for its class (IPersist::GetClassID) and keeps its dialog template and caption
// ids; the window layer builds the page's window from the template and shows it as one tab of the
// frame, titled with the caption string. When the frame applies (OK or Apply), it runs the page's
// DoDataExchange in save mode; the exchange ends with DDP_PostProcessing.
#pragma once

#include <string>

#include "ole/com.h"
#include "olectl/afx.h"

class COlePropertyPage;

// One data exchange of a page: loading its controls from the objects, or saving them back.
class CDataExchange {
public:
    CDataExchange(COlePropertyPage* pPage, BOOL bSaveAndValidate)
        : m_pPage(pPage), m_bSaveAndValidate(bSaveAndValidate) {}
    COlePropertyPage* m_pPage;
    BOOL m_bSaveAndValidate;
};

// The closing step of a page's exchange: after a save the page's values are in its objects, so
// the page no longer counts as changed. A page that binds no property calls it alone.
void DDP_PostProcessing(CDataExchange* pDX);

class COlePropertyPage : public CCmdTarget {
public:
    // nIDTemplate: dialog resource of the page; nIDCaption: string resource of its tab title.
    COlePropertyPage(UINT nIDTemplate, UINT nIDCaption);

    virtual HRESULT GetClassID(CLSID* pClassID) = 0;
    // Binds page controls to the objects' properties; base: DDP_PostProcessing alone.
    virtual void DoDataExchange(CDataExchange* pDX);

    UINT GetTemplateID() const { return m_nIDTemplate; }
    // The tab title: the caption string of the current module, or "" when it has none.
    std::string GetCaption() const;

    // The objects the page edits: the frame sets them before showing the page (no reference is
    // held; the frame keeps the control alive while the page is shown).
    void SetControl(IDispatch* pControl) { m_pControl = pControl; }

    // Whether the page holds values the objects do not have yet.
    void SetModifiedFlag(BOOL bModified = TRUE) { m_bModified = bModified; }
    BOOL IsModified() const { return m_bModified; }
    // The frame's OK and Apply: a save exchange.
    void OnApply();

    COlePropertyPage* AsPropertyPage() override { return this; }
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

protected:
    IUnknown* GetControllingUnknown() override { return &m_xPersist; }

private:
    struct XPersist : ole::ComFace<IPersist, COlePropertyPage> {
        using ComFace::ComFace;
        HRESULT GetClassID(CLSID* pClassID) override;
    } m_xPersist{this};

    UINT m_nIDTemplate;
    UINT m_nIDCaption;
    IDispatch* m_pControl = nullptr;
    BOOL m_bModified = FALSE;
};

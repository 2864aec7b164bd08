/*
 * Provides the default behaviour of a property page: its COM identity through IPersist, its
 * caption from a string resource, and its apply step. OnApply runs DoDataExchange in the saving
 * direction, which ends in DDP_PostProcessing.
 */
#include "olectl/proppage.h"

#include "olectl/registration.h"

COlePropertyPage::COlePropertyPage(UINT nIDTemplate, UINT nIDCaption)
    : m_nIDTemplate(nIDTemplate), m_nIDCaption(nIDCaption) {}

HRESULT COlePropertyPage::InternalQueryInterface(REFIID iid, void** ppv) {
    return ole::QueryFace(static_cast<IPersist*>(&m_xPersist), iid, {IID_IPersist}, ppv);
}

HRESULT COlePropertyPage::XPersist::GetClassID(CLSID* pClassID) {
    if (pClassID == nullptr) {
        return E_POINTER;
    }
    return m_pOwner->GetClassID(pClassID);
}

std::string COlePropertyPage::GetCaption() const {
    return AfxLoadString(m_nIDCaption);
}

void COlePropertyPage::DoDataExchange(CDataExchange* pDX) {
    DDP_PostProcessing(pDX);
}

void COlePropertyPage::OnApply() {
    CDataExchange dx(this, TRUE);
    DoDataExchange(&dx);
}

void DDP_PostProcessing(CDataExchange* pDX) {
    // Only saving clears the modified flag; loading values into the page leaves it alone.
    if (pDX != nullptr && pDX->m_bSaveAndValidate && pDX->m_pPage != nullptr) {
        pDX->m_pPage->SetModifiedFlag(FALSE);
    }
}

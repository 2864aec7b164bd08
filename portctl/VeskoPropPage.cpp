#include "VeskoPropPage.h"

IMPLEMENT_DYNCREATE(CVeskoPropPage)

namespace {
CVeskoPropPageFactory g_factory;
}  // namespace

// The page's ProgID stays inside its factory: pages are found by class id only, so it is never
// written to the registry.
CVeskoPropPageFactory::CVeskoPropPageFactory()
    : COleObjectFactory(vesko::CLSID_VeskoPropPage, RUNTIME_CLASS(CVeskoPropPage), FALSE,
                        vesko::kPropPageProgId) {}

BOOL CVeskoPropPageFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister) {
        return AfxOleRegisterPropertyPageClass(AfxGetInstanceHandle(), m_clsid,
                                               vesko::IDS_VESKO_PPG);
    }
    return AfxOleUnregisterClass(m_clsid, nullptr);
}

CVeskoPropPage::CVeskoPropPage()
    : COlePropertyPage(vesko::IDD_PROPPAGE_VESKO, vesko::IDS_VESKO_PPG_CAPTION) {}

CVeskoPropPage::~CVeskoPropPage() = default;

HRESULT CVeskoPropPage::GetClassID(CLSID* pClassID) {
    *pClassID = vesko::CLSID_VeskoPropPage;
    return S_OK;
}

void CVeskoPropPage::DoDataExchange(CDataExchange* pDX) {
    DDP_PostProcessing(pDX);
}

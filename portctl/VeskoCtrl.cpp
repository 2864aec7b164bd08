#include "VeskoCtrl.h"

#include <iterator>
#include <new>

#include "PortService.h"
#include "ole/typelib.h"

IMPLEMENT_DYNCREATE(CVeskoCtrl)

namespace {

// The control class's one factory. Made at load, it enters the module's factory list, through
// which hosts create controls and the class is registered under the ids of vesko.h.
CVeskoCtrlFactory g_factory;

uint16_t PortNumber(LONG address) {
    return static_cast<uint16_t>(address & 0xFFFF);
}

}  // namespace

CVeskoCtrlFactory::CVeskoCtrlFactory()
    : COleObjectFactory(vesko::CLSID_Vesko, RUNTIME_CLASS(CVeskoCtrl), FALSE, vesko::kProgId) {}

BOOL CVeskoCtrlFactory::UpdateRegistry(BOOL bRegister) {
    if (bRegister) {
        return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID,
                                          vesko::IDS_VESKO, vesko::IDB_VESKO, afxRegDefault,
                                          vesko::kMiscStatus, vesko::LIBID_VESKOLib,
                                          vesko::kVerMajor, vesko::kVerMinor);
    }
    return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

CVeskoCtrl::CVeskoCtrl() {
    InitializeIIDs(&vesko::DIID_DVesko, &vesko::DIID_DVeskoEvents);
}

CVeskoCtrl::~CVeskoCtrl() {
    for (; m_nOpenBursts > 0; --m_nOpenBursts) {
        if (portio::PortAccess* port = vesko::OpenedVeskoPort()) {
            port->EndBurst();
        }
    }
}

HRESULT CVeskoCtrl::InternalQueryInterface(REFIID iid, void** ppv) {
    if (ppv != nullptr && iid == vesko::IID_IPortBurst) {
        InternalAddRef();
        *ppv = static_cast<vesko::IPortBurst*>(&m_xPortBurst);
        return S_OK;
    }
    if (ppv != nullptr && iid == vesko::IID_IPortProperties) {
        InternalAddRef();
        *ppv = static_cast<vesko::IPortProperties*>(&m_xPortProperties);
        return S_OK;
    }
    return COleControl::InternalQueryInterface(iid, ppv);
}

// Beginning touches no port, so the only failure is a backend that cannot be opened; the accesses
// that follow then fail one by one with the reason, which is where the host shows it.
HRESULT CVeskoCtrl::XPortBurst::BeginBurst() {
    try {
        vesko::VeskoPort().BeginBurst();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    ++m_pOwner->m_nOpenBursts;
    return S_OK;
}

HRESULT CVeskoCtrl::XPortBurst::EndBurst() {
    if (m_pOwner->m_nOpenBursts == 0) {
        return E_UNEXPECTED;
    }
    --m_pOwner->m_nOpenBursts;
    // The backend may have been replaced since (tests do); a fresh one has no burst to end.
    if (portio::PortAccess* port = vesko::OpenedVeskoPort()) {
        port->EndBurst();
    }
    return S_OK;
}

// The members the dispatch table names for ids 1 and 3, run as Invoke runs them.
HRESULT CVeskoCtrl::XPortProperties::GetAddress(LONG* address, EXCEPINFO* error) {
    if (address == nullptr) {
        return E_POINTER;
    }
    return m_pOwner->CallMember(error, [&] { *address = m_pOwner->GetAddress(); });
}

HRESULT CVeskoCtrl::XPortProperties::PutAddress(LONG address, EXCEPINFO* error) {
    return m_pOwner->CallMember(error, [&] { m_pOwner->SetAddress(address); });
}

HRESULT CVeskoCtrl::XPortProperties::GetValue(LONG* value, EXCEPINFO* error) {
    if (value == nullptr) {
        return E_POINTER;
    }
    return m_pOwner->CallMember(error, [&] { *value = m_pOwner->GetValue(); });
}

HRESULT CVeskoCtrl::XPortProperties::PutValue(LONG value, EXCEPINFO* error) {
    return m_pOwner->CallMember(error, [&] { m_pOwner->SetValue(value); });
}

UINT CVeskoCtrl::GetTypeInfoCount() {
    return 1;
}

CTypeLibCache* CVeskoCtrl::GetTypeLibCache() {
    return AfxGetTypeLibCache(&vesko::LIBID_VESKOLib);
}

// The registered library of version 1.0, loaded afresh on every request: the registration as it
// stands decides, so an unregistered component describes nothing. A kept copy would also count as
// a live object of the module and keep it from ever unloading.
HRESULT CVeskoCtrl::GetTypeLib(LCID lcid, ITypeLib** ppTypeLib) {
    return LoadRegTypeLib(vesko::LIBID_VESKOLib, vesko::kVerMajor, vesko::kVerMinor, lcid,
                          ppTypeLib);
}

const AFX_DISPMAP* CVeskoCtrl::GetDispatchMap() const {
    // The order fixes the ids: Address 1, Bits 2, Value 3.
    static const AFX_DISPMAP_ENTRY entries[] = {
        DispProperty<&CVeskoCtrl::GetAddress, &CVeskoCtrl::SetAddress>("Address"),
        DispProperty<&CVeskoCtrl::GetBits, &CVeskoCtrl::SetBits>("Bits"),
        DispProperty<&CVeskoCtrl::GetValue, &CVeskoCtrl::SetValue>("Value"),
        DispStockAboutBox<CVeskoCtrl>(),
    };
    static const AFX_DISPMAP map{COleControl::GetDispatchMap(), entries, std::size(entries)};
    return &map;
}

// The control's design declares its (empty) event table (docs/component.md); nothing fires events.
const AFX_EVENTMAP* CVeskoCtrl::GetEventMap() const {
    static const AFX_EVENTMAP map{COleControl::GetEventMap()};
    return &map;
}

void CVeskoCtrl::DoPropExchange(CPropExchange* pPX) {
    ExchangeVersion(pPX, vesko::kStateVersion);
    COleControl::DoPropExchange(pPX);
    PX_Long(pPX, "Address", m_address, vesko::kDefaultAddress);
    // A stored width is taken as it is: only the put operation checks for 8 or 16.
    PX_Short(pPX, "Bits", m_bits, vesko::kDefaultBits);
}

// One of the control's fixed overrides (docs/component.md); the base's reset is the whole of it.
void CVeskoCtrl::OnResetState() {
    COleControl::OnResetState();
}

HRESULT CVeskoCtrl::GetClassID(CLSID* pClassID) {
    *pClassID = vesko::CLSID_Vesko;
    return S_OK;
}

const CLSID* CVeskoCtrl::GetPropPageIDs(ULONG& cPropPages) {
    static const CLSID pages[] = {vesko::CLSID_VeskoPropPage};
    cPropPages = 1;
    return pages;
}

UINT CVeskoCtrl::GetUserTypeNameID() {
    return vesko::IDS_VESKO;
}

DWORD CVeskoCtrl::GetMiscStatus() {
    return vesko::kMiscStatus;
}

LONG CVeskoCtrl::GetAddress() {
    return m_address;
}

void CVeskoCtrl::SetAddress(LONG nNewValue) {
    m_address = nNewValue;
    SetModifiedFlag();
}

SHORT CVeskoCtrl::GetBits() {
    return m_bits;
}

void CVeskoCtrl::SetBits(SHORT nNewValue) {
    if (nNewValue == 8 || nNewValue == 16) {
        m_bits = nNewValue;
        SetModifiedFlag();
    }
}

LONG CVeskoCtrl::GetValue() {
    const uint16_t port = PortNumber(m_address);
    if (m_bits == 8) {
        m_value = vesko::VeskoPort().ReadByte(port);
    } else {
        m_value = vesko::VeskoPort().ReadWord(port);
    }
    return m_value;
}

void CVeskoCtrl::SetValue(LONG nNewValue) {
    const uint16_t port = PortNumber(m_address);
    if (m_bits == 8) {
        vesko::VeskoPort().WriteByte(port, static_cast<uint8_t>(nNewValue & 0xFF));
    } else {
        vesko::VeskoPort().WriteWord(port, static_cast<uint16_t>(nNewValue & 0xFFFF));
    }
    SetModifiedFlag();
}

// The bitmap is loaded and turned into a picture on every paint, so the control holds nothing
// between calls. Every step is checked: a container told of success trusts that the picture is
// there. The picture and the bitmap are let go on every way out by their owners.
void CVeskoCtrl::OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) {
    static_cast<void>(rcInvalid);
    auto failed = [] { throw COleDispatchException(AfxGetGdiError(), DISP_E_EXCEPTION); };
    CBitmap bitmap;
    HINSTANCE hInst = AfxFindResourceHandle(MAKEINTRESOURCE(vesko::IDB_VESKO), RT_BITMAP);
    if (!bitmap.Attach(LoadBitmapA(hInst, MAKEINTRESOURCE(vesko::IDB_VESKO)))) {
        failed();
    }
    BITMAP bm{};
    if (bitmap.GetBitmap(&bm) == 0) {
        failed();
    }
    CPictureHolder pict;
    if (!pict.CreateFromBitmap(&bitmap, nullptr, FALSE) ||
        !pict.Render(pdc, rcBounds, CRect(0, 0, bm.bmWidth, bm.bmHeight))) {
        failed();
    }
    pict.Release();
    bitmap.DeleteObject();
}

// Which button closed the box does not matter; that it could not be shown does, so the host
// hears why instead of a silent success.
void CVeskoCtrl::AboutBox() {
    CDialog dlgAbout(vesko::IDD_ABOUTBOX_VESKO);
    if (dlgAbout.DoModal() == -1) {
        throw COleDispatchException(dlgAbout.GetErrorText(), DISP_E_EXCEPTION);
    }
}

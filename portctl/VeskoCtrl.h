// CVeskoCtrl: one I/O port as a control. Address is the port number (its low 16 bits reach the
// port), Bits the access width (8 = byte, anything else = word), and every read or write of Value
// is exactly one access to the port through VeskoPort(): nothing is cached.
//
// A port access that the system refuses (portio::PortError) fails the late-bound call with
// DISP_E_EXCEPTION and the backend's description (which port, which backend, what to do), so a
// host never mistakes a refused read for a port that reads 0.
//
// Besides its dispatch interface the control answers IPortBurst (vesko.h), which brackets a run of
// Value accesses so that a shared port is claimed once for the run; the bursts go to the module's
// one backend. The control counts the bursts begun through it and ends those still open when it
// is destroyed, so a host that forgets an EndBurst does not keep the port from other programs.
//
// It also answers IPortProperties (vesko.h): the same Address and Value members as plain calls,
// failing as the late-bound call fails, for hosts that call them many times a second.
//
// At design time the container sees bitmap 1 stretched over the control (OnDraw); AboutBox shows
// dialog 1 through CDialog. Both need the window layer: a module built without it, or a process
// that can reach no display, fails them with DISP_E_EXCEPTION and a description instead.
#pragma once

#include "olectl/olectl.h"
#include "vesko/vesko.h"

class CVeskoCtrl : public COleControl {
    DECLARE_DYNCREATE(CVeskoCtrl)

public:
    CVeskoCtrl();
    ~CVeskoCtrl() override;

    UINT GetTypeInfoCount() override;
    CTypeLibCache* GetTypeLibCache() override;
    HRESULT GetTypeLib(LCID lcid, ITypeLib** ppTypeLib) override;
    const AFX_DISPMAP* GetDispatchMap() const override;
    void DoPropExchange(CPropExchange* pPX) override;
    void OnResetState() override;
    HRESULT GetClassID(CLSID* pClassID) override;
    const AFX_EVENTMAP* GetEventMap() const override;
    const CLSID* GetPropPageIDs(ULONG& cPropPages) override;
    UINT GetUserTypeNameID() override;
    DWORD GetMiscStatus() override;
    void OnDraw(CDC* pdc, const CRect& rcBounds, const CRect& rcInvalid) override;
    HRESULT InternalQueryInterface(REFIID iid, void** ppv) override;

    // Dispatch members.
    LONG GetAddress();
    void SetAddress(LONG nNewValue);
    SHORT GetBits();
    void SetBits(SHORT nNewValue);
    LONG GetValue();
    void SetValue(LONG nNewValue);
    void AboutBox();

    LONG m_address = vesko::kDefaultAddress;
    SHORT m_bits = vesko::kDefaultBits;
    LONG m_value = 0;

private:
    struct XPortBurst : ole::ComFace<vesko::IPortBurst, CVeskoCtrl> {
        using ComFace::ComFace;
        HRESULT BeginBurst() override;
        HRESULT EndBurst() override;
    } m_xPortBurst{this};
    struct XPortProperties : ole::ComFace<vesko::IPortProperties, CVeskoCtrl> {
        using ComFace::ComFace;
        HRESULT GetAddress(LONG* address, EXCEPINFO* error) override;
        HRESULT PutAddress(LONG address, EXCEPINFO* error) override;
        HRESULT GetValue(LONG* value, EXCEPINFO* error) override;
        HRESULT PutValue(LONG value, EXCEPINFO* error) override;
    } m_xPortProperties{this};
    // Bursts begun through this control and not ended yet.
    unsigned m_nOpenBursts = 0;
};

class CVeskoCtrlFactory : public COleObjectFactory {
public:
    CVeskoCtrlFactory();
    BOOL UpdateRegistry(BOOL bRegister) override;
};

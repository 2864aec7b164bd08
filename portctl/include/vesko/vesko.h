// VESKO (VESKO.OCX): a control that gives any host direct access to one I/O port.
//
//   host --CoCreateInstance("VESKO.VeskoCtrl.1")--> CVeskoCtrlFactory --> CVeskoCtrl
//   host --Invoke(Address 1 / Bits 2 / Value 3)--> CVeskoCtrl --> VeskoPort() --> portio backend
//
//   CVeskoApp              the module object (Vesko.cpp, with the four exports)
//   CVeskoCtrl             the control: Address, Bits, Value, AboutBox; saved state (VeskoCtrl.h)
//   CVeskoCtrlFactory      makes controls, registers the control class
//   CVeskoPropPage         the control's one property page (VeskoPropPage.h)
//   CVeskoPropPageFactory  makes pages, registers the page class
//   VeskoPort()            the module's one port backend, opened on first use (PortService.h)
//   IPortBurst             asked for with QueryInterface: brackets a run of Value accesses
//   IPortProperties        asked for with QueryInterface: Address and Value without Invoke
//
// The identifiers, resource ids and interfaces below are the component's fixed contract with its
// hosts and their saved states: docs/component.md lists them and says why they never change.
#pragma once

#include "ole/ole.h"

namespace vesko {

// {A1B182C3-9DAA-11CF-84EB-444553540000}
inline constexpr CLSID CLSID_Vesko = {
    0xA1B182C3, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {A1B182C1-9DAA-11CF-84EB-444553540000}
inline constexpr IID DIID_DVesko = {
    0xA1B182C1, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {A1B182C2-9DAA-11CF-84EB-444553540000}
inline constexpr IID DIID_DVeskoEvents = {
    0xA1B182C2, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {A1B182C0-9DAA-11CF-84EB-444553540000}
inline constexpr GUID LIBID_VESKOLib = {
    0xA1B182C0, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {A1B182C4-9DAA-11CF-84EB-444553540000}
inline constexpr CLSID CLSID_VeskoPropPage = {
    0xA1B182C4, 0x9DAA, 0x11CF, {0x84, 0xEB, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

inline constexpr const char* kProgId = "VESKO.VeskoCtrl.1";
inline constexpr const char* kPropPageProgId = "VESKO.VeskoPropPage.1";

inline constexpr WORD kVerMajor = 1;
inline constexpr WORD kVerMinor = 0;
// The version word of the saved state: major in the high 16 bits.
inline constexpr DWORD kStateVersion = (static_cast<DWORD>(kVerMajor) << 16) | kVerMinor;

inline constexpr DISPID DISPID_Address = 1;
inline constexpr DISPID DISPID_Bits = 2;
inline constexpr DISPID DISPID_Value = 3;

// OLEMISC_SETCLIENTSITEFIRST | INVISIBLEATRUNTIME | ACTIVATEWHENVISIBLE | INSIDEOUT |
// CANTLINKINSIDE | RECOMPOSEONRESIZE
inline constexpr DWORD kMiscStatus = 0x20000 | 0x400 | 0x100 | 0x80 | 0x10 | 0x1;
static_assert(kMiscStatus == 0x20591);

// Resource ids.
inline constexpr UINT IDS_VESKO = 1;
inline constexpr UINT IDS_VESKO_PPG = 2;
inline constexpr UINT IDS_VESKO_PPG_CAPTION = 100;
inline constexpr UINT IDB_VESKO = 1;
inline constexpr UINT IDI_ABOUTDLL = 1;
inline constexpr UINT IDD_ABOUTBOX_VESKO = 1;
inline constexpr UINT IDD_PROPPAGE_VESKO = 100;

// Defaults of a fresh control.
inline constexpr LONG kDefaultAddress = 888;
inline constexpr SHORT kDefaultBits = 8;

// The registry values that choose the port backend.
inline constexpr const char* kSettingsKey = "HKEY_CURRENT_USER\\Software\\VESKO";

// A burst of port accesses, answered by every control besides its dispatch interface. A port that
// other programs share (ppdev) is claimed only while one access runs, so that they can use it in
// between; a host that makes several accesses in a row (a display refreshing three registers)
// brackets them with BeginBurst and EndBurst and pays for one claim instead of one per access.
// The claim is taken by the first access inside the burst and given back when the outermost burst
// of the process ends: all controls of the module share one backend, so a burst begun on one
// control covers the accesses of every control. Keep bursts short; other programs wait for them.
//
// BeginBurst: S_OK; E_FAIL when the backend cannot be opened (nothing is held then, and the next
//   Value access reports why). Only a successful BeginBurst is to be matched by an EndBurst.
// EndBurst: S_OK; E_UNEXPECTED when this control has no burst open (nothing changes).
// A control released with bursts still open ends them. Calls come from the host's one thread.
// {900B776C-1E41-47BC-B079-59FF9C56D53B}
inline constexpr IID IID_IPortBurst = {
    0x900B776C, 0x1E41, 0x47BC, {0xB0, 0x79, 0x59, 0xFF, 0x9C, 0x56, 0xD5, 0x3B}};
struct IPortBurst : IUnknown {
    virtual HRESULT BeginBurst() = 0;
    virtual HRESULT EndBurst() = 0;
};

// The Address and Value properties as plain calls, answered by every control besides its dispatch
// interface: the members behind dispatch ids 1 and 3, for a host that calls them every few hundred
// milliseconds and should not pay for the late-bound layer each time. They take and give the
// properties' own type; a host with an argument of another kind converts it first as Invoke does
// (VariantChangeType to VT_I4, flags 0), so a conversion fails with the same code either way.
//
// Every method: S_OK; E_POINTER for a null out pointer; E_OUTOFMEMORY; DISP_E_EXCEPTION when the
//   member fails (a refused port access), with *error (when not null) filled as Invoke fills its
//   EXCEPINFO: the control's ProgID, the description, the code. The caller frees its texts.
// Calls come from the host's one thread.
// {BAC481EC-E45C-4778-A386-82B421E880B7}
inline constexpr IID IID_IPortProperties = {
    0xBAC481EC, 0xE45C, 0x4778, {0xA3, 0x86, 0x82, 0xB4, 0x21, 0xE8, 0x80, 0xB7}};
struct IPortProperties : IUnknown {
    virtual HRESULT GetAddress(LONG* address, EXCEPINFO* error) = 0;
    virtual HRESULT PutAddress(LONG address, EXCEPINFO* error) = 0;
    virtual HRESULT GetValue(LONG* value, EXCEPINFO* error) = 0;
    virtual HRESULT PutValue(LONG value, EXCEPINFO* error) = 0;
};

}  // namespace vesko

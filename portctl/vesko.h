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
//
// The identifiers and resource ids below are the component's published contract.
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

}  // namespace vesko

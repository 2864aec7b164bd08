// What a container calls to show a control at design time: its picture and its verbs.
//
//   container --IViewObject::Draw(hdcDraw, bounds)--> the control draws
//   container --IOleControlVerbs::DoVerb(OLEIVERB_PROPERTIES)--> the control's property frame
//
// Both are reached through QueryInterface on any interface of a control. A device context is a
// QPainter the container has begun; it crosses the module boundary as an opaque handle, which
// works because the host and every module share the process's one Qt library. The container
// keeps it alive during the call. Nothing here needs Qt.
#pragma once

#include <cstdint>

#include "ole/ole.h"

// A distinct pointer type per handle, so a bitmap cannot be passed where a device context goes.
struct DeviceContextHandle;
using HDC = DeviceContextHandle*;

struct RECTL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

inline constexpr DWORD DVASPECT_CONTENT = 1;

// The object model's view interface. Only the content aspect is drawn; the members after Draw
// exist for the interface's layout and answer E_NOTIMPL.
// {0000010D-0000-0000-C000-000000000046}
inline constexpr IID IID_IViewObject = {
    0x0000010D, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
struct IViewObject : IUnknown {
    // Draws the content aspect into lprcBounds of hdcDraw. S_OK; E_POINTER for a null context or
    // rectangle; DV_E_DVASPECT for another aspect; E_FAIL when the control could not draw (for
    // example in a module built without the window layer).
    virtual HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, void* ptd,
                         HDC hdcTargetDev, HDC hdcDraw, const RECTL* lprcBounds,
                         const RECTL* lprcWBounds, void* pfnContinue, uintptr_t dwContinue) = 0;
    virtual HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, void* ptd,
                                HDC hicTargetDev, void** ppColorSet) = 0;
    virtual HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
    virtual HRESULT Unfreeze(DWORD dwFreeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IUnknown* pAdvSink) = 0;
    virtual HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IUnknown** ppAdvSink) = 0;
};
inline constexpr HRESULT DV_E_DVASPECT = MakeHr(0x8004006B);

// The verbs of a control, this kit's own small interface (the object model carries verbs on its
// large embedding interface, which nothing else here needs).
// {12CC3C49-D146-472B-BCE5-FB3DFEBDF838}
inline constexpr IID IID_IOleControlVerbs = {
    0x12CC3C49, 0xD146, 0x472B, {0xBC, 0xE5, 0xFB, 0x3D, 0xFE, 0xBD, 0xF8, 0x38}};
inline constexpr LONG OLEIVERB_PROPERTIES = -7;
struct IOleControlVerbs : IUnknown {
    // Runs a verb and returns when its window has closed. OLEIVERB_PROPERTIES opens the property
    // frame: S_OK after it closed; E_FAIL when it cannot be shown (pszError, when not null, gets
    // a copy of the reason: free it with SysFreeString); OLEOBJ_E_INVALIDVERB for other verbs.
    virtual HRESULT DoVerb(LONG iVerb, BSTR* pszError) = 0;
};
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = MakeHr(0x80040181);

class QPainter;

namespace ole {
// The device-context handle of a painter that is active on its device.
inline HDC HdcFromPainter(QPainter* painter) {
    return reinterpret_cast<HDC>(painter);
}
}  // namespace ole

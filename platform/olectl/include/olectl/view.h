// What a container calls to show a control at design time: its picture and its verbs.
//
//   container --IViewObject::Draw(hdcDraw, bounds)--> COleControl::OnDraw
//   container --IOleControlVerbs::DoVerb(OLEIVERB_PROPERTIES)--> COleControl::OnProperties
//
// Both are reached through QueryInterface on any interface of a control. A device context is a
// QPainter the container has begun (see gdi.h); the container keeps it alive during the call.
#pragma once

#include "ole/ole.h"
#include "olectl/gdi.h"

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
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);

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
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = static_cast<HRESULT>(0x80040181u);

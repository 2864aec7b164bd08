// The parts of gdi.h that need no window layer.
#include <utility>

#include "gdi_internal.h"
#include "ole/resource.h"
#include "olectl/gdi.h"

namespace {
thread_local std::string t_gdiError;
}  // namespace

void AfxSetGdiError(std::string text) {
    t_gdiError = std::move(text);
}

std::string AfxGetGdiError() {
    return t_gdiError;
}

HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType) {
    const auto id = reinterpret_cast<uintptr_t>(lpszName);
    const auto type = reinterpret_cast<uintptr_t>(lpszType);
    // Resources are named by number only in this kit.
    if (id > 0xFFFF || type > 0xFFFF) {
        AfxSetGdiError("Resources are found by number; a resource name was given.");
        return nullptr;
    }
    const auto& table = ole::resource::ModuleResources();
    if (!table.Find(static_cast<ole::resource::Type>(type), static_cast<WORD>(id))) {
        AfxSetGdiError("This module has no resource " + std::to_string(id) + " of type " +
                       std::to_string(type) + ".");
        return nullptr;
    }
    return AfxGetInstanceHandle();
}

BOOL CBitmap::Attach(HBITMAP hBitmap) {
    if (hBitmap == nullptr) {
        return FALSE;
    }
    DeleteObject();
    m_hObject = hBitmap;
    return TRUE;
}

HBITMAP CBitmap::Detach() {
    HBITMAP h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CBitmap::DeleteObject() {
    if (m_hObject == nullptr) {
        return FALSE;
    }
    BOOL ok = ::DeleteObject(m_hObject);
    m_hObject = nullptr;
    return ok;
}

int CBitmap::GetBitmap(BITMAP* pBitMap) const {
    return GetObjectA(m_hObject, static_cast<int>(sizeof(BITMAP)), pBitMap);
}

// The parts of gdi.h that need no window layer.
#include <algorithm>
#include <cstring>

#include "gdi_internal.h"
#include "ole/resource.h"
#include "olectl/gdi.h"

namespace {
// A plain array, not a std::string: a thread_local with a destructor registers a destructor with
// the runtime, which then keeps this module mapped for the life of the thread, so a host could
// never unload it after a failed drawing.
constexpr size_t kGdiErrorSize = 512;
thread_local char t_gdiError[kGdiErrorSize];
}  // namespace

void AfxSetGdiError(const std::string& text) {
    const size_t n = std::min(text.size(), kGdiErrorSize - 1);
    std::memcpy(t_gdiError, text.data(), n);
    t_gdiError[n] = '\0';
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

// gdi.h for modules built without the window layer: nothing can be drawn, and every call says so.
#include "../gdi_internal.h"
#include "olectl/gdi.h"

namespace {
void NoWindowLayer() {
    AfxSetGdiError(
        "This module was built without its window layer, so it cannot load or draw "
        "pictures. Use a build made with the graphical parts (KIT_GUI).");
}
}  // namespace

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR) {
    NoWindowLayer();
    return nullptr;
}

int GetObjectA(HGDIOBJ, int, void*) {
    NoWindowLayer();
    return 0;
}

BOOL DeleteObject(HGDIOBJ) {
    NoWindowLayer();
    return FALSE;
}

CPictureHolder::~CPictureHolder() {
    Release();
}

BOOL CPictureHolder::CreateFromBitmap(CBitmap*, CPalette*, BOOL) {
    NoWindowLayer();
    return FALSE;
}

BOOL CPictureHolder::Render(CDC*, const CRect&, const CRect&) {
    NoWindowLayer();
    return FALSE;
}

void CPictureHolder::Release() {}

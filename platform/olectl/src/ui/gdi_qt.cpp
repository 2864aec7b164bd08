// Bitmaps and pictures drawn through Qt.
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>

#include "../gdi_internal.h"
#include "ole/resource.h"
#include "olectl/gdi.h"

namespace {

// Handles point at these records; the tag lets every function refuse a foreign pointer.
constexpr uint32_t kBitmapTag = 0x424D4B54;  // "TKMB"
// An HBITMAP handed out by LoadBitmapA is the address of one of these, allocated with new and
// freed by DeleteObject. bitsPerPixel is kept apart from the image because it can differ from the
// depth QImage itself reports.
struct BitmapObject {
    uint32_t tag = kBitmapTag;
    QImage image;
    int bitsPerPixel = 0;
};

// Null is ruled out before the tag is read. The tag check reads through the pointer, so a handle
// that is not null must point at readable memory.
BitmapObject* FromHandle(HGDIOBJ h) {
    auto* b = reinterpret_cast<BitmapObject*>(h);
    return b != nullptr && b->tag == kBitmapTag ? b : nullptr;
}

// What m_pPicture points at. The image is held by value, so the picture can still be drawn after
// the bitmap it came from is deleted.
struct Picture {
    QImage image;
    HBITMAP owned = nullptr;  // deleted with the picture when ownership was handed over
};

}  // namespace

HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName) {
    // A resource number travels in the pointer value itself, so the argument is read as an integer
    // and never followed as text.
    const auto id = reinterpret_cast<uintptr_t>(lpBitmapName);
    if (hInstance == nullptr || hInstance != AfxGetInstanceHandle()) {
        AfxSetGdiError("Bitmaps are loaded from the calling module only.");
        return nullptr;
    }
    // Values up to 0xFFFF are numbers, anything above is a real pointer to a name. The bound also
    // keeps the cast to WORD below from losing bits.
    if (id > 0xFFFF) {
        AfxSetGdiError("Bitmaps are found by number; a name was given.");
        return nullptr;
    }
    auto png =
        ole::resource::ModuleResources().Find(ole::resource::Type::Bitmap, static_cast<WORD>(id));
    if (!png) {
        AfxSetGdiError("This module has no bitmap " + std::to_string(id) + ".");
        return nullptr;
    }
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(png->data()),
                            static_cast<int>(png->size()), "PNG")) {
        AfxSetGdiError("Bitmap " + std::to_string(id) +
                       " of this module is no readable PNG image.");
        return nullptr;
    }
    auto* b = new (std::nothrow) BitmapObject;
    if (b == nullptr) {
        AfxSetGdiError("Out of memory loading a bitmap.");
        return nullptr;
    }
    // QImage has no 4-bit format, so a small palette arrives as 8-bit indexed: 16 colours are
    // reported as 4 bits, 17 as 8. This has to run before the image is moved away.
    b->bitsPerPixel =
        image.format() == QImage::Format_Indexed8 && image.colorCount() <= 16 ? 4 : image.depth();
    b->image = std::move(image);
    return reinterpret_cast<HBITMAP>(b);
}

// Fills a BITMAP from the record and copies out as much as fits. A row 10 pixels wide at 4 bits
// needs 40 bits, which rounds up to three 16-bit words, so bmWidthBytes is 6.
int GetObjectA(HGDIOBJ h, int cbBuffer, void* pv) {
    const BitmapObject* b = FromHandle(h);
    if (b == nullptr || pv == nullptr || cbBuffer <= 0) {
        AfxSetGdiError("GetObjectA was given no bitmap or no buffer.");
        return 0;
    }
    BITMAP bm{};
    bm.bmType = 0;
    bm.bmWidth = b->image.width();
    bm.bmHeight = b->image.height();
    // Rows are stored padded to 16 bits, like the classic device-dependent bitmaps.
    bm.bmWidthBytes = ((bm.bmWidth * b->bitsPerPixel + 15) / 16) * 2;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = static_cast<WORD>(b->bitsPerPixel);
    bm.bmBits = nullptr;
    // A buffer shorter than BITMAP gets just the leading bytes, and the return value tells the
    // caller how many.
    const int n = std::min(cbBuffer, static_cast<int>(sizeof(BITMAP)));
    std::memcpy(pv, &bm, static_cast<size_t>(n));
    return n;
}

BOOL DeleteObject(HGDIOBJ h) {
    BitmapObject* b = FromHandle(h);
    if (b == nullptr) {
        AfxSetGdiError("DeleteObject was given no bitmap.");
        return FALSE;
    }
    b->tag = 0;
    delete b;
    return TRUE;
}

CPictureHolder::~CPictureHolder() {
    Release();
}

// The old picture goes first, so a failed call leaves the holder empty rather than with its former
// picture.
BOOL CPictureHolder::CreateFromBitmap(CBitmap* pBitmap, CPalette* pPal, BOOL bTransferOwnership) {
    static_cast<void>(pPal);
    Release();
    const BitmapObject* b = pBitmap != nullptr ? FromHandle(pBitmap->GetSafeHandle()) : nullptr;
    if (b == nullptr) {
        AfxSetGdiError("CreateFromBitmap was given no bitmap.");
        return FALSE;
    }
    // Copying a QImage shares the pixels until one side writes to them, so this is cheap.
    auto* pic = new Picture{b->image, nullptr};
    if (bTransferOwnership) {
        // Detaching takes the handle away from pBitmap, which leaves Release as the one place that
        // deletes it.
        pic->owned = pBitmap->Detach();
    }
    m_pPicture = pic;
    return TRUE;
}

BOOL CPictureHolder::Render(CDC* pDC, const CRect& rcRender, const CRect& rcWBounds) {
    static_cast<void>(rcWBounds);  // no metafile device context in this kit
    auto* pic = static_cast<Picture*>(m_pPicture);
    // The HDC is really a QPainter pointer, and it must be active before anything is drawn.
    auto* painter = pDC != nullptr ? reinterpret_cast<QPainter*>(pDC->GetSafeHdc()) : nullptr;
    if (pic == nullptr || painter == nullptr || !painter->isActive()) {
        AfxSetGdiError(
            "The picture cannot be drawn: the device context is not active (the container must "
            "begin painting before it asks the control to draw).");
        return FALSE;
    }
    const QRect target(rcRender.left, rcRender.top, rcRender.Width(), rcRender.Height());
    // The image is stretched or shrunk to fill the target; its proportions are not kept.
    painter->drawImage(target, pic->image);
    return TRUE;
}

void CPictureHolder::Release() {
    auto* pic = static_cast<Picture*>(m_pPicture);
    if (pic == nullptr) {
        return;
    }
    if (pic->owned != nullptr) {
        ::DeleteObject(pic->owned);
    }
    delete pic;
    // Resetting the pointer makes a second Release, such as the one in the destructor, do nothing.
    m_pPicture = nullptr;
}

// Bitmaps, pictures and device contexts for a control's drawing.
//
// A device context (HDC) in this kit is a QPainter that the host owns and has begun on its paint
// device; it is passed across the module boundary as an opaque handle, which works because the
// host and every module share the process's one Qt library. Code that does not draw never sees
// Qt: these declarations are plain C++, and the window layer (library olectl_ui) implements them.
// A module built without the window layer links olectl_noui instead, where every function fails
// with AfxGetGdiError() saying that drawing is not available.
//
// Handles: an HBITMAP belongs to whoever loaded it until DeleteObject; CBitmap owns the one
// attached to it and deletes it in its destructor. Functions accept null or foreign handles and
// then fail without touching memory.
//
// Threading: the user-interface thread only, like Qt's painting.
#pragma once

#include <cstdint>
#include <string>

#include "ole/view.h"
#include "olectl/afx.h"

struct GdiObjectHandle;
using HGDIOBJ = GdiObjectHandle*;
using HBITMAP = HGDIOBJ;
using LPCSTR = const char*;

// A resource named by number, the way LoadBitmapA and AfxFindResourceHandle take it.
inline LPCSTR MAKEINTRESOURCE(UINT id) {
    // The number rides in the pointer's place and is read back as a number, never dereferenced.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    return reinterpret_cast<LPCSTR>(static_cast<uintptr_t>(id));
}

// Resource types for AfxFindResourceHandle.
inline const LPCSTR RT_BITMAP = MAKEINTRESOURCE(2);
inline const LPCSTR RT_ICON = MAKEINTRESOURCE(3);
inline const LPCSTR RT_DIALOG = MAKEINTRESOURCE(4);

// The size record of a bitmap. The pointer member makes it 32 bytes on a 64-bit system.
struct BITMAP {
    LONG bmType;        // 0
    LONG bmWidth;       // pixels
    LONG bmHeight;      // pixels
    LONG bmWidthBytes;  // bytes of one row as stored in memory
    WORD bmPlanes;      // 1
    WORD bmBitsPixel;   // colour depth of the stored image
    void* bmBits;       // null: the pixels are not exposed
};

class CRect : public RECTL {
public:
    CRect() : RECTL{0, 0, 0, 0} {}
    CRect(LONG l, LONG t, LONG r, LONG b) : RECTL{l, t, r, b} {}
    explicit CRect(const RECTL& r) : RECTL(r) {}
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
};

// A device context: a handle for drawing, owned by the caller of OnDraw.
class CDC {
public:
    explicit CDC(HDC hDC) : m_hDC(hDC) {}
    HDC GetSafeHdc() const { return m_hDC; }
    HDC m_hDC;
};

class CPalette;

// The module whose resources hold (type, id): the current module when its table has it, else
// null. type is RT_BITMAP, RT_ICON or RT_DIALOG.
HINSTANCE AfxFindResourceHandle(LPCSTR lpszName, LPCSTR lpszType);

// Loads bitmap resource lpBitmapName (MAKEINTRESOURCE(id)) of module hInstance; null when the
// module has no such bitmap or its picture cannot be read (AfxGetGdiError says which).
HBITMAP LoadBitmapA(HINSTANCE hInstance, LPCSTR lpBitmapName);
// Copies at most cbBuffer bytes of the object's record (a BITMAP for a bitmap) to pv; the number
// of bytes copied, 0 for an unknown handle or a null pv.
int GetObjectA(HGDIOBJ h, int cbBuffer, void* pv);
// Frees a bitmap; FALSE for an unknown handle.
BOOL DeleteObject(HGDIOBJ h);
// What the last failing function of this file on this thread went wrong with.
std::string AfxGetGdiError();

// Owns one bitmap handle.
class CBitmap {
public:
    CBitmap() = default;
    ~CBitmap() { DeleteObject(); }
    CBitmap(const CBitmap&) = delete;
    CBitmap& operator=(const CBitmap&) = delete;

    // Takes over hBitmap (a bitmap attached before is deleted first); FALSE for null.
    BOOL Attach(HBITMAP hBitmap);
    HBITMAP Detach();
    BOOL DeleteObject();
    int GetBitmap(BITMAP* pBitMap) const;
    HBITMAP GetSafeHandle() const { return m_hObject; }

private:
    HBITMAP m_hObject = nullptr;
};

// A picture made from a bitmap that can be drawn scaled into any rectangle.
class CPictureHolder {
public:
    CPictureHolder() = default;
    ~CPictureHolder();
    CPictureHolder(const CPictureHolder&) = delete;
    CPictureHolder& operator=(const CPictureHolder&) = delete;

    // A picture of pBitmap's image. With bTransferOwnership the picture takes the bitmap's handle
    // and deletes it when released; otherwise the caller keeps owning it and the picture keeps a
    // copy of the pixels. No palette is used (pPal is ignored: every picture is true colour).
    BOOL CreateFromBitmap(CBitmap* pBitmap, CPalette* pPal = nullptr,
                          BOOL bTransferOwnership = TRUE);
    // Draws the picture stretched over rcRender; rcWBounds matters only for a metafile context
    // and is otherwise not used. FALSE when nothing could be drawn (no picture, or a device
    // context that is not active), with AfxGetGdiError saying why.
    BOOL Render(CDC* pDC, const CRect& rcRender, const CRect& rcWBounds);
    // Lets the picture go (also done by the destructor).
    void Release();
    BOOL IsEmpty() const { return m_pPicture == nullptr; }

private:
    void* m_pPicture = nullptr;  // the window layer's picture record
};

// Bitmap helpers over the drawing layer.
#include "framework/DXBitmaps.h"

namespace dx {

// Pairs a memory context with a section selected into it, so that drawing through the context
// lands in the memory that bits points to, until DXFreeBitmap takes the pair apart.
bool DXMakeBitmap(int32_t width, int32_t height, uint16_t bitCount, gdi::HDC& dc, gdi::HBITMAP& bitmap, void*& bits) {
    dc = gdi::CreateMemoryDC();
    gdi::BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = bitCount;
    h.xPelsPerMeter = h.yPelsPerMeter = 1000;
    bits = nullptr;
    bitmap = gdi::CreateSection(h, &bits);
    if (!bitmap) return false;
    gdi::SelectBitmap(dc, bitmap);
    return true;
}

bool DXMake24BitBitmap(int32_t width, int32_t height, gdi::HDC& dc, gdi::HBITMAP& bitmap, void*& bits) {
    return DXMakeBitmap(width, height, 24, dc, bitmap, bits);
}

void DXFreeBitmap(gdi::HDC& dc, gdi::HBITMAP& bitmap) {
    // The section is taken out of the context first, so neither is deleted while the other still
    // uses it.
    if (dc) gdi::SelectBitmap(dc, nullptr);
    gdi::DeleteDC(dc);
    gdi::DeleteBitmap(bitmap);
    dc = nullptr;
    bitmap = nullptr;
}

} // namespace dx

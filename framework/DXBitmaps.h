// Device-independent bitmaps for asset, sprite and transition drawing: a
// memory context with a section selected into it.
#pragma once

#include "platform/gdi/Gdi.h"

#include <cstdint>

namespace dx {

// A new memory context and a bottom-up section of the given depth at 1000
// pixels per metre. False when the section cannot be made; the context is
// made all the same and must be freed.
bool DXMakeBitmap(int32_t width, int32_t height, uint16_t bitCount, gdi::HDC& dc, gdi::HBITMAP& bitmap, void*& bits);
bool DXMake24BitBitmap(int32_t width, int32_t height, gdi::HDC& dc, gdi::HBITMAP& bitmap, void*& bits);
// Deletes what is set and clears both.
void DXFreeBitmap(gdi::HDC& dc, gdi::HBITMAP& bitmap);

} // namespace dx

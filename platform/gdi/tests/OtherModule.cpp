// A module with a copy of the drawing layer of its own, built as an Xtra is
// (hidden symbols, bound to itself), for the tests of handles that pass
// between modules.
#include "platform/gdi/Gdi.h"

#define OTHER_EXPORT extern "C" __attribute__((visibility("default")))

OTHER_EXPORT gdi::HDC other_create_dc(int32_t width, int32_t height) {
    gdi::HDC dc = gdi::CreateMemoryDC();
    gdi::SelectBitmap(dc, gdi::CreateCompatibleBitmap(width, height));
    return dc;
}
OTHER_EXPORT void other_delete_dc(gdi::HDC dc) {
    gdi::HBITMAP bitmap = gdi::SelectBitmap(dc, nullptr);
    gdi::DeleteDC(dc);
    gdi::DeleteBitmap(bitmap);
}
OTHER_EXPORT void other_delete_context_only(gdi::HDC dc) { gdi::DeleteDC(dc); }
OTHER_EXPORT void other_delete_bitmap(gdi::HBITMAP bitmap) { gdi::DeleteBitmap(bitmap); }
OTHER_EXPORT size_t other_live_dcs() { return gdi::LiveDCs(); }
OTHER_EXPORT size_t other_live_bitmaps() { return gdi::LiveBitmaps(); }
OTHER_EXPORT int32_t other_set_draw_mode(gdi::HDC dc, int32_t mode) { return gdi::SetDrawMode(dc, mode); }
OTHER_EXPORT void other_fill(gdi::HDC dc, uint32_t color) { gdi::FillRect(dc, 0, 0, 1 << 20, 1 << 20, color); }
OTHER_EXPORT uint32_t other_get_pixel(gdi::HDC dc, int32_t x, int32_t y) { return gdi::GetPixel(dc, x, y); }

// Own drawing layer: memory device contexts, device-independent bitmaps and
// their pixel conversions, and movable memory blocks, for the framework's
// asset, sprite and transition drawing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gdi {

// The 40-byte header of a device-independent bitmap, little-endian on disk.
struct BitmapInfoHeader {
    uint32_t size = 40;
    int32_t width = 0;
    int32_t height = 0; // negative: rows stored top-down
    uint16_t planes = 1;
    uint16_t bitCount = 0;
    uint32_t compression = 0; // 0 plain, 3 colour masks
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40);

constexpr uint32_t kPlain = 0;
constexpr uint32_t kBitFields = 3;

// Bytes of one row: rows are padded to 4 bytes. 0 for a bad width or depth.
uint32_t RowStride(int32_t width, uint32_t bitCount);
// Header plus colour table (or plus the three colour masks above 8 bits).
size_t HeaderAndColorTableSize(const BitmapInfoHeader& h);
// Header of a bitmap asked to hold n colours: 2 gives 1 bit, up to 16 gives 4,
// up to 256 gives 8; any other count keeps the bitmap's own depth.
BitmapInfoHeader HeaderForColors(const BitmapInfoHeader& bitmap, int32_t colors);

// A section: 24- or 32-bit pixels, rows bottom-up, in B,G,R(,X) order.
struct Bitmap {
    BitmapInfoHeader header;
    std::vector<uint8_t> bits;
    int32_t Width() const { return header.width; }
    int32_t Height() const { return header.height < 0 ? -header.height : header.height; }
    uint32_t Stride() const { return RowStride(header.width, header.bitCount); }
};
using HBITMAP = Bitmap*;

// Makes a section of the header's size and depth (24 or 32 bits only, or the
// header's own depth when it is 1-8 bits for a palette-free blank); null when
// the size is 0, negative or too large.
HBITMAP CreateSection(const BitmapInfoHeader& header, void** bits);
HBITMAP CreateCompatibleBitmap(int32_t width, int32_t height);
void DeleteBitmap(HBITMAP bitmap);
size_t LiveBitmaps();

enum DrawMode : int32_t { kCopyPen = 13 };

// Contexts and sections are process-wide, as the system's are: one made by
// another module's copy of this layer (the host's screen) is drawn into and
// blitted from here too. Only the module that made one deletes it. A deleted
// handle, or one left by a module that was unloaded, is refused like null.
struct DeviceContext;
using HDC = DeviceContext*;
HDC CreateMemoryDC();
void DeleteDC(HDC dc);
size_t LiveDCs();
// Gives the bitmap selected before.
HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap);
HBITMAP SelectedBitmap(HDC dc);
int32_t SetDrawMode(HDC dc, int32_t mode); // gives the previous mode
int32_t DrawMode(HDC dc);
int32_t SaveDC(HDC dc);                    // gives the new depth, 0 on failure
bool RestoreDC(HDC dc, int32_t depth);     // back to the state saved at depth
// Fills with 0x00BBGGRR; the rectangle is clipped to the selected bitmap.
void FillRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color);
// Copies a w×h block; both contexts need a selected bitmap; clipped to both.
bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy);
// Pixel at (x, y) counted from the top, as 0x00BBGGRR; 0 outside.
uint32_t GetPixel(HDC dc, int32_t x, int32_t y);

// A packed bitmap (header, colour table or masks, rows) converted to a
// section: 32-bit sources stay 32-bit, all others become 24-bit, top-down
// rows are turned bottom-up. False for a header, depth, compression or size
// that the block does not hold.
bool UnpackDIB(const uint8_t* data, size_t size, Bitmap& out);
// The section as a packed bitmap with the given resolution.
std::vector<uint8_t> PackDIB(const Bitmap& bitmap, int32_t pixelsPerMeter);

// Movable memory: a handle to a block that is addressed only while locked.
struct GlobalBlock;
using HGLOBAL = GlobalBlock*;
HGLOBAL GlobalAlloc(size_t size);
void* GlobalLock(HGLOBAL h);
bool GlobalUnlock(HGLOBAL h);
size_t GlobalSize(HGLOBAL h); // 0 for an unknown handle
void GlobalFree(HGLOBAL h);
size_t LiveGlobals();

// Bitmap resources compiled into the program: name to packed bitmap bytes.
struct Resource {
    const char* name;
    const uint8_t* data;
    size_t size;
};
void RegisterResources(const Resource* table, size_t count);
const Resource* FindResource(const char* name);

} // namespace gdi

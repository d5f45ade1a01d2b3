// Own drawing layer: sections, memory contexts, pixel conversion of packed
// bitmaps, movable memory and the resource table.
#include "platform/gdi/Gdi.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <set>
#include <string>

#include "platform/gdi/LiveHandles.h"

namespace gdi {

namespace {

// Sections bigger than this are refused: a lying header must not make us
// allocate gigabytes.
constexpr uint64_t kMaxPixelBytes = 256u * 1024 * 1024;

// Bytes are combined one at a time, low byte first, so packed data can be read at any alignment
// and on a host of either byte order.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t Dword(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void PutWord(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void PutDword(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// One colour channel given by a mask, widened to 8 bits by repeating its bits
// (5 bits abcde give abcdeabc), as image tools read masked pixels.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Finds where the mask starts and how long its lowest unbroken run of ones is: 0x07E0 gives
    // shift 5 and bits 6. A zero mask must return early, since the first loop would never meet a
    // set bit; bits then stays 0 and Of() yields 0.
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        while (!(m & 1)) { m >>= 1; ++shift; }
        while (m & 1) { m >>= 1; ++bits; }
    }
    uint8_t Of(uint32_t pixel) const {
        if (!bits) return 0;
        // A full 32-bit run is handled apart because shifting 1u by 32 is undefined; 0u - 1 gives
        // the all-ones mask needed there.
        const uint32_t v = (pixel & mask) >> shift & ((bits >= 32 ? 0u : (1u << bits)) - 1);
        if (bits >= 8) return uint8_t(v >> (bits - 8));
        uint32_t out = 0;
        // Repeats the value until at least 8 bits are filled, then drops the surplus low bits.
        // With 5 bits and v = 22 (10110), two rounds give 726, total is 10, and 726 >> 2 is 181
        // (10110101). The largest value of a channel thus becomes 255.
        for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
        const int total = ((8 + bits - 1) / bits) * bits;
        return uint8_t(out >> (total - 8));
    }
};

} // namespace

// Rows are padded to whole 32-bit units: 3 pixels of 24 bits are 72 bits, rounded up to 96, so 12
// bytes. The sum is done in 64 bits so that a huge width cannot wrap.
uint32_t RowStride(int32_t width, uint32_t bitCount) {
    if (width < 0 || bitCount == 0 || bitCount > 32) return 0;
    const uint64_t bytes = (uint64_t(width) * bitCount + 31) / 32 * 4;
    // A row that does not fit 32 bits is no row: callers treat 0 as refusal.
    return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

// Gives the distance from the start of a packed bitmap to its pixels. Both UnpackDIB and PackDIB
// place pixels by it, so reading and writing agree on the layout.
size_t HeaderAndColorTableSize(const BitmapInfoHeader& h) {
    const size_t header = h.size >= 40 ? h.size : 40;
    if (h.bitCount <= 8) {
        // clrUsed of 0 means a full table for the depth: 8 bits give 256 entries of 4 bytes, so
        // pixels begin at 1064 after a 40-byte header. The cap on entries below keeps a wild
        // clrUsed from inflating the size.
        const uint64_t colors = h.clrUsed ? h.clrUsed : (uint64_t(1) << h.bitCount);
        return header + size_t(std::min<uint64_t>(colors, 1u << 16) * 4);
    }
    // Masks follow a plain 40-byte header; larger headers hold them inside.
    if ((h.compression & 3) != 0 && header == 40) return 52;
    return header;
}

// Picks the smallest depth that holds the wanted number of colours: 2 gives 1 bit, 16 gives 4, 17
// gives 8. Any other count, including 0, 1 and those above 256, keeps the depth of the source
// bitmap.
BitmapInfoHeader HeaderForColors(const BitmapInfoHeader& bitmap, int32_t colors) {
    BitmapInfoHeader h = bitmap;
    h.size = 40;
    h.compression = kPlain;
    if (colors == 2) {
        h.bitCount = 1;
        h.clrUsed = 0;
    } else if (colors >= 3 && colors <= 16) {
        h.bitCount = 4;
        h.clrUsed = uint32_t(colors);
    } else if (colors >= 17 && colors <= 256) {
        h.bitCount = 8;
        h.clrUsed = uint32_t(colors);
    } else {
        // Planes are folded into one: 4 planes of 1 bit become 1 plane of 4 bits.
        h.bitCount = uint16_t(bitmap.planes * bitmap.bitCount);
        h.planes = 1;
    }
    if (h.clrImportant > h.clrUsed) h.clrImportant = h.clrUsed;
    return h;
}

// Makes a zero-filled section that the caller owns and gives back through DeleteBitmap. On refusal
// it returns null and *bits is null too.
HBITMAP CreateSection(const BitmapInfoHeader& header, void** bits) {
    if (bits) *bits = nullptr;
    // A negative height means top-down rows. The lowest 32-bit value is refused because its
    // positive counterpart does not fit the same type.
    if (header.width <= 0 || header.height == 0 || header.height == std::numeric_limits<int32_t>::min()) return nullptr;
    if (header.bitCount != 1 && header.bitCount != 4 && header.bitCount != 8 && header.bitCount != 16 &&
        header.bitCount != 24 && header.bitCount != 32)
        return nullptr;
    const uint64_t rows = uint64_t(header.height < 0 ? -int64_t(header.height) : header.height);
    const uint64_t bytes = uint64_t(RowStride(header.width, header.bitCount)) * rows;
    if (bytes == 0 || bytes > kMaxPixelBytes) return nullptr;
    auto* b = new (std::nothrow) Bitmap;
    if (!b) return nullptr;
    b->header = header;
    b->header.size = 40;
    b->header.sizeImage = 0;
    try {
        // The nothrow new above covers only the Bitmap object; the pixel vector still throws when
        // memory runs out, so that is turned into a null return here.
        b->bits.assign(size_t(bytes), 0);
    } catch (const std::bad_alloc&) {
        delete b;
        return nullptr;
    }
    // Registered only once the pixels exist, so the failure paths above can delete the object
    // without touching the handle table.
    AddHandle(b, kSectionHandle);
    // Points into the section's own vector, so it is valid only until the bitmap is deleted or its
    // vector is resized.
    if (bits) *bits = b->bits.data();
    return b;
}

HBITMAP CreateCompatibleBitmap(int32_t width, int32_t height) {
    BitmapInfoHeader h;
    h.width = width;
    h.height = height;
    h.bitCount = 24;
    return CreateSection(h, nullptr);
}

// The handle table decides: the object is deleted only if its handle could be removed. A context
// may still hold the pointer afterwards; Target() looks it up again before drawing.
void DeleteBitmap(HBITMAP bitmap) {
    if (bitmap && RemoveHandle(bitmap, kSectionHandle)) delete bitmap;
}

size_t LiveBitmaps() { return CountHandles(kSectionHandle); }

// ---- device contexts ------------------------------------------------------

struct DeviceContext {
    struct State {
        Bitmap* bitmap;
        int32_t mode;
    };
    Bitmap* bitmap = nullptr;
    int32_t mode = kCopyPen;
    std::vector<State> saved;
};

namespace {
// A handle is looked up before it is touched: a deleted one, or one of a
// module that was unloaded, is refused as one never made.
DeviceContext* Live(HDC dc) { return IsLiveHandle(dc, kContextHandle) ? dc : nullptr; }
bool LiveBitmap(const Bitmap* b) { return IsLiveHandle(b, kSectionHandle); }
// Checks both the context and its selected bitmap on every drawing call, because the bitmap may
// have been deleted since it was selected.
Bitmap* Target(HDC dc) {
    DeviceContext* c = Live(dc);
    return c && LiveBitmap(c->bitmap) ? c->bitmap : nullptr;
}
// Address of pixel (x, y) counted from the top, for 24/32-bit sections.
uint8_t* PixelAt(Bitmap& b, int32_t x, int32_t y) {
    // Bottom-up sections store the last row first: with height 10, y = 0 is stored row 9. Callers
    // must clip x and y beforehand, as nothing is checked here.
    const int32_t row = b.header.height < 0 ? y : b.Height() - 1 - y;
    return b.bits.data() + size_t(row) * b.Stride() + size_t(x) * (b.header.bitCount / 8);
}
// PixelAt counts in whole bytes per pixel and the drawing code writes three colour bytes, so
// shallower sections are refused.
bool Drawable(const Bitmap& b) { return b.header.bitCount == 24 || b.header.bitCount == 32; }
} // namespace

HDC CreateMemoryDC() {
    auto* dc = new DeviceContext;
    AddHandle(dc, kContextHandle);
    return dc;
}

// Only the context goes; the selected bitmap belongs to the caller and must be deleted separately.
void DeleteDC(HDC dc) {
    if (dc && RemoveHandle(dc, kContextHandle)) delete dc;
}

size_t LiveDCs() { return CountHandles(kContextHandle); }

// Returns the previous selection so that the caller can put it back. The new pointer is stored
// unchecked, and Target() judges it at drawing time.
HBITMAP SelectBitmap(HDC dc, HBITMAP bitmap) {
    DeviceContext* c = Live(dc);
    if (!c) return nullptr;
    Bitmap* old = c->bitmap;
    c->bitmap = bitmap;
    return old;
}

HBITMAP SelectedBitmap(HDC dc) { return Live(dc) ? dc->bitmap : nullptr; }

int32_t SetDrawMode(HDC dc, int32_t mode) {
    DeviceContext* c = Live(dc);
    if (!c) return 0;
    const int32_t old = c->mode;
    c->mode = mode;
    return old;
}

int32_t DrawMode(HDC dc) { return Live(dc) ? dc->mode : 0; }

// Returns the depth of the new entry, counted from 1, which can be handed to RestoreDC later.
int32_t SaveDC(HDC dc) {
    DeviceContext* c = Live(dc);
    if (!c) return 0;
    c->saved.push_back({c->bitmap, c->mode});
    return int32_t(c->saved.size());
}

bool RestoreDC(HDC dc, int32_t depth) {
    DeviceContext* c = Live(dc);
    if (!c || c->saved.empty()) return false;
    // Negative depths count back from the newest entry: with 3 saved, -1 becomes 3 and -3 becomes
    // 1, while -4 becomes 0 and is refused below.
    if (depth < 0) depth = int32_t(c->saved.size()) + 1 + depth;
    if (depth < 1 || size_t(depth) > c->saved.size()) return false;
    // Copied before the resize, which destroys this entry along with all those saved after it.
    const DeviceContext::State s = c->saved[size_t(depth - 1)];
    c->saved.resize(size_t(depth - 1));
    c->bitmap = s.bitmap;
    c->mode = s.mode;
    return true;
}

// Right and bottom are exclusive. The rectangle is clipped to the bitmap first, so an empty or
// outside one simply runs no loop.
void FillRect(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom, uint32_t color) {
    Bitmap* b = Target(dc);
    if (!b || !Drawable(*b)) return;
    left = std::max(left, 0);
    top = std::max(top, 0);
    right = std::min(right, b->Width());
    bottom = std::min(bottom, b->Height());
    const size_t px = b->header.bitCount / 8;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            uint8_t* p = PixelAt(*b, x, y);
            // The colour carries red in its low byte, while pixels are stored blue, green, red:
            // 0x0000FF sets only p[2].
            p[0] = uint8_t(color >> 16);
            p[1] = uint8_t(color >> 8);
            p[2] = uint8_t(color);
            if (px == 4) p[3] = 0;
        }
}

bool BitBlt(HDC dst, int32_t x, int32_t y, int32_t w, int32_t h, HDC src, int32_t sx, int32_t sy) {
    Bitmap* d = Target(dst);
    Bitmap* s = Target(src);
    if (!d || !s || !Drawable(*d) || !Drawable(*s)) return false;
    const size_t dpx = d->header.bitCount / 8, spx = s->header.bitCount / 8;
    // Clipped to both bitmaps before the loop: a block of any size the
    // caller names costs no more than the pixels that are there.
    int64_t i0 = 0, j0 = 0, i1 = w, j1 = h;
    // i and j are offsets inside the block, shared by source and target. With x = -2, w = 10, sx =
    // 0, a target 5 wide and a source 100 wide, i runs from 2 to 6 and fills target columns 0 to
    // 4. 64-bit sums keep extreme coordinates from overflowing.
    i0 = std::max({i0, -int64_t(x), -int64_t(sx)});
    j0 = std::max({j0, -int64_t(y), -int64_t(sy)});
    i1 = std::min({i1, int64_t(d->Width()) - x, int64_t(s->Width()) - sx});
    j1 = std::min({j1, int64_t(d->Height()) - y, int64_t(s->Height()) - sy});
    for (int64_t j = j0; j < j1; ++j)
        for (int64_t i = i0; i < i1; ++i) {
            uint8_t* q = PixelAt(*d, int32_t(x + i), int32_t(y + j));
            const uint8_t* p = PixelAt(*s, int32_t(sx + i), int32_t(sy + j));
            std::memcpy(q, p, 3);
            // The fourth byte is carried over only between two 32-bit bitmaps; a 24-bit source has
            // none, so 0 is written.
            if (dpx == 4) q[3] = spx == 4 ? p[3] : 0;
        }
    return true;
}

// Gives the colour in the byte order FillRect takes. A refused call or a point outside also gives
// 0, which cannot be told from black.
uint32_t GetPixel(HDC dc, int32_t x, int32_t y) {
    Bitmap* b = Target(dc);
    if (!b || !Drawable(*b) || x < 0 || y < 0 || x >= b->Width() || y >= b->Height()) return 0;
    const uint8_t* p = PixelAt(*b, x, y);
    return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16;
}

// ---- packed bitmaps -----------------------------------------------------------

bool UnpackDIB(const uint8_t* data, size_t size, Bitmap& out) {
    // Turns a packed bitmap into a plain bottom-up one of 24 bits, or 32 if the source had 32.
    // Every size is checked against the buffer before pixels are read, and out is left alone when
    // false is returned.
    if (!data || size < 40) return false;
    BitmapInfoHeader h;
    h.size = Dword(data);
    if (h.size < 40 || h.size > size) return false;
    h.width = int32_t(Dword(data + 4));
    h.height = int32_t(Dword(data + 8));
    h.planes = Word(data + 12);
    h.bitCount = Word(data + 14);
    h.compression = Dword(data + 16);
    h.sizeImage = Dword(data + 20);
    h.xPelsPerMeter = int32_t(Dword(data + 24));
    h.yPelsPerMeter = int32_t(Dword(data + 28));
    h.clrUsed = Dword(data + 32);
    h.clrImportant = Dword(data + 36);
    const uint16_t bpp = h.bitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
    // Run-length compressed rows are not read; masks only for 16 and 32 bits.
    if (h.compression != kPlain && !(h.compression == kBitFields && (bpp == 16 || bpp == 32))) return false;
    // More entries than an index can reach are refused, which also keeps the table size computed
    // below small.
    if (bpp <= 8 && h.clrUsed > (1u << bpp)) return false;
    if (h.width <= 0 || h.height == 0 || h.height == std::numeric_limits<int32_t>::min()) return false;

    const size_t offset = HeaderAndColorTableSize(h);
    const uint32_t stride = RowStride(h.width, bpp);
    const uint64_t rows = uint64_t(h.height < 0 ? -int64_t(h.height) : h.height);
    if (stride == 0 || uint64_t(stride) * rows > kMaxPixelBytes) return false;
    // The order matters: offset must be known to fit before it is subtracted, or the unsigned
    // difference would wrap. Passing this test means the colour table and every row lie inside the
    // buffer.
    if (offset > size || uint64_t(stride) * rows > size - offset) return false;

    // Layouts used when no masks are given: 5 bits per channel for 16-bit pixels, 8 per channel
    // for 32-bit ones.
    uint32_t masks[3] = {0x7C00, 0x03E0, 0x001F};
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (h.compression == kBitFields) {
        // Masks follow a 40-byte header and sit inside any larger one.
        if (size < 52 || (h.size != 40 && h.size < 52)) return false;
        const uint8_t* m = data + 40;
        masks[0] = Dword(m);
        masks[1] = Dword(m + 4);
        masks[2] = Dword(m + 8);
    }
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]);
    const uint8_t* palette = data + h.size;
    const uint32_t colors = bpp <= 8 ? (h.clrUsed ? h.clrUsed : 1u << bpp) : 0;

    BitmapInfoHeader oh;
    oh.width = h.width;
    // Always positive, so the result is bottom-up whatever the source was.
    oh.height = int32_t(rows);
    oh.bitCount = bpp == 32 ? 32 : 24;
    oh.xPelsPerMeter = h.xPelsPerMeter;
    oh.yPelsPerMeter = h.yPelsPerMeter;
    Bitmap result;
    result.header = oh;
    const uint32_t ostride = RowStride(oh.width, oh.bitCount);
    result.bits.assign(size_t(ostride) * rows, 0);
    const size_t opx = oh.bitCount / 8;

    const uint8_t* pixels = data + offset;
    for (uint64_t r = 0; r < rows; ++r) {
        // Output rows are bottom-up; a top-down source's first row is the top.
        const uint64_t srcRow = h.height < 0 ? rows - 1 - r : r;
        const uint8_t* in = pixels + srcRow * stride;
        uint8_t* o = result.bits.data() + r * ostride;
        for (int32_t x = 0; x < h.width; ++x, o += opx) {
            uint8_t bgr[3];
            uint8_t extra = 0;
            if (bpp <= 8) {
                const size_t bit = size_t(x) * bpp;
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0. An index past a short colour table becomes black instead of reading
                // into the pixels.
                const uint32_t index = (in[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                if (index < colors) std::memcpy(bgr, palette + 4 * index, 3);
                else bgr[0] = bgr[1] = bgr[2] = 0;
            } else if (bpp == 24) {
                std::memcpy(bgr, in + 3 * size_t(x), 3);
            } else {
                const uint32_t v = bpp == 16 ? Word(in + 2 * size_t(x)) : Dword(in + 4 * size_t(x));
                bgr[0] = blue.Of(v);
                bgr[1] = green.Of(v);
                bgr[2] = red.Of(v);
                // Kept only for plain 32-bit sources; with masks the fourth byte may belong to a
                // channel, so extra stays 0.
                if (bpp == 32 && h.compression == kPlain) extra = in[4 * size_t(x) + 3];
            }
            std::memcpy(o, bgr, 3);
            if (opx == 4) o[3] = extra;
        }
    }
    out = std::move(result);
    return true;
}

// Writes a 40-byte header and then the rows exactly as stored. The height keeps its sign, so a
// top-down bitmap stays top-down.
std::vector<uint8_t> PackDIB(const Bitmap& bitmap, int32_t pixelsPerMeter) {
    const BitmapInfoHeader& h = bitmap.header;
    const size_t table = HeaderAndColorTableSize(BitmapInfoHeader{40, h.width, h.height, 1, h.bitCount, 0, 0, 0, 0, 0, 0});
    std::vector<uint8_t> out(table + bitmap.bits.size(), 0);
    PutDword(&out[0], 40);
    PutDword(&out[4], uint32_t(h.width));
    PutDword(&out[8], uint32_t(h.height));
    PutWord(&out[12], 1);
    PutWord(&out[14], h.bitCount);
    PutDword(&out[16], kPlain);
    PutDword(&out[20], uint32_t(bitmap.bits.size()));
    PutDword(&out[24], uint32_t(pixelsPerMeter));
    PutDword(&out[28], uint32_t(pixelsPerMeter));
    // Skipped when empty, since data() may then be null and memcpy must not be given a null
    // pointer.
    if (!bitmap.bits.empty()) std::memcpy(out.data() + table, bitmap.bits.data(), bitmap.bits.size());
    return out;
}

// ---- movable memory -------------------------------------------------------------

struct GlobalBlock {
    std::vector<uint8_t> bytes;
    int32_t locks = 0;
};

namespace {
// Built on first use, so it is ready even when called while other static objects are still being
// set up.
std::set<GlobalBlock*>& Globals() {
    static std::set<GlobalBlock*> s;
    return s;
}
// Compares the pointer as a value only, so a freed handle is turned down without being read.
GlobalBlock* LiveGlobal(HGLOBAL h) { return h && Globals().count(h) ? h : nullptr; }
} // namespace

HGLOBAL GlobalAlloc(size_t size) {
    auto* g = new (std::nothrow) GlobalBlock;
    if (!g) return nullptr;
    try {
        g->bytes.assign(size, 0);
    } catch (const std::bad_alloc&) {
        delete g;
        return nullptr;
    }
    Globals().insert(g);
    return g;
}

// The address stays the same from lock to lock, because the vector is never resized after
// GlobalAlloc. For an empty block the address is that of the block object itself, so nothing may
// be written through it.
void* GlobalLock(HGLOBAL h) {
    GlobalBlock* g = LiveGlobal(h);
    if (!g) return nullptr;
    ++g->locks;
    // A block of 0 bytes still has an address while locked.
    return g->bytes.empty() ? static_cast<void*>(g) : g->bytes.data();
}

// Each call undoes one lock; false means the handle is not live or there was no lock left to undo.
bool GlobalUnlock(HGLOBAL h) {
    GlobalBlock* g = LiveGlobal(h);
    if (!g || g->locks == 0) return false;
    --g->locks;
    return true;
}

size_t GlobalSize(HGLOBAL h) {
    GlobalBlock* g = LiveGlobal(h);
    return g ? g->bytes.size() : 0;
}

// The lock count is not consulted: pointers from GlobalLock end here. Erasing comes first, so a
// second call finds nothing and does nothing.
void GlobalFree(HGLOBAL h) {
    if (h && Globals().erase(h)) delete h;
}

size_t LiveGlobals() { return Globals().size(); }

// ---- resources --------------------------------------------------------------------

namespace {
std::map<std::string, Resource>& Resources() {
    static std::map<std::string, Resource> m;
    return m;
}
} // namespace

// Entries are copied into the map under their names, so the table array itself need not outlive
// the call. A name registered again replaces the earlier entry.
void RegisterResources(const Resource* table, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (table[i].name) Resources()[table[i].name] = table[i];
}

// The pointer refers to the map's own entry and stays valid as others are added, since map nodes
// do not move. Registering the same name again changes what it points to.
const Resource* FindResource(const char* name) {
    if (!name) return nullptr;
    auto it = Resources().find(name);
    return it == Resources().end() ? nullptr : &it->second;
}

} // namespace gdi

// Drawing layer: size rules, pixel conversion of packed bitmaps against
// ImageMagick, contexts, fills and copies, handles shared with another module
// and stale ones, movable memory.
#include "platform/gdi/Gdi.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <climits>
#include <string>

#include "platform/testsupport/TestSupport.h"

namespace {

gdi::BitmapInfoHeader Header(int32_t w, int32_t h, uint16_t bits, uint32_t used = 0, uint32_t compression = 0) {
    gdi::BitmapInfoHeader hd;
    hd.width = w;
    hd.height = h;
    hd.bitCount = bits;
    hd.clrUsed = used;
    hd.compression = compression;
    return hd;
}

TEST(GdiSizes, RowStrideHeaderAndRequestedColours) {
    EXPECT_EQ(gdi::RowStride(3, 24), 12u);
    EXPECT_EQ(gdi::RowStride(1, 1), 4u);
    EXPECT_EQ(gdi::RowStride(33, 1), 8u);
    EXPECT_EQ(gdi::RowStride(5, 4), 4u);
    EXPECT_EQ(gdi::RowStride(-1, 24), 0u);
    EXPECT_EQ(gdi::RowStride(0x40000002, 32), 0u); // would wrap to 8
    EXPECT_EQ(gdi::HeaderAndColorTableSize(Header(1, 1, 8)), 1064u);
    EXPECT_EQ(gdi::HeaderAndColorTableSize(Header(1, 1, 8, 3)), 52u);
    EXPECT_EQ(gdi::HeaderAndColorTableSize(Header(1, 1, 16, 0, 3)), 52u);
    EXPECT_EQ(gdi::HeaderAndColorTableSize(Header(1, 1, 16)), 40u);
    // A run-length code has low bits set too and is counted the same way.
    EXPECT_EQ(gdi::HeaderAndColorTableSize(Header(1, 1, 24, 0, 1)), 52u);

    const struct { int32_t colors; uint16_t bits; uint32_t used; } cases[] = {
        {2, 1, 0}, {3, 4, 3}, {16, 4, 16}, {17, 8, 17}, {256, 8, 256}, {300, 24, 0}, {0, 24, 0}};
    for (const auto& c : cases) {
        gdi::BitmapInfoHeader own = Header(4, 4, 24);
        own.clrImportant = 100;
        const gdi::BitmapInfoHeader h = gdi::HeaderForColors(own, c.colors);
        EXPECT_EQ(h.bitCount, c.bits) << c.colors;
        EXPECT_EQ(h.clrUsed, c.used) << c.colors;
        EXPECT_LE(h.clrImportant, h.clrUsed) << c.colors;
    }
}

// Source bitmaps of every depth written by ImageMagick from one picture; our
// conversion must give the pixels ImageMagick reads back from the same file.
TEST(GdiConvert, EveryDepthGivesImageMagicksPixels) {
    if (!testsupport::HaveTool("convert")) GTEST_SKIP() << "ImageMagick not installed";
    testsupport::ScratchDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string& d = dir.path();
    // 7x5: an odd width exercises the row padding of every depth.
    std::string ppm = "P6 7 5 255\n";
    for (int i = 0; i < 35; ++i) {
        ppm += char((i * 37) & 0xFF);
        ppm += char((i * 91 + 13) & 0xFF);
        ppm += char((i * 53 + 200) & 0xFF);
    }
    testsupport::WriteText(dir / "in.ppm", ppm);
    const struct { const char* name; const char* args; uint16_t bits; } cases[] = {
        {"b1", "-monochrome -type bilevel BMP3:", 1},
        {"b4", "-colors 16 -type palette BMP3:", 4},
        {"b8", "-colors 200 -type palette -compress none BMP3:", 8},
        {"b16", "-define bmp:subtype=RGB555 BMP:", 16},
        {"b24", "-type truecolor BMP3:", 24},
        {"b32", "-define bmp:subtype=ARGB8888 -alpha on BMP:", 32},
    };
    for (const auto& c : cases) {
        const std::string bmp = d + "/" + c.name + ".bmp";
        ASSERT_EQ(system(("convert " + d + "/in.ppm " + c.args + bmp).c_str()), 0) << c.name;
        std::vector<uint8_t> file = testsupport::ReadFile(bmp);
        ASSERT_GT(file.size(), 14u);
        const std::vector<uint8_t> dib(file.begin() + 14, file.end());
        ASSERT_EQ(dib[14] | dib[15] << 8, c.bits) << c.name << ": ImageMagick wrote another depth";
        gdi::Bitmap b;
        ASSERT_TRUE(gdi::UnpackDIB(dib.data(), dib.size(), b)) << c.name;
        EXPECT_EQ(b.header.bitCount, c.bits == 32 ? 32 : 24) << c.name;
        const std::string rgb = testsupport::Run("convert " + bmp + " -depth 8 rgb:-");
        ASSERT_EQ(rgb.size(), 7u * 5 * 3) << c.name;
        const size_t px = b.header.bitCount / 8;
        int wrong = 0;
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint8_t* p = b.bits.data() + size_t(4 - y) * b.Stride() + size_t(x) * px;
                const uint8_t* q = reinterpret_cast<const uint8_t*>(rgb.data()) + (y * 7 + x) * 3;
                if (p[2] != q[0] || p[1] != q[1] || p[0] != q[2]) ++wrong;
            }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// An 8-bit palette bitmap written top-down reads the same as bottom-up.
TEST(GdiConvert, TopDownRowsAndLyingHeaders) {
    std::vector<uint8_t> dib(40 + 4 * 2 + 4 * 2, 0);
    auto put = [&](size_t at, uint32_t v) { for (int i = 0; i < 4; ++i) dib[at + i] = uint8_t(v >> (8 * i)); };
    put(0, 40);
    put(4, 2);
    put(8, uint32_t(-2));
    dib[12] = 1;
    dib[14] = 8;
    put(32, 2);
    put(40, 0x00112233); // colour 0: B=33 G=22 R=11
    put(44, 0x00AABBCC);
    dib[48] = 1; // top row: colour 1, colour 0
    dib[53] = 1; // bottom row: colour 0, colour 1
    gdi::Bitmap b;
    ASSERT_TRUE(gdi::UnpackDIB(dib.data(), dib.size(), b));
    ASSERT_EQ(b.header.height, 2);
    // Bottom-up now: the first stored row is the bottom one.
    EXPECT_EQ(b.bits[0], 0x33);
    EXPECT_EQ(b.bits[3], 0xCC);
    EXPECT_EQ(b.bits[8 + 0], 0xCC);
    EXPECT_EQ(b.bits[8 + 3], 0x33);

    struct Lie { const char* what; size_t at; uint32_t value; size_t keep; };
    const Lie lies[] = {
        {"short block", 0, 40, 50},
        {"header size past the block", 0, 4000, dib.size()},
        {"header size below 40", 0, 12, dib.size()},
        {"more colours than the depth holds", 32, 300, dib.size()},
        {"colour table past the block", 32, 0, dib.size()},
        {"rows past the block", 8, uint32_t(-1000), dib.size()},
        {"huge width", 4, 0x7FFFFFFF, dib.size()},
        {"width whose row wraps", 4, 0x40000002, dib.size()},
        {"no width", 4, 0, dib.size()},
        {"run-length rows", 16, 1, dib.size()},
        {"odd depth", 14, 7, dib.size()},
    };
    for (const Lie& l : lies) {
        std::vector<uint8_t> bad = dib;
        for (int i = 0; i < (l.at == 14 ? 2 : 4); ++i) bad[l.at + i] = uint8_t(l.value >> (8 * i));
        bad.resize(l.keep);
        gdi::Bitmap out;
        // A copy of exactly the given length, so that a sanitizer sees any over-read.
        std::vector<uint8_t> exact(bad);
        EXPECT_FALSE(gdi::UnpackDIB(exact.data(), exact.size(), out)) << l.what;
    }
    gdi::Bitmap out;
    EXPECT_FALSE(gdi::UnpackDIB(nullptr, 0, out));
}

TEST(GdiContext, FillBlitSaveRestoreAndRelease) {
    const size_t dcs = gdi::LiveDCs(), bitmaps = gdi::LiveBitmaps();
    gdi::HDC a = gdi::CreateMemoryDC();
    gdi::HDC b = gdi::CreateMemoryDC();
    void* bits = nullptr;
    gdi::HBITMAP ba = gdi::CreateSection(Header(4, 3, 24), &bits);
    ASSERT_TRUE(ba && bits);
    gdi::HBITMAP bb = gdi::CreateCompatibleBitmap(4, 3);
    EXPECT_EQ(gdi::SelectBitmap(a, ba), nullptr);
    gdi::SelectBitmap(b, bb);
    gdi::FillRect(a, -5, -5, 50, 50, 0x102030);
    const auto* p = static_cast<const uint8_t*>(bits);
    for (int i = 0; i < 3; ++i) {
        // B, G, R in memory; row padding of 12-byte rows is none.
        EXPECT_EQ(p[i * 12 + 0], 0x10);
        EXPECT_EQ(p[i * 12 + 1], 0x20);
        EXPECT_EQ(p[i * 12 + 11], 0x30);
    }
    gdi::FillRect(b, 0, 0, 4, 3, 0);
    EXPECT_TRUE(gdi::BitBlt(b, 1, 1, 10, 10, a, 0, 0));
    EXPECT_EQ(gdi::GetPixel(b, 0, 0), 0u);
    EXPECT_EQ(gdi::GetPixel(b, 1, 1), 0x102030u);
    EXPECT_EQ(gdi::GetPixel(b, 3, 2), 0x102030u);
    // Blocks as large as the words allow, from anywhere: clipped, not walked.
    EXPECT_TRUE(gdi::BitBlt(b, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, a, INT32_MIN, 0));
    EXPECT_TRUE(gdi::BitBlt(b, -1, 0, INT32_MAX, INT32_MAX, a, 0, 0));
    EXPECT_EQ(gdi::GetPixel(b, 0, 0), 0x102030u);

    const int32_t depth = gdi::SaveDC(a);
    EXPECT_EQ(gdi::SetDrawMode(a, 7), gdi::kCopyPen);
    gdi::SelectBitmap(a, nullptr);
    EXPECT_TRUE(gdi::RestoreDC(a, depth));
    EXPECT_EQ(gdi::DrawMode(a), gdi::kCopyPen);
    EXPECT_EQ(gdi::SelectedBitmap(a), ba);
    EXPECT_FALSE(gdi::RestoreDC(a, depth));

    // Zero or negative sizes make no section; drawing into none does nothing.
    EXPECT_EQ(gdi::CreateCompatibleBitmap(0, 3), nullptr);
    EXPECT_EQ(gdi::CreateSection(Header(4, 0, 24), nullptr), nullptr);
    gdi::HDC empty = gdi::CreateMemoryDC();
    gdi::FillRect(empty, 0, 0, 10, 10, 1);
    EXPECT_FALSE(gdi::BitBlt(empty, 0, 0, 1, 1, a, 0, 0));

    std::vector<uint8_t> packed = gdi::PackDIB(*ba, 5000);
    ASSERT_EQ(packed.size(), 40u + 36u);
    EXPECT_EQ(packed[24] | packed[25] << 8, 5000);
    gdi::Bitmap back;
    ASSERT_TRUE(gdi::UnpackDIB(packed.data(), packed.size(), back));
    EXPECT_EQ(back.bits, ba->bits);

    for (gdi::HDC dc : {a, b, empty}) gdi::DeleteDC(dc);
    gdi::DeleteBitmap(ba);
    gdi::DeleteBitmap(bb);
    gdi::DeleteBitmap(bb); // a second delete is ignored
    EXPECT_EQ(gdi::LiveDCs(), dcs);
    EXPECT_EQ(gdi::LiveBitmaps(), bitmaps);
}

// What every drawing call gives for a context it refuses.
void ExpectRefused(gdi::HDC dc, gdi::HDC live) {
    EXPECT_EQ(gdi::SelectedBitmap(dc), nullptr);
    EXPECT_EQ(gdi::SelectBitmap(dc, nullptr), nullptr);
    EXPECT_EQ(gdi::SetDrawMode(dc, 7), 0);
    EXPECT_EQ(gdi::DrawMode(dc), 0);
    EXPECT_EQ(gdi::SaveDC(dc), 0);
    EXPECT_FALSE(gdi::RestoreDC(dc, 1));
    gdi::FillRect(dc, 0, 0, 4, 4, 0x0000FF);
    EXPECT_EQ(gdi::GetPixel(dc, 0, 0), 0u);
    EXPECT_FALSE(gdi::BitBlt(dc, 0, 0, 4, 4, live, 0, 0));
    EXPECT_FALSE(gdi::BitBlt(live, 0, 0, 4, 4, dc, 0, 0));
}

// A deleted context or section is refused without being read: the memory
// checker runs of these tests see no read of a freed block.
TEST(GdiContext, DeletedContextsAndSectionsAreRefused) {
    gdi::HDC live = gdi::CreateMemoryDC();
    gdi::HBITMAP liveBits = gdi::CreateCompatibleBitmap(4, 4);
    gdi::SelectBitmap(live, liveBits);
    gdi::HDC gone = gdi::CreateMemoryDC();
    gdi::HBITMAP goneBits = gdi::CreateCompatibleBitmap(4, 4);
    gdi::SelectBitmap(gone, goneBits);
    gdi::FillRect(gone, 0, 0, 4, 4, 0x00FF00);
    gdi::DeleteDC(gone);
    ExpectRefused(gone, live);
    gdi::DeleteDC(gone); // a second delete is ignored

    // A section deleted while still selected is no target.
    gdi::HDC orphan = gdi::CreateMemoryDC();
    gdi::SelectBitmap(orphan, goneBits);
    gdi::DeleteBitmap(goneBits);
    gdi::FillRect(orphan, 0, 0, 4, 4, 0x0000FF);
    EXPECT_EQ(gdi::GetPixel(orphan, 0, 0), 0u);
    EXPECT_FALSE(gdi::BitBlt(live, 0, 0, 4, 4, orphan, 0, 0));
    gdi::DeleteDC(orphan);

    // A pointer that was never a context is refused the same way.
    gdi::HDC never = reinterpret_cast<gdi::HDC>(liveBits);
    ExpectRefused(never, live);
    gdi::DeleteDC(live);
    gdi::DeleteBitmap(liveBits);
}

// Another module (built as an Xtra is, with a copy of the layer of its own)
// draws into our contexts and we into its; each deletes only its own, and a
// context it deleted is refused here too.
TEST(GdiContext, ContextsPassBetweenModules) {
    void* lib = dlopen(GDI_OTHER_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(lib) << dlerror();
    auto fn = [&](const char* name) {
        void* f = dlsym(lib, name);
        EXPECT_TRUE(f) << name;
        return f;
    };
    auto createDC = reinterpret_cast<gdi::HDC (*)(int32_t, int32_t)>(fn("other_create_dc"));
    auto deleteDC = reinterpret_cast<void (*)(gdi::HDC)>(fn("other_delete_dc"));
    auto deleteContextOnly = reinterpret_cast<void (*)(gdi::HDC)>(fn("other_delete_context_only"));
    auto deleteBitmap = reinterpret_cast<void (*)(gdi::HBITMAP)>(fn("other_delete_bitmap"));
    auto liveDCs = reinterpret_cast<size_t (*)()>(fn("other_live_dcs"));
    auto liveBitmaps = reinterpret_cast<size_t (*)()>(fn("other_live_bitmaps"));
    auto setDrawMode = reinterpret_cast<int32_t (*)(gdi::HDC, int32_t)>(fn("other_set_draw_mode"));
    auto fill = reinterpret_cast<void (*)(gdi::HDC, uint32_t)>(fn("other_fill"));
    auto getPixel = reinterpret_cast<uint32_t (*)(gdi::HDC, int32_t, int32_t)>(fn("other_get_pixel"));
    ASSERT_FALSE(HasFailure());
    const size_t ours = gdi::LiveDCs();

    gdi::HDC mine = gdi::CreateMemoryDC();
    gdi::HBITMAP mineBits = gdi::CreateCompatibleBitmap(3, 2);
    gdi::SelectBitmap(mine, mineBits);
    gdi::HDC theirs = createDC(3, 2);
    ASSERT_TRUE(theirs);
    EXPECT_EQ(liveDCs(), 1u);
    EXPECT_EQ(liveBitmaps(), 1u);
    EXPECT_EQ(gdi::LiveDCs(), ours + 1);

    fill(mine, 0x112233);
    EXPECT_EQ(gdi::GetPixel(mine, 2, 1), 0x112233u);
    EXPECT_EQ(setDrawMode(mine, 5), gdi::kCopyPen);
    EXPECT_EQ(gdi::DrawMode(mine), 5);
    gdi::FillRect(theirs, 0, 0, 3, 2, 0x445566);
    EXPECT_EQ(getPixel(theirs, 1, 1), 0x445566u);
    EXPECT_TRUE(gdi::BitBlt(mine, 0, 0, 3, 2, theirs, 0, 0));
    EXPECT_EQ(gdi::GetPixel(mine, 0, 0), 0x445566u);

    // Only the module that made a handle deletes it.
    gdi::DeleteDC(theirs);
    gdi::DeleteBitmap(gdi::SelectedBitmap(theirs));
    EXPECT_EQ(getPixel(theirs, 0, 0), 0x445566u);
    deleteContextOnly(mine);
    deleteBitmap(mineBits);
    EXPECT_EQ(gdi::GetPixel(mine, 0, 0), 0x445566u);

    gdi::HBITMAP theirBits = gdi::SelectedBitmap(theirs);
    deleteDC(theirs);
    EXPECT_EQ(liveDCs(), 0u);
    EXPECT_EQ(liveBitmaps(), 0u);
    ExpectRefused(theirs, mine);
    // Their section, deleted there, is no target here either.
    gdi::SelectBitmap(mine, theirBits);
    EXPECT_EQ(gdi::GetPixel(mine, 0, 0), 0u);
    EXPECT_EQ(getPixel(mine, 0, 0), 0u);

    gdi::DeleteDC(mine);
    gdi::DeleteBitmap(mineBits);
    EXPECT_EQ(gdi::LiveDCs(), ours);
    dlclose(lib);
}

TEST(GdiMemory, MovableBlocks) {
    gdi::HGLOBAL g = gdi::GlobalAlloc(10);
    ASSERT_TRUE(g);
    EXPECT_EQ(gdi::GlobalSize(g), 10u);
    auto* p = static_cast<uint8_t*>(gdi::GlobalLock(g));
    ASSERT_TRUE(p);
    p[9] = 7;
    EXPECT_TRUE(gdi::GlobalUnlock(g));
    EXPECT_FALSE(gdi::GlobalUnlock(g));
    gdi::HGLOBAL z = gdi::GlobalAlloc(0);
    EXPECT_NE(gdi::GlobalLock(z), nullptr);
    gdi::GlobalFree(g);
    gdi::GlobalFree(z);
    EXPECT_EQ(gdi::GlobalSize(g), 0u);
    EXPECT_EQ(gdi::GlobalLock(g), nullptr);
    EXPECT_EQ(gdi::LiveGlobals(), 0u);
}

} // namespace

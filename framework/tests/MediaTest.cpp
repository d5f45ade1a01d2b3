// Movie, cast and member wrappers end to end: member text and images written
// and read through the host, images checked by ImageMagick.
#include "DXTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using host::Value;

// Adds the means to feed a bitmap to a member and to have ImageMagick judge what comes back.
// Temporary files live in one directory per test, created on first use and removed in TearDown.
class Media : public DXTestHost {
protected:
    // Stores bytes as a member's "Image" media in the format the Xtra reads,
    // through the host's own member and handle slots.
    void PutImage(int32_t cast, int32_t member, const std::vector<uint8_t>& bytes) {
        // Makes sure that the member exists, so that GetMember below has something to find.
        h.SetMemberMedia(cast, member, "Placeholder", {});
        IMoaDrPlayer* player = nullptr;
        IHostCallback* cb = h.Callback();
        ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IMoaDrPlayer, reinterpret_cast<void**>(&player)), HOST_OK);
        IMoaDrMovie* movie = nullptr;
        ASSERT_EQ(player->vtbl->GetActiveMovie(player, &movie), HOST_OK);
        IMoaDrCastMem* m = nullptr;
        const HostMemberRef ref{cast, member};
        ASSERT_EQ(movie->vtbl->GetMember(movie, &ref, &m), HOST_OK);
        IHostHandles* hs = nullptr;
        ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostHandles, reinterpret_cast<void**>(&hs)), HOST_OK);
        HostHandle handle = hs->vtbl->Alloc(hs, int32_t(bytes.size()));
        // The pointer may be used only until Unlock, so the bytes are copied in between.
        void* p = hs->vtbl->Lock(hs, handle);
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
        hs->vtbl->Unlock(hs, handle);
        HostMediaRecord media{};
        media.label = h.SymbolNumber("Image");
        media.format = h.SymbolNumber("winDIB");
        media.data = handle;
        EXPECT_EQ(m->vtbl->SetMedia(m, &media), HOST_OK);
        // The test allocated the handle and frees it after SetMedia. Otherwise the LiveHandles
        // checks would count it.
        hs->vtbl->Free(hs, handle);
        for (IMoaUnknown* i : {reinterpret_cast<IMoaUnknown*>(hs), reinterpret_cast<IMoaUnknown*>(m),
                               reinterpret_cast<IMoaUnknown*>(movie), reinterpret_cast<IMoaUnknown*>(player)})
            i->vtbl->Release(i);
    }

    std::string Dir() {
        if (fDir.empty()) {
            // A writable array, because mkdtemp replaces the X characters in place.
            char d[] = "/tmp/dxmediaXXXXXX";
            fDir = mkdtemp(d);
        }
        return fDir;
    }
    void TearDown() override {
        // Skipped if no directory was made, so rm never runs with an empty path. The negation and
        // cast quiet the warning about an unused result.
        if (!fDir.empty()) (void)!system(("rm -rf " + fDir).c_str());
        DXTestHost::TearDown();
    }
    // A packed bitmap from the host as a BMP file: the 14-byte file header in front.
    std::string AsBmpFile(const std::vector<uint8_t>& dib, const char* name) {
        // Byte 14 holds the bits per pixel. Up to 8 bits, a colour table of 4 bytes per entry
        // follows the 40-byte header: 8 bits give 40 + 1024 = 1064, while 24 bits give just 40.
        const uint32_t header = 40 + (dib[14] <= 8 ? 4u << dib[14] : 0u);
        const uint32_t size = uint32_t(dib.size()) + 14;
        const uint32_t offset = 14 + header;
        std::vector<uint8_t> f = {'B', 'M'};
        // File size, reserved zero and pixel offset, each written lowest byte first as the BMP
        // format demands. For 24 bits the offset is 14 + 40 = 54.
        for (uint32_t v : {size, 0u, offset})
            for (int i = 0; i < 4; ++i) f.push_back(uint8_t(v >> (8 * i)));
        f.insert(f.end(), dib.begin(), dib.end());
        const std::string path = Dir() + "/" + name + ".bmp";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // another program opens it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
        return path;
    }
    // Returns what the command prints. Blocks are appended by length, so raw pixel data with zero
    // bytes survives. A command that cannot be started gives an empty string.
    static std::string Output(const std::string& cmd) {
        std::string out;
        if (FILE* p = popen(cmd.c_str(), "r")) {
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
            pclose(p);
        }
        return out;
    }
    static bool HaveImageMagick() { return system("command -v convert >/dev/null && command -v identify >/dev/null") == 0; }

    std::string fDir;
};

TEST_F(Media, MemberTextReadAndWritten) {
    host::Object obj = x->New();
    // The last byte is taken as the terminator and dropped, whatever it is, so the two bytes of
    // the final case read as "a". An empty block reads as empty text.
    const struct { std::vector<uint8_t> media; const char* text; } cases[] = {
        {{0}, ""}, {{}, ""}, {{'h', 'e', 'l', 'l', 'o', 0}, "hello"}, {{'a', 'b'}, "a"}};
    for (const auto& c : cases) {
        h.SetMemberMedia(1, 3, "Text", c.media);
        EXPECT_EQ(obj.Call("memberText", {Value::Int(1), Value::Int(3)}), Value::List({Value::Int(1), Value::Str(c.text)}));
    }
    EXPECT_EQ(obj.Call("setMemberText", {Value::Int(1), Value::Int(3), Value::Str("hello")}), Value::Int(1));
    const std::vector<uint8_t> stored = h.MemberMedia(1, 3, "Text");
    // Five letters and a terminator, so writing adds the byte that reading drops.
    EXPECT_EQ(stored, (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', 0}));
    // No member there: no text, no handle left.
    EXPECT_EQ(obj.Call("memberText", {Value::Int(1), Value::Int(99)}), Value::List({Value::Int(0), Value::Str("")}));
    EXPECT_EQ(h.LiveHandles(), 0u);
}

TEST_F(Media, ImageWrittenIsABitmapImageMagickReads) {
    host::Object obj = x->New();
    h.SetMemberMedia(1, 4, "Placeholder", {});
    ASSERT_EQ(obj.Call("makeImage", {Value::Int(1), Value::Int(4), Value::Int(3), Value::Int(2)}), Value::Int(1));
    const std::vector<uint8_t> dib = h.MemberMedia(1, 4, "Image");
    // A row of 3 pixels takes 9 bytes and is padded to 12. Two rows make 24 bytes after the
    // 40-byte header.
    ASSERT_EQ(dib.size(), 40u + 24u);
    // Reads a little-endian number. The top byte is widened to unsigned first, since shifting it
    // by 24 as an int could overflow.
    auto dword = [&](size_t at) { return uint32_t(dib[at] | dib[at + 1] << 8 | dib[at + 2] << 16 | uint32_t(dib[at + 3]) << 24); };
    EXPECT_EQ(dword(0), 40u);
    EXPECT_EQ(dword(4), 3u);
    EXPECT_EQ(dword(8), 2u);
    EXPECT_EQ(dib[14], 24);
    // Offsets 24 and 28 hold the horizontal and vertical resolution in pixels per metre.
    EXPECT_EQ(dword(24), 5000u);
    EXPECT_EQ(dword(28), 5000u);
    EXPECT_EQ(h.LiveHandles(), 0u);
    // Placed after the header checks, so those still run on a machine without ImageMagick.
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    const std::string bmp = AsBmpFile(dib, "made");
    EXPECT_EQ(Output("identify -format '%w %h %z' " + bmp), "3 2 8");
    const std::string rgb = Output("convert " + bmp + " -depth 8 rgb:-");
    // 3 by 2 pixels at 3 bytes each, without padding.
    ASSERT_EQ(rgb.size(), 18u);
    for (int y = 0; y < 2; ++y)
        for (int xx = 0; xx < 3; ++xx) {
            // The raw output starts with the top row. The pixel at column 2, row 1 begins at byte
            // (3 + 2) * 3 = 15 and should read 80, 60, 7.
            const auto* p = reinterpret_cast<const uint8_t*>(rgb.data()) + (y * 3 + xx) * 3;
            EXPECT_EQ(p[0], xx * 40);
            EXPECT_EQ(p[1], y * 60);
            EXPECT_EQ(p[2], 7);
        }
}

// Foreign bitmaps of several depths read by the Xtra and written to another
// member: the written image has ImageMagick's pixels of the original.
TEST_F(Media, ImagesOfEveryDepthReadAsImageMagickReadsThem) {
    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    host::Object obj = x->New();
    const std::string src = Dir() + "/src.ppm";
    {
        // A width of 9 leaves every depth below with padded rows: at 1 bit a row needs 2 bytes and
        // takes 4, at 24 bits it needs 27 and takes 28.
        std::string ppm = "P6 9 3 255\n";
        // Gives 27 different colours, more than the 12 and fewer than the 100 asked for below. The
        // third channel wraps to its low byte, so i = 20 gives 400 - 256 = 144.
        for (int i = 0; i < 27; ++i) ppm += {char(i * 9), char(255 - i * 7), char(i * i)};
        std::ofstream(src, std::ios::binary) << ppm;
    }
    const struct { const char* args; int bits; } cases[] = {
        {"-monochrome -type bilevel BMP3:", 1},
        {"-colors 12 -type palette -compress none BMP3:", 4},
        {"-colors 100 -type palette -compress none BMP3:", 8},
        {"-define bmp:subtype=RGB555 BMP:", 16},
        {"-type truecolor BMP3:", 24},
    };
    int n = 0;
    for (const auto& c : cases) {
        const std::string in = Dir() + "/in" + std::to_string(++n) + ".bmp";
        // The arguments end in the format prefix, so the path has to follow without a space.
        ASSERT_EQ(system(("convert " + src + " " + c.args + in).c_str()), 0);
        std::ifstream f(in, std::ios::binary);
        std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), {}};
        // File byte 28 is byte 14 of the bitmap header. This confirms that ImageMagick wrote the
        // depth the case is meant to cover.
        ASSERT_EQ(file[28], c.bits) << in;
        // Drops the 14-byte file header, because the member holds the bitmap without it.
        PutImage(1, 10, {file.begin() + 14, file.end()});
        h.SetMemberMedia(1, 11, "Placeholder", {});
        EXPECT_EQ(obj.Call("copyImage", {Value::Int(1), Value::Int(10), Value::Int(1), Value::Int(11), Value::Int(0)}),
                  Value::List({Value::Int(1), Value::Int(9), Value::Int(3), Value::Int(24)}))
            << c.bits;
        const std::string out = AsBmpFile(h.MemberMedia(1, 11, "Image"), "out");
        // Both files go through the same conversion, so the pixels are compared and not the
        // encodings, which differ for the lower depths.
        EXPECT_EQ(Output("convert " + out + " -depth 8 rgb:-"), Output("convert " + in + " -depth 8 rgb:-")) << c.bits;
    }
    EXPECT_EQ(h.LiveHandles(), 0u);
}

TEST_F(Media, ShortOrLyingImageBlocksGiveFalse) {
    host::Object obj = x->New();
    // A header and one row: 3 pixels of 3 bytes, padded from 9 to 12.
    std::vector<uint8_t> dib(40 + 12, 0);
    dib[0] = 40;
    dib[4] = 3;
    dib[8] = 1;
    dib[12] = 1;
    dib[14] = 24;
    PutImage(1, 20, dib);
    h.SetMemberMedia(1, 21, "Placeholder", {});
    const Value ok = Value::List({Value::Int(1), Value::Int(3), Value::Int(1), Value::Int(24)});
    // The intact block must succeed first. Otherwise the failures below could have a cause other
    // than the damaged sizes.
    EXPECT_EQ(obj.Call("copyImage", {Value::Int(1), Value::Int(20), Value::Int(1), Value::Int(21), Value::Int(1)}), ok);
    const Value failed = Value::List({Value::Int(0), Value::Int(0), Value::Int(0), Value::Int(0)});
    const std::vector<std::vector<uint8_t>> bad = {
        {dib.begin(), dib.begin() + 44}, // rows cut short
        {dib.begin(), dib.begin() + 20}, // header cut short
        {},
    };
    for (const auto& b : bad) {
        PutImage(1, 20, b);
        EXPECT_EQ(obj.Call("copyImage", {Value::Int(1), Value::Int(20), Value::Int(1), Value::Int(21), Value::Int(0)}), failed)
            << b.size();
    }
    std::vector<uint8_t> lying = dib;
    // Sets the height to 64, which would need 64 * 12 = 768 bytes of rows where only 12 are
    // present.
    lying[8] = 0x40; // 64 rows claimed
    PutImage(1, 20, lying);
    EXPECT_EQ(obj.Call("copyImage", {Value::Int(1), Value::Int(20), Value::Int(1), Value::Int(21), Value::Int(0)}), failed);
    EXPECT_EQ(h.LiveHandles(), 0u);
}

TEST_F(Media, CastsAndMovieHandlers) {
    host::Object obj = x->New();
    const int32_t extra = h.AddCast("Extra");
    const Value info = obj.Call("castInfo", {Value::Str("Extra"), Value::Str("nothing")});
    EXPECT_EQ(info.Item(1), Value::Int(extra));
    EXPECT_EQ(info.Item(2), Value::Str("Extra"));
    EXPECT_EQ(info.Item(3), Value::Int(2));
    EXPECT_EQ(info.Item(4), Value::Int(0));
    // An unknown cast name is answered with -1 as its number.
    EXPECT_EQ(obj.Call("castInfo", {Value::Str("Missing"), Value::Str("")}).Item(1), Value::Int(-1));

    // The handler returns how many arguments it got, so the values 4 and 5 in the plain call come
    // back as 2.
    h.SetHandler("onMovie", [](host::Host&, const std::vector<Value>& args) { return Value::Int(int32_t(args.size())); });
    // The plain call passes exactly the arguments; the targeted one an empty element first.
    EXPECT_EQ(obj.Call("movieCall", {Value::Int(0), Value::Str("onMovie"), Value::Int(4), Value::Int(5)}), Value::Int(2));
    EXPECT_TRUE(obj.Call("movieCall", {Value::Int(3), Value::Str(""), Value::Int(4)}).IsVoid());
    // Stops the test here if nothing was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(h.HandlerCalls().empty());
    const host::HandlerCall& on = h.HandlerCalls().back();
    EXPECT_EQ(on.name, "handler on 3 9");
    EXPECT_EQ(on.args, (std::vector<std::string>{"<Void>", "4"}));
}

} // namespace

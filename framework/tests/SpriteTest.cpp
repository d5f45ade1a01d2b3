// Sprites and transitions end to end: the host's requests on the test Xtra's
// sprites and transition, drawing into contexts this test owns, and the
// images the host is handed, checked by ImageMagick.
#include "DXTestHost.h"

#include "platform/gdi/Gdi.h"
#include "platform/testsupport/TestSupport.h"

#include <climits>

namespace {

using host::Value;

// The test Xtra's classes used here differ in the last byte of the id only. This one has
// capabilities and draws through an off-screen image.
constexpr HostGuid kSpriteId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0A);
constexpr HostGuid kTransitionId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0B);
// The transition asset's actor: a transition with the base operations only.
constexpr HostGuid kBaseTransitionId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x09);
// A sprite without capabilities, which draws straight into the host's context. It is the default
// of NewSprite.
constexpr HostGuid kPlainSpriteId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0C);

// 0x00RRGGBB as the drawing layer's 0x00BBGGRR.
uint32_t Ref(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

// Asked for after the plain assertions, so a machine without the tools still runs those before the
// test ends as skipped.
bool HaveImageMagick() { return testsupport::HaveTool("convert") && testsupport::HaveTool("compare"); }

// A context of the host's own (the stage): a memory context with a 24-bit
// section, offered to the Xtra through a host graphics context.
struct Screen {
    // The bitmap must be selected before the fill, or the colour would not land in it. The colour
    // is given as 0x00RRGGBB and turned round by Ref.
    Screen(host::Host& h, int32_t width, int32_t height, uint32_t rgb, int32_t ink = 0) {
        dc = gdi::CreateMemoryDC();
        bitmap = gdi::CreateCompatibleBitmap(width, height);
        gdi::SelectBitmap(dc, bitmap);
        gdi::FillRect(dc, 0, 0, width, height, Ref(rgb));
        gc = h.NewGraphicsContext(dc, ink);
    }
    // Undone in reverse: the graphics context goes first because it refers to dc, and the bitmap
    // is taken out of dc before it is deleted, as GDI does not delete a selected bitmap.
    ~Screen() {
        gc->vtbl->Release(gc);
        gdi::SelectBitmap(dc, nullptr);
        gdi::DeleteDC(dc);
        gdi::DeleteBitmap(bitmap);
    }
    // A borrowed pointer: no reference is added, so callers must not release it.
    IMoaUnknown* Context() const { return reinterpret_cast<IMoaUnknown*>(gc); }
    // DrawnImage serves here for its BMP writer alone, so nothing but its dib is filled in.
    std::vector<uint8_t> Bmp() const {
        std::vector<uint8_t> dib = gdi::PackDIB(*bitmap, 1000);
        host::DrawnImage file;
        file.dib = dib;
        return file.BmpFile();
    }
    gdi::HDC dc;
    gdi::HBITMAP bitmap;
    IHostGraphicsContext* gc;
};

// Keeps the raw objects a test makes and wraps the host's calls on them. Derived fixtures pass
// other host options to get another run mode or a host without a player.
class Sprites : public DXTestHost {
protected:
    explicit Sprites(host::HostOptions options = {}) : DXTestHost("dxtest", std::move(options)) {}

    void TearDown() override {
        // The objects must go before the base TearDown, which counts the interfaces still held; a
        // living sprite would be counted as a leak.
        for (host::RawObject& o : fObjects) x->DestroyRaw(o);
        fObjects.clear();
        DXTestHost::TearDown();
    }

    // An actor made through the class form, as the host makes one for an asset.
    template <class I>
    I* Make(const HostGuid& classId, const HostGuid& iid) {
        fObjects.push_back(x->CreateRaw(classId, iid));
        return static_cast<I*>(fObjects.back().iface);
    }
    IXtraSprite* NewSprite(const HostGuid& classId = kPlainSpriteId) { return Make<IXtraSprite>(classId, IID_Sprite); }

    // Slot 3 with element 0 the instance, then the Lingo arguments.
    HostResult Call(IXtraSprite* s, const char* method, std::vector<Value> args, Value* result = nullptr) {
        // One slot more than the arguments: args[0] goes to raw[1], element 0 stays zeroed, and a
        // call without arguments passes a count of 1.
        std::vector<HostValue> raw(args.size() + 1, HostValue{});
        for (size_t i = 0; i < args.size(); ++i) raw[i + 1] = h.Materialize(args[i]);
        HostValue out{};
        const HostResult r = s->vtbl->CallMethod(s, h.SymbolNumber(method), int32_t(raw.size()), raw.data(), &out);
        for (HostValue& v : raw) h.Drop(v);
        // The result is adopted whether or not the call succeeded or the caller wants it, so a
        // value the method made is not left behind in the host.
        Value got = h.Adopt(out);
        if (result) *result = got;
        return r;
    }
    // Reading the log also empties it, so a test sees just what was written since its last call.
    // Sprites and transitions write to the same log.
    std::string Log(IXtraSprite* s) {
        Value v;
        Call(s, "log", {}, &v);
        return v.AsString();
    }
    // The counts are compared as a whole with an earlier snapshot: equal values mean that the
    // drawing objects made in between are gone.
    Value GdiCounts(IXtraSprite* s) {
        Value v;
        Call(s, "gdiCounts", {}, &v);
        return v;
    }

    int32_t Event(IXtraSprite* s, int32_t kind, int32_t px = 0, int32_t py = 0, int32_t key = 0, int32_t modifiers = 0,
                  int32_t character = 0, int32_t flag = 0) {
        HostSpriteEvent e{};
        e.kind = kind;
        e.x = px;
        e.y = py;
        e.key = key;
        e.modifiers = modifiers;
        e.character = character;
        // Starts at a value no handler returns, so a result that was never written shows up as 99.
        int32_t handled = 99;
        EXPECT_EQ(s->vtbl->Event(s, &e, &flag, &handled), HOST_OK);
        return handled;
    }
    HostResult Draw(IXtraSprite* s, const Screen& screen, HostRect rect, int32_t foreColor = 0, int32_t backColor = 0,
                    int32_t ink = 0) {
        // The record's order differs from the parameters': the ink comes before the two colours.
        // HostRect is top, left, bottom, right, so {2, 3, 5, 7} is 4 wide and 3 high.
        const HostSpriteDrawRecord d{rect, ink, foreColor, backColor, 0};
        const int32_t flag = 0;
        return s->vtbl->Draw(s, &d, &flag, screen.Context());
    }
    HostResult GetProp(IXtraSprite* s, const char* name, Value* out) {
        HostValue v{};
        const HostResult r = s->vtbl->GetProp(s, h.SymbolNumber(name), &v);
        *out = h.Adopt(v);
        return r;
    }
    HostResult SetProp(IXtraSprite* s, const char* name, const Value& value) {
        HostValue v = h.Materialize(value);
        // The materialized value still belongs to this side after the call and is dropped here
        // even when the sprite refuses the property.
        const HostResult r = s->vtbl->SetProp(s, h.SymbolNumber(name), &v);
        h.Drop(v);
        return r;
    }

    std::string Save(const std::vector<uint8_t>& bmp, const char* name) {
        const std::string path = fDir / (std::string(name) + ".bmp");
        testsupport::WriteFile(path, bmp);
        return path;
    }
    // Pixels that differ between a BMP and an image ImageMagick draws itself.
    std::string Differences(const std::string& bmp, const std::string& drawing) {
        const std::string ref = fDir / "reference.bmp";
        testsupport::Run("convert " + drawing + " BMP3:" + ref);
        // compare writes its count to the error stream, hence the redirection; "null:" discards
        // the difference image. The result "0" means identical, and the reference file is
        // overwritten by the next call.
        return testsupport::Run("compare -metric AE " + bmp + " " + ref + " null: 2>&1");
    }

    std::vector<host::RawObject> fObjects;
    testsupport::ScratchDir fDir;
};

TEST_F(Sprites, HitTestIsRelativeToTheSpriteRect) {
    IXtraSprite* s = NewSprite();
    Screen screen(h, 200, 100, 0xFFFFFF);
    // A sprite has to begin before it accepts a draw, and the draw is what hands it the rect the
    // hit test uses.
    Event(s, 14);
    ASSERT_EQ(Draw(s, screen, HostRect{50, 100, 60, 110}), HOST_OK);  // 10 x 10 at (100, 50)
    // The rect is half open: v runs from 50 to 59 and h from 100 to 109, so {59, 109} hits and
    // {60, 105} misses. A hit is reported as -1, a miss as 0.
    const struct { int32_t v, h, inside; } cases[] = {
        {55, 110, 0}, {55, 109, -1}, {50, 100, -1}, {49, 100, 0}, {50, 99, 0}, {60, 105, 0}, {59, 109, -1},
    };
    for (const auto& c : cases) {
        const HostPoint p{c.v, c.h};
        int32_t out = 7;
        EXPECT_EQ(s->vtbl->HitTest(s, 0, &p, &out), HOST_OK);
        EXPECT_EQ(out, c.inside) << "v " << c.v << " h " << c.h;
    }
    // Null pointers are answered with an error rather than followed.
    EXPECT_NE(s->vtbl->HitTest(s, 0, nullptr, nullptr), HOST_OK);
}

TEST_F(Sprites, PropertiesAndDrawingWaitForBegin) {
    IXtraSprite* s = NewSprite();
    Screen screen(h, 20, 10, 0xFFFFFF);
    Value v;
    EXPECT_EQ(GetProp(s, "foo", &v), HOST_E_PROPERTY_NOT_HANDLED);
    EXPECT_EQ(SetProp(s, "foo", Value::Int(7)), HOST_E_PROPERTY_NOT_HANDLED);
    // A draw before the begin is accepted without an error but reaches no drawing code, as the
    // empty log shows.
    EXPECT_EQ(Draw(s, screen, HostRect{0, 0, 5, 5}), HOST_OK);
    EXPECT_EQ(Log(s), "");  // neither a fallback nor a draw ran

    EXPECT_EQ(Event(s, 14), -1);  // authoring mode: begins at once
    EXPECT_EQ(GetProp(s, "foo", &v), HOST_OK);
    EXPECT_EQ(v, Value::Int(42));
    // "FOO" sets the same property that "foo" reads back, so the spelling's case does not matter.
    EXPECT_EQ(SetProp(s, "FOO", Value::Int(7)), HOST_OK);
    EXPECT_EQ(GetProp(s, "foo", &v), HOST_OK);
    EXPECT_EQ(v, Value::Int(7));
    // "bar" has no handler of its own and goes to the fallback, which declines until setFallback
    // switches it on. A declined read leaves the result void.
    EXPECT_EQ(GetProp(s, "bar", &v), HOST_E_PROPERTY_NOT_HANDLED);
    EXPECT_TRUE(v.IsVoid());
    EXPECT_EQ(SetProp(s, "bar", Value::Int(1)), HOST_E_PROPERTY_NOT_HANDLED);
    Call(s, "setFallback", {Value::Int(1)});
    EXPECT_EQ(GetProp(s, "bar", &v), HOST_OK);
    EXPECT_EQ(v, Value::Str("from fallback"));
    // Method names beginning with get_ go to the method fallback.
    EXPECT_EQ(Call(s, "get_foo", {}), HOST_E_METHOD_NOT_HANDLED);
    // Five entries for the begin, the reads and writes of "bar" and the call of get_foo. The
    // accesses to "foo" are missing because its own handlers answered before any fallback.
    EXPECT_EQ(Log(s), "begin; get fallback; set fallback; get fallback; method fallback");
}

// Outside authoring mode a sprite does not begin at the first request, which is the rule these
// tests pin down.
class ProjectorSprites : public Sprites {
protected:
    ProjectorSprites() : Sprites(host::HostOptions{.runMode = "Projector"}) {}

    // Sets the frame through the same player and movie interfaces the host offers an Xtra, and
    // releases both again. A failed ASSERT leaves this function only, not the test that called it.
    void SetFrame(int32_t frame) {
        IHostCallback* cb = h.Callback();
        IMoaDrPlayer* player = nullptr;
        ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IMoaDrPlayer, reinterpret_cast<void**>(&player)), HOST_OK);
        IMoaDrMovie* movie = nullptr;
        ASSERT_EQ(player->vtbl->GetActiveMovie(player, &movie), HOST_OK);
        HostValue v = h.Materialize(Value::Int(frame));
        EXPECT_EQ(movie->vtbl->SetProp(movie, h.SymbolNumber("frame"), &v), HOST_OK);
        h.Drop(v);
        movie->vtbl->Release(movie);
        player->vtbl->Release(player);
    }
};

TEST_F(ProjectorSprites, BeginWaitsForTheSecondFrameOrAnEnd) {
    IXtraSprite* s = NewSprite();
    Value v;
    // The begin request is answered with 0 and held back, so properties still behave as before a
    // begin.
    EXPECT_EQ(Event(s, 14), 0);
    EXPECT_EQ(GetProp(s, "foo", &v), HOST_E_PROPERTY_NOT_HANDLED);
    // An end of a sprite that never began only starts the process.
    EXPECT_EQ(Event(s, 15), 0);
    EXPECT_EQ(Log(s), "");
    // The end above did not reach the sprite's own handler, but after it the next request begins
    // at once, on the same frame as before.
    EXPECT_EQ(Event(s, 14), -1);
    EXPECT_EQ(Event(s, 15), 0);
    EXPECT_EQ(Log(s), "begin; end");
}

// The movie's frame is host state set before the test counts host values.
class SecondFrameSprites : public ProjectorSprites {
protected:
    void SetUp() override {
        // Must run before the base SetUp, whose count then includes what setting the frame leaves
        // in the host. h can be used here because it exists once the fixture is constructed.
        SetFrame(2);
        ProjectorSprites::SetUp();
    }
};

TEST_F(SecondFrameSprites, BeginsOnTheSecondFrame) {
    IXtraSprite* s = NewSprite();
    // The frame alone is enough here; no earlier end is needed as in the test above.
    EXPECT_EQ(Event(s, 14), -1);
    EXPECT_EQ(Log(s), "begin");
}

class NoMovieSprites : public Sprites {
protected:
    // Without a player there is no movie whose frame could be asked for, so the begin is not held
    // back even though the mode is not authoring.
    NoMovieSprites() : Sprites(host::HostOptions{.runMode = "Projector", .hasPlayer = false}) {}
};

TEST_F(NoMovieSprites, BeginsWithoutAMovie) {
    IXtraSprite* s = NewSprite();
    EXPECT_EQ(Event(s, 14), -1);
    EXPECT_EQ(Log(s), "begin");
}

TEST_F(Sprites, EventKindsReachTheirOperations) {
    IXtraSprite* s = NewSprite();
    Screen screen(h, 200, 100, 0xFFFFFF);
    Event(s, 14);
    Draw(s, screen, HostRect{50, 100, 60, 110});
    // Throws away the entries of the begin and the draw, so that the first case below sees its own
    // line alone.
    Log(s);
    // Positions are the host's and are logged relative to the sprite at (100, 50): (105, 55)
    // becomes "5 5" and (95, 52) becomes "-5 2". Of the modifiers, 1 stays 1, 2 and 8 both give 2,
    // and 4 is dropped, so 11 gives 3. The end comes last, because it finishes the sprite.
    const struct {
        int32_t kind, x, y, key, modifiers, character, handled;
        const char* log;
    } cases[] = {
        {1, 105, 55, 0, 0, 0, -1, "down 0 5 5"},
        {2, 100, 50, 0, 0, 0, -1, "down 0 0 0"},
        {3, 109, 59, 0, 0, 0, -1, "up inside 0 9 9"},
        {4, 110, 55, 0, 0, 0, 0, "up outside 0 10 5"},
        {5, 101, 52, 0, 0, 0, -1, "down 1 1 2"},
        {6, 101, 52, 0, 0, 0, -1, "down 1 1 2"},
        {7, 101, 52, 0, 0, 0, -1, "up inside 1 1 2"},
        {8, 95, 52, 0, 0, 0, 0, "up outside 1 -5 2"},
        {9, 0, 0, 65, 1, 97, -1, "key down 65 shift 1 char 97"},
        {9, 0, 0, 65, 2, 97, -1, "key down 65 shift 2 char 97"},
        {9, 0, 0, 65, 8, 97, -1, "key down 65 shift 2 char 97"},
        {9, 0, 0, 65, 11, 97, -1, "key down 65 shift 3 char 97"},
        {9, 0, 0, 65, 4, 97, -1, "key down 65 shift 0 char 97"},
        {10, 0, 0, 66, 3, 98, 0, "key up 66 shift 3 char 98"},
        {11, 0, 0, 0, 0, 0, 0, "event11"},
        {12, 0, 0, 0, 0, 0, 0, "event12"},
        {13, 0, 0, 0, 0, 0, 0, "event13"},
        {16, 0, 0, 0, 0, 0, 0, "event16 authoring 0"},
        {17, 0, 0, 0, 0, 0, 0, "event17"},
        {18, 0, 0, 0, 0, 0, 0, ""},
        {20, 0, 0, 0, 0, 0, 0, ""},
        {23, 0, 0, 0, 0, 0, -1, "event23"},
        {24, 0, 0, 0, 0, 0, -1, "event24"},
        {25, 103, 52, 0, 0, 0, -1, "event25 0 3 2"},
        {99, 0, 0, 0, 0, 0, 0, ""},
        {15, 0, 0, 0, 0, 0, 0, "end"},
    };
    for (const auto& c : cases) {
        // Event itself checks for HOST_OK, so a kind nobody handles, such as 99, still succeeds
        // and differs only in handled being 0.
        EXPECT_EQ(Event(s, c.kind, c.x, c.y, c.key, c.modifiers, c.character), c.handled) << "kind " << c.kind;
        EXPECT_EQ(Log(s), c.log) << "kind " << c.kind;
    }
    // The authoring flag: the host's word must be 0 as well as the mode authoring.
    Value v;
    // The last argument is the host's word: with 1 the sprite is told it is not authoring, even
    // though the host runs in authoring mode.
    Event(s, 18, 0, 0, 0, 0, 0, 1);
    Call(s, "authoring", {}, &v);
    EXPECT_EQ(v, Value::Int(0));
    Event(s, 18);
    Call(s, "authoring", {}, &v);
    EXPECT_EQ(v, Value::Int(1));
    // Exceptions of the handlers that run inside one stay in the Xtra.
    Call(s, "setThrows", {Value::Int(1)});
    EXPECT_EQ(Event(s, 16), 0);
    EXPECT_EQ(Event(s, 17), 0);
    // The log shows authoring as 0 inside the throwing event 16, yet it reads 1 again afterwards,
    // so an exception does not leave the changed flag behind.
    Call(s, "authoring", {}, &v);
    EXPECT_EQ(v, Value::Int(1));
    EXPECT_EQ(s->vtbl->Request5(s, 3, 4), HOST_OK);
    Call(s, "setThrows", {Value::Int(0)});
    EXPECT_EQ(Log(s), "event16 authoring 0; event17; request6 3 4");
    int32_t handled = 5;
    // A null event is refused, but handled is still written: the 5 put in becomes 0.
    EXPECT_NE(s->vtbl->Event(s, nullptr, nullptr, &handled), HOST_OK);
    EXPECT_EQ(handled, 0);
}

TEST_F(Sprites, CapabilityWordsFollowTheClassCapabilities) {
    // The capabilities add bit 0x04 to the first word (0xEA to 0xEE) and raise the second from 0
    // to 2 and the fourth from 1 to 2. The words start at -1 so that one left unwritten fails.
    const struct { HostGuid id; int32_t words[4]; } cases[] = {
        {kSpriteId, {0xEE, 2, 0, 2}},      // capabilities 0x0F
        {kPlainSpriteId, {0xEA, 0, 0, 1}}, // none
    };
    for (const auto& c : cases) {
        IXtraSprite* s = NewSprite(c.id);
        int32_t words[4] = {-1, -1, -1, -1};
        EXPECT_EQ(s->vtbl->GetCaps(s, words), HOST_OK);
        EXPECT_EQ(std::vector<int32_t>(words, words + 4), std::vector<int32_t>(c.words, c.words + 4));
    }
}

TEST_F(Sprites, OffscreenDrawingHandsTheHostAFilledImage) {
    IXtraSprite* s = NewSprite(kSpriteId);
    Screen screen(h, 20, 10, 0xFFFFFF);
    Event(s, 14);
    // Taken after the begin and before any draw; the test returns to this state once the sprite
    // holds no image.
    const Value none = GdiCounts(s);
    ASSERT_EQ(Draw(s, screen, HostRect{2, 3, 5, 7}, 0xFF0000, 0x102030, 8), HOST_OK);  // 4 x 3
    ASSERT_EQ(Draw(s, screen, HostRect{2, 3, 5, 7}, 0xFF0000, 0x102030, 8), HOST_OK);
    EXPECT_EQ(h.RegisteredImages(), 1);  // the same size again registers nothing new
    // The off-screen context keeps what the class left in it (mode 7); the host's is restored.
    EXPECT_EQ(Log(s), "begin; draw 0 0 4 3 mode 13; draw 0 0 4 3 mode 7");
    const std::vector<host::DrawnImage>& drawn = h.DrawnImages(screen.gc);
    ASSERT_EQ(drawn.size(), 2u);
    // Index 1 is the second draw, which reused the image of the first, so its content also shows
    // that reuse fills the image correctly.
    const host::DrawnImage d = drawn[1];  // a copy: later draws grow the log
    EXPECT_EQ(d.image, 1);
    EXPECT_EQ((std::vector<int32_t>{d.area.top, d.area.left, d.area.bottom, d.area.right}), (std::vector<int32_t>{0, 0, 3, 4}));
    EXPECT_EQ((std::vector<int32_t>{d.ink, d.fore, d.back}), (std::vector<int32_t>{8, 0xFF0000, 0x102030}));
    // A 40-byte header, then 3 rows of 4 pixels at 3 bytes. 12 bytes is already a multiple of
    // four, so the rows need no padding and the pixel loop below can step by 3 throughout.
    ASSERT_EQ(d.dib.size(), 40u + 3 * 12);
    // Reads a little-endian 32-bit field of the bitmap header: width at 4, height at 8, the
    // resolutions at 24 and 28. The last byte is widened before the shift so that it cannot reach
    // the sign bit of an int.
    auto dword = [&](size_t at) { return uint32_t(d.dib[at] | d.dib[at + 1] << 8 | d.dib[at + 2] << 16 | uint32_t(d.dib[at + 3]) << 24); };
    EXPECT_EQ(dword(4), 4u);
    EXPECT_EQ(dword(8), 3u);
    EXPECT_EQ(d.dib[14], 24);
    EXPECT_EQ(dword(24), 1000u);
    EXPECT_EQ(dword(28), 1000u);
    // Pixels are stored blue, green, red, so the back colour 0x102030 appears as 30 20 10.
    for (size_t i = 40; i < d.dib.size(); i += 3)
        ASSERT_EQ((std::vector<uint8_t>(d.dib.begin() + long(i), d.dib.begin() + long(i) + 3)), (std::vector<uint8_t>{0x30, 0x20, 0x10}))
            << "pixel byte " << i;
    // The host's context is not drawn on, and its state is as it was.
    EXPECT_EQ(gdi::GetPixel(screen.dc, 3, 2), 0xFFFFFFu);

    // A new size: a new image, the old one let go; no size: no image and nothing drawn.
    ASSERT_EQ(Draw(s, screen, HostRect{0, 0, 2, 5}, 0, 0x00FF00), HOST_OK);
    // RegisteredImages counts registrations over the whole run, LiveImages those still held: the 5
    // x 2 image is the second registered, and it replaced the first.
    EXPECT_EQ(h.RegisteredImages(), 2);
    EXPECT_EQ(h.LiveImages(), 1);
    ASSERT_EQ(Draw(s, screen, HostRect{0, 0, 0, 0}), HOST_OK);
    // Bottom and right lie before top and left, giving a size of -1 by -1, which is treated like
    // an empty rect.
    ASSERT_EQ(Draw(s, screen, HostRect{5, 5, 4, 4}), HOST_OK);
    // Rects of the host's that no bitmap could hold (or whose sides wrap).
    ASSERT_EQ(Draw(s, screen, HostRect{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}), HOST_OK);
    ASSERT_EQ(Draw(s, screen, HostRect{0, 0, INT32_MAX, INT32_MAX}), HOST_OK);
    EXPECT_EQ(h.LiveImages(), 0);
    // Two draws of 4 x 3 and one of 5 x 2; the empty, reversed and oversized rects added nothing.
    EXPECT_EQ(h.DrawnImages(screen.gc).size(), 3u);
    EXPECT_EQ(GdiCounts(s), none);  // the off-screen context and bitmap are gone
    // A colour below 256 is a palette index.
    h.SetPaletteColor(3, 0xAABBCC);
    // The back colour 3 is looked up in the palette set above, so 0xAABBCC ends up in the image in
    // place of the raw number.
    ASSERT_EQ(Draw(s, screen, HostRect{0, 0, 1, 1}, 0, 3), HOST_OK);
    EXPECT_EQ(std::vector<uint8_t>(h.DrawnImages(screen.gc).back().dib.begin() + 40,
                                   h.DrawnImages(screen.gc).back().dib.begin() + 43),
              (std::vector<uint8_t>{0xCC, 0xBB, 0xAA}));
    // One more image, which the sprite still holds when TearDown destroys it
    // and counts the host's interfaces.
    ASSERT_EQ(Draw(s, screen, HostRect{0, 0, 2, 2}), HOST_OK);
    EXPECT_EQ(h.LiveImages(), 1);

    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    const std::string bmp = Save(d.BmpFile(), "offscreen");
    EXPECT_EQ(testsupport::Run("identify -format '%w %h %z %m' " + bmp), "4 3 8 BMP3");
    EXPECT_EQ(Differences(bmp, "-size 4x3 xc:'#102030'"), "0");
    const std::string second = Save(h.DrawnImages(screen.gc)[2].BmpFile(), "second");
    EXPECT_EQ(Differences(second, "-size 5x2 xc:'#00FF00'"), "0");
}

TEST_F(Sprites, OnScreenDrawingPaintsTheHostContextAndRestoresIt) {
    IXtraSprite* s = NewSprite();
    Screen screen(h, 20, 10, 0xFFFFFF, 36);
    Event(s, 14);
    Call(s, "setPaint", {Value::Int(1)});
    gdi::SetDrawMode(screen.dc, 5);
    // Keeps the save level to compare with. If the draw left a save of its own behind, the next
    // SaveDC would return more than depth + 1.
    const int32_t depth = gdi::SaveDC(screen.dc);
    ASSERT_EQ(Draw(s, screen, HostRect{2, 5, 5, 9}, 0xFF0000), HOST_OK);
    // Drawn in copy-pen mode; the mode the class set and the state are undone.
    EXPECT_EQ(gdi::DrawMode(screen.dc), 5);
    EXPECT_EQ(gdi::SaveDC(screen.dc), depth + 1);
    gdi::RestoreDC(screen.dc, depth);
    Call(s, "setThrows", {Value::Int(1)});
    // An exception in the drawing code stays in the Xtra: the host gets HOST_OK and the draw mode
    // is put back as after a normal draw.
    EXPECT_EQ(Draw(s, screen, HostRect{2, 5, 5, 9}, 0xFF0000), HOST_OK);
    Call(s, "setThrows", {Value::Int(0)});
    EXPECT_EQ(gdi::DrawMode(screen.dc), 5);
    // The ink is reported when it changes only.
    EXPECT_EQ(Log(s), "begin; ink 36; draw 5 2 9 5 mode 13; draw 5 2 9 5 mode 13");
    EXPECT_EQ(h.RegisteredImages(), 0);

    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    const std::string bmp = Save(screen.Bmp(), "stage");
    // The rect {2, 5, 5, 9} has its left top corner at (5, 2), and red pixels are expected at (5,
    // 2) and (6, 2) alone; the rest of the stage has to stay white.
    EXPECT_EQ(Differences(bmp, "-size 20x10 xc:white -fill red -draw 'point 5,2' -draw 'point 6,2'"), "0");
}

TEST_F(Sprites, CallbacksAreReplacedAndNoticesPassedOn) {
    IXtraSprite* s = NewSprite();
    IMoaUnknown* first = h.NewCallback();
    IMoaUnknown* second = h.NewCallback();
    EXPECT_EQ(s->vtbl->SetCallback(s, first), HOST_OK);
    EXPECT_EQ(s->vtbl->SetCallback(s, second), HOST_OK);  // the first is let go
    // The test gives up its own references at once, so the second callback now lives by the
    // sprite's reference, which has to be gone before the interfaces are counted.
    first->vtbl->Release(first);
    second->vtbl->Release(second);
    IMoaUnknown* notice = h.NewSpriteNotice();
    // The word 9 must arrive at the notice object unchanged, and a null notice is refused with an
    // error.
    EXPECT_EQ(s->vtbl->Request7(s, 9, notice), HOST_OK);
    EXPECT_EQ(h.SpriteNoticeWords(notice), std::vector<int32_t>{9});
    EXPECT_NE(s->vtbl->Request7(s, 9, nullptr), HOST_OK);
    notice->vtbl->Release(notice);
    // The do-nothing interface scripts answer too.
    IXtraScriptExtras* extras = nullptr;
    ASSERT_EQ(s->vtbl->QueryInterface(s, &IID_ScriptExtras, reinterpret_cast<void**>(&extras)), HOST_OK);
    int32_t word = 5;
    EXPECT_EQ(extras->vtbl->Query(extras, &word), HOST_OK);
    EXPECT_EQ(word, 0);
    extras->vtbl->Release(extras);
    // What the sprite still holds (the second callback) goes with it, before TearDown counts.
}

TEST_F(Sprites, TransitionWorksOnACopyOfTheScreenAndFinishesWithTheSource) {
    // Has no part in the transition; its methods give access to the log and the drawing object
    // counts, which the two classes share.
    IXtraSprite* s = NewSprite();  // reads the shared log
    auto* t = Make<IXtraTransition>(kTransitionId, IID_Transition);
    Screen target(h, 8, 4, 0x0000FF), source(h, 8, 4, 0x00FF00);
    const HostRect rect{1, 2, 3, 6};  // 4 x 2 at (2, 1)
    const Value none = GdiCounts(s);
    gdi::SetDrawMode(target.dc, 5);
    EXPECT_EQ(t->vtbl->Start(t, target.Context(), 0, &rect, 0), HOST_OK);
    // Logged as width, height, then left, top, right, bottom: 4 2 and 2 1 6 3. The counts differ
    // from here on, because the copy of the screen is kept until the finish.
    EXPECT_EQ(Log(s), "start 4 2 2 1 6 3 copied");
    EXPECT_NE(GdiCounts(s), none);

    // The two values go into the last and second fields of the progress record, and the log prints
    // them in the order they are passed here, followed by the fixed 7.
    auto step = [&](int32_t w4, int32_t w2) {
        const HostTransitionProgress p{7, w2, 0, w4};
        int32_t done = 99;
        EXPECT_EQ(t->vtbl->Step(t, target.Context(), source.Context(), &rect, &p, &done), HOST_OK);
        return done;
    };
    EXPECT_EQ(step(50, 0), 0);
    // At 50 half of the 4 columns show the source: x 2 and 3 are green, x 4 is still the target's
    // blue.
    EXPECT_EQ(gdi::GetPixel(target.dc, 3, 1), Ref(0x00FF00));
    EXPECT_EQ(gdi::GetPixel(target.dc, 4, 1), Ref(0x0000FF));
    EXPECT_EQ(gdi::DrawMode(target.dc), 5);
    EXPECT_EQ(step(50, 2), -1);  // a failing step ends the transition
    EXPECT_EQ(step(0, 1), 0);    // the copy the start made
    EXPECT_EQ(gdi::GetPixel(target.dc, 3, 1), Ref(0x0000FF));
    EXPECT_EQ(step(100, 0), -1);
    EXPECT_EQ(Log(s), "step 50 0 7 mode 13; step 50 2 7 mode 13; step 0 1 7 mode 13; step 100 0 7 mode 13");

    // Puts the target back to plain blue, so the green found later can only come from Finish, not
    // from the steps.
    gdi::FillRect(target.dc, 0, 0, 8, 4, Ref(0x0000FF));
    EXPECT_EQ(t->vtbl->Finish(t, target.Context(), source.Context(), &rect, 0), HOST_OK);
    EXPECT_EQ(Log(s), "finish");
    EXPECT_EQ(GdiCounts(s), none);
    // Saved now because the calls below paint over the target; the comparison at the end uses this
    // file.
    const std::string bmp = Save(target.Bmp(), "finished");

    // A rect of the host's larger than any screen: clipped, not walked.
    const HostRect wrapping{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX}, huge{0, 0, INT32_MAX, INT32_MAX};
    // INT32_MAX less INT32_MIN does not fit in 32 bits and wraps to -1, so the size is logged as
    // -1 -1 and no copy is made. The start still succeeds, and the finish still works without a
    // copy.
    EXPECT_EQ(t->vtbl->Start(t, target.Context(), 0, &wrapping, 0), HOST_OK);
    EXPECT_EQ(t->vtbl->Finish(t, target.Context(), source.Context(), &huge, 0), HOST_OK);
    EXPECT_EQ(Log(s), "start -1 -1 -2147483648 -2147483648 2147483647 2147483647 no bitmap; finish");
    EXPECT_EQ(gdi::GetPixel(target.dc, 0, 0), Ref(0x00FF00));
    EXPECT_EQ(GdiCounts(s), none);

    if (!HaveImageMagick()) GTEST_SKIP() << "ImageMagick not installed";
    // The drawing command counts both corners in, so "2,1 5,2" covers the rect whose right 6 and
    // bottom 3 are left out.
    EXPECT_EQ(Differences(bmp, "-size 8x4 xc:'#0000FF' -fill '#00FF00' -draw 'rectangle 2,1 5,2'"), "0");
}

TEST_F(Sprites, BaseTransitionStepsAreDoneAtOnce) {
    auto* t = Make<IXtraTransition>(kBaseTransitionId, IID_Transition);
    Screen target(h, 4, 4, 0x0000FF), source(h, 4, 4, 0x00FF00);
    const HostRect rect{0, 0, 4, 4};
    // Distinct values in place of a real progress: the base step does not wait for a particular
    // stage and reports done as -1 at the first call.
    const HostTransitionProgress p{1, 2, 3, 4};
    int32_t done = 0;
    EXPECT_EQ(t->vtbl->Start(t, target.Context(), 0, &rect, 0), HOST_OK);
    EXPECT_EQ(t->vtbl->Step(t, target.Context(), source.Context(), &rect, &p, &done), HOST_OK);
    EXPECT_EQ(done, -1);
    // Even the base step refuses a null progress record instead of just reporting that it is done.
    EXPECT_NE(t->vtbl->Step(t, target.Context(), source.Context(), &rect, nullptr, &done), HOST_OK);
    EXPECT_EQ(t->vtbl->Finish(t, target.Context(), source.Context(), &rect, 0), HOST_OK);
    // The base finish still brings in the source; (3, 3) is the last pixel of the 4 x 4 rect, so a
    // copy one row or column short would fail.
    EXPECT_EQ(gdi::GetPixel(target.dc, 3, 3), Ref(0x00FF00));
}

} // namespace

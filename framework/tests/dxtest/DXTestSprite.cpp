// Sprites and a transition of the test Xtra: every operation the host's
// requests reach writes a line to one log, which the sprite's "log" method
// hands back through the host (and empties).
#include "framework/DXBitmaps.h"
#include "framework/DXXtra.h"

#include <stdexcept>
#include <string>

using namespace dx;

namespace {

#ifdef DXTEST_THROWING_HOOK
// The two builds use ids that differ in the first word and in the last byte (0x1A here, 0x0A in
// the other), so no class carries the same id in both. StartSpriteUnit ties each id to its class.
constexpr HostGuid CLSID_Sprite = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x1A);
constexpr HostGuid CLSID_Transition = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x1B);
constexpr HostGuid CLSID_PlainSprite = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x1C);
#else
constexpr HostGuid CLSID_Sprite = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0A);
constexpr HostGuid CLSID_Transition = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0B);
constexpr HostGuid CLSID_PlainSprite = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x0C);
#endif

// Entries from different sprites and from the transition mix here in call order, so a test that
// wants the lines of one action has to empty the log before it.
std::string gLog;
// Global, unlike fPaint and fFallbackAnswers: setThrows on one sprite also makes the operations of
// other sprites throw until it is switched off.
bool gThrows = false;

void Log(const std::string& line) {
    // The separator goes in only between entries, so "begin" followed by "end" reads "begin; end"
    // with nothing at either edge.
    if (!gLog.empty()) gLog += "; ";
    gLog += line;
}

std::string Rect(const TDXRect& r) {
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
           std::to_string(r.bottom);
}

std::string Point(const char* what, int32_t button, int32_t x, int32_t y) {
    return std::string(what) + " " + std::to_string(button) + " " + std::to_string(x) + " " + std::to_string(y);
}

// Callers write their log line before calling this, so the log still names the operation that
// failed.
void MaybeThrow() {
    if (gThrows) throw std::runtime_error("test sprite failed");
}

// All four capabilities, drawn off-screen. Lingo-visible: log, gdiCounts,
// setPaint, setThrows, hasAsset; property foo.
class TDXTestSprite : public TDXSprite {
    DX_CLASS(TDXTestSprite, TDXSprite)
    static void ClassCapabilities(uint8_t& caps) { caps |= 0x0F; }

    void GetPropertyFallback(int32_t, IDXValue& result, bool& handled) override {
        Log("get fallback");
        // Until setFallback switches this on, handled keeps the value it came with and the request
        // leaves nothing but its log line.
        if (fFallbackAnswers) {
            result.SetString("from fallback");
            handled = true;
        }
    }
    void SetPropertyFallback(int32_t, IDXValue&, bool&) override { Log("set fallback"); }
    void MethodFallback(int32_t, IDXArgList&, IDXValue&, bool&) override { Log("method fallback"); }
    void Request6(int32_t a, int32_t b) override {
        Log("request6 " + std::to_string(a) + " " + std::to_string(b));
        MaybeThrow();
    }
    void Draw(gdi::HDC dc, const TDXRect& rect) override {
        // The mode is read before this method changes it, so a 7 left behind by an earlier draw
        // would show up in this line.
        Log("draw " + Rect(rect) + " mode " + std::to_string(gdi::DrawMode(dc)));
        // Changes the context's mode: the framework restores it.
        gdi::SetDrawMode(dc, 7);
        if (fPaint) {
            // Paints a block two pixels wide and one high in the top left corner. A ForeColor of
            // 0x00FF8040 becomes 0x004080FF: the outer bytes swap and the middle one stays.
            const uint32_t c = ForeColor();
            // 0x00RRGGBB to the layer's 0x00BBGGRR.
            gdi::FillRect(dc, rect.left, rect.top, rect.left + 2, rect.top + 1,
                          ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF));
        }
        // Thrown last, so on the failing path the pixels are already drawn and the context's mode
        // is already changed.
        MaybeThrow();
    }
    void InkChanged(int32_t ink) override { Log("ink " + std::to_string(ink)); }
    // The comma runs Log first and then sets handled. MouseUpOutside, KeyUp and End log too, but
    // leave handled as the caller set it.
    void Event23(bool& handled) override { Log("event23"), handled = true; }
    void Event24(bool& handled) override { Log("event24"), handled = true; }
    // There is no button here, so Point gets 0 in its place: x 3 and y 4 give "event25 0 3 4".
    void Event25(int32_t x, int32_t y, bool& handled) override { Log(Point("event25", 0, x, y)), handled = true; }
    void MouseDown(int32_t b, int32_t x, int32_t y, bool& handled) override { Log(Point("down", b, x, y)), handled = true; }
    void MouseUpInside(int32_t b, int32_t x, int32_t y, bool& handled) override {
        Log(Point("up inside", b, x, y)), handled = true;
    }
    void MouseUpOutside(int32_t b, int32_t x, int32_t y, bool&) override { Log(Point("up outside", b, x, y)); }
    void KeyDown(int32_t key, uint8_t shift, int32_t ch, bool& handled) override {
        Log("key down " + std::to_string(key) + " shift " + std::to_string(shift) + " char " + std::to_string(ch));
        handled = true;
    }
    void KeyUp(int32_t key, uint8_t shift, int32_t ch, bool&) override {
        Log("key up " + std::to_string(key) + " shift " + std::to_string(shift) + " char " + std::to_string(ch));
    }
    void Event13() override { Log("event13"); }
    void Begin(bool& handled) override { Log("begin"), handled = true; }
    void End(bool&) override { Log("end"); }
    void Event16() override {
        Log(std::string("event16 authoring ") + (IsAuthoring() ? "1" : "0"));
        MaybeThrow();
    }
    void Event17() override {
        Log("event17");
        MaybeThrow();
    }
    void Event11Or12(bool flag) override { Log(flag ? "event11" : "event12"); }

    void log(IDXArgList&, IDXValue& result, bool&) {
        // The text has to reach the result before the clear, or it would be lost. Reading the log
        // adds no line of its own.
        result.SetString(gLog);
        gLog.clear();
    }
    void gdiCounts(IDXArgList&, IDXValue& result, bool&) {
        // Returns live device contexts first, then live bitmaps. Comparing the pair before and
        // after an action shows what it left allocated.
        auto list = NewList();
        list->Add(NewIntegerValue(int32_t(gdi::LiveDCs())));
        list->Add(NewIntegerValue(int32_t(gdi::LiveBitmaps())));
        result.SetList(list);
    }
    // Sprite methods read their first Lingo argument at index 0, while the script class's methods
    // read theirs at index 1, after "me". Zero switches the setting off, any other integer
    // switches it on.
    void setPaint(IDXArgList& args, IDXValue&, bool&) { fPaint = args.Item(0)->AsInteger() != 0; }
    void setThrows(IDXArgList& args, IDXValue&, bool&) { gThrows = args.Item(0)->AsInteger() != 0; }
    void setFallback(IDXArgList& args, IDXValue&, bool&) { fFallbackAnswers = args.Item(0)->AsInteger() != 0; }
    void hasAsset(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(Asset() ? 1 : 0); }
    void authoring(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(IsAuthoring() ? 1 : 0); }
    void get_foo(IDXValue& value, bool&) { value.SetInteger(fFoo); }
    void set_foo(IDXValue& value, bool&) { fFoo = value.AsInteger(); }

private:
    bool fPaint = false;
    bool fFallbackAnswers = false;
    int32_t fFoo = 42;
};

const TDXMethodEntry kSpriteMethods[] = {
    {"log", &TDXTestSprite::log},
    {"gdiCounts", &TDXTestSprite::gdiCounts},
    {"setPaint", &TDXTestSprite::setPaint},
    {"setThrows", &TDXTestSprite::setThrows},
    {"setFallback", &TDXTestSprite::setFallback},
    {"hasAsset", &TDXTestSprite::hasAsset},
    {"authoring", &TDXTestSprite::authoring},
};
// The property foo is a pair of rows, one for reading and one for writing, both working on fFoo.
// Before the first write it reads 42.
const TDXPropertyMethodEntry kSpriteProperties[] = {
    {"get_foo", &TDXTestSprite::get_foo},
    {"set_foo", &TDXTestSprite::set_foo},
};

// No capabilities: draws on the host's context. Inherits the methods.
class TDXTestPlainSprite : public TDXTestSprite {
    // ClassCapabilities is static and so not virtual: the one below hides the base's and leaves
    // caps as it was passed in, without adding 0x0F.
    DX_CLASS(TDXTestPlainSprite, TDXTestSprite)
    static void ClassCapabilities(uint8_t&) {}
};

// Progress word 2 picks what a step does: 1 puts back the screen as the
// start found it, 2 throws, anything else wipes from the left, word 4
// percent of the width, done at 100.
class TDXTestTransition : public TDXTransition {
    DX_CLASS(TDXTestTransition, TDXTransition)

    void Start(gdi::HBITMAP bitmap, gdi::HDC, int32_t width, int32_t height, const TDXRect& rect) override {
        Log("start " + std::to_string(width) + " " + std::to_string(height) + " " + Rect(rect) +
            (bitmap ? " copied" : " no bitmap"));
    }
    bool Step(gdi::HBITMAP, gdi::HDC dc, gdi::HDC source, gdi::HDC target, const TDXRect& r, int32_t p4, int32_t p2,
              int32_t p1) override {
        // The words are logged in the order 4, 2, 1, followed by the target's mode as it was
        // before the change below.
        Log("step " + std::to_string(p4) + " " + std::to_string(p2) + " " + std::to_string(p1) + " mode " +
            std::to_string(gdi::DrawMode(target)));
        gdi::SetDrawMode(target, 7);
        const int32_t w = r.right - r.left, h = r.bottom - r.top;
        if (p2 == 1) {
            // The saved picture is read from its own origin 0, 0 but written at the corner of r.
            // Returning false reports the transition as unfinished, whatever word 4 says.
            gdi::BitBlt(target, r.left, r.top, w, h, dc, 0, 0);
            return false;
        }
        if (p2 == 2) throw std::runtime_error("test transition failed");
        // The multiplication has to come first: a width of 320 at 25 percent gives 8000 / 100 =
        // 80, while 25 / 100 alone would be 0 in integers.
        gdi::BitBlt(target, r.left, r.top, w * p4 / 100, h, source, r.left, r.top);
        return p4 >= 100;
    }
    void Finish() override { Log("finish"); }
};

void StartSpriteUnit() {
    RegisterDXClass(TDXTestSprite::Meta, CLSID_Sprite);
    RegisterDXClass(TDXTestTransition::Meta, CLSID_Transition);
    RegisterDXClass(TDXTestPlainSprite::Meta, CLSID_PlainSprite);
}

} // namespace

// The plain sprite's line below passes no tables, so its Lingo methods and foo come from the rows
// given here.
DX_DEFINE_CLASS(TDXTestSprite, kSpriteMethods, kSpriteProperties)
DX_DEFINE_CLASS(TDXTestPlainSprite)
DX_DEFINE_CLASS(TDXTestTransition)

// Run by the Xtra's start-up list.
void StartDXTestSpriteUnit() { StartSpriteUnit(); }

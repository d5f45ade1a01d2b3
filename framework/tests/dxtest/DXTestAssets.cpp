// Cast-member classes of the test Xtra: an asset with properties, methods
// that re-enter it through a movie handler, stored data and a drawing; a
// transition asset; a property page; the actors they create; and the icons
// compiled in from the icons folder.
#include "DXTestAssets.h"

#include "framework/DXBitmaps.h"
#include "framework/DXHost.h"
#include "framework/DXXtra.h"

#include <cstring>
#include <stdexcept>

using namespace dx;

namespace {

#include "dxtest_icon.inc"
#include "dxtest_icon_bw.inc"

TDXTestAssetState gState;

// What the class-level hook saw.
int32_t gAssetInitCalls = 0;
bool gAssetInitHadSymbols = false;

// What the actors' preludes found, for the tests.
const TDXAsset* gActorAsset = nullptr;
const TDXAsset* gTransitionActorAsset = nullptr;

// The test Xtra's actors: which asset their prelude gave them is all that is
// asked of them here.
class TDXTestActor : public TDXSprite {
    DX_CLASS(TDXTestActor, TDXSprite)
    void Prelude() override {
        Inherited::Prelude();
        gActorAsset = Asset();
    }
};

class TDXTestTransitionActor : public TDXTransition {
    DX_CLASS(TDXTestTransitionActor, TDXTransition)
    void Prelude() override {
        Inherited::Prelude();
        gTransitionActorAsset = Asset();
    }
};

class TDXTestAsset : public TDXAsset {
    DX_CLASS(TDXTestAsset, TDXAsset)

    static void AssetDescription(TDXAssetInfo& info) {
        info.SymbolString = "dxTestAsset";
        info.DisplayName = "Test Asset";
        info.DisplayCategory = "Testing";
        info.IconName = "DXTEST_ICON";
        info.ActorClass = &TDXTestActor::Meta;
        info.Capabilities = gState.Capabilities;
        info.DefaultWidth = gState.DefaultWidth;
        info.DefaultHeight = gState.DefaultHeight;
        if (info.AwEvents)
            info.AwEvents->AddEvent("evt", "c").AddArgument("a", 2).AddArgument("b", 3);
    }

    static void InitializeClass(const TDXInitializeClassInfo& info) {
        ++gAssetInitCalls;
        gAssetInitHadSymbols = bool(info.SymbolManager);
    }
    void initInfo(IDXArgList&, IDXValue& result, bool&) {
        auto list = NewList();
        list->Add(NewIntegerValue(gAssetInitCalls));
        list->Add(NewIntegerValue(gAssetInitHadSymbols));
        result.SetList(list);
    }

    // Properties.
    void get_foo(IDXValue& result, bool&) { result.SetInteger(fFoo); }
    // A name longer than a short symbol buffer would keep.
    void get_long(IDXValue& result, bool&) { result.SetString("long"); }
    void set_foo(IDXValue& value, bool&) { fFoo = value.AsInteger(); }
    void get_declines(IDXValue& result, bool& handled) {
        result.SetInteger(1);
        handled = false;
    }
    void get_throws(IDXValue&, bool&) { throw std::runtime_error("property failed"); }
    // The size properties read back; setting them is the framework's.
    void GetPropertyFallback(int32_t symbol, IDXValue& result, bool& handled) override {
        if (symbol == CommonSymbols().Width) result.SetInteger(Width());
        else if (symbol == CommonSymbols().Height) result.SetInteger(Height());
        else return;
        handled = true;
    }
    void SetPropertyFallback(int32_t symbol, IDXValue&, bool& handled) override {
        handled = symbol == CommonSymbols().Width || symbol == CommonSymbols().Height;
    }
    void AdjustWidth(int32_t& width) override {
        ++gState.AdjustWidthCalls;
        if (width > 1000) width = 1000;
    }

    // Methods.
    void sum(IDXArgList& args, IDXValue& result, bool&) {
        int32_t total = 0;
        for (int32_t i = 0; i < args.Count(); ++i) total += args.Item(i)->AsInteger();
        result.SetInteger(total * 100 + args.Count());
    }
    // Found only by a lookup that does not skip property-like names.
    void get_x(IDXArgList&, IDXValue& result, bool&) { result.SetString("named get_x"); }
    // Calls the movie handler named by its argument, which may call back.
    void m(IDXArgList& args, IDXValue& result, bool&) {
        ++gState.MethodDepthReached;
        result.SetInteger(gState.MethodDepthReached);
        auto movie = GetMovie();
        if (!movie) return;
        auto none = NewArgList();
        IMoaMmValue* mm = GetValueInterface();
        const int32_t handler = host::SymbolOfText(mm, args.Item(0)->AsString().c_str());
        host::ReleaseInterface(mm);
        movie->CallMovieHandler(handler, none.Get());
    }
    void CallFallback(int32_t symbol, IDXArgList& args, IDXValue& result, bool& handled) override {
        gState.LastFallbackSymbol = symbol;
        gState.LastFallbackArgs = args.Count();
        result.SetString("fallback");
        handled = gState.FallbackHandles;
    }

    // Stored data: an integer and a string, or a failure as asked.
    bool SaveProperties(IDXWriteStream& w) override {
        if (gState.SaveMode == 2) throw std::runtime_error("save failed");
        w.WriteInteger(fFoo);
        // A string cut short is a failed save, not a record to load later.
        if (!w.WriteString("abc")) return false;
        return gState.SaveMode != 1;
    }
    bool LoadProperties(IDXReadStream& r) override {
        fFoo = r.ReadInteger();
        return r.ReadString() == "abc";
    }
    bool SaveData(IDXWriteStream& w) override {
        w.WriteDouble(2.5);
        return gState.SaveMode != 1;
    }
    bool LoadData(IDXReadStream& r) override { return r.ReadDouble() == 2.5; }

    // Drawing: fills the rect and notes the mode it drew in.
    void Draw(gdi::HDC dc, const TDXRect& rect) override {
        gState.DrawModeSeen = gdi::DrawMode(dc);
        gState.DrawRect[0] = rect.left, gState.DrawRect[1] = rect.top;
        gState.DrawRect[2] = rect.right, gState.DrawRect[3] = rect.bottom;
        gdi::FillRect(dc, rect.left, rect.top, rect.right, rect.bottom, 0x00302010);
        gdi::SetDrawMode(dc, 6);  // left for the framework to restore
    }
    // A canvas for draw requests: the device context travels as 8 bytes.
    void makeCanvas(IDXArgList& args, IDXValue& result, bool&) {
        FreeCanvas();
        void* bits = nullptr;
        DXMake24BitBitmap(args.Item(0)->AsInteger(), args.Item(1)->AsInteger(), fCanvas, fCanvasBitmap, bits);
        gdi::SetDrawMode(fCanvas, 4);
        TDX8Bytes b{};
        static_assert(sizeof(gdi::HDC) <= b.size());
        std::memcpy(b.data(), &fCanvas, sizeof fCanvas);
        result.Set8Bytes(b);
    }
    // [pixel (x, y), draw mode now]
    void canvasPixel(IDXArgList& args, IDXValue& result, bool&) {
        auto list = NewList();
        list->Add(NewIntegerValue(int32_t(gdi::GetPixel(fCanvas, args.Item(0)->AsInteger(), args.Item(1)->AsInteger()))));
        list->Add(NewIntegerValue(gdi::DrawMode(fCanvas)));
        result.SetList(list);
    }
    void freeCanvas(IDXArgList&, IDXValue&, bool&) { FreeCanvas(); }
    void Destroy() override { FreeCanvas(); }
    void FreeCanvas() {
        if (fCanvas || fCanvasBitmap) DXFreeBitmap(fCanvas, fCanvasBitmap);
    }

    void QueryBits(bool& a, bool& b) override {
        a = true;
        b = gState.SaveMode == 0;
        if (gState.SaveMode == 2) throw std::runtime_error("query failed");
    }
    bool AcceptFlags(bool a, bool b) override { return !(a && b); }
    void actorIsMine(IDXArgList&, IDXValue& result, bool&) { result.SetBoolean(gActorAsset == this); }
    // Settings for assets made from now on; resets what was observed.
    void setup(IDXArgList& args, IDXValue&, bool&) {
        gState = TDXTestAssetState{};
        gState.DefaultWidth = args.Item(0)->AsInteger();
        gState.DefaultHeight = args.Item(1)->AsInteger();
        gState.Capabilities = uint8_t(args.Item(2)->AsInteger());
        gState.SaveMode = args.Item(3)->AsInteger();
        gState.FallbackHandles = args.Item(4)->AsInteger() != 0;
    }
    // [width adjustments, last fallback symbol, its argument count, method
    // depth reached, draw mode seen, draw rect left, top, right, bottom]
    void seen(IDXArgList&, IDXValue& result, bool&) {
        auto list = NewList();
        for (int32_t v : {gState.AdjustWidthCalls, gState.LastFallbackSymbol, gState.LastFallbackArgs,
                          gState.MethodDepthReached, gState.DrawModeSeen, gState.DrawRect[0], gState.DrawRect[1],
                          gState.DrawRect[2], gState.DrawRect[3]})
            list->Add(NewIntegerValue(v));
        result.SetList(list);
    }

private:
    int32_t fFoo = 0;
    gdi::HDC fCanvas = nullptr;
    gdi::HBITMAP fCanvasBitmap = nullptr;
};

const TDXMethodEntry kAssetMethods[] = {
    {"sum", &TDXTestAsset::sum},
    {"get_x", &TDXTestAsset::get_x},
    {"m", &TDXTestAsset::m},
    {"makeCanvas", &TDXTestAsset::makeCanvas},
    {"canvasPixel", &TDXTestAsset::canvasPixel},
    {"freeCanvas", &TDXTestAsset::freeCanvas},
    {"actorIsMine", &TDXTestAsset::actorIsMine},
    {"setup", &TDXTestAsset::setup},
    {"seen", &TDXTestAsset::seen},
    {"initInfo", &TDXTestAsset::initInfo},
};

const TDXPropertyMethodEntry kAssetProperties[] = {
    {"get_foo", &TDXTestAsset::get_foo},
    {"set_foo", &TDXTestAsset::set_foo},
    {"get_declines", &TDXTestAsset::get_declines},
    {"get_throws", &TDXTestAsset::get_throws},
    {"get_aPropertyWhoseNameRunsPastSixtyFourCharactersOfTheSymbolBuffer", &TDXTestAsset::get_long},
};

class TDXTestTransitionAsset : public TDXTransitionAsset {
    DX_CLASS(TDXTestTransitionAsset, TDXTransitionAsset)
    static void AssetDescription(TDXAssetInfo& info) {
        info.SymbolString = "dxTestTransition";
        info.DisplayName = "Test Transition";
        info.DisplayCategory = "Testing";
        info.Capabilities = kAssetCap0 | kAssetCap3 | kAssetCap4 | kAssetCap6;
        info.SafeForShockwave = false;
    }
    static void TransitionDescription(TDXTransitionAssetInfo& info) {
        info.TransitionClass = &TDXTestTransitionActor::Meta;
        info.Flag1 = 1;
        info.Flag2 = 1;
        info.Flag3 = 0;
        info.DefaultDuration = 1500;
        info.DefaultChunkSize = 4;
        info.WholeArea = 1;
    }
    void actorIsMine(IDXArgList&, IDXValue& result, bool&) { result.SetBoolean(gTransitionActorAsset == this); }
};

const TDXMethodEntry kTransitionAssetMethods[] = {{"actorIsMine", &TDXTestTransitionAsset::actorIsMine}};

class TDXTestPropertyPage : public TDXPropertyPage {
    DX_CLASS(TDXTestPropertyPage, TDXPropertyPage)
    static void PageDescription(TDXPropertyPageInfo& info) { info.AssetClass = &TDXTestAsset::Meta; }
    void FillLists() override {
        PropertyDescription = "P";
        ItemDescription = "I";
    }
};

const gdi::Resource kIcons[] = {
    {"DXTEST_ICON", DXTEST_ICON_dib, DXTEST_ICON_dib_len},
    {"DXTEST_ICON_BW", DXTEST_ICON_BW_dib, DXTEST_ICON_BW_dib_len},
};

} // namespace

DX_DEFINE_CLASS(TDXTestActor)
DX_DEFINE_CLASS(TDXTestTransitionActor)
DX_DEFINE_CLASS(TDXTestAsset, kAssetMethods, kAssetProperties)
DX_DEFINE_CLASS(TDXTestTransitionAsset, kTransitionAssetMethods)
DX_DEFINE_CLASS(TDXTestPropertyPage)


void StartAssetUnit() {
    gdi::RegisterResources(kIcons, std::size(kIcons));
    RegisterDXClass(TDXTestAsset::Meta, kTestAssetId);
    RegisterDXClass(TDXTestTransitionAsset::Meta, kTestTransitionAssetId);
    RegisterDXClass(TDXTestPropertyPage::Meta, kTestPropertyPageId);
    RegisterDXClass(TDXTestActor::Meta, kTestActorId);
    RegisterDXClass(TDXTestTransitionActor::Meta, kTestTransitionActorId);
}

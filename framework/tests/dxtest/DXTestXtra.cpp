// Test-only Xtra built on the framework: one script class whose methods echo
// and transform every value kind, throw, skip their result, call back into
// Lingo and reach the host services, plus an initializer row. Built a second
// time with DXTEST_THROWING_HOOK as "dxthrow", whose class-level hook throws.
#include "framework/DXBitmaps.h"
#include "framework/DXHost.h"
#include "framework/DXXtra.h"

#include "DXTestAssets.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

using namespace dx;

namespace {

#ifdef DXTEST_THROWING_HOOK
// RegisterFunctions passes this name on as XtraName, so the two builds present themselves to the
// host under different names.
constexpr const char* kXtraName = "dxthrow";
// As with the sprite ids, the first word and the last byte both differ between the builds. The
// last bytes 01 to 04 here come before the assets' 05 to 09 and the sprites' 0A to 0C, so a new
// class needs a value outside these.
constexpr HostGuid CLSID_Script = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x11);
constexpr HostGuid CLSID_Initializer = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x12);
constexpr HostGuid CLSID_Register = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x13);
constexpr HostGuid CLSID_Tool = HOST_GUID(0x5E1D0A01, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x14);
#else
constexpr const char* kXtraName = "dxtest";
constexpr HostGuid CLSID_Script = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x01);
constexpr HostGuid CLSID_Initializer = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x02);
constexpr HostGuid CLSID_Register = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x03);
constexpr HostGuid CLSID_Tool = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x04);
#endif

// Symbols and facts the class-level hook saw, for initInfo.
int32_t gInitSymbol = 0;
// Written by InitializeClass and read back by initInfo. They are globals because the hook is
// static and has no script object to store them in.
bool gInitHadDictionary = false;
bool gInitHadWindow = false;
// Counted before the hook can throw, so a failed call is included as well.
int32_t gInitCalls = 0;
int32_t gRegisterCalls = 0;
// Changed by TDXTestInitializer and reported by the script class through initInfo, which is how
// Lingo can see whether Start and Stop ran.
int32_t gInitializerStarts = 0;
int32_t gInitializerStops = 0;
// The tool's state, set from Lingo through toolState.
bool gToolEnabled = true;
// Lets Invoke fail on demand. The tool is a separate object from the script that sets this, so the
// two meet in these globals.
bool gToolThrows = false;
int32_t gToolInvokes = 0;

// Base of the test class: methods its descendant inherits or shadows.
class TDXTestBase : public TDXScript {
    DX_CLASS(TDXTestBase, TDXScript)
    static void RegisterFunctions(TDXScriptInfo&) {}

    // TDXTestScript has its own whoAmI, so an answer of "base" from a derived object would mean
    // that the lookup took the wrong class's row.
    void whoAmI(IDXArgList&, IDXValue& result, bool&) { result.SetString("base"); }
    void baseOnly(IDXArgList&, IDXValue& result, bool&) { result.SetString("base only"); }
};

// baseOnly has a row here and none in kTestMethods, so a call on a derived object gets to it only
// if the lookup goes on to the base class's table.
const TDXMethodEntry kBaseMethods[] = {
    {"whoAmI", &TDXTestBase::whoAmI},
    {"baseOnly", &TDXTestBase::baseOnly},
};

// The class behind the Lingo script object. RegisterFunctions declares what Lingo may call, and
// kTestMethods ties those names to the methods. Where "me" is declared it takes position 0 of the
// argument list, so the first real argument is Item(1), and Count includes "me". Several methods
// return early without touching the result when a list, cast, member or dictionary is missing;
// others answer "none" or -1, so the two cases can be told apart.
class TDXTestScript : public TDXTestBase {
    DX_CLASS(TDXTestScript, TDXTestBase)

    static void RegisterFunctions(TDXScriptInfo& info);
    static void InitializeClass(const TDXInitializeClassInfo& info);

    void CallFallback(int32_t methodNumber, IDXArgList&, IDXValue&) override {
        // Only records the call and leaves the result alone. noMethod is registered but has no row
        // in the method tables, which gives this something to catch; lastFallback and
        // fallbackCount report what was seen.
        fLastFallback = methodNumber;
        ++fFallbackCount;
    }

    // Values.
    void echo(IDXArgList& args, IDXValue& result, bool&) { CopyValue(*args.Item(1), result); }
    // Returns the number of the kind as the framework sees it, before any conversion.
    void kindOf(IDXArgList& args, IDXValue& result, bool&) { result.SetInteger(int32_t(args.Item(1)->Kind())); }
    void addInts(IDXArgList& args, IDXValue& result, bool&) {
        result.SetInteger(args.Item(1)->AsInteger() + args.Item(2)->AsInteger());
    }
    void describe(IDXArgList& args, IDXValue& result, bool&);
    void makePoint(IDXArgList& args, IDXValue& result, bool&) {
        result.SetPoint({args.Item(1)->AsInteger(), args.Item(2)->AsInteger()});
    }
    void makeRect(IDXArgList& args, IDXValue& result, bool&) {
        result.SetRect({args.Item(1)->AsInteger(), args.Item(2)->AsInteger(), args.Item(3)->AsInteger(),
                        args.Item(4)->AsInteger()});
    }
    // The cast keeps the bits, so a negative integer wraps: -1 becomes 0xFFFFFFFF.
    void makeColor(IDXArgList& args, IDXValue& result, bool&) { result.SetColor(uint32_t(args.Item(1)->AsInteger())); }
    void makeSymbol(IDXArgList& args, IDXValue& result, bool&) {
        result.SetSymbol(NewSymbolManager()->SymbolOf(args.Item(1)->AsString()));
    }
    void makeBytes(IDXArgList& args, IDXValue& result, bool&) {
        // Starts as zeros, so "abc" gives 97, 98, 99 and zeros after them, and a text longer than
        // the array is cut off.
        TDX8Bytes b{};
        const std::string& s = args.Item(1)->AsString();
        for (size_t i = 0; i < b.size() && i < s.size(); ++i) b[i] = uint8_t(s[i]);
        result.Set8Bytes(b);
    }
    void truncate(IDXArgList& args, IDXValue& result, bool&) {
        // The float goes into a fresh value and comes out as an integer, so the conversion being
        // exercised is that of the value object and not a C++ cast.
        auto v = NewValue();
        v->SetFloat(args.Item(1)->AsFloat());
        result.SetInteger(v->AsInteger());
    }
    void boolOf(IDXArgList& args, IDXValue& result, bool&) { result.SetBoolean(args.Item(1)->AsBoolean()); }

    // Lists.
    void makeList(IDXArgList& args, IDXValue& result, bool&) {
        auto list = NewList();
        // Counts from 1, so 3 gives [1, 2, 3], and zero or a negative count gives an empty list.
        for (int32_t i = 1; i <= args.Item(1)->AsInteger(); ++i) list->Add(NewIntegerValue(i));
        result.SetList(list);
    }
    void listCount(IDXArgList& args, IDXValue& result, bool&);
    void listItem(IDXArgList& args, IDXValue& result, bool&);
    void setItem(IDXArgList& args, IDXValue& result, bool&);
    void propName(IDXArgList& args, IDXValue& result, bool&) {
        auto pl = args.Item(1)->AsPropertyList();
        // The text "no list" stands for an argument that is not a property list, which keeps that
        // case apart from whatever PropertyName returns.
        result.SetString(pl ? pl->PropertyName(args.Item(2)->AsInteger()) : std::string("no list"));
    }
    void propItem(IDXArgList& args, IDXValue& result, bool&);
    void getByName(IDXArgList& args, IDXValue& result, bool&);
    void setByName(IDXArgList& args, IDXValue& result, bool&);
    void newPropList(IDXArgList& args, IDXValue& result, bool&) {
        auto pl = NewPropertyList();
        // Takes arguments in pairs. With "me", "a", 1, "b" the count is 4: the pass at i = 1
        // stores a, and at i = 3 the test 4 < 4 fails, so a name without a value is dropped.
        for (int32_t i = 1; i + 1 < args.Count(); i += 2) pl->SetByName(args.Item(i)->AsString(), args.Item(i + 1));
        result.SetPropertyList(pl);
    }

    // Arguments and dispatch.
    void argCount(IDXArgList& args, IDXValue& result, bool&) { result.SetInteger(args.Count()); }
    void missingArgs(IDXArgList& args, IDXValue& result, bool&) {
        auto list = NewList();
        // Item is used without a null test, so the argument list has to return a value object even
        // for positions such as -1 and 1000. The list ends with position 3 read as an integer and
        // as a string, seven entries in total.
        for (int32_t i : {1, 2, 3, -1, 1000}) list->Add(NewIntegerValue(int32_t(args.Item(i)->Kind())));
        list->Add(NewIntegerValue(args.Item(3)->AsInteger()));
        list->Add(NewStringValue(args.Item(3)->AsString()));
        result.SetList(list);
    }
    void throwError(IDXArgList&, IDXValue& result, bool&) {
        // The result is filled before the throw, so a test can tell whether a value set by a
        // failing method still reaches Lingo.
        result.SetInteger(99);
        throw std::runtime_error("thrown by a Lingo method");
    }
    void throwAlloc(IDXArgList&, IDXValue& result, bool&) {
        result.SetString("partial");
        // Derives from std::exception but not from std::runtime_error, so it takes another path
        // than throwError wherever the two are caught separately.
        throw std::bad_alloc();
    }
    // An int is no std::exception, so a handler for that type misses it; it takes a catch of int
    // or a catch-all to stop it.
    void throwInt(IDXArgList&, IDXValue&, bool&) { throw 42; }
    void unhandled(IDXArgList&, IDXValue& result, bool& handled) {
        // Sets a result and still reports the call as not handled, so a test can see which of the
        // two counts. The other methods here leave handled untouched.
        result.SetInteger(42);
        handled = false;
    }
    void lastFallback(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(fLastFallback); }
    void fallbackCount(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(fFallbackCount); }
    void noResult(IDXArgList&, IDXValue&, bool&) {}
    // Keeps an argument (and, when asked, the whole list) past the call.
    void keepArg(IDXArgList& args, IDXValue&, bool&) {
        fKept = args.Item(1);
        // Once kept, the list stays: a later call with a false second argument replaces fKept but
        // does not release fKeptArgs.
        if (args.Item(2)->AsBoolean()) fKeptArgs = &args;
    }
    void keptArg(IDXArgList&, IDXValue& result, bool&) {
        // The list is read second, so when both were kept its first argument, as an integer,
        // replaces the copied value. With nothing kept the result stays unset.
        if (fKept) CopyValue(*fKept, result);
        if (fKeptArgs) result.SetInteger(fKeptArgs->Item(1)->AsInteger());
    }
    void whoAmI(IDXArgList&, IDXValue& result, bool&) { result.SetString("derived"); }
    // Registered as "mixedCase" but listed in kTestMethods in capitals, so the two match only if
    // the lookup ignores case.
    void MIXEDCASE(IDXArgList&, IDXValue& result, bool&) { result.SetString("mixed"); }
    void globalSum(IDXArgList& args, IDXValue& result, bool&) {
        result.SetInteger(args.Item(1)->AsInteger() + args.Item(2)->AsInteger());
    }
    void plusMarked(IDXArgList&, IDXValue& result, bool&) { result.SetString("plus"); }
    // Registered with twelve arguments of types 0 to 11 and no "me"; it returns how many arrived.
    void typeWords(IDXArgList& args, IDXValue& result, bool&) { result.SetInteger(args.Count()); }

    // Calls back into Lingo.
    void callHandler(IDXArgList& args, IDXValue& result, bool&);
    void nestedOuter(IDXArgList& args, IDXValue& result, bool&) {
        // Set before the handler runs. If that handler calls nestedInner, which sets 7, this call
        // should still return 5; the handler's own return value is dropped.
        result.SetInteger(5);
        auto none = NewArgList();
        CallHandler(NewSymbolManager()->SymbolOf(args.Item(1)->AsString()), none);
    }
    void nestedInner(IDXArgList&, IDXValue& result, bool&) { result.SetInteger(7); }

    // Host services.
    void colorOfIndex(IDXArgList& args, IDXValue& result, bool&) {
        // Casts both ways because Lingo integers are signed while the index and the colour are
        // unsigned.
        result.SetInteger(int32_t(ColorOfIndex(uint32_t(args.Item(1)->AsInteger()))));
    }
    void isAuthoring(IDXArgList&, IDXValue& result, bool&) { result.SetBoolean(IsAuthoringMode()); }
    void hostMessage(IDXArgList& args, IDXValue&, bool&) { HostMessage(args.Item(1)->AsString().c_str()); }
    void appInfo(IDXArgList& args, IDXValue& result, bool&) {
        const int32_t field = args.Item(1)->AsInteger();
        // The range test comes before the index, so fields 0 to 8 are looked up and any other
        // number gives an empty string.
        result.SetString(field >= 0 && field < 9 ? GetAppInfo().Texts[size_t(field)] : std::string());
    }
    void registryText(IDXArgList& args, IDXValue& result, bool&) {
        auto dict = GetRegistryDictionary();
        result.SetString(dict ? dict->TextOfKey(args.Item(1)->AsString().c_str()) : std::string("no dictionary"));
    }
    // Stores a text and an integer in the Xtra's registry dictionary and
    // reads them back: [text, has key, integer, has a key never stored].
    void dictionary(IDXArgList& args, IDXValue& result, bool&) {
        auto dict = GetRegistryDictionary();
        // Without a dictionary the result stays unset, whereas registryText answers "no
        // dictionary".
        if (!dict) return;
        const std::string key = args.Item(1)->AsString();
        dict->StoreText(key.c_str(), args.Item(2)->AsString().c_str());
        // The added "#" gives the integer a key of its own: "size" holds the text and "size#" the
        // number, so neither overwrites the other.
        dict->StoreInteger((key + "#").c_str(), args.Item(3)->AsInteger());
        auto list = NewList();
        list->Add(NewStringValue(dict->TextOfKey(key.c_str())));
        list->Add(NewIntegerValue(dict->HasKey(key.c_str())));
        list->Add(NewIntegerValue(dict->IntegerOfKey((key + "#").c_str())));
        list->Add(NewIntegerValue(dict->HasKey("never stored")));
        result.SetList(list);
    }
    void initInfo(IDXArgList&, IDXValue& result, bool&) {
        auto list = NewList();
        list->Add(NewIntegerValue(gInitCalls));
        // Looks the symbol up again and compares, so a 1 means that the hook's symbol manager and
        // this one agree. The symbol's number itself is not returned.
        list->Add(NewIntegerValue(gInitSymbol == NewSymbolManager()->SymbolOf("hookSymbol")));
        list->Add(NewIntegerValue(gInitHadDictionary));
        list->Add(NewIntegerValue(gInitHadWindow));
        list->Add(NewIntegerValue(gRegisterCalls));
        list->Add(NewIntegerValue(gInitializerStarts));
        list->Add(NewIntegerValue(gInitializerStops));
        // Comes from the framework and not from this unit's counters, so it can be checked against
        // the starts and stops before it.
        list->Add(NewIntegerValue(LiveStartedInitializers()));
        result.SetList(list);
    }
    void movieFrame(IDXArgList&, IDXValue& result, bool&) {
        auto movie = GetMovie();
        // Uses -1 for "no movie".
        result.SetInteger(movie ? movie->Frame() : -1);
    }

    // [invocations]; sets whether the tool is enabled and whether it throws.
    void toolState(IDXArgList& args, IDXValue& result, bool&) {
        // Both settings are written on each call, so a caller that only wants the count still has
        // to pass the values it wants kept.
        gToolEnabled = args.Item(1)->AsInteger() != 0;
        gToolThrows = args.Item(2)->AsInteger() != 0;
        result.SetInteger(gToolInvokes);
    }

    // Cast members and their media.
    DXRef<IDXCastMemberMedia> MediaOf(IDXArgList& args, int32_t first) {
        // Reads the cast number at first and the member number right after it. It returns null
        // when there is no movie or no such member, so callers test the media before using it.
        auto movie = GetMovie();
        if (!movie) return nullptr;
        const HostMemberRef ref{args.Item(first)->AsInteger(), args.Item(first + 1)->AsInteger()};
        auto member = movie->MemberByRef(&ref);
        return member ? member->Media() : nullptr;
    }
    void memberText(IDXArgList& args, IDXValue& result, bool&) {
        auto media = MediaOf(args, 1);
        std::string text;
        // With no media the && stops before Text is called, so the entry is false and the text
        // stays empty.
        const bool ok = media && media->Text(text);
        auto list = NewList();
        list->Add(NewIntegerValue(ok));
        list->Add(NewStringValue(text));
        result.SetList(list);
    }
    void setMemberText(IDXArgList& args, IDXValue& result, bool&) {
        auto media = MediaOf(args, 1);
        result.SetBoolean(media && media->SetText(args.Item(3)->AsString()));
    }
    // Reads one member's image and writes it to another: [ok, width, height, bit count].
    void copyImage(IDXArgList& args, IDXValue& result, bool&) {
        auto from = MediaOf(args, 1);
        // The target's cast and member follow the source's, so they start at position 3, and the
        // flag for SetImage is at position 5.
        auto to = MediaOf(args, 3);
        // These start as null because Image is skipped when there is no source, and DXFreeBitmap
        // below is handed them in either case.
        gdi::HBITMAP bitmap = nullptr;
        gdi::HDC dc = nullptr;
        int32_t w = 0, h = 0;
        const bool read = from && from->Image(bitmap, dc, w, h);
        // Nothing is written unless the read worked, so a failed read leaves the target member
        // alone.
        const bool written = read && to && to->SetImage(bitmap, args.Item(5)->AsInteger() != 0);
        auto list = NewList();
        list->Add(NewIntegerValue(read && written));
        list->Add(NewIntegerValue(w));
        list->Add(NewIntegerValue(h));
        // The header has to be read before DXFreeBitmap, after which the bitmap must not be
        // touched.
        list->Add(NewIntegerValue(bitmap ? bitmap->header.bitCount : 0));
        DXFreeBitmap(dc, bitmap);
        result.SetList(list);
    }
    // A w×h 24-bit image whose pixel (x, y) from the top is R=x*40, G=y*60, B=7.
    void makeImage(IDXArgList& args, IDXValue& result, bool&) {
        auto media = MediaOf(args, 1);
        gdi::HDC dc = nullptr;
        gdi::HBITMAP bitmap = nullptr;
        void* bits = nullptr;
        bool ok = DXMake24BitBitmap(args.Item(3)->AsInteger(), args.Item(4)->AsInteger(), dc, bitmap, bits);
        // The image is filled by one-pixel rectangles, red in the lowest byte. Pixel (2, 1) gets
        // 80, 60 and 7, which is 0x073C50. The formula holds for x up to 6 and y up to 4; beyond
        // that x * 40 or y * 60 passes 255 and runs into the next byte.
        if (ok)
            for (int32_t y = 0; y < bitmap->Height(); ++y)
                for (int32_t x = 0; x < bitmap->Width(); ++x)
                    gdi::FillRect(dc, x, y, x + 1, y + 1, uint32_t(x * 40) | uint32_t(y * 60) << 8 | 7u << 16);
        // The bitmap has to live until SetImage is done. It is freed on the next line whether or
        // not the member took it.
        ok = ok && media && media->SetImage(bitmap, false);
        DXFreeBitmap(dc, bitmap);
        result.SetBoolean(ok);
    }
    // [number, name, count, member number of the name] of a cast found by name.
    void castInfo(IDXArgList& args, IDXValue& result, bool&) {
        auto movie = GetMovie();
        auto cast = movie ? movie->CastByName(args.Item(1)->AsString().c_str()) : nullptr;
        auto list = NewList();
        // The list keeps its length when something is missing: numbers become -1 and names become
        // empty. The count depends on the movie alone, so it is still given when no cast has that
        // name.
        list->Add(NewIntegerValue(cast ? cast->CastNumber() : -1));
        list->Add(NewStringValue(cast ? cast->Name() : ""));
        list->Add(NewIntegerValue(movie ? movie->CastCount() : -1));
        list->Add(NewIntegerValue(cast ? cast->MemberNumberByName(args.Item(2)->AsString().c_str()) : -1));
        // A fifth entry follows: the name of the member found by name, which can be compared with
        // the number found just before it.
        auto member = cast ? cast->MemberByName(args.Item(2)->AsString().c_str()) : nullptr;
        list->Add(NewStringValue(member ? member->Name() : ""));
        result.SetList(list);
    }
    // Movie handler calls: the plain one and the one with a target.
    void movieCall(IDXArgList& args, IDXValue& result, bool&) {
        auto movie = GetMovie();
        auto rest = NewArgList();
        // Arguments for the handler start at position 3 and are passed as integers, whatever kind
        // they had.
        for (int32_t i = 3; i < args.Count(); ++i) rest->AddInteger(args.Item(i)->AsInteger());
        DXRef<IDXValue> r;
        // A target of 0 calls the movie handler named by the second argument. Any other number
        // goes to CallHandlerOn, where that name plays no part.
        if (movie && args.Item(1)->AsInteger() == 0)
            r = movie->CallMovieHandler(NewSymbolManager()->SymbolOf(args.Item(2)->AsString()), rest.Get());
        else if (movie)
            r = movie->CallHandlerOn(args.Item(1)->AsInteger(), 9, rest.Get());
        if (r) CopyValue(*r, result);
        else result.SetString("none");
    }

    // One slot of the movie, cast, member, media or player wrappers per
    // operation, named by the first argument; the rest are its arguments.
    void wrapperCall(IDXArgList& args, IDXValue& result, bool&);

private:
    // Rebuilds a value through the setters, so that the round trip goes
    // through every conversion and not through a shared object.
    void CopyValue(IDXValue& from, IDXValue& to);
    // [cast, member, name] of a member, or "none".
    void MemberInfo(IDXCastMember* member, IDXValue& result);
    // Bytes of a host handle as a string; the handle is left to the caller.
    std::string HandleText(HostHandle handle);
    // The caller owns the returned handle and has to free it. It is null when the host offers no
    // handle interface or cannot allocate.
    HostHandle NewHandle(const std::string& text);

    // Filled by keepArg and read by keptArg in a later call, so these references outlive the call
    // that supplied them.
    DXRef<IDXValue> fKept;
    DXRef<IDXArgList> fKeptArgs;
    // A starting value that shows whether CallFallback has ever run on this object.
    int32_t fLastFallback = -100;
    int32_t fFallbackCount = 0;
};

void TDXTestScript::CopyValue(IDXValue& from, IDXValue& to) {
    // The switch has no default, so a kind without a case would leave the target as it was.
    switch (from.Kind()) {
    case TDXValueKind::Void:
    case TDXValueKind::Other: to.ValueObject().Clear(); break;
    case TDXValueKind::Integer: to.SetInteger(from.AsInteger()); break;
    case TDXValueKind::String: to.SetString(from.AsString()); break;
    case TDXValueKind::Float: to.SetFloat(from.AsFloat()); break;
    case TDXValueKind::Rect: to.SetRect(from.AsRect()); break;
    case TDXValueKind::Point: to.SetPoint(from.AsPoint()); break;
    case TDXValueKind::Color: to.SetColor(from.AsColor()); break;
    case TDXValueKind::Symbol: to.SetSymbol(from.AsSymbol()); break;
    case TDXValueKind::EightBytes: to.Set8Bytes(from.As8Bytes()); break;
    // Lists are the exception to the rebuilding: the list object itself is handed on and its items
    // are not copied one by one. The same goes for property lists.
    case TDXValueKind::List: to.SetList(from.AsList()); break;
    case TDXValueKind::PropertyList: to.SetPropertyList(from.AsPropertyList()); break;
    }
}

void TDXTestScript::MemberInfo(IDXCastMember* member, IDXValue& result) {
    // Accepts null, so callers can pass the outcome of a lookup straight on without testing it.
    if (!member) {
        result.SetString("none");
        return;
    }
    auto list = NewList();
    list->Add(NewIntegerValue(member->MemberRef().cast));
    list->Add(NewIntegerValue(member->MemberRef().member));
    list->Add(NewStringValue(member->Name()));
    result.SetList(list);
}

std::string TDXTestScript::HandleText(HostHandle handle) {
    std::string text;
    if (!handle) return text;
    // The interface is asked for on each use and released on the way out; the early returns above
    // that release happen before there is anything to release.
    auto* hs = host::Query<IHostHandles>(GetHostCallback(), IID_IHostHandles);
    if (!hs) return text;
    // An empty handle is never locked, and the text stays empty.
    const int32_t size = hs->vtbl->Size(hs, handle);
    if (size > 0)
        if (const void* p = hs->vtbl->Lock(hs, handle)) {
            // The length is given explicitly, so zero bytes inside the data are kept. The copy has
            // to be made before the unlock.
            text.assign(static_cast<const char*>(p), size_t(size));
            hs->vtbl->Unlock(hs, handle);
        }
    host::ReleaseInterface(hs);
    return text;
}

HostHandle TDXTestScript::NewHandle(const std::string& text) {
    auto* hs = host::Query<IHostHandles>(GetHostCallback(), IID_IHostHandles);
    if (!hs) return nullptr;
    // Allocates exactly the text's length, with no terminating zero: "abc" takes three bytes.
    // HandleText relies on the size in the same way.
    HostHandle handle = hs->vtbl->Alloc(hs, int32_t(text.size()));
    // An empty text gives a handle of size zero, with nothing to lock or copy.
    if (handle && !text.empty()) {
        std::memcpy(hs->vtbl->Lock(hs, handle), text.data(), text.size());
        hs->vtbl->Unlock(hs, handle);
    }
    host::ReleaseInterface(hs);
    return handle;
}

// Compares the operation's name down one chain and runs a single branch. Setters read the value
// back through the matching getter, so the result shows what the host kept and not what was sent.
// Operations that return a value, member or cast mostly answer "none" for nothing found, while
// others leave the result unset.
void TDXTestScript::wrapperCall(IDXArgList& args, IDXValue& result, bool&) {
    const std::string op = args.Item(1)->AsString();
    // Numbers the arguments after the operation's name from 1. For "castMember", 2, 5 integer(1)
    // reads Item(2), which is 2, and integer(2) reads Item(3), which is 5. Direct uses of
    // args.Item below have to add that one themselves.
    auto integer = [&](int32_t i) { return args.Item(i + 1)->AsInteger(); };
    auto text = [&](int32_t i) { return args.Item(i + 1)->AsString(); };
    auto symbol = [&](int32_t i) { return NewSymbolManager()->SymbolOf(text(i)); };
    auto movie = GetMovie();
    // Tested before the operation is looked at, so the player operations need a movie too, and
    // without one even an unknown name leaves the result unset.
    if (!movie) return;
    auto castName = [&](DXRef<IDXCast> cast) {
        if (cast) result.SetString(cast->Name());
        else result.SetString("none");
    };
    auto castArg = [&] { return movie->CastByNumber(integer(1)); };
    // Member operations take the cast as argument 1 and the member as argument 2, so their own
    // arguments begin at 3.
    auto memberArg = [&] {
        const HostMemberRef ref{integer(1), integer(2)};
        return movie->MemberByRef(&ref);
    };
    auto valueOr = [&](DXRef<IDXValue> v) {
        if (v) CopyValue(*v, result);
        else result.SetString("none");
    };

    // The movie.
    if (op == "setFrame") {
        movie->SetFrame(integer(1));
        result.SetInteger(movie->Frame());
    } else if (op == "numberOfName") {
        result.SetInteger(movie->NumberOfName(text(1).c_str()));
    } else if (op == "nameOfNumber") {
        result.SetString(movie->NameOfNumber(integer(1)));
    } else if (op == "castByNumber") {
        castName(movie->CastByNumber(integer(1)));
    } else if (op == "memberByName") {
        // The temporary reference lives until the end of this statement, so the raw pointer from
        // Get stays valid while MemberInfo uses it.
        MemberInfo(movie->MemberByName(text(1).c_str()).Get(), result);
    } else if (op == "movieRequest12") {
        result.SetBoolean(movie->Request12(integer(1), integer(2)));
    } else if (op == "castFromFlag") {
        // The comparison makes the second argument a bool, which picks this overload of CastFrom;
        // the branch below picks the other one by passing a text.
        castName(movie->CastFrom(text(1).c_str(), integer(2) != 0));
    } else if (op == "castFromTexts") {
        castName(movie->CastFrom(text(1).c_str(), text(2).c_str()));
    } else if (op == "movieRequest15") {
        result.SetBoolean(movie->Request15(integer(1)));
    // Casts, by number.
    } else if (op == "setCastName") {
        auto cast = castArg();
        if (!cast) return;
        cast->SetName(text(2));
        result.SetString(cast->Name());
    } else if (op == "castMember") {
        auto cast = castArg();
        // A missing cast and a missing member both end as null here, so the answer is "none" for
        // either.
        MemberInfo(cast ? cast->Member(integer(2)).Get() : nullptr, result);
    } else if (op == "castQuery6" || op == "castQuery7") {
        auto cast = castArg();
        // Without the cast the result stays unset, since a number such as 0 could be taken for a
        // real answer.
        if (cast) result.SetInteger(op == "castQuery6" ? cast->Query6(integer(2)) : cast->Query7(integer(2)));
    } else if (op == "createMember") {
        auto cast = castArg();
        MemberInfo(cast ? cast->CreateMember(integer(2), symbol(3)).Get() : nullptr, result);
    } else if (op == "deleteMember") {
        auto cast = castArg();
        if (cast) result.SetInteger(cast->DeleteMember(integer(2)));
    } else if (op == "castRequest11") {
        auto cast = castArg();
        // The second cast may be missing; Request11 then gets a null pointer, while a missing
        // first cast skips the call.
        auto other = movie->CastByNumber(integer(3));
        MemberInfo(cast ? cast->Request11(integer(2), other.Get(), integer(4)).Get() : nullptr, result);
    } else if (op == "castRequest12") {
        auto cast = castArg();
        if (cast) result.SetBoolean(cast->Request12(text(2).c_str()));
    // Members, by cast and member number.
    } else if (op == "memberProperty") {
        auto member = memberArg();
        if (member) valueOr(member->Property(symbol(3)));
    } else if (op == "setMemberProperty") {
        auto member = memberArg();
        if (!member) return;
        auto list = NewList();
        // Item(5) is the operation's argument 4. It is passed as a value object and not through
        // integer or text, so it keeps its kind.
        list->Add(NewIntegerValue(member->SetProperty(symbol(3), args.Item(5).Get())));
        DXRef<IDXValue> back = member->Property(symbol(3));
        // A property that cannot be read back becomes the text "none", so the list still has two
        // entries: whether the set worked, and the value.
        if (!back) back = NewStringValue("none");
        list->Add(back);
        result.SetList(list);
    } else if (op == "setMemberName") {
        auto member = memberArg();
        if (!member) return;
        member->SetName(text(3));
        result.SetString(member->Name());
    // Their media.
    } else if (op == "compositeHandle" || op == "getMedia") {
        auto member = memberArg();
        if (!member) return;
        auto media = member->Media();
        HostHandle handle = nullptr;
        // One path gets the handle as a return value, the other through an output argument. Either
        // way ok tells whether it worked and handle is ready for the steps below.
        const bool ok = op == "compositeHandle"
                            ? (handle = media->CompositeHandle()) != nullptr
                            : media->GetMedia(symbol(3), symbol(4), handle);
        auto list = NewList();
        list->Add(NewIntegerValue(ok));
        // Copies the bytes out, so it has to run before the handle is freed on the next line.
        list->Add(NewStringValue(HandleText(handle)));
        media->FreeHandle(handle);
        result.SetList(list);
    } else if (op == "setCompositeHandle" || op == "setMedia") {
        auto member = memberArg();
        if (!member) return;
        auto media = member->Media();
        // setMedia has two symbols between the member and the text, so its text is argument 5,
        // while for setCompositeHandle it is argument 3.
        HostHandle handle = NewHandle(text(op == "setMedia" ? 5 : 3));
        // Stays true for setCompositeHandle, whose call gives nothing back to judge it by.
        bool ok = true;
        if (op == "setMedia") ok = media->SetMedia(symbol(3), symbol(4), handle);
        else media->SetCompositeHandle(handle);
        // The handle made by NewHandle is still freed here after being passed to the media,
        // whether or not the set worked.
        media->FreeHandle(handle);
        result.SetBoolean(ok);
    // The player.
    } else if (op == "playerProperty") {
        auto player = GetPlayer();
        if (player) valueOr(player->Property(symbol(1)));
    } else if (op == "setPlayerProperty") {
        auto player = GetPlayer();
        if (!player) return;
        // The property's name is argument 1, so its value is argument 2, which is Item(3) of the
        // full list.
        player->SetProperty(symbol(1), args.Item(3).Get());
        valueOr(player->Property(symbol(1)));
    } else {
        // Names the operation, so a misspelt one in a test shows up as text and not as an unset
        // result.
        result.SetString("no operation " + op);
    }
}

void TDXTestScript::describe(IDXArgList& args, IDXValue& result, bool&) {
    auto v = args.Item(1);
    // Starts with the kind's number for any value. Kinds without a case below, such as lists and
    // symbols, give nothing more than that.
    std::string s = "kind " + std::to_string(int(v->Kind()));
    switch (v->Kind()) {
    case TDXValueKind::Integer:
        // Reads one integer through four getters to show the conversions side by side.
        // std::to_string writes the float with six decimals, so 5.0 appears as 5.000000.
        s += " int " + std::to_string(v->AsInteger()) + " sym " + std::to_string(v->AsSymbol()) + " bool " +
             std::to_string(v->AsBoolean()) + " float " + std::to_string(v->AsFloat());
        break;
    case TDXValueKind::Float: s += " int " + std::to_string(v->AsInteger()) + " bool " + std::to_string(v->AsBoolean()); break;
    case TDXValueKind::Point: s += " x " + std::to_string(v->AsPoint().x) + " y " + std::to_string(v->AsPoint().y); break;
    case TDXValueKind::Rect:
        s += " left " + std::to_string(v->AsRect().left) + " top " + std::to_string(v->AsRect().top) + " right " +
             std::to_string(v->AsRect().right) + " bottom " + std::to_string(v->AsRect().bottom);
        break;
    case TDXValueKind::Color: s += " color " + std::to_string(v->AsColor()); break;
    case TDXValueKind::String: s += " length " + std::to_string(v->AsString().size()); break;
    default: break;
    }
    result.SetString(s);
}

void TDXTestScript::listCount(IDXArgList& args, IDXValue& result, bool&) {
    auto v = args.Item(1);
    // Tries a plain list first and then a property list. The -1 marks a value that is neither,
    // which an empty list with its 0 is not.
    if (auto l = v->AsList()) result.SetInteger(l->Count());
    else if (auto pl = v->AsPropertyList()) result.SetInteger(pl->Count());
    else result.SetInteger(-1);
}

void TDXTestScript::listItem(IDXArgList& args, IDXValue& result, bool&) {
    auto l = args.Item(1)->AsList();
    // A value that is no list and a position with no item both end as null, so Lingo gets "none"
    // for either.
    auto item = l ? l->GetItem(args.Item(2)->AsInteger()) : nullptr;
    if (item) CopyValue(*item, result);
    else result.SetString("none");
}

void TDXTestScript::setItem(IDXArgList& args, IDXValue& result, bool&) {
    auto l = args.Item(1)->AsList();
    if (!l) return;
    // Changes the list it was given and returns that same list object, so a test can look at both
    // the returned list and its own. A value that is no list leaves the result unset.
    l->SetItem(args.Item(2)->AsInteger(), args.Item(3));
    result.SetList(l);
}

void TDXTestScript::propItem(IDXArgList& args, IDXValue& result, bool&) {
    auto pl = args.Item(1)->AsPropertyList();
    // Looks the item up by position, where getByName uses the property's name; both answer "none"
    // when nothing is found.
    auto item = pl ? pl->GetItem(args.Item(2)->AsInteger()) : nullptr;
    if (item) CopyValue(*item, result);
    else result.SetString("none");
}

void TDXTestScript::getByName(IDXArgList& args, IDXValue& result, bool&) {
    auto pl = args.Item(1)->AsPropertyList();
    auto item = pl ? pl->GetByName(args.Item(2)->AsString()) : nullptr;
    if (item) CopyValue(*item, result);
    else result.SetString("none");
}

void TDXTestScript::setByName(IDXArgList& args, IDXValue& result, bool&) {
    auto pl = args.Item(1)->AsPropertyList();
    if (!pl) return;
    // The value is handed over as an object, so it keeps its kind. As in setItem, the list that
    // was passed in is the one changed and returned.
    pl->SetByName(args.Item(2)->AsString(), args.Item(3));
    result.SetPropertyList(pl);
}

void TDXTestScript::callHandler(IDXArgList& args, IDXValue& result, bool&) {
    auto rest = NewArgList();
    // Positions 0 and 1 are "me" and the handler's name, so what is passed on begins at 2.
    for (int32_t i = 2; i < args.Count(); ++i) {
        auto item = args.Item(i);
        switch (item->Kind()) {
        case TDXValueKind::Integer: rest->AddInteger(item->AsInteger()); break;
        case TDXValueKind::String: rest->AddString(item->AsString()); break;
        case TDXValueKind::Float: rest->AddFloat(item->AsFloat()); break;
        case TDXValueKind::List: rest->AddList(item->AsList()); break;
        // Other kinds are replaced and not skipped, so the handler gets the same number of
        // arguments in the same places: 3 and a symbol arrive as 3 and "?".
        default: rest->AddString("?"); break;
        }
    }
    auto r = CallHandler(NewSymbolManager()->SymbolOf(args.Item(1)->AsString()), rest);
    // Tells a handler that gave back no value object ("none") from one whose value could be
    // copied.
    if (r) CopyValue(*r, result);
    else result.SetString("none");
}

void TDXTestScript::RegisterFunctions(TDXScriptInfo& info) {
    // Counts how often the registration is run, for initInfo.
    ++gRegisterCalls;
    info.XtraName = kXtraName;
    IDXScriptFunctions& f = *info.Functions;
    // These codes are the argument types that AddArgument takes. typeWords below goes through 0 to
    // 11, including those that have no name here.
    constexpr uint8_t kAny = 0, kObject = 1, kInteger = 2, kString = 3, kFloat = 4, kList = 10, kPropList = 11;
    // Arguments are declared in the order the methods read them: "me" is position 0 and "value" is
    // the Item(1) that echo uses. Changing the order here means changing the positions there.
    f.AddFunction("echo").AddArgument("me", kObject).AddArgument("value", kAny);
    f.AddFunction("kindOf").AddArgument("me", kObject).AddArgument("value", kAny);
    f.AddFunction("addInts").AddArgument("me", kObject).AddArgument("a", kInteger).AddArgument("b", kInteger);
    f.AddFunction("describe").AddArgument("me", kObject).AddArgument("value", kAny);
    f.AddFunction("makePoint").AddArgument("me", kObject).AddArgument("x", kInteger).AddArgument("y", kInteger);
    f.AddFunction("makeRect")
        .AddArgument("me", kObject)
        .AddArgument("left", kInteger)
        .AddArgument("top", kInteger)
        .AddArgument("right", kInteger)
        .AddArgument("bottom", kInteger);
    f.AddFunction("makeColor").AddArgument("me", kObject).AddArgument("rgb", kInteger);
    f.AddFunction("makeSymbol").AddArgument("me", kObject).AddArgument("name", kString);
    f.AddFunction("makeBytes").AddArgument("me", kObject).AddArgument("chars", kString);
    f.AddFunction("truncate").AddArgument("me", kObject).AddArgument("x", kFloat);
    f.AddFunction("boolOf").AddArgument("me", kObject).AddArgument("value", kAny);
    f.AddFunction("makeList").AddArgument("me", kObject).AddArgument("count", kInteger);
    f.AddFunction("listCount").AddArgument("me", kObject).AddArgument("l", kList);
    f.AddFunction("listItem").AddArgument("me", kObject).AddArgument("l", kList).AddArgument("i", kInteger);
    f.AddFunction("setItem")
        .AddArgument("me", kObject)
        .AddArgument("l", kList)
        .AddArgument("i", kInteger)
        .AddArgument("value", kAny);
    f.AddFunction("propName").AddArgument("me", kObject).AddArgument("l", kPropList).AddArgument("i", kInteger);
    f.AddFunction("propItem").AddArgument("me", kObject).AddArgument("l", kPropList).AddArgument("i", kInteger);
    f.AddFunction("getByName").AddArgument("me", kObject).AddArgument("l", kPropList).AddArgument("name", kString);
    f.AddFunction("setByName")
        .AddArgument("me", kObject)
        .AddArgument("l", kPropList)
        .AddArgument("name", kString)
        .AddArgument("value", kAny);
    // Only "me" is declared, as the number of pairs varies; the method goes by Count. argCount is
    // declared the same way.
    f.AddFunction("newPropList", "name, value pairs").AddArgument("me", kObject);
    f.AddFunction("argCount").AddArgument("me", kObject);
    f.AddFunction("missingArgs").AddArgument("me", kObject).AddArgument("a", kInteger).AddArgument("b", kInteger);
    f.AddFunction("throwError").AddArgument("me", kObject);
    f.AddFunction("throwAlloc").AddArgument("me", kObject);
    f.AddFunction("throwInt").AddArgument("me", kObject);
    f.AddFunction("unhandled").AddArgument("me", kObject);
    f.AddFunction("lastFallback").AddArgument("me", kObject);
    f.AddFunction("fallbackCount").AddArgument("me", kObject);
    f.AddFunction("noResult").AddArgument("me", kObject);
    f.AddFunction("keepArg").AddArgument("me", kObject).AddArgument("value", kAny).AddArgument("whole", kInteger);
    f.AddFunction("keptArg").AddArgument("me", kObject);
    // Has no row in the method tables on purpose, as its description says; adding one would leave
    // CallFallback without its test.
    f.AddFunction("noMethod", "registered without a method").AddArgument("me", kObject);
    f.AddFunction("whoAmI").AddArgument("me", kObject);
    f.AddFunction("baseOnly").AddArgument("me", kObject);
    f.AddFunction("mixedCase").AddArgument("me", kObject);
#ifndef DXTEST_THROWING_HOOK
    // The throwing build leaves this name out of its registration, though the method and its row
    // in kTestMethods exist in both builds.
    f.AddStarredFunction("globalSum", "sum of two integers").AddArgument("a", kInteger).AddArgument("b", kInteger);
#endif
    f.AddPlusFunction("plusMarked", "a plus-marked method").AddArgument("me", kObject);
    IDXScriptFunction& words = f.AddFunction("typeWords", "every argument type");
    // Declares twelve arguments, a0 with type 0 up to a11 with type 11.
    for (uint8_t t = 0; t < 12; ++t) words.AddArgument("a" + std::to_string(t), t);
    // Only the handler's name is declared. The arguments to pass on follow it undeclared, and the
    // method finds them through Count; movieCall and wrapperCall do the same.
    f.AddFunction("callHandler").AddArgument("me", kObject).AddArgument("handler", kString);
    f.AddFunction("nestedOuter").AddArgument("me", kObject).AddArgument("handler", kString);
    f.AddFunction("nestedInner").AddArgument("me", kObject);
    f.AddFunction("colorOfIndex").AddArgument("me", kObject).AddArgument("value", kInteger);
    f.AddFunction("isAuthoring").AddArgument("me", kObject);
    f.AddFunction("hostMessage").AddArgument("me", kObject).AddArgument("text", kString);
    f.AddFunction("appInfo").AddArgument("me", kObject).AddArgument("field", kInteger);
    f.AddFunction("registryText").AddArgument("me", kObject).AddArgument("key", kString);
    f.AddFunction("dictionary")
        .AddArgument("me", kObject)
        .AddArgument("key", kString)
        .AddArgument("text", kString)
        .AddArgument("number", kInteger);
    f.AddFunction("initInfo").AddArgument("me", kObject);
    f.AddFunction("movieFrame").AddArgument("me", kObject);
    f.AddFunction("toolState").AddArgument("me", kObject).AddArgument("enabled", kInteger).AddArgument("throws", kInteger);
    f.AddFunction("memberText").AddArgument("me", kObject).AddArgument("cast", kInteger).AddArgument("member", kInteger);
    f.AddFunction("setMemberText")
        .AddArgument("me", kObject)
        .AddArgument("cast", kInteger)
        .AddArgument("member", kInteger)
        .AddArgument("text", kString);
    f.AddFunction("copyImage")
        .AddArgument("me", kObject)
        .AddArgument("fromCast", kInteger)
        .AddArgument("fromMember", kInteger)
        .AddArgument("toCast", kInteger)
        .AddArgument("toMember", kInteger)
        .AddArgument("flag", kInteger);
    f.AddFunction("makeImage")
        .AddArgument("me", kObject)
        .AddArgument("cast", kInteger)
        .AddArgument("member", kInteger)
        .AddArgument("width", kInteger)
        .AddArgument("height", kInteger);
    f.AddFunction("castInfo").AddArgument("me", kObject).AddArgument("name", kString).AddArgument("member", kString);
    f.AddFunction("movieCall").AddArgument("me", kObject).AddArgument("target", kInteger).AddArgument("handler", kString);
    f.AddFunction("wrapperCall", "one wrapper slot: operation, arguments")
        .AddArgument("me", kObject)
        .AddArgument("operation", kString);
}

void TDXTestScript::InitializeClass(const TDXInitializeClassInfo& info) {
    // The facts are stored before the throwing build fails below, so they are recorded in both
    // builds.
    ++gInitCalls;
    // Without a symbol manager this is 0, and initInfo then compares 0 with the symbol it looks up
    // itself.
    gInitSymbol = info.SymbolManager ? info.SymbolManager->SymbolOf("hookSymbol") : 0;
    gInitHadDictionary = bool(info.RegistryDictionary);
    gInitHadWindow = info.HostWindow != nullptr;
#ifdef DXTEST_THROWING_HOOK
    // Leaves the static hook itself, before any script object is involved, so the framework has to
    // deal with it at class level.
    throw std::runtime_error("class-level hook failed");
#endif
}

// A method needs a row here as well as its line in RegisterFunctions. baseOnly is missing because
// its row is in kBaseMethods.
const TDXMethodEntry kTestMethods[] = {
    {"echo", &TDXTestScript::echo},
    {"kindOf", &TDXTestScript::kindOf},
    {"addInts", &TDXTestScript::addInts},
    {"describe", &TDXTestScript::describe},
    {"makePoint", &TDXTestScript::makePoint},
    {"makeRect", &TDXTestScript::makeRect},
    {"makeColor", &TDXTestScript::makeColor},
    {"makeSymbol", &TDXTestScript::makeSymbol},
    {"makeBytes", &TDXTestScript::makeBytes},
    {"truncate", &TDXTestScript::truncate},
    {"boolOf", &TDXTestScript::boolOf},
    {"makeList", &TDXTestScript::makeList},
    {"listCount", &TDXTestScript::listCount},
    {"listItem", &TDXTestScript::listItem},
    {"setItem", &TDXTestScript::setItem},
    {"propName", &TDXTestScript::propName},
    {"propItem", &TDXTestScript::propItem},
    {"getByName", &TDXTestScript::getByName},
    {"setByName", &TDXTestScript::setByName},
    {"newPropList", &TDXTestScript::newPropList},
    {"argCount", &TDXTestScript::argCount},
    {"missingArgs", &TDXTestScript::missingArgs},
    {"throwError", &TDXTestScript::throwError},
    {"throwAlloc", &TDXTestScript::throwAlloc},
    {"throwInt", &TDXTestScript::throwInt},
    {"unhandled", &TDXTestScript::unhandled},
    {"lastFallback", &TDXTestScript::lastFallback},
    {"fallbackCount", &TDXTestScript::fallbackCount},
    {"noResult", &TDXTestScript::noResult},
    {"keepArg", &TDXTestScript::keepArg},
    {"keptArg", &TDXTestScript::keptArg},
    {"whoAmI", &TDXTestScript::whoAmI},
    {"MIXEDCASE", &TDXTestScript::MIXEDCASE},
    {"globalSum", &TDXTestScript::globalSum},
    {"plusMarked", &TDXTestScript::plusMarked},
    {"typeWords", &TDXTestScript::typeWords},
    {"callHandler", &TDXTestScript::callHandler},
    {"nestedOuter", &TDXTestScript::nestedOuter},
    {"nestedInner", &TDXTestScript::nestedInner},
    {"colorOfIndex", &TDXTestScript::colorOfIndex},
    {"isAuthoring", &TDXTestScript::isAuthoring},
    {"hostMessage", &TDXTestScript::hostMessage},
    {"appInfo", &TDXTestScript::appInfo},
    {"registryText", &TDXTestScript::registryText},
    {"dictionary", &TDXTestScript::dictionary},
    {"initInfo", &TDXTestScript::initInfo},
    {"movieFrame", &TDXTestScript::movieFrame},
    {"toolState", &TDXTestScript::toolState},
    {"memberText", &TDXTestScript::memberText},
    {"setMemberText", &TDXTestScript::setMemberText},
    {"copyImage", &TDXTestScript::copyImage},
    {"makeImage", &TDXTestScript::makeImage},
    {"castInfo", &TDXTestScript::castInfo},
    {"movieCall", &TDXTestScript::movieCall},
    {"wrapperCall", &TDXTestScript::wrapperCall},
};

// A class the host notifies at start and stop; only its class-table rows
// are exercised here.
class TDXTestInitializer : public TDXInitializer {
    DX_CLASS(TDXTestInitializer, TDXInitializer)
    void Start() override { ++gInitializerStarts; }
    // Counted apart from the starts, so a test can see a start that has had no stop yet.
    void Stop() override { ++gInitializerStops; }
};

// A tool whose invocation tells the host and can be made to throw.
class TDXTestTool : public TDXTool {
    DX_CLASS(TDXTestTool, TDXTool)
    static void ToolDescription(TDXToolInfo& info) {
        info.DisplayName = "Test Tool";
        info.DisplayCategory = "Testing";
    }
    // Follows the script's toolState setting at the moment of the call; nothing is stored in the
    // tool itself.
    bool Enabled() override { return gToolEnabled; }
    void Invoke() override {
        // The count and the message come before the throw, so a failing invocation is still
        // counted and still reaches the host.
        ++gToolInvokes;
        HostMessage("tool invoked");
        if (gToolThrows) throw std::runtime_error("tool failed");
    }
};

// Registers the derived class alone. TDXTestBase has no id, so it is reached only as the base of
// this one.
void StartScriptUnit() { RegisterDXClass(TDXTestScript::Meta, CLSID_Script); }
void StartInitializerUnit() { RegisterDXClass(TDXTestInitializer::Meta, CLSID_Initializer); }
void StartToolUnit() { RegisterDXClass(TDXTestTool::Meta, CLSID_Tool); }

} // namespace

// The base gets a table of its own, which keeps its whoAmI apart from the one in kTestMethods.
DX_DEFINE_CLASS(TDXTestBase, kBaseMethods)
DX_DEFINE_CLASS(TDXTestScript, kTestMethods)
DX_DEFINE_CLASS(TDXTestInitializer)
DX_DEFINE_CLASS(TDXTestTool)

// The sprites and the transition (DXTestSprite.cpp).
void StartDXTestSpriteUnit();

// The functions listed here register the classes, so a new unit has no effect until it is added.
// The sprite unit is listed through a function outside the unnamed namespace, because
// StartSpriteUnit itself cannot be named from this file.
DX_XTRA_STARTUP(CLSID_Register, &StartScriptUnit, &StartInitializerUnit, &StartToolUnit, &StartAssetUnit,
                &StartDXTestSpriteUnit)

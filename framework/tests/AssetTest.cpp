// Cast-member classes end to end: the test Xtra's asset, transition asset and
// property page driven through the in-process host's objects, their registry
// entries checked with python's struct and ImageMagick.
#include "DXTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

using host::Value;

namespace {

// The five ids share the series of the fixture's ids in DXTestHost.h: those end in 01 to 04, these
// in 05 to 09, and the rest of the bytes are equal.
inline constexpr HostGuid kAssetId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x05);
inline constexpr HostGuid kTransitionAssetId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x06);
inline constexpr HostGuid kPageId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x07);
inline constexpr HostGuid kActorId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x08);
inline constexpr HostGuid kTransitionActorId = HOST_GUID(0x5E1D0A00, 0x2B3C, 0x4D5E, 0x8F, 0x60, 0x71, 0x82, 0x93, 0xA4, 0xB5, 0x09);

// Runs a command through the shell and gathers what it prints, joining lines longer than the
// buffer from their pieces. Closing line ends are cut so that callers can compare with a plain
// literal. A command that can't be started gives an empty string.
std::string Output(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Two lowercase digits per byte in stored order, the form python's bytes.fromhex reads back: the
// bytes 5 and 0 become "0500". The buffer of three holds the two digits and their NUL.
std::string Hex(const std::vector<uint8_t>& bytes) {
    std::string s;
    char b[3];
    for (uint8_t c : bytes) {
        std::snprintf(b, sizeof b, "%02x", c);
        s += b;
    }
    return s;
}

class Assets : public DXTestHost {
protected:
    // The assets have to go before the base class runs its checks, because it counts the host
    // blocks, values and interface references still alive and would report theirs as left behind.
    void TearDown() override {
        for (auto& r : fObjects) x->DestroyRaw(r);
        fObjects.clear();
        DXTestHost::TearDown();
    }

    // The fixture keeps ownership through fObjects, so callers use the returned pointer without
    // releasing it. It stays good when the vector grows, since it is copied out of the element.
    IXtraAsset* NewAsset(const HostGuid& id = kAssetId) {
        fObjects.push_back(x->CreateRaw(id, IID_Asset));
        return static_cast<IXtraAsset*>(fObjects.back().iface);
    }
    // Asks the asset for another of its interfaces. A successful query hands over a reference, so
    // the caller must release the result, or the tear-down check on held interfaces or blocks can
    // fail.
    template <class I>
    I* Other(IXtraAsset* a, const HostGuid& iid) {
        void* out = nullptr;
        EXPECT_EQ(a->vtbl->QueryInterface(a, &iid, &out), HOST_OK);
        return static_cast<I*>(out);
    }

    // Slot 3 with the instance at element 0, as the host passes it.
    Value Call(IXtraAsset* a, const char* method, std::vector<Value> args = {}, HostResult* rc = nullptr) {
        // One element more than the arguments: element 0 stays an empty value in the instance's
        // place, and argument i goes to i + 1. A call with 2 and 3 therefore passes a count of 3.
        std::vector<HostValue> raw(args.size() + 1, HostValue{});
        for (size_t i = 0; i < args.size(); ++i) raw[i + 1] = h.Materialize(args[i]);
        HostValue out{};
        const HostResult r = a->vtbl->CallMethod(a, h.SymbolNumber(method), int32_t(raw.size()), raw.data(), &out);
        // The values made for the call belong to this side and are dropped once it returns. The
        // result is adopted whatever the code says, because a call that reports "not handled" may
        // still have written one.
        for (HostValue& v : raw) h.Drop(v);
        if (rc) *rc = r;
        return h.Adopt(out);
    }
    // The output is replaced on failure too, so a test that reuses one variable sees void after an
    // unanswered request and not the value of an earlier one.
    HostResult Get(IXtraAsset* a, const char* prop, Value* value) {
        HostValue out{};
        const HostResult r = a->vtbl->GetProp(a, h.SymbolNumber(prop), &out);
        *value = h.Adopt(out);
        return r;
    }
    HostResult Set(IXtraAsset* a, const char* prop, const Value& v) {
        HostValue raw = h.Materialize(v);
        const HostResult r = a->vtbl->SetProp(a, h.SymbolNumber(prop), &raw);
        h.Drop(raw);
        return r;
    }
    // Settings for assets made after this call: default size, capabilities,
    // how saving goes (0 well, 1 false, 2 throws), whether the fallback handles.
    void Setup(int32_t w, int32_t hgt, int32_t caps = 0x15, int32_t saveMode = 0, int32_t fallbackHandles = 0) {
        // The settings are given through an asset made just for this call, which stays in fObjects
        // until tear-down. All five are sent each time, so arguments left out go back to the
        // defaults here; tests call Setup(0, 0) to start from known ones.
        Call(NewAsset(), "setup",
             {Value::Int(w), Value::Int(hgt), Value::Int(caps), Value::Int(saveMode), Value::Int(fallbackHandles)});
    }
    // Lingo lists count from 1 and the vector from 0, so item 1 becomes element 0. The tests read
    // width adjustments at 0, the fallback's method number and argument count at 1 and 2, runs of
    // "m" at 3, and the drawing mode and rectangle from 4 on.
    std::vector<int32_t> Seen(IXtraAsset* a) {
        const Value v = Call(a, "seen");
        std::vector<int32_t> r;
        for (int32_t i = 1; i <= v.Count(); ++i) r.push_back(v.Item(i).AsInt());
        return r;
    }
    // Starting from -1 makes a slot that answers HOST_OK without writing show up, since 0 is a
    // value some tests expect.
    HostRect DefaultRect(IXtraAsset* a) {
        HostRect r{-1, -1, -1, -1};
        EXPECT_EQ(a->vtbl->GetDefaultRect(a, &r), HOST_OK);
        return r;
    }

    // What NewAsset made and TearDown destroys. A test that destroys an element earlier must also
    // remove it, or it would be destroyed twice.
    std::vector<host::RawObject> fObjects;
};

TEST_F(Assets, DefaultRectComesFromTheDescriptionInHostOrder) {
    // The rectangles are written top, left, bottom, right, so 50 wide and 20 high ends in 20, 50.
    // A zero is replaced by 32 for each side on its own: 0 by 7 gives 32 wide and 7 high.
    const struct { int32_t w, h; HostRect rect; } cases[] = {
        {0, 0, {0, 0, 32, 32}},
        {50, 20, {0, 0, 20, 50}},
        {0, 7, {0, 0, 7, 32}},
    };
    for (const auto& c : cases) {
        Setup(c.w, c.h);
        const HostRect r = DefaultRect(NewAsset());
        EXPECT_EQ(std::vector<int32_t>({r.top, r.left, r.bottom, r.right}),
                  std::vector<int32_t>({c.rect.top, c.rect.left, c.rect.bottom, c.rect.right}))
            << c.w << "x" << c.h;
    }
    // A transition asset has no size of its own.
    const HostRect t = DefaultRect(NewAsset(kTransitionAssetId));
    // The helper filled the rectangle with -1, so these zeros were written by the asset; the 32
    // that stands in for a zero size of the plain asset doesn't apply here.
    EXPECT_EQ(t.bottom, 0);
    EXPECT_EQ(t.right, 0);
}

TEST_F(Assets, PropertiesGoThroughGetAndSetMethodsOrAreNotHandled) {
    IXtraAsset* a = NewAsset();
    Value v;
    // Set as "foo" and read as "FOO": the match between a property name and its methods ignores
    // case.
    EXPECT_EQ(Set(a, "foo", Value::Int(7)), HOST_OK);
    EXPECT_EQ(Get(a, "FOO", &v), HOST_OK);
    EXPECT_EQ(v, Value::Int(7));
    // Unknown, declined by its method, or thrown: not handled, nothing handed over.
    for (const char* prop : {"bar", "declines", "throws"}) {
        EXPECT_EQ(Get(a, prop, &v), HOST_E_PROPERTY_NOT_HANDLED) << prop;
        EXPECT_TRUE(v.IsVoid()) << prop;
    }
    EXPECT_EQ(Set(a, "bar", Value::Int(1)), HOST_E_PROPERTY_NOT_HANDLED);
    // The whole name is looked up, however long.
    EXPECT_EQ(Get(a, "aPropertyWhoseNameRunsPastSixtyFourCharactersOfTheSymbolBuffer", &v), HOST_OK);
    EXPECT_EQ(v, Value::Str("long"));
}

// A second asset is made before the question is put, so the answer also covers a creation after
// the first. The bracket depth of 0 shows that each bracket opened on the way was closed again.
TEST_F(Assets, ClassLevelHookRunsOnceBeforeTheFirstAsset) {
    IXtraAsset* a = NewAsset();
    NewAsset();
    EXPECT_EQ(Call(a, "initInfo"), Value::List({Value::Int(1), Value::Int(1)}));
    EXPECT_EQ(h.BracketDepth(), 0);
}

TEST_F(Assets, HostArgumentsOutsideTheirRangeGiveFailuresNotCrashes) {
    IXtraAsset* a = NewAsset();
    auto* events = Other<IXtraEventList>(a, IID_EventList);
    char buf[4] = {'x', 'x', 'x', 'x'};
    // With no room even for the NUL nothing may be written, which the four x's show afterwards.
    // INT32_MIN is among the sizes because taking one from it would overflow.
    for (int32_t size : {0, -1, INT32_MIN}) {
        EXPECT_EQ(events->vtbl->GetEventText(events, buf, size), HOST_OK);
        EXPECT_EQ(events->vtbl->GetDisplayName(events, buf, size), HOST_OK);
    }
    EXPECT_EQ(std::string(buf, 4), "xxxx");
    EXPECT_EQ(events->vtbl->GetEventText(events, nullptr, 100), HOST_OK);
    events->vtbl->Release(events);

    // Counts that do not match the array, and missing outputs.
    HostValue out{};
    // The count includes the instance at element 0, so 1 already means no arguments. With no array
    // behind it, each of these counts has to add up to 0 without an element being read.
    for (int32_t count : {-5, 0, 1}) {
        EXPECT_EQ(a->vtbl->CallMethod(a, h.SymbolNumber("sum"), count, nullptr, &out), HOST_OK) << count;
        EXPECT_EQ(h.Adopt(out), Value::Int(0)) << count;
        // Adopt has taken over the value in the slot, so the slot is emptied before the next round
        // uses it.
        out = HostValue{};
    }
    // Here the count promises two arguments but there is neither an array to read nor a place for
    // the result, and the call still succeeds.
    EXPECT_EQ(a->vtbl->CallMethod(a, h.SymbolNumber("sum"), 3, nullptr, nullptr), HOST_OK);
    EXPECT_EQ(a->vtbl->GetProp(a, h.SymbolNumber("foo"), nullptr), HOST_OK);
    EXPECT_EQ(a->vtbl->SetProp(a, h.SymbolNumber("foo"), nullptr), HOST_OK);
    EXPECT_EQ(a->vtbl->GetProp(a, 0, &out), HOST_E_PROPERTY_NOT_HANDLED);
    // A missing output is a failure for these slots, while GetProp above and Query19 below answer
    // HOST_OK to one. The loop can hold the four slots together because they share one signature.
    EXPECT_NE(a->vtbl->GetDefaultRect(a, nullptr), HOST_OK);
    EXPECT_NE(a->vtbl->NewActor(a, nullptr), HOST_OK);
    for (auto slot : {a->vtbl->Query11, a->vtbl->GetPropsSize, a->vtbl->Query16, a->vtbl->GetDataSize})
        EXPECT_NE(slot(a, nullptr), HOST_OK);
    EXPECT_EQ(a->vtbl->Query19(a, nullptr), HOST_OK);
    // Saving and loading without a stream give their own failure codes, the same ones a stream
    // that refuses gives.
    EXPECT_EQ(a->vtbl->SaveProps(a, nullptr), HOST_E_SAVE_FAILED);
    EXPECT_EQ(a->vtbl->LoadData(a, nullptr), HOST_E_LOAD_FAILED);
    const HostRect r{0, 0, 1, 1};
    EXPECT_EQ(a->vtbl->Draw(a, nullptr, &r), HOST_OK);
}

TEST_F(Assets, SizePropertiesAdjustStoreAndTellTheHostOnlyOnChange) {
    Setup(0, 0);
    IXtraAsset* a = NewAsset();
    // Without a callback there is nobody to tell, and nothing breaks.
    EXPECT_EQ(Set(a, "width", Value::Int(40)), HOST_OK);
    // The left edge is 0, so the right edge is the width itself.
    EXPECT_EQ(DefaultRect(a).right, 40);

    // Each callback comes with a reference that this test owns and must release, apart from those
    // the asset takes for itself.
    IMoaUnknown* first = h.NewCallback();
    IMoaUnknown* cb = h.NewCallback();
    ASSERT_EQ(a->vtbl->SetCallback(a, first), HOST_OK);
    // A second callback replaces the first, whose references are let go; the
    // same one again changes nothing.
    ASSERT_EQ(a->vtbl->SetCallback(a, cb), HOST_OK);
    ASSERT_EQ(a->vtbl->SetCallback(a, cb), HOST_OK);
    first->vtbl->Release(first);

    // The notice goes to the callback as the host passed it, not to the
    // interfaces the asset queried from it.
    Set(a, "width", Value::Int(80));
    // Going from 40 to 80 is one change and one notice. Setting 80 again leaves the count at 1.
    EXPECT_EQ(h.SizeChangedCount(cb), 1);
    EXPECT_EQ(h.QueriedSizeChangedCount(cb), 0);
    Set(a, "width", Value::Int(80));
    EXPECT_EQ(h.SizeChangedCount(cb), 1);
    EXPECT_EQ(h.SizeChangedCount(first), 0);
    // The class's adjustment runs every time and may change the value.
    Set(a, "width", Value::Int(5000));
    Set(a, "height", Value::Int(9));
    // 5000 is adjusted to 1000, which still differs from 80 and gives the second notice; the
    // height going to 9 gives the third.
    EXPECT_EQ(h.SizeChangedCount(cb), 3);
    EXPECT_EQ(h.QueriedSizeChangedCount(cb), 0);
    const HostRect r = DefaultRect(a);
    EXPECT_EQ(r.right, 1000);
    EXPECT_EQ(r.bottom, 9);
    // Four width settings reached the adjustment, 40, 80, 80 and 5000, including the repeated one
    // that sent no notice. The height setting isn't counted here.
    EXPECT_EQ(Seen(a)[0], 4);

    // Capability bit 5 leaves the size to the class.
    Setup(0, 0, 0x20);
    IXtraAsset* fixed = NewAsset();
    ASSERT_EQ(fixed->vtbl->SetCallback(fixed, cb), HOST_OK);
    Set(fixed, "width", Value::Int(80));
    // The width of 80 is not stored, so the rectangle keeps the default of 32, and with no change
    // there is no notice: the count shared with the first asset stays at 3.
    EXPECT_EQ(DefaultRect(fixed).right, 32);
    EXPECT_EQ(h.SizeChangedCount(cb), 3);
    // The asset's references to the callback go with the asset.
    ASSERT_EQ(a->vtbl->SetCallback(a, nullptr), HOST_OK);
    x->DestroyRaw(fObjects[fObjects.size() - 1]);
    fObjects.pop_back();
    cb->vtbl->Release(cb);
}

TEST_F(Assets, MethodsGetTheirArgumentsFromElementOneAndFallBack) {
    Setup(0, 0);
    IXtraAsset* a = NewAsset();
    HostResult rc = 0;
    // 2 + 3 over two arguments: the instance at element 0 is not passed.
    EXPECT_EQ(Call(a, "sum", {Value::Int(2), Value::Int(3)}, &rc), Value::Int(502));
    EXPECT_EQ(rc, HOST_OK);

    // Names starting with get_ or set_, in any case, skip the named methods.
    for (const char* name : {"Get_x", "SET_foo", "nothing"}) {
        EXPECT_EQ(Call(a, name, {Value::Int(1)}, &rc), Value::Str("fallback")) << name;
        EXPECT_EQ(rc, HOST_E_METHOD_NOT_HANDLED) << name;
        EXPECT_EQ(Seen(a)[1], h.SymbolNumber(name)) << name;
        EXPECT_EQ(Seen(a)[2], 1) << name;
    }
    // With the last setting at 1 the same call gives the same result, but the fallback now counts
    // as an answer and the code is HOST_OK.
    Setup(0, 0, 0x15, 0, 1);
    EXPECT_EQ(Call(NewAsset(), "Get_x", {}, &rc), Value::Str("fallback"));
    EXPECT_EQ(rc, HOST_OK);
}

TEST_F(Assets, RecursionThroughTheHostIsRefusedAtDepthOneHundred) {
    Setup(0, 0);
    IXtraAsset* a = NewAsset();
    // Each handler calls back into the asset and, when refused, tries once
    // more; the cap only keeps a guard that lets the stack grow from hanging.
    std::vector<HostResult> codes;
    // Every run of "m" calls this handler, which calls "m" again, so the stack grows until the
    // guard refuses. Codes are stored as calls return, which puts those of the deepest calls
    // first.
    h.SetHandler("again", [&](host::Host&, const std::vector<Value>&) {
        for (int attempt = 0; attempt < 2 && codes.size() < 1000; ++attempt) {
            HostResult rc = 0;
            Call(a, "m", {Value::Str("again")}, &rc);
            codes.push_back(rc);
            // A call that ran isn't repeated. Without this each level would call twice, and the
            // number of calls would double with every level.
            if (rc == HOST_OK) break;
        }
        return Value::Void();
    });
    // Only the messages of the refusals may be left for the count of notices below.
    h.ClearNotices();
    HostResult rc = 0;
    // The outer call answers 1, the number of its own run, although 99 more runs took place inside
    // it.
    EXPECT_EQ(Call(a, "m", {Value::Str("again")}, &rc), Value::Int(1));
    EXPECT_EQ(rc, HOST_OK);
    // 99 nested calls run; the 100th and its retry are refused while the
    // frames below are still live.
    EXPECT_EQ(Seen(a)[3], 100);
    // Two refusals at the deepest level and one success for each of the 99 nested calls make 101
    // codes, the refusals at 0 and 1. The outer call isn't among them, since its code goes to rc.
    ASSERT_EQ(codes.size(), 101u);
    EXPECT_EQ(codes[0], HOST_E_METHOD_NOT_HANDLED);
    EXPECT_EQ(codes[1], HOST_E_METHOD_NOT_HANDLED);
    for (size_t i = 2; i < codes.size(); ++i) EXPECT_EQ(codes[i], HOST_OK) << i;
    ASSERT_EQ(h.Notices().size(), 2u);
    for (const host::Notice& n : h.Notices()) {
        EXPECT_EQ(n.kind, "message");
        EXPECT_EQ(n.text, "ERR: Recursive loop detected: \"m\"\r");
    }

    // The depth is back at 0: a new call runs.
    EXPECT_EQ(Call(a, "m", {Value::Str("none")}, &rc), Value::Int(101));
    EXPECT_EQ(rc, HOST_OK);
}

TEST_F(Assets, StoredDataGoesThroughHostStreams) {
    Setup(0, 0);
    IXtraAsset* a = NewAsset();
    Set(a, "foo", Value::Int(5));
    int32_t size = 0;
    EXPECT_EQ(a->vtbl->GetPropsSize(a, &size), HOST_OK);
    // Four bytes for the integer, two for the string's length and three for "abc".
    EXPECT_EQ(size, 9);
    EXPECT_EQ(a->vtbl->GetDataSize(a, &size), HOST_OK);
    EXPECT_EQ(size, 8);

    IMoaStream* s = h.NewStream();
    ASSERT_EQ(a->vtbl->SaveProps(a, s), HOST_OK);
    const std::vector<uint8_t> bytes = h.StreamBytes(s);
    // Python reads the bytes independently of the framework's own loading code: "<" means
    // little-endian without padding, then a signed 32-bit integer, an unsigned 16-bit length and
    // three characters, 9 bytes in all.
    EXPECT_EQ(Output("/usr/bin/python3 -c \"import struct,sys;print(struct.unpack('<iH3s',bytes.fromhex(sys.argv[1])))\" " +
                  Hex(bytes)),
              "(5, 3, b'abc')");
    // A second asset that never had foo set loads from the same stream, so the 5 can only have
    // come through the stored bytes.
    IXtraAsset* b = NewAsset();
    ASSERT_EQ(b->vtbl->LoadProps(b, s), HOST_OK);
    Value v;
    Get(b, "foo", &v);
    EXPECT_EQ(v, Value::Int(5));
    // The save and the load each opened the stream once, in that order, and nothing else did.
    EXPECT_EQ(h.StreamOpens(s), (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {0, 0}}));

    // Loads of too little data, refused opens and short writes fail.
    IMoaStream* empty = h.NewStream({1, 2});
    EXPECT_EQ(b->vtbl->LoadProps(b, empty), HOST_E_LOAD_FAILED);
    EXPECT_EQ(b->vtbl->LoadData(b, empty), HOST_E_LOAD_FAILED);
    h.RefuseStreamOpen(empty);
    EXPECT_EQ(b->vtbl->SaveProps(b, empty), HOST_E_SAVE_FAILED);
    EXPECT_EQ(b->vtbl->LoadProps(b, empty), HOST_E_LOAD_FAILED);
    // The refusal is lifted first, so that the next failure comes from the write limit alone: 5
    // bytes take the integer and half of the length.
    h.RefuseStreamOpen(empty, false);
    h.LimitStreamWrites(empty, 5);
    EXPECT_EQ(b->vtbl->SaveProps(b, empty), HOST_E_SAVE_FAILED);
    // Room for the integer and the string's length but not all its characters.
    for (int32_t room : {6, 7, 8}) {
        IMoaStream* cut = h.NewStream();
        h.LimitStreamWrites(cut, room);
        EXPECT_EQ(b->vtbl->SaveProps(b, cut), HOST_E_SAVE_FAILED) << room;
        cut->vtbl->Release(cut);
    }

    // A class that reports failure or throws: save fails, size is -1.
    for (int32_t mode : {1, 2}) {
        Setup(0, 0, 0x15, mode);
        IXtraAsset* failing = NewAsset();
        // The stream took a full save before, so the failure comes from the class. The size
        // request itself still answers HOST_OK and reports the trouble only through the -1.
        EXPECT_EQ(failing->vtbl->SaveProps(failing, s), HOST_E_SAVE_FAILED) << mode;
        EXPECT_EQ(failing->vtbl->GetPropsSize(failing, &size), HOST_OK);
        EXPECT_EQ(size, -1) << mode;
    }
    for (IMoaStream* st : {s, empty}) st->vtbl->Release(st);
}

TEST_F(Assets, CreatedActorsBelongToTheAssetThatAskedTheHost) {
    const struct { HostGuid asset, actor, iid; } cases[] = {
        {kAssetId, kActorId, IID_Sprite},
        {kTransitionAssetId, kTransitionActorId, IID_Transition},
    };
    // Both kinds of asset go the same way: NewActor has the host create the object, and the host's
    // last recorded request shows which class and interface were asked for. The actor is released
    // at the end of each round, while its asset still exists.
    for (const auto& c : cases) {
        IXtraAsset* a = NewAsset(c.asset);
        IMoaUnknown* actor = nullptr;
        ASSERT_EQ(a->vtbl->NewActor(a, &actor), HOST_OK);
        ASSERT_NE(actor, nullptr);
        ASSERT_FALSE(h.CreateRequests().empty());
        EXPECT_TRUE(SameGuid(h.CreateRequests().back().classId, c.actor));
        EXPECT_TRUE(SameGuid(h.CreateRequests().back().iid, c.iid));
        EXPECT_EQ(Call(a, "actorIsMine"), Value::Int(1));
        actor->vtbl->Release(actor);
    }
}

TEST_F(Assets, EventListAndDisplayNameFitTheHostBuffer) {
    IXtraAsset* a = NewAsset();
    auto* events = Other<IXtraEventList>(a, IID_EventList);
    char buf[64];
    ASSERT_EQ(events->vtbl->GetEventText(events, buf, sizeof buf), HOST_OK);
    EXPECT_STREQ(buf, "evt integer a, string b -- c\n");
    // Filling the buffer first shows where writing stops: with a size of 5 come four characters
    // and a NUL, and the sixth byte is still an x. The expected string needs its length of 6
    // given, or it would end at the NUL inside it.
    std::memset(buf, 'x', sizeof buf);
    events->vtbl->GetEventText(events, buf, 5);
    EXPECT_EQ(std::string(buf, 6), std::string("evt \0x", 6));
    events->vtbl->GetDisplayName(events, buf, sizeof buf);
    EXPECT_STREQ(buf, "Test Asset");
    events->vtbl->Release(events);
}

TEST_F(Assets, PropertyPageDescribesItselfAsOneLingoLiteral) {
    // The page isn't kept in fObjects, so this test destroys it itself before the tear-down counts
    // are taken.
    host::RawObject page = x->CreateRaw(kPageId, IID_PropertyPage);
    auto* p = static_cast<IXtraPropertyPage*>(page.iface);
    HostValue out{};
    ASSERT_EQ(p->vtbl->GetDescription(p, &out), HOST_OK);
    EXPECT_EQ(h.Adopt(out).AsString(),
              "[ #dxTestAssetPropPage: [ #comment: \"Test Asset\", #propertyDescriptionList: [ P ], "
              "#itemDescriptionList: [ I ] ] ]");
    x->DestroyRaw(page);
}

TEST_F(Assets, DrawRunsInCopyPenModeOnTheHostContextAndRestoresIt) {
    IXtraAsset* a = NewAsset();
    const Value canvas = Call(a, "makeCanvas", {Value::Int(8), Value::Int(6)});
    const std::vector<uint8_t> b = canvas.AsBytes();
    void* dc = nullptr;
    // The bytes hold the pointer's own representation, so it is copied out whole; the vector gives
    // no pointer-typed object to read it from.
    std::memcpy(&dc, b.data(), sizeof dc);
    ASSERT_NE(dc, nullptr);
    IHostGraphicsContext* g = h.NewGraphicsContext(dc);
    const HostRect r{1, 2, 4, 5};  // top, left, bottom, right
    EXPECT_EQ(a->vtbl->Draw(a, reinterpret_cast<IMoaUnknown*>(g), &r), HOST_OK);
    const std::vector<int32_t> seen = Seen(a);
    EXPECT_EQ(seen[4], 13);
    // The host gives top, left, bottom, right as 1, 2, 4, 5, and the class sees left, top, right,
    // bottom as 2, 1, 5, 4.
    EXPECT_EQ(std::vector<int32_t>(seen.begin() + 5, seen.end()), (std::vector<int32_t>{2, 1, 5, 4}));
    // Pixel 3, 2 lies inside the rectangle and has the drawn colour, while 0, 0 lies outside it
    // and is still 0. Both are read before the canvas is freed.
    const Value inside = Call(a, "canvasPixel", {Value::Int(3), Value::Int(2)});
    EXPECT_EQ(inside.Item(1), Value::Int(0x302010));
    EXPECT_EQ(inside.Item(2), Value::Int(4));  // the mode the canvas had before
    EXPECT_EQ(Call(a, "canvasPixel", {Value::Int(0), Value::Int(0)}).Item(1), Value::Int(0));
    Call(a, "freeCanvas");
    g->vtbl->Release(g);
}

TEST_F(Assets, OtherRequestsMapToTheirDefaultsInsideBrackets) {
    Setup(0, 0);
    IXtraAsset* a = NewAsset();
    // One variable serves all the queries, and each expected word differs from what it held before
    // (-1, 0, 3, 0, 1), so a slot that writes nothing is noticed.
    int32_t word = -1;
    EXPECT_EQ(a->vtbl->Request5(a, 1, 2), HOST_OK);
    EXPECT_EQ(a->vtbl->Request7(a, 1), HOST_OK);
    // The value decides here: 1 was accepted just above, 3 is refused with a code of its own.
    EXPECT_EQ(a->vtbl->Request7(a, 3), HOST_E_REFUSED_FLAGS);
    EXPECT_EQ(a->vtbl->Request10(a), HOST_OK);
    EXPECT_EQ(a->vtbl->Request15(a), HOST_OK);
    EXPECT_EQ(a->vtbl->Query11(a, &word), HOST_OK);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(a->vtbl->Query19(a, &word), HOST_OK);
    EXPECT_EQ(word, 3);
    EXPECT_EQ(a->vtbl->Query21(a, 1, &word), HOST_OK);
    EXPECT_EQ(word, 0);
    EXPECT_EQ(a->vtbl->Request20(a), HOST_OK);
    EXPECT_EQ(a->vtbl->Request22(a), HOST_OK);
    EXPECT_EQ(h.BracketDepth(), 0);
    // A class that throws inside the bracket still closes it.
    Setup(0, 0, 0x15, 2);
    IXtraAsset* throwing = NewAsset();
    // The exception doesn't reach the caller: the answer is HOST_OK with the word 1, where the
    // class that doesn't throw gave 3.
    EXPECT_EQ(throwing->vtbl->Query19(throwing, &word), HOST_OK);
    EXPECT_EQ(word, 1);
    EXPECT_EQ(h.BracketDepth(), 0);
}

// Registry entries: each key's type and bytes, the numbers read back by
// python's struct, the icons by ImageMagick.
class AssetRegistry : public DXTestHost {
protected:
    // Looks a class up in a fresh list of registrations and copies the match to fFound. The
    // pointer returned is good until the next successful lookup overwrites that copy; an unknown
    // class gives null and leaves the copy alone.
    const host::RegistryEntry* Entry(const HostGuid& cls) {
        for (const host::RegistryEntry& e : fEntries = x->Registrations())
            if (SameGuid(e.classId, cls)) {
                fFound = e;
                return &fFound;
            }
        return nullptr;
    }
    // Keys come out in the order they were registered, so comparing the list checks order as well
    // as presence.
    static std::vector<std::string> Keys(const host::RegistryEntry& e) {
        std::vector<std::string> k;
        for (const host::DictEntry& d : e.keys) k.push_back(d.key);
        return k;
    }
    // Lets python decode a key's bytes: 02 00 00 00 with "<i" gives "2". An absent key gives
    // "missing", so it fails as a comparison instead of a null access. Empty data is passed as a
    // quoted empty argument so that argv[1] exists.
    static std::string Unpack(const char* format, const host::DictEntry* d) {
        if (!d) return "missing";
        return Output(std::string("/usr/bin/python3 -c \"import struct,sys;print(struct.unpack('") + format +
                   "',bytes.fromhex(sys.argv[1]))[0])\" " + (d->data.empty() ? "''" : Hex(d->data)));
    }
    std::vector<host::RegistryEntry> fEntries;
    host::RegistryEntry fFound;
};

TEST_F(AssetRegistry, AssetEntryHoldsItsKeysWithTypesAndSizes) {
    const host::RegistryEntry* e = Entry(kAssetId);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(SameGuid(e->interfaceId, IID_Asset));
    EXPECT_EQ(Keys(*e), (std::vector<std::string>{"symbolString", "displayNameString", "displayCategoryString",
                                                  "actorType", "assetCaps", "colorIcon", "BWIcon", "safeForShockwave"}));
    EXPECT_EQ(e->Find("symbolString")->Text(), "dxTestAsset");
    // "dxTestAsset" has 11 characters; the stored data is one byte longer than the text.
    EXPECT_EQ(e->Find("symbolString")->data.size(), 12u);
    EXPECT_EQ(e->Find("actorType")->type, HOST_DICT_INTEGER);
    EXPECT_EQ(Unpack("<i", e->Find("actorType")), "1");
    EXPECT_EQ(e->Find("assetCaps")->type, HOST_DICT_BYTES);
    EXPECT_EQ(Unpack("<I", e->Find("assetCaps")), std::to_string(2 + 8 + 0x200));  // bits 0, 2, 4
    EXPECT_EQ(e->Find("safeForShockwave")->type, HOST_DICT_BOOLEAN);
    // True is stored as the byte 0xFF, not 1; the transition asset below has 0 for false.
    EXPECT_EQ(e->Find("safeForShockwave")->data, std::vector<uint8_t>{0xFF});

    // The icons are the bitmaps of the icons folder, byte for byte, and
    // ImageMagick reads them once a file header is put before them.
    const struct { const char* key; const char* file; const char* identified; } icons[] = {
        {"colorIcon", "DXTEST_ICON.dib", "16 16 8"},
        {"BWIcon", "DXTEST_ICON_BW.dib", "16 16 1"},
    };
    for (const auto& icon : icons) {
        const host::DictEntry* d = e->Find(icon.key);
        ASSERT_NE(d, nullptr) << icon.key;
        EXPECT_EQ(d->type, HOST_DICT_BYTES);
        std::ifstream in(std::string(DX_TEST_ICON_DIR "/") + icon.file, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(d->data, file) << icon.key;
        const std::string path = ::testing::TempDir() + icon.key + ".bmp";
        {
            // A bitmap file is a 14-byte header followed by the bytes stored here, which start
            // with a 40-byte information header. The bits per pixel are at its offset 14 and the
            // number of colours used at 32.
            const uint32_t total = uint32_t(14 + d->data.size());
            const uint32_t colors = d->data[32] | d->data[33] << 8;
            const uint16_t bits = uint16_t(d->data[14] | d->data[15] << 8);
            // No colour count means a full table of 4-byte entries: 8 bits give 14 + 40 + 4 * 256
            // = 1078, 1 bit gives 62. The offset can thus need two bytes in the header.
            const uint32_t offset = 14 + 40 + 4 * (colors ? colors : (bits <= 8 ? 1u << bits : 0u));
            // The stream lives in a block of its own so that it is closed, and the file complete,
            // before identify reads it.
            std::ofstream out(path, std::ios::binary);
            const uint8_t header[14] = {'B', 'M', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16), 0, 0, 0, 0, 0,
                                        uint8_t(offset), uint8_t(offset >> 8), 0, 0};
            out.write(reinterpret_cast<const char*>(header), 14);
            out.write(reinterpret_cast<const char*>(d->data.data()), std::streamsize(d->data.size()));
        }
        // The format asks for width, height and depth. Error output is joined in, so a failure
        // shows what ImageMagick said.
        EXPECT_EQ(Output("identify -format '%w %h %z' " + path + " 2>&1"), icon.identified) << icon.key;
        std::remove(path.c_str());
    }
}

TEST_F(AssetRegistry, TransitionAssetAddsItsKeysAndHasNoIconsWithoutBitmaps) {
    const host::RegistryEntry* e = Entry(kTransitionAssetId);
    ASSERT_NE(e, nullptr);
    // The transition keys stand between assetCaps and safeForShockwave, and neither icon key is
    // present.
    EXPECT_EQ(Keys(*e), (std::vector<std::string>{"symbolString", "displayNameString", "displayCategoryString",
                                                  "actorType", "assetCaps", "transitionCaps",
                                                  "transitionDefaultChunkSize", "transitionDefaultArea",
                                                  "transitionDefaultDuration", "safeForShockwave"}));
    EXPECT_EQ(Unpack("<i", e->Find("actorType")), "2");
    // Bits 0, 3, 4 and 6: a transition asset has no value for bits 4 and 6.
    EXPECT_EQ(Unpack("<I", e->Find("assetCaps")), std::to_string(2 + 0x30));
    // f1 and f2 set, f3 clear: 1 + 4.
    EXPECT_EQ(e->Find("transitionCaps")->type, HOST_DICT_BYTES);
    EXPECT_EQ(Unpack("<I", e->Find("transitionCaps")), "5");
    const struct { const char* key; const char* value; } words[] = {
        {"transitionDefaultChunkSize", "4"}, {"transitionDefaultArea", "1"}, {"transitionDefaultDuration", "1500"}};
    for (const auto& w : words) {
        EXPECT_EQ(e->Find(w.key)->type, HOST_DICT_INTEGER) << w.key;
        EXPECT_EQ(Unpack("<i", e->Find(w.key)), w.value) << w.key;
    }
    EXPECT_EQ(e->Find("safeForShockwave")->data, std::vector<uint8_t>{0});
}

TEST_F(AssetRegistry, PropertyPageNamesItsAssetsMemberPath) {
    const host::RegistryEntry* e = Entry(kPageId);
    ASSERT_NE(e, nullptr);
    EXPECT_TRUE(SameGuid(e->interfaceId, IID_PropertyPage));
    ASSERT_EQ(e->keys.size(), 1u);
    EXPECT_EQ(e->keys[0].key, "VDLPath");
    EXPECT_EQ(e->keys[0].type, HOST_DICT_TEXT);
    // After the line break comes the asset's symbol name, the same text its own entry holds as
    // symbolString.
    EXPECT_EQ(e->keys[0].Text(), "member\ndxTestAsset");
    // Actors register no entry of their own.
    EXPECT_EQ(Entry(kActorId), nullptr);
    // Counts all entries of the test Xtra, so a class added to or taken from its registration
    // changes this number.
    EXPECT_EQ(x->Registrations().size(), 8u);
}

} // namespace

// The in-process host against a small C Xtra: loading, method numbers, value round
// trips, global handlers, leak and misuse detection, handlers, notices, dictionaries.
#include "host/InProcessHost.h"

#include "host/HostImpl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using host::Value;

std::string TinyPath() { return TINY_XTRA_PATH; }

// Loads the test Xtra into a fresh host for each test and notes the block and value counts after
// loading, so what the load itself keeps is not taken for a leak. Locals of a test body are gone
// before the fixture destroys h.
class TinyHost : public ::testing::Test {
 protected:
  void SetUp() override {
    x = &h.Load(TinyPath());
    blocks = h.LiveBlocks();
    values = h.LiveValues();
  }
  // Call this once the test's objects and values are out of scope, which is why tests put them in
  // an inner block. Interface references are held to zero, not to a count noted at load.
  void ExpectBaseline() {
    EXPECT_EQ(h.LiveBlocks(), blocks);
    EXPECT_EQ(h.LiveValues(), values);
    EXPECT_EQ(h.OutstandingInterfaceRefs(), 0);
  }
  host::Host h;
  host::Xtra* x = nullptr;
  size_t blocks = 0, values = 0;
};

TEST_F(TinyHost, LoadReadsClassTableRegistrationAndMethodNumbers) {
  EXPECT_EQ(x->Name(), "TinyXtra");
  ASSERT_EQ(x->ClassTable().size(), 4u);
  EXPECT_EQ(0, std::memcmp(&x->ClassTable()[1].interfaceId, &IID_IMoaMmXScript, 16));
  EXPECT_EQ(x->RegisterResult(), HOST_OK);
  // The comment line takes no number; marks are kept apart from the name.
  EXPECT_EQ(x->MethodNumber("new"), 0);
  // Lookup by name ignores letter case.
  EXPECT_EQ(x->MethodNumber("ADD"), 2);
  EXPECT_EQ(x->MethodNumber("globalUpper"), 6);
  // A method's number is also its index in Methods(), so 6 is globalUpper again.
  EXPECT_EQ(x->Methods()[6].mark, '*');
  EXPECT_EQ(x->Methods()[7].mark, '+');
  // An unknown name gives -1, since 0 is a real number, that of "new".
  EXPECT_EQ(x->MethodNumber("nothing"), -1);
  auto regs = x->Registrations();
  ASSERT_EQ(regs.size(), 1u);
  ASSERT_EQ(regs[0].keys.size(), 2u);
  EXPECT_EQ(regs[0].keys[0].key, "msgTable");
  EXPECT_EQ(regs[0].keys[0].data.size(), x->MsgTable().size() + 1);  // text size 0 stores the NUL
  // The second key holds a single byte with the value 1.
  EXPECT_EQ(regs[0].keys[1].data, std::vector<uint8_t>{1});
  EXPECT_TRUE(h.Faults().empty());
}

// Sends one or more values of each kind except object through the Xtra's echo method, including
// empty and nested ones, and expects them back unchanged with nothing left allocated.
TEST_F(TinyHost, EveryValueKindSurvivesARoundTripThroughTheSlots) {
  const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 0xFF};
  const Value cases[] = {
      Value::Void(),
      Value::Int(-7),
      Value::Float(2.5),
      Value::Str(""),
      Value::Str("text with spaces"),
      Value::Sym("Month"),
      Value::List({}),
      Value::List({Value::Int(1), Value::List({Value::Str("a")}), Value::Sym("b")}),
      Value::PropList({}),
      Value::PropList({{"year", Value::Int(2024)}, {"name", Value::Str("x")}}),
      Value::Point(10, 20),
      Value::Rect(1, 2, 3, 4),
      Value::Vector(1.5f, -2.0f, 3.25f),
      Value::Color(0x123456),
      Value::PaletteIndex(3),
      Value::Bytes(bytes),
  };
  {
    host::Object obj = x->New();
    for (const Value& v : cases) {
      Value r = obj.Call("echo", {v});
      // Compares a literal with a host value, which works because equality reads both through the
      // same accessors.
      EXPECT_EQ(r, v) << v.Print() << " came back as " << r.Print();
      // Equality ignores the case of symbols, so the printed form is compared as well: "month"
      // coming back for "Month" would fail only here.
      EXPECT_EQ(r.Print(), v.Print());
    }
    // A host value passed back in is lent, not copied.
    Value list = obj.Call("echo", {cases[7]});
    // The list is already a host value here, unlike the literals in the loop, so this covers the
    // other way of passing an argument.
    EXPECT_EQ(obj.Call("echo", {list}), list);
  }
  ExpectBaseline();
  EXPECT_TRUE(h.Faults().empty());
}

// All components differ, so swapping any two of them on the way through would show. A square or a
// zero point would hide it.
TEST_F(TinyHost, PointsAndRectsKeepTheHostOrder) {
  host::Object obj = x->New();
  Value p = obj.Call("echo", {Value::Point(10, 20)});
  EXPECT_EQ(p.AsPoint().h, 10);
  EXPECT_EQ(p.AsPoint().v, 20);
  HostRect r = obj.Call("echo", {Value::Rect(1, 2, 3, 4)}).AsRect();
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, 4);
}

TEST_F(TinyHost, CallsCountTheInstanceAndGlobalsGetVoid) {
  {
    host::Object obj = x->New();
    // No arguments are passed, yet the count is 1: the instance takes the first place.
    EXPECT_EQ(obj.Call("argCount").AsInt(), 1);
    // Calls by number instead of by name; the lookup by name is left to MethodNumber.
    EXPECT_EQ(obj.Call(x->MethodNumber("add"), {Value::Int(2), Value::Int(3)}).AsInt(), 5);
    EXPECT_EQ(x->CallGlobal("globalUpper", {Value::Str("abc")}).AsString(), "ABC");
    EXPECT_THROW(x->CallGlobal("add", {}), host::HostError);  // not marked "*"
    // An unknown method name throws on the host side instead of returning void.
    EXPECT_THROW(obj.Call("noSuchMethod"), host::HostError);
  }
  ExpectBaseline();
}

TEST_F(TinyHost, LeaksDoubleFreesAndDeadValuesAreCaught) {
  host::Object obj = x->New();
  // Taken after New so that only the value leaked by the next call makes the difference.
  const size_t withObject = h.LiveValues();
  obj.Call("leak");
  EXPECT_EQ(h.LiveValues(), withObject + 1);
  obj.Call("doubleFree");
  EXPECT_EQ(h.BadFrees(), 1u);
  ASSERT_EQ(h.Faults().size(), 1u);
  EXPECT_NE(h.Faults()[0].find("twice"), std::string::npos);

  IMoaMmValue* mv = h.ValueInterface();
  HostValue v;
  ASSERT_EQ(mv->vtbl->IntegerValue(mv, 5, &v), HOST_OK);
  // A plain copy of the struct takes no reference, so it still names the value after v is dropped.
  HostValue stale = v;
  EXPECT_EQ(mv->vtbl->Drop(mv, &v), HOST_OK);
  int32_t i = 0;
  // A dropped value is refused with an error code rather than read.
  EXPECT_EQ(mv->vtbl->GetInteger(mv, &stale, &i), HOST_E_BAD_VALUE);
  EXPECT_EQ(mv->vtbl->Drop(mv, &stale), HOST_E_BAD_VALUE);
  // One fault from the double free, one from reading the stale value and one from dropping it.
  EXPECT_EQ(h.Faults().size(), 3u);
}

TEST_F(TinyHost, AFailedRecordAllocationCreatesNothing) {
  // Set after SetUp has loaded the Xtra, so the failure meets New and not the load.
  h.FailAllocation(1);
  EXPECT_THROW(x->New(), host::HostError);
  // The failed New must leave the counts as they were after loading: no half-made instance stays
  // behind.
  ExpectBaseline();
  host::Object ok = x->New();  // only that one allocation failed
  EXPECT_TRUE(ok.Valid());
}

TEST_F(TinyHost, HandlersAndNoticesReachTheHost) {
  std::vector<host::Notice> seen;
  // The sink holds seen by reference, so seen has to be alive whenever a notice arrives.
  h.SetNoticeSink([&](const host::Notice& n) { seen.push_back(n); });
  // Registered as "Twice" but called as "twice" below, so this also covers the case-blind lookup.
  // at(0) throws if the argument is missing.
  h.SetHandler("Twice", [](host::Host&, const std::vector<Value>& args) { return Value::Int(args.at(0).AsInt() * 2); });
  {
    host::Object obj = x->New();
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("twice"), Value::Int(21)}).AsInt(), 42);
    ASSERT_EQ(h.HandlerCalls().size(), 1u);
    // The call log keeps arguments as printed text, so the integer 21 appears as "21".
    EXPECT_EQ(h.HandlerCalls()[0].args, std::vector<std::string>{"21"});
    obj.Call("notify", {Value::Str("careful")});
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text, "careful");
    EXPECT_EQ(seen[0].caption, "Tiny");
    // The Xtra reads its own registry entry through the borrowed cache and dictionary.
    EXPECT_EQ(obj.Call("dictRead", {Value::Str("msgTable")}).AsString(), x->MsgTable());
    // A key that is not in the dictionary comes back as void, not as a failed call.
    EXPECT_TRUE(obj.Call("dictRead", {Value::Str("missing")}).IsVoid());
  }
  ExpectBaseline();
}

TEST_F(TinyHost, WithoutAPlayerHandlerCallsFindNone) {
  h.SetPlayerPresent(false);
  host::Object obj = x->New();
  EXPECT_TRUE(obj.Call("callHandler", {Value::Str("twice"), Value::Int(1)}).IsVoid());
  // The call log stays empty too, so the attempt is not recorded as a handler call.
  EXPECT_TRUE(h.HandlerCalls().empty());
}

TEST_F(TinyHost, UnloadReleasesWhatIsLeftAndAsksTheXtra) {
  host::Object kept = x->New();
  // CanUnloadNow() returns the Xtra's function and the second pair of parentheses calls it. The
  // Xtra refuses while kept is alive.
  EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
  // Assigning an empty Object gives up the last instance the test holds; without this, Unload
  // would report it.
  kept = host::Object();
  EXPECT_EQ(h.Unload(*x), HOST_OK);  // the global instance goes first
  EXPECT_TRUE(h.Faults().empty());
  EXPECT_EQ(h.Find("tinyxtra"), nullptr);
}

TEST(HostUnload, InstancesLeftAtUnloadAreReleasedAndReported) {
  host::Host h;
  host::Xtra& x = h.Load(TINY_XTRA_PATH);
  // Deliberately kept past Unload, the opposite of the test above.
  host::Object left = x.New();
  // Unload still succeeds. The leftover instance shows up as a fault, not in the result.
  EXPECT_EQ(h.Unload(x), HOST_OK);
  ASSERT_EQ(h.Faults().size(), 1u);
  EXPECT_NE(h.Faults()[0].find("still alive"), std::string::npos);
  // The Object outlives its Xtra, so a call must throw instead of jumping into unloaded code.
  EXPECT_THROW(left.Call(2, {Value::Int(1), Value::Int(2)}), host::HostError);
  // Printing still works: XtraName gives an empty string once the Xtra is gone.
  EXPECT_EQ(left.AsValue().Print(), "<Xtra child \"\">");
}

TEST(HostMsgTable, CommentsTakeNoNumberAndBlanksMayRun) {
  std::string name;
  const std::string text =
      "xtra   kavSample  -- a comment after the name\r\n"
      "new            object me\n"
      "-- Functions\n"
      "\n"
      "   * CheckWord object me, String word -- Returns true\n"
      "+kavcGet2DBezier object   me, object   pntStart\n"
      "forget object me\n";
  auto m = host::ParseMsgTable(text, &name);
  // The name ends at the first blank, so neither the trailing comment nor the carriage return gets
  // into it.
  EXPECT_EQ(name, "kavSample");
  // Seven lines give four methods: the header, the comment line and the blank line do not count.
  ASSERT_EQ(m.size(), 4u);
  // A mark of 0 means that the line had neither "*" nor "+".
  const std::pair<const char*, char> expected[] = {{"new", 0}, {"CheckWord", '*'}, {"kavcGet2DBezier", '+'}, {"forget", 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(m[i].name, expected[i].first);
    EXPECT_EQ(m[i].mark, expected[i].second);
    // Numbers run without gaps: forget is on the seventh line but gets number 3.
    EXPECT_EQ(m[i].number, i);
  }
}

TEST(HostFailures, RefusedInterfacesAndFailedStores) {
  host::Host h;
  IHostCallback* cb = h.Callback();
  // Starts non-null so that the check below proves that a refused query clears the pointer, rather
  // than leaving it as it was.
  void* out = &h;
  h.RefuseInterface(IID_IHostVectorValue);
  EXPECT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostVectorValue, &out), HOST_E_BAD_INTERFACE);
  EXPECT_EQ(out, nullptr);
  // Passing false lifts the refusal, and the same query then succeeds.
  h.RefuseInterface(IID_IHostVectorValue, false);
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostVectorValue, &out), HOST_OK);
  // The successful query handed out a reference, which has to be given back.
  static_cast<IHostVectorValue*>(out)->vtbl->Release(static_cast<IHostVectorValue*>(out));

  // Must be set before Load, because the Xtra registers itself during loading.
  h.FailDictStore(2, HOST_E_FAILED);
  host::Xtra& x = h.Load(TINY_XTRA_PATH);  // its second store fails
  // Load does not throw when registration fails; the code is kept for the caller to look at.
  EXPECT_EQ(x.RegisterResult(), HOST_E_FAILED);
  ASSERT_EQ(x.Registrations().size(), 1u);
  EXPECT_EQ(x.Registrations()[0].keys.size(), 1u);  // the first store stays
}

TEST(HostLists, SlotsAreOneBasedAndSetPastTheEndAppends) {
  host::Host h;
  IMoaMmValue* mv = h.ValueInterface();
  IMoaMmList* ml = h.ListInterface();
  HostValue list, a, b, out;
  ASSERT_EQ(ml->vtbl->NewList(ml, &list), HOST_OK);
  mv->vtbl->IntegerValue(mv, 7, &a);
  mv->vtbl->IntegerValue(mv, 8, &b);
  EXPECT_EQ(ml->vtbl->Append(ml, &list, &a), HOST_OK);
  EXPECT_EQ(ml->vtbl->SetItem(ml, &list, 2, &b), HOST_OK);  // count + 1 appends
  // The count is 2 by now, so setting item 4 would leave a gap at 3 and is refused.
  EXPECT_EQ(ml->vtbl->SetItem(ml, &list, 4, &b), HOST_E_BAD_ARGUMENT);
  EXPECT_EQ(ml->vtbl->Count(ml, &list), 2);
  EXPECT_EQ(ml->vtbl->GetItem(ml, &list, 0, &out), HOST_E_BAD_ARGUMENT);
  ASSERT_EQ(ml->vtbl->GetItem(ml, &list, 2, &out), HOST_OK);
  // Adopt takes over the value that GetItem handed out, so there is no Drop for out.
  EXPECT_EQ(h.Adopt(out).AsInt(), 8);
  // The list must not depend on the caller's values: it still prints both items after these are
  // dropped.
  mv->vtbl->Drop(mv, &a);
  mv->vtbl->Drop(mv, &b);
  EXPECT_EQ(h.Adopt(list).Print(), "[7, 8]");
  // The temporary made by Adopt(list) has already died at the end of its statement, taking the
  // list and its items along.
  EXPECT_EQ(h.LiveValues(), 0u);
}

TEST(HostLists, PropertiesCompareAsLingoSymbols) {
  host::Host h;
  IMoaMmValue* mv = h.ValueInterface();
  IMoaMmList* ml = h.ListInterface();
  HostValue plist, key, other, v, out;
  HostSymbol s1, s2;
  ml->vtbl->NewPropList(ml, &plist);
  mv->vtbl->SymbolOfText(mv, "Column", &s1);
  mv->vtbl->SymbolOfText(mv, "COLUMN", &s2);
  // Both spellings give one symbol number, so keys can be compared as numbers.
  EXPECT_EQ(s1, s2);
  mv->vtbl->SymbolValue(mv, s1, &key);
  mv->vtbl->SymbolValue(mv, s2, &other);
  mv->vtbl->IntegerValue(mv, 3, &v);
  // SetByProp only replaces the value of an existing key. Adding a key takes AppendPair.
  EXPECT_EQ(ml->vtbl->SetByProp(ml, &plist, &key, &v), HOST_E_NOT_FOUND);
  EXPECT_EQ(ml->vtbl->AppendPair(ml, &plist, &key, &v), HOST_OK);
  // Looks the pair up with the key made from the other spelling.
  ASSERT_EQ(ml->vtbl->GetByProp(ml, &plist, &other, &out), HOST_OK);
  EXPECT_EQ(h.Adopt(out).AsInt(), 3);
  EXPECT_EQ(ml->vtbl->Append(ml, &plist, &v), HOST_E_BAD_VALUE);  // not a linear list
  for (HostValue* p : {&key, &other, &v}) mv->vtbl->Drop(mv, p);
  // The name keeps the spelling seen first, "Column", although "COLUMN" was asked for later.
  EXPECT_EQ(h.Adopt(plist).Print(), "[#Column: 3]");
  EXPECT_EQ(h.LiveValues(), 0u);
}

TEST(HostServices, InfoTextsDictionariesAndHandles) {
  host::HostOptions o;
  o.runMode = "Projector";
  host::Host h(o);
  IHostCallback* cb = h.Callback();
  IHostAppInfo* info = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostAppInfo, reinterpret_cast<void**>(&info)), HOST_OK);
  // Room for four characters and the NUL, shorter than "Projector" on purpose.
  char buf[5];
  EXPECT_EQ(info->vtbl->GetInfo(info, HOST_INFO_RUN_MODE, buf, sizeof buf), HOST_OK);
  EXPECT_STREQ(buf, "Proj");  // cut to the buffer, NUL-terminated
  EXPECT_EQ(info->vtbl->GetInfo(info, 9, buf, sizeof buf), HOST_E_BAD_ARGUMENT);
  info->vtbl->Release(info);

  IHostHandles* hs = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostHandles, reinterpret_cast<void**>(&hs)), HOST_OK);
  HostHandle hd = hs->vtbl->Alloc(hs, 3);
  EXPECT_EQ(hs->vtbl->Size(hs, hd), 3);
  EXPECT_NE(hs->vtbl->Lock(hs, hd), nullptr);
  EXPECT_EQ(hs->vtbl->Unlock(hs, hd), HOST_OK);
  EXPECT_EQ(hs->vtbl->Free(hs, hd), HOST_OK);
  // Asking for the size of a freed handle gives -1 and is noted as a fault, which the last check
  // counts.
  EXPECT_EQ(hs->vtbl->Size(hs, hd), -1);
  hs->vtbl->Release(hs);
  EXPECT_EQ(h.LiveHandles(), 0u);
  EXPECT_EQ(h.OutstandingInterfaceRefs(), 0);
  EXPECT_EQ(h.Faults().size(), 1u);  // the size of the freed handle
}

TEST(HostMovie, AMemberValueTravelsThroughAHandle) {
  // The scratch-member round trip: value -> property -> media handle -> other member.
  host::Host h;
  IHostCallback* cb = h.Callback();
  IMoaDrPlayer* player = nullptr;
  IMoaDrMovie* movie = nullptr;
  IMoaDrCast* cast = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IMoaDrPlayer, reinterpret_cast<void**>(&player)), HOST_OK);
  ASSERT_EQ(player->vtbl->GetActiveMovie(player, &movie), HOST_OK);
  ASSERT_EQ(movie->vtbl->GetCast(movie, 1, &cast), HOST_OK);
  const HostSymbol field = h.SymbolNumber("field"), value = h.SymbolNumber("value"), handle = h.SymbolNumber("moaHandle");
  int32_t a = 0, b = 0;
  ASSERT_EQ(cast->vtbl->NextFreeMember(cast, 1, &a), HOST_OK);
  ASSERT_EQ(cast->vtbl->CreateMember(cast, a, field), HOST_OK);
  // The search runs again only after the first member exists; that is why it gives 2 and not 1.
  ASSERT_EQ(cast->vtbl->NextFreeMember(cast, 1, &b), HOST_OK);
  ASSERT_EQ(cast->vtbl->CreateMember(cast, b, field), HOST_OK);
  EXPECT_EQ(std::make_pair(a, b), std::make_pair(1, 2));
  IMoaDrCastMem *ma = nullptr, *mb = nullptr;
  ASSERT_EQ(cast->vtbl->GetMember(cast, a, &ma), HOST_OK);
  ASSERT_EQ(cast->vtbl->GetMember(cast, b, &mb), HOST_OK);
  HostValue v = h.Materialize(Value::List({Value::Str("abc")}));
  EXPECT_EQ(ma->vtbl->SetProp(ma, value, &v), HOST_OK);
  // Dropped before the member is read, so the member has to hold the value on its own.
  h.Drop(v);
  // Names the property and the form wanted; data starts null and GetMedia fills it.
  HostMediaRecord media{value, handle, nullptr, 0, {0, 0}};
  ASSERT_EQ(ma->vtbl->GetMedia(ma, &media), HOST_OK);
  ASSERT_NE(media.data, nullptr);
  ASSERT_EQ(mb->vtbl->AttachMedia(mb, &media), HOST_OK);  // takes the handle over
  HostValue got{};
  ASSERT_EQ(mb->vtbl->GetProp(mb, value, &got), HOST_OK);
  // The second member never had SetProp called on it, so the list can only have come through the
  // handle.
  EXPECT_EQ(h.Adopt(got).Print(), "[\"abc\"]");
  EXPECT_EQ(cast->vtbl->DeleteMember(cast, a), HOST_OK);
  EXPECT_EQ(cast->vtbl->DeleteMember(cast, b), HOST_OK);
  EXPECT_EQ(cast->vtbl->GetMember(cast, a, &ma), HOST_E_NOT_FOUND);
  for (IMoaUnknown* i : {reinterpret_cast<IMoaUnknown*>(ma), reinterpret_cast<IMoaUnknown*>(mb),
                         reinterpret_cast<IMoaUnknown*>(cast), reinterpret_cast<IMoaUnknown*>(movie),
                         reinterpret_cast<IMoaUnknown*>(player)})
    i->vtbl->Release(i);
  EXPECT_EQ(h.LiveValues(), 0u);
  // Zero shows that the handle went away with the member that took it over; the test does not free
  // it itself.
  EXPECT_EQ(h.LiveHandles(), 0u);
  EXPECT_EQ(h.OutstandingInterfaceRefs(), 0);
  EXPECT_TRUE(h.Faults().empty());
}

TEST(HostAssets, StreamsCallbacksAndGraphicsContexts) {
  host::Host h;
  IMoaStream* s = h.NewStream({1, 2, 3});
  uint8_t buf[4] = {9, 9, 9, 9};
  int32_t got = -1;
  EXPECT_EQ(s->vtbl->Read(s, buf, 4, &got), HOST_E_FAILED);  // a short read delivers nothing
  EXPECT_EQ(got, 0);
  EXPECT_EQ(buf[0], 9);
  // The same three bytes can still be read, so the refused read did not move the position. The
  // count pointer may be null.
  EXPECT_EQ(s->vtbl->Read(s, buf, 3, nullptr), HOST_OK);
  EXPECT_EQ(buf[2], 3);
  EXPECT_EQ(s->vtbl->Open(s, HOST_STREAM_WRITE, 0), HOST_OK);
  EXPECT_EQ(s->vtbl->Write(s, "ab", 2, nullptr), HOST_OK);
  // Opening for writing emptied the stream: two bytes were written and nothing of the old three is
  // left.
  EXPECT_EQ(h.StreamBytes(s), (std::vector<uint8_t>{'a', 'b'}));
  s->vtbl->Release(s);

  // The callback answers each callback identifier through an object of its own, and
  // counts the notices sent to itself apart from those sent to what was queried.
  IMoaUnknown* cb = h.NewCallback();
  IHostAssetCallback* asset = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostAssetCallback, reinterpret_cast<void**>(&asset)), HOST_OK);
  EXPECT_NE(reinterpret_cast<void*>(asset), reinterpret_cast<void*>(cb));
  IHostAssetCallback* again = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostAssetCallback, reinterpret_cast<void**>(&again)), HOST_OK);
  // A second query for the same identifier gives the same object, not a new one.
  EXPECT_EQ(again, asset);
  // Each query adds a reference, so this one is released while asset stays usable.
  again->vtbl->Release(again);
  IMoaUnknown* sprite = nullptr;
  ASSERT_EQ(cb->vtbl->QueryInterface(cb, &IID_IHostSpriteCallback, reinterpret_cast<void**>(&sprite)), HOST_OK);
  EXPECT_NE(reinterpret_cast<void*>(sprite), reinterpret_cast<void*>(asset));
  IMoaUnknown* unknown = nullptr;
  ASSERT_EQ(asset->vtbl->QueryInterface(asset, &IID_IMoaUnknown, reinterpret_cast<void**>(&unknown)), HOST_OK);
  // Asking the queried object for IMoaUnknown leads back to the callback, in line with the COM
  // identity rule.
  EXPECT_EQ(unknown, cb);
  unknown->vtbl->Release(unknown);
  // Sent through the queried object, so only the queried count goes up.
  asset->vtbl->SizeChanged(asset);
  EXPECT_EQ(h.SizeChangedCount(cb), 0);
  EXPECT_EQ(h.QueriedSizeChangedCount(cb), 1);
  // Sent straight to the callback, whose own count goes from 0 to 1 while the other stays at 1.
  reinterpret_cast<IHostAssetCallback*>(cb)->vtbl->SizeChanged(reinterpret_cast<IHostAssetCallback*>(cb));
  EXPECT_EQ(h.SizeChangedCount(cb), 1);
  EXPECT_EQ(h.QueriedSizeChangedCount(cb), 1);
  sprite->vtbl->Release(sprite);
  asset->vtbl->Release(asset);
  cb->vtbl->Release(cb);

  // Only its address is used, as a recognisable device context that must come back unchanged.
  int dc = 0;
  IHostGraphicsContext* g = h.NewGraphicsContext(&dc, 8);
  HostGraphicsInfo info{};
  ASSERT_EQ(g->vtbl->GetInfo(g, &info), HOST_OK);
  EXPECT_EQ(info.deviceContext, &dc);
  EXPECT_EQ(info.ink, 8);
  g->vtbl->Release(g);
  EXPECT_EQ(h.OutstandingInterfaceRefs(), 0);
  EXPECT_TRUE(h.Faults().empty());
}

TEST(HostFormat, MessageWindowForms) {
  // The precision reaches floats and the parts of a vector; the other kinds print the same at any
  // setting.
  struct Case {
    Value v;
    int precision;
    const char* text;
  } cases[] = {
      {Value::Int(42), 4, "42"},
      {Value::Float(3.5), 4, "3.5000"},
      {Value::Float(3.14159), 2, "3.14"},
      {Value::Float(2.6), 0, "3"},
      {Value::Float(-0.25), 1, "-0.2"},
      {Value::Str("text"), 4, "\"text\""},
      {Value::Sym("sym"), 4, "#sym"},
      {Value::List({Value::Int(1), Value::Int(2)}), 4, "[1, 2]"},
      {Value::List({}), 4, "[]"},
      {Value::PropList({{"year", Value::Int(2024)}}), 4, "[#year: 2024]"},
      {Value::PropList({}), 4, "[:]"},
      {Value::Void(), 4, "<Void>"},
      {Value::Point(1, 2), 4, "point(1, 2)"},
      {Value::Rect(1, 2, 3, 4), 4, "rect(1, 2, 3, 4)"},
      {Value::Vector(1, 2, 3), 4, "vector(1.0000, 2.0000, 3.0000)"},
      {Value::Vector(1, 2, 3), 1, "vector(1.0, 2.0, 3.0)"},
      {Value::Color(0xFF8000), 4, "rgb(255, 128, 0)"},
      {Value::Bool(true), 4, "1"},
  };
  // Float(-0.25) at one decimal lies exactly between two results, and "-0.2" expects the tie to go
  // to the even digit. Float(2.6) at precision 0 prints "3" without a point.
  for (const Case& c : cases) EXPECT_EQ(host::FormatValue(c.v, c.precision), c.text);
}

}  // namespace

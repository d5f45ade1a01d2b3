// kavCallSpan end to end through the in-process host: registration, status
// model and notices, memory methods, DLL calls, the worker thread, and what
// every failure returns.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "ThreadCount.h"
#include "host/InProcessHost.h"

namespace {

using callspan::test::threadCount;
using callspan::test::threadCountSettled;
using host::Value;

// Loads the built kavCallSpan.so, from XTRA_DIR or else the current directory, into an in-process
// host and calls its script methods by name. The fixtures give each test its own host and compare
// the live blocks and values before and after, so a leak fails the test that made it. Failures
// come back as minus a message number and leave the instance in an error status. The tests
// therefore call kavcInitialise or new after an error, and load the DLL again, since both drop it
// then.
std::string xtraPath() {
  const char* dir = std::getenv("XTRA_DIR");
  return std::string(dir ? dir : ".") + "/kavCallSpan.so";
}

// The Xtra carries its own message-box layer, which writes "[caption] text"
// lines to standard error when no display is present.
class Boxes {
 public:
  // gtest allows one capture of standard error at a time, so two of these must not overlap.
  Boxes() { testing::internal::CaptureStderr(); }
  // Ends the capture on the first call and keeps the text. Later calls, the destructor's among
  // them, return the kept text, as a second fetch without a running capture would fail.
  std::string Take() {
    if (!taken_) text_ = testing::internal::GetCapturedStderr();
    taken_ = true;
    return text_;
  }
  // Gives standard error back also when an ASSERT leaves the test before Take was called.
  ~Boxes() { Take(); }

 private:
  bool taken_ = false;
  std::string text_;
};

class CallSpan : public ::testing::Test {
 protected:
  host::Host h;
  // Points into h, so it is valid while the host lives.
  host::Xtra* x = nullptr;
  size_t blocks0 = 0, values0 = 0;

  // The counts are taken after the load, so what the Xtra holds from loading on is not counted as
  // a leak.
  void SetUp() override {
    x = &h.Load(xtraPath());
    blocks0 = h.LiveBlocks();
    values0 = h.LiveValues();
  }
  // Runs after the test body, when its local objects and values are already released. Instances
  // kept as fixture members must be dropped before this runs.
  void TearDown() override {
    EXPECT_EQ(h.LiveBlocks(), blocks0);
    EXPECT_EQ(h.LiveValues(), values0);
    // The streamed part is evaluated on failure alone, so Faults()[0] is not touched while the
    // list is empty.
    EXPECT_TRUE(h.Faults().empty()) << h.Faults()[0];
  }
  // A list the Xtra may change: it lives in the host and is lent to the call.
  Value list(std::vector<Value> items = {}) { return h.Adopt(h.Materialize(Value::List(std::move(items)))); }
  std::string lastNotice() { return h.Notices().empty() ? "" : h.Notices().back().text; }
  static int32_t num(const Value& v) { return v.AsInt(); }
};

TEST_F(CallSpan, RegistersItsMethodTableAndClasses) {
  EXPECT_EQ(x->RegisterResult(), HOST_OK);
  const std::string& t = x->MsgTable();
  EXPECT_EQ(t.substr(0, 17), "xtra kavCallSpan\n");
  // The match starts at a line break and includes the padding, so it checks whole lines, their
  // order and their column spacing.
  EXPECT_NE(t.find("\nnew    object me\nforget object me\nkavcInitialise             object me\n"), std::string::npos);
  EXPECT_NE(t.find("\nkavcCallDllFun             object me, string strFnName, string strArgFormat, object "
                   "lstArgList, string strRetValFormat, object lstRetValList, * nPackingSize\n"),
            std::string::npos);
  EXPECT_EQ(x->Methods().size(), 21u);
  // Numbers start at 0, so 20 is the last of the 21 methods and 21 is the first unknown one, which
  // later tests use to raise an error.
  EXPECT_EQ(x->MethodNumber("kavcGetStatus"), 20);

  // Without this flag a missing load-control entry would pass unnoticed, as the loop would then
  // check nothing.
  bool loadControl = false;
  for (const host::RegistryEntry& e : x->Registrations()) {
    if (std::memcmp(&e.interfaceId, &IID_XtraLoadControl, 16) != 0) continue;
    const host::DictEntry* k = e.Find("XtraLoadControlOptions");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->type, HOST_DICT_INTEGER);
    // Stops the test before the index below if the entry is not 4 bytes long.
    ASSERT_EQ(k->data.size(), 4u);
    EXPECT_EQ(k->data[0], 3);
    loadControl = true;
  }
  EXPECT_TRUE(loadControl);

  // Registration class, then the script class with its three interfaces.
  const auto& table = x->ClassTable();
  ASSERT_EQ(table.size(), 5u);
  EXPECT_EQ(std::memcmp(&table[1].interfaceId, &IID_IMoaRegister, 16), 0);
  EXPECT_EQ(std::memcmp(&table[3].interfaceId, &IID_IMoaMmXScript, 16), 0);
  EXPECT_EQ(std::memcmp(&table[4].interfaceId, &IID_ScriptCompanion, 16), 0);
  for (const auto& r : table) EXPECT_EQ(r.classWord, 0x1000043u);
}

TEST_F(CallSpan, EntryPointsFollowTheObjectProtocol) {
  const HostGuid unknown = HOST_GUID(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
  // A value to recognise: the refused call must leave it, and the two null procedures, as they
  // are.
  uint32_t size = 7;
  XtraCreateProc create = nullptr;
  XtraDestroyProc destroy = nullptr;
  EXPECT_EQ(x->GetClassForm()(&unknown, &size, &create, &destroy), HOST_E_BAD_CLASS);
  EXPECT_EQ(size, 7u);  // outputs untouched
  EXPECT_EQ(x->GetClassObject()(nullptr, nullptr, nullptr), HOST_E_BAD_CLASS);
  EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);

  host::RawObject raw = x->CreateRaw(x->ScriptClass(), IID_IMoaMmXScript);
  // One living object is enough to keep the library from being unloaded; the last line checks that
  // the answer changes back once it is destroyed.
  EXPECT_EQ(x->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
  // Starts as a non-null pointer so that the reset to null by the refused request can be seen.
  // GetClassForm above differs: it leaves its outputs alone.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(x->GetInterface()(raw.record, 0, &IID_IMoaRegister, &out), HOST_E_BAD_INTERFACE);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(x->GetInterface()(raw.record, 0, &IID_ScriptCompanion, &out), HOST_OK);
  auto* companion = static_cast<IXtraScriptCompanion*>(out);
  EXPECT_EQ(companion->vtbl->Nothing(companion), HOST_OK);
  // The successful request handed out a counted reference, which has to go back before the object
  // itself is destroyed.
  companion->vtbl->Release(companion);
  x->DestroyRaw(raw);
  EXPECT_EQ(x->CanUnloadNow()(), HOST_OK);
}

// Builds a host for each case, because the name and version are fixed when the host is made. The
// version has to be compared by number: as text, 10.1 would sort before 6.0. The name is
// case-sensitive, and a wrong name gives a different code from an old version.
TEST(CallSpanRegistration, RefusesOtherHostsAndOldVersions) {
  struct Case {
    const char* app;
    const char* version;
    HostResult expected;
  } cases[] = {{"Director", "6.0", HOST_OK},       {"Director", "10.1", HOST_OK},
               {"Director", "7", HOST_OK},         {"Director", "5.0", HOST_E_FAILED},
               {"Director", "5", HOST_E_FAILED},   {"Director", "", HOST_E_FAILED},
               {"director", "11.5", HOST_E_BAD_INTERFACE}};
  for (const Case& c : cases) {
    host::HostOptions o;
    o.appName = c.app;
    o.appVersion = c.version;
    host::Host h(o);
    host::Xtra* x = nullptr;
    // The load itself may throw on a refusal. Then the test can tell only that a refusal was
    // expected, not which code was given.
    try {
      x = &h.Load(xtraPath());
    } catch (const host::HostError&) {
      // A host that refuses the registration may refuse the Xtra too.
      EXPECT_NE(c.expected, HOST_OK) << c.app << " " << c.version;
      continue;
    }
    EXPECT_EQ(x->RegisterResult(), c.expected) << c.app << " " << c.version;
  }
}

TEST_F(CallSpan, StatusSymbolsFollowTheLifecycle) {
  host::Object o = x->New();
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#dllLoaded");
  EXPECT_EQ(num(o.Call("kavcDllFree")), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  EXPECT_EQ(num(o.Call("kavcRelease")), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#released");
  // After a release even kavcGetLastError is refused with 30; kavcInitialise leads back to ready.
  EXPECT_EQ(num(o.Call("kavcMemAlloc", {Value::Int(4)})), -30);
  EXPECT_EQ(num(o.Call("kavcGetLastError")), -30);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
}

TEST_F(CallSpan, ASecondNewKeepsALoadedDllAndReopensAReleasedInstance) {
  host::Object o = x->New();
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  // Called on an existing instance, new leaves a loaded DLL in place. After an error it drops the
  // DLL instead, as a later test shows.
  o.Call("new");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#dllLoaded");
  o.Call("kavcRelease");
  o.Call("new");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  Value a = o.Call("kavcMemAlloc", {Value::Int(4)});  // the interfaces are back
  // Addresses come back as floats and errors as negative integers, so the kind tells success from
  // failure.
  EXPECT_EQ(a.Kind(), HOST_VALUE_FLOAT);
  EXPECT_EQ(num(o.Call("kavcMemFree", {a})), 0);
}

TEST_F(CallSpan, InitialiseReportsAMissingInterfaceAndCanBeRetried) {
  host::Object o = x->New();
  // Takes the player away after the instance was made, so the failure happens in kavcInitialise
  // and not in the creation.
  h.SetPlayerPresent(false);
  EXPECT_EQ(num(o.Call("kavcInitialise")), -74);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#errorReported");  // the value interface was kept
  h.SetPlayerPresent(true);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
}

TEST_F(CallSpan, LongTextsAreCutToTheErrorObject) {
  host::Object o = x->New();
  // 2 + 1021 = 1023 characters, a length that is still accepted as a name. The load fails with 35,
  // and the message text around the name pushes the notice over 1023, where it is cut.
  const std::string name = "./" + std::string(1021, 'n');
  EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str(name)})), -35);
  EXPECT_EQ(lastNotice().size(), 1023u);
  EXPECT_EQ(lastNotice().substr(0, 13), "The DLL './nn");
}

TEST_F(CallSpan, UnknownMethodsAreErrorsWithTheHostCode) {
  host::Object o = x->New();
  // Calls by number, one past the last method. The notice must give both the number and the host's
  // code.
  EXPECT_EQ(num(o.Call(21, std::initializer_list<Value>{})), -67);
  EXPECT_NE(lastNotice().find("21"), std::string::npos);
  EXPECT_NE(lastNotice().find("0x80040004"), std::string::npos) << lastNotice();
  EXPECT_EQ(h.Notices().back().caption, "kavCallSpan error");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#errorReported");
  // Another unknown number is reported as 67 again, although the instance is already in the error
  // status, and it replaces 21 as the last error.
  EXPECT_EQ(num(o.Call(25, std::initializer_list<Value>{})), -67);
  // kavcGetLastError works in the error status: it returns the last code and shows its text again
  // under another caption.
  EXPECT_EQ(num(o.Call("kavcGetLastError")), -67);
  EXPECT_NE(lastNotice().find("25"), std::string::npos);
  EXPECT_EQ(h.Notices().back().caption, "kavCallSpan last error");
  // An error leaves status 5: memory methods refuse with notice 31, a box.
  Boxes boxes;
  EXPECT_EQ(num(o.Call("kavcMemAlloc", {Value::Int(4)})), -31);
  EXPECT_EQ(boxes.Take(), "[kavCallSpan notice] An error was reported: call kavcInitialise or kavcRelease first\n");
}

TEST_F(CallSpan, NoticesForTheWrongStatus) {
  host::Object o = x->New();
  // Each of these three needs something that is not there: a loaded DLL, then a worker for the
  // other two.
  EXPECT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("kt_add"), Value::Str(""), list(), Value::Str(""), list()})), -32);
  EXPECT_EQ(num(o.Call("kavcGetFunThreadResults", {list(), list()})), -28);
  EXPECT_EQ(num(o.Call("kavcKillFunThread")), -33);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");  // notices change nothing
  EXPECT_EQ(h.Notices().size(), 0u);                     // and go to a box, not the notifier
  // Q and B take 9 bytes, which packing 8 rounds up to 16 and packing 4 to 12.
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("{Q B}")})), 16);
  EXPECT_EQ(num(o.Call("kavcSetPackingSize", {Value::Int(4)})), 0);
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("{Q B}")})), 12);
  // 3 is no valid packing. Unlike the notices above this is an error, so kavcInitialise has to
  // follow.
  EXPECT_EQ(num(o.Call("kavcSetPackingSize", {Value::Int(3)})), -57);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("{Q B}")})), 16);  // initialise resets it to 8

  o.Call("kavcRelease");
  // The status is checked before the arguments: Int(1) suits neither kavcDllLoad nor
  // kavcMemSizeOf, yet the answer is 30 for each method.
  for (const char* m : {"kavcMemAlloc", "kavcMemSizeOf", "kavcDllLoad", "kavcSetPackingSize", "kavcGetLastError"})
    EXPECT_EQ(num(o.Call(m, {Value::Int(1)})), -30) << m;
}

TEST_F(CallSpan, MemoryBlocksWriteReadAndFree) {
  host::Object o = x->New();
  Value a = o.Call("kavcMemAlloc", {Value::Int(16)});
  ASSERT_EQ(a.Kind(), HOST_VALUE_FLOAT);
  // The outer list holds one entry per format item, and a structure is one item, so its values sit
  // in a list of their own.
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {a, Value::Str("{B D W}"),
                                            Value::List({Value::List({Value::Int(1), Value::Int(2), Value::Int(3)})})})),
            0);
  Value out = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {a, Value::Str("{B D W}"), out})), 0);
  // B and W come back as integers, D as a float, since an unsigned 32-bit value may not fit a
  // signed integer.
  EXPECT_EQ(out.Print(), "[[1, 2.0000, 3]]");
  // Each error leaves status 5; initialise leads out of it.
  auto fails = [&](std::initializer_list<Value> args) {
    // The code is saved first, then the status is cleared so that the next case does not stop at
    // the error status. The raw block survives kavcInitialise, so a stays usable.
    int32_t r = num(o.Call("kavcMemSetValues", args));
    o.Call("kavcInitialise");
    return r;
  };
  // An s item needs a separate text block, which kavcMemSetValues refuses; kavcManagedMemSetValues
  // accepts such items.
  EXPECT_EQ(fails({a, Value::Str("s8"), Value::List({Value::Str("x")})}), -60);
  EXPECT_EQ(fails({Value::Float(0), Value::Str("D"), Value::List({})}), -59);
  // Five D items need 20 bytes and the block has 16.
  EXPECT_EQ(fails({a, Value::Str("(5 D)"), Value::List({})}), -49);  // past the end of the block
  EXPECT_EQ(fails({a, Value::Str("D"), Value::List({}), Value::Int(3)}), -57);
  EXPECT_EQ(fails({Value::Float(-8), Value::Str("D"), Value::List({})}), -55);
  // Without braces the first item alone is measured, so D D gives 4 and {D D} gives 8.
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("D D")})), 4);
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("{D D}")})), 8);
  // Packing 1 leaves no gap after B: 1 + 4 = 5.
  EXPECT_EQ(num(o.Call("kavcMemSizeOf", {Value::Str("{B D}"), Value::Int(1)})), 5);
  EXPECT_EQ(num(o.Call("kavcMemFree", {a})), 0);
  EXPECT_EQ(num(o.Call("kavcMemFree", {a})), -49);  // a second free never reaches the host
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(o.Call("kavcMemAlloc", {Value::Int(-1)})), -53);
  EXPECT_EQ(h.BadFrees(), 0u);
}

// A byte count given as a float is read whole: one of 2^31 or more is too
// large (message 45), never the low 32 bits of it (4294967304.0 is not 8).
TEST_F(CallSpan, FloatCountsPast32BitsAreTooLargeNotWrapped) {
  host::Object o = x->New();
  // 4294967304 is 2^32 + 8 and -4294967288 is -2^32 + 8, so cutting either to 32 bits would give a
  // harmless-looking 8. The sign has to be judged on the whole float, and NaN is answered like a
  // negative count.
  const struct {
    double count;
    int32_t result;
  } cases[] = {
      {4294967304.0, -45}, {4294967296.0, -45}, {2147483648.0, -45}, {3e9, -45}, {1e300, -45},
      {-4294967288.0, -53}, {-1.0, -53}, {std::nan(""), -53},
  };
  for (const char* method : {"kavcManagedMemAlloc", "kavcMemAlloc"}) {
    for (const auto& c : cases) {
      EXPECT_EQ(num(o.Call(method, {Value::Float(c.count)})), c.result) << method << " " << c.count;
      if (c.result == -45) {
        EXPECT_NE(lastNotice().find("too large"), std::string::npos) << lastNotice();
      }
      // Clears the error so that the next count is judged on its own and not refused for the
      // status.
      EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
    }
  }
  // A float that holds a count whole is that count.
  Value m = o.Call("kavcManagedMemAlloc", {Value::Float(8.0)});
  ASSERT_EQ(m.Kind(), HOST_VALUE_FLOAT);
  // Two D items fill 8 bytes exactly and three need 12, so this pair of calls shows that the block
  // has the 8 bytes asked for.
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {m, Value::Str("(2 D)"), Value::List({Value::List({})})})), 0);
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {m, Value::Str("(3 D)"), Value::List({Value::List({})})})), -49);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  // A packing size past 32 bits is no packing size, not its low bits (8).
  EXPECT_EQ(num(o.Call("kavcSetPackingSize", {Value::Float(4294967304.0)})), -57);
}

TEST_F(CallSpan, RawBlocksAreFreedThroughAnyInstanceOnce) {
  host::Object a = x->New(), b = x->New();
  // Counted after both instances exist, so that the difference is the raw block alone.
  const size_t live = h.LiveBlocks();
  Value block = a.Call("kavcMemAlloc", {Value::Int(24)});
  ASSERT_EQ(block.Kind(), HOST_VALUE_FLOAT);
  EXPECT_EQ(h.LiveBlocks(), live + 1);
  // Instance b writes to and frees a block that a made, so raw blocks are known across instances
  // and not by their maker only.
  EXPECT_EQ(num(b.Call("kavcMemSetValues", {block, Value::Str("D"), Value::List({Value::Int(5)})})), 0);
  EXPECT_EQ(num(b.Call("kavcMemFree", {block})), 0);
  EXPECT_EQ(h.LiveBlocks(), live);
  // Freed twice, or never made: a numbered error, never a second free.
  EXPECT_EQ(num(a.Call("kavcMemFree", {block})), -49);
  EXPECT_EQ(num(b.Call("kavcInitialise")), 0);
  // 4096 was never handed out, and it gets the same answer as a block that is already freed.
  EXPECT_EQ(num(b.Call("kavcMemFree", {Value::Float(4096)})), -49);
  // A block outlives the instance that made it.
  EXPECT_EQ(num(b.Call("kavcInitialise")), 0);
  block = b.Call("kavcMemAlloc", {Value::Int(8)});
  // Assigning an empty object drops the instance while its block is still in use.
  b = host::Object();
  // a is still in the error status from its refused second free and has to leave it before it can
  // free this block.
  EXPECT_EQ(num(a.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(a.Call("kavcMemFree", {block})), 0);
  EXPECT_EQ(h.BadFrees(), 0u);
}

TEST_F(CallSpan, ManagedBlocksLiveUntilFreedOrReleased) {
  host::Object o = x->New();
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {Value::Float(0)})), 0);
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {Value::Float(4096)})), 0);  // empty list: nothing
  Value a = o.Call("kavcManagedMemAlloc", {Value::Int(16)});
  Value b = o.Call("kavcManagedMemAlloc", {Value::Int(8)});
  // The text goes into a managed block of its own, and a holds that block's address followed by
  // the D.
  EXPECT_EQ(num(o.Call("kavcManagedMemSetValues", {a, Value::Str("s10 D"), Value::List({Value::Str("hi"), Value::Int(9)})})), 0);
  Value out = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {a, Value::Str("s10"), out})), 0);
  EXPECT_EQ(out.Print(), "[\"hi\"]");
  // The string block's address, read back as a pointer-sized item, frees it.
  Value p = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {a, Value::Str("P"), p})), 0);
  // Item counts from 1, so this is the first value read.
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {p.Item(1)})), 0);
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {b})), 0);
  // The answer depends on the list: with a still on it an unknown address is error 49, while the
  // same request on an empty list returned 0 above.
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {b})), -49);  // a remains on the list
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(o.Call("kavcManagedMemFree", {a})), 0);  // freed by the release: the list is empty
  a = o.Call("kavcManagedMemAlloc", {Value::Int(16)});
  // The values must come as a list even for a single item; a bare integer is error 42.
  EXPECT_EQ(num(o.Call("kavcManagedMemSetValues", {a, Value::Str("D"), Value::Int(1)})), -42);
}

TEST_F(CallSpan, FailedWriteLeavesNoTemporaryBlocks) {
  host::Object o = x->New();
  Value a = o.Call("kavcMemAlloc", {Value::Int(16)});
  // The array has room for three values and gets one, which is error 46. An empty inner list is
  // accepted elsewhere in these tests, a partly filled one is not.
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {a, Value::Str("D (3 D)"), Value::List({Value::Int(1), Value::List({Value::Int(1)})})})), -46);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  // No error 121: the failed write left no temporary block behind.
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {a, Value::Str("S4"), Value::List({Value::Str("abc")})})), 0);
  EXPECT_EQ(num(o.Call("kavcMemFree", {a})), 0);
}

TEST_F(CallSpan, HandlesPassThroughAScratchMember) {
  host::Object o = x->New();
  Value a = o.Call("kavcMemAlloc", {Value::Int(16)});
  Value in = Value::List({Value::Str("carried"), Value::Int(7)});
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {a, Value::Str("I"), Value::List({in})})), 0);
  EXPECT_FALSE(h.HasMember(1, 1));  // the scratch member is gone again
  Value out = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {a, Value::Str("I"), out})), 0);
  EXPECT_EQ(out.Print(), "[[\"carried\", 7]]");
  EXPECT_FALSE(h.HasMember(1, 1));
  EXPECT_EQ(num(o.Call("kavcMemFree", {a})), 0);
  // The handle made by the write must be gone too, not just the block that held its address.
  EXPECT_EQ(h.LiveHandles(), 0u);
}

// Adds an instance with the test library loaded. Tests that call kavcInitialise lose that library
// and load it again before the next native call.
class CallSpanDll : public CallSpan {
 protected:
  host::Object o;
  void SetUp() override {
    // The base loads the Xtra first; x is null until then.
    CallSpan::SetUp();
    o = x->New();
    ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  }
  void TearDown() override {
    // The instance is a member and would outlive the base check, whose counts would then include
    // what it still holds.
    o = host::Object();
    CallSpan::TearDown();
  }
  // Returns the printed result list on success and the return code as text on failure, so one
  // comparison covers both outcomes. The list is adopted by the host because the Xtra fills it in
  // place.
  std::string call(const char* fn, const char* argFormat, Value args, const char* resultFormat, int32_t* rc = nullptr) {
    Value r = list();
    int32_t code = num(o.Call("kavcCallDllFun", {Value::Str(fn), Value::Str(argFormat), args, Value::Str(resultFormat), r}));
    if (rc) *rc = code;
    return code == 0 ? r.Print() : std::to_string(code);
  }
};

TEST_F(CallSpanDll, CallsWithEveryKindOfArgumentAndResult) {
  EXPECT_EQ(call("kt_add", "D D", list({Value::Int(2), Value::Int(40)}), "d"), "[42]");
  EXPECT_EQ(call("kt_minus_one", "", list(), "D"), "[4294967295.0000]");
  EXPECT_EQ(call("kt_square", "F", list({Value::Float(0.5)}), "F"), "[0.2500]");
  EXPECT_EQ(call("kt_sum", "Q Q", list({Value::Float(1), Value::Float(2.5)}), "Q"), "[3.5000]");
  EXPECT_EQ(call("kt_triple_struct", "D", list({Value::Int(1)}), "{d d d}"), "[[1, 2, 3]]");
  Value text = list({Value::Str(""), Value::Int(16)});
  // The full text has 17 characters and the buffer takes 16, so the last letter is lost and all 16
  // are read back.
  EXPECT_EQ(call("kt_fill", "s16 D", text, "d"), "[16]");
  EXPECT_EQ(text.Print(), "[\"filled by kt_fil\", 16]");
  Value counter = list({Value::Int(5)});
  EXPECT_EQ(call("kt_inc", "*D", counter, ""), "[]");
  EXPECT_EQ(counter.Print(), "[6.0000]");
  EXPECT_EQ(call("kt_dec", "D D", list({Value::Int(10), Value::Int(3)}), "d"), "[7]");  // decorated name
  // The empty inner list leaves the structure's input values out; after the call it holds what the
  // function wrote.
  Value packed = list({Value::List({})});
  Value r = list();
  // The trailing 1 is the packing for this call and has to match the p1 structure of the function.
  EXPECT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("kt_mix_fill_p1"), Value::Str("*{B D W Q (3 W) B}"), packed,
                                          Value::Str(""), r, Value::Int(1)})),
            0);
  EXPECT_EQ(packed.Print(), "[[171, 3735928559.0000, 4660, 2.5000, [1, 2, 65535], 127]]");
}

TEST_F(CallSpanDll, FailuresReturnMinusTheirMessage) {
  EXPECT_EQ(call("kt_missing", "", list(), ""), "-36");
  EXPECT_NE(lastNotice().find("kt_missing"), std::string::npos);
  // Clears the error and drops the loaded library, which is why the test library is loaded again
  // further down before kt_add is called.
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str("./nope.so")})), -35);
  EXPECT_NE(lastNotice().find("./nope.so"), std::string::npos);
  // An empty name would give the host program itself.
  for (const char* blank : {"", "   ", " \t "}) {
    EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
    EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str(blank)})), -35) << '"' << blank << '"';
  }
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  // An S3 text lies in the argument block itself and takes 3 bytes, not a whole number of 32-bit
  // words.
  EXPECT_EQ(call("kt_add", "S3", list({Value::Str("ab")}), "d"), "-51");
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  // X is no known format item, and this is reported as 50 even though the argument list is empty
  // as well.
  EXPECT_EQ(call("kt_add", "D D X", list(), "d"), "-50");
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  EXPECT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("kt_add"), Value::Str("D D"), list(), Value::Str("d"), list(), Value::Int(3)})), -57);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str(std::string(1100, 'a'))})), -34);  // never cut to 1023
}

TEST_F(CallSpanDll, LibcFunctions) {
  // Loading over an already loaded library replaces it, with no kavcDllFree in between.
  EXPECT_EQ(num(o.Call("kavcDllLoad", {Value::Str("libc.so.6")})), 0);
  EXPECT_EQ(call("strlen", "s32", list({Value::Str("hello")}), "d"), "[5]");
  EXPECT_EQ(call("abs", "D", list({Value::Int(-7)}), "d"), "[7]");
}

// A C-style flow keeps a pointer a function gave back into a text argument
// (strchr's result, strtol's end) and writes through it after the call: the
// argument's copy is gone by then, so the write is refused, on the host's
// thread and after a worker call alike, and the heap stays sound.
TEST_F(CallSpanDll, PointersIntoACallsTemporaryBlocksAreRefusedOnceTheCallEnds) {
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str("libc.so.6")})), 0);
  // 1500 + 1 + 499 = 2000 characters, as many as s2000 takes. The x sits 1500 bytes into the
  // block, so the refusal has to cover addresses inside a block and not just its start.
  const std::string text = std::string(1500, 'a') + "x" + std::string(499, 'b');
  Value r = list();
  ASSERT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("strchr"), Value::Str("s2000 D"),
                                          list({Value::Str(text), Value::Int('x')}), Value::Str("P"), r})), 0);
  const Value found = r.Item(1);
  ASSERT_EQ(found.Kind(), HOST_VALUE_FLOAT);
  // A write through the stale pointer is error 62 and a read is error 61, and each leaves the
  // error status.
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {found, Value::Str("B"), Value::List({Value::Int(65)})})), -62);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  Value out = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {found, Value::Str("S1"), out})), -61);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str("libc.so.6")})), 0);

  // strtol's end pointer, stored by the function through a pointer argument.
  Value args = list({Value::Str("1234 and more " + std::string(1980, 'z')), Value::Float(0), Value::Int(10)});
  r = list();
  ASSERT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("strtol"), Value::Str("s2000 *P D"), args, Value::Str("d"), r})), 0);
  EXPECT_EQ(r.Print(), "[1234]");
  // The function stored this pointer through *P, and it reached the script with the arguments that
  // are read back after the call, not as the result.
  const Value end = args.Item(2);
  ASSERT_EQ(end.Kind(), HOST_VALUE_FLOAT) << args.Print();
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {end, Value::Str("S4"), Value::List({Value::Str("oops")})})), -62);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);

  // The same on the worker thread: its blocks are gone once the results are in.
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str("libc.so.6")})), 0);
  // The worker call takes no result list; the results are handed over later by
  // kavcGetFunThreadResults.
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("strchr"), Value::Str("s2000 D"),
                                                list({Value::Str(text), Value::Int('x')}), Value::Str("P")})), 0);
  r = list();
  int32_t got = 0;
  // 0 means still running, so the loop ends on 1 or on a negative error and gives up after about a
  // second.
  for (int k = 0; k < 500 && got == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    got = num(o.Call("kavcGetFunThreadResults", {list(), r}));
  }
  ASSERT_EQ(got, 1);
  const Value workerFound = r.Item(1);
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {workerFound, Value::Str("B"), Value::List({Value::Int(65)})})), -62);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);

  // The heap is whole: new blocks are made, written and read.
  for (int k = 0; k < 4; ++k) {
    // 750 D items are 3000 bytes, so each write covers its whole block and would run into damage
    // left by a stray write.
    Value m = o.Call("kavcManagedMemAlloc", {Value::Int(3000)});
    ASSERT_EQ(m.Kind(), HOST_VALUE_FLOAT);
    EXPECT_EQ(num(o.Call("kavcMemSetValues", {m, Value::Str("(750 D)"), Value::List({Value::List({})})})), 0);
  }
}

// Memory that a called function allocates is its own, also where the Xtra's
// freed blocks lay: the Xtra keeps those from the heap while it refuses them.
TEST_F(CallSpanDll, MemoryAFunctionAllocatesAfterACallIsNeverTakenForAFreedBlock) {
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str("libc.so.6")})), 0);
  for (int round = 0; round < 20; ++round) {
    // Each call makes and drops a text block for s16. The malloc(16) that follows asks for memory
    // of the same size, to provoke a reuse of the same address.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(call("strlen", "s16", list({Value::Str("hello")}), "d"), "[5]");
    Value r = list();
    // The size is passed as P because malloc takes a size_t, which is as wide as a pointer here.
    ASSERT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("malloc"), Value::Str("P"), list({Value::Int(16)}), Value::Str("P"), r})), 0);
    const Value block = r.Item(1);
    ASSERT_EQ(block.Kind(), HOST_VALUE_FLOAT);
    // A block wrongly taken for a freed one would be refused here with 62.
    ASSERT_EQ(num(o.Call("kavcMemSetValues", {block, Value::Str("D D"), Value::List({Value::Int(7), Value::Int(round)})})), 0)
        << "round " << round;
    Value out = list();
    ASSERT_EQ(num(o.Call("kavcMemGetValues", {block, Value::Str("d"), out})), 0);
    EXPECT_EQ(out.Print(), "[7]");
    // The memory came from malloc and goes back through free, called by the same route;
    // kavcMemFree is for blocks of the Xtra's own methods.
    EXPECT_EQ(call("free", "P", list({block}), ""), "[]");
  }
}

TEST_F(CallSpanDll, WorkerCallsAreCollected) {
  Value args = list({Value::Int(200)});
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_sleep"), Value::Str("D"), args, Value::Str("d")})), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#workerRunning");
  Value r = list();
  // 0 says that the call still runs and nothing was collected; the same lists can be passed again.
  EXPECT_EQ(num(o.Call("kavcGetFunThreadResults", {args, r})), 0);
  // While the worker runs, other methods are refused with 29, kavcGetLastError among them.
  EXPECT_EQ(num(o.Call("kavcMemAlloc", {Value::Int(4)})), -29);
  EXPECT_EQ(num(o.Call("kavcGetLastError")), -29);
  int32_t got = 0;
  for (int k = 0; k < 300 && got == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    got = num(o.Call("kavcGetFunThreadResults", {args, r}));
  }
  EXPECT_EQ(got, 1);
  EXPECT_EQ(r.Print(), "[200]");
  // Collecting ends the worker status, so the next worker call can start without a reset.
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#dllLoaded");

  // An error on the worker is reported when the results are collected.
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_add"), Value::Str("S3"), list({Value::Str("a")}), Value::Str("d")})), 0);
  got = 0;
  for (int k = 0; k < 300 && got == 0; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    got = num(o.Call("kavcGetFunThreadResults", {list(), list()}));
  }
  EXPECT_EQ(got, -51);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#errorReported");
}

TEST_F(CallSpanDll, WorkersThatNeverReturnAreKilled) {
  // Thread counts are compared with this start value and not with a fixed number, because an
  // earlier test may have left a thread behind.
  const int before = threadCount();
  for (const char* fn : {"kt_spin", "kt_pause"}) {
    ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str(fn), Value::Str(""), list(), Value::Str("d")})), 0);
    // Gives the worker time to enter the function, so that the kill meets a call in progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(num(o.Call("kavcKillFunThread")), 0) << fn;
    EXPECT_EQ(threadCountSettled(before), before) << fn;
    EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#dllLoaded");
    // A normal call after the kill shows that the library is still loaded and the instance still
    // usable.
    EXPECT_EQ(call("kt_add", "D D", list({Value::Int(1), Value::Int(2)}), "d"), "[3]");
  }
  // An error reported while a worker runs leaves the worker's blocks alone;
  // the release that leads out of the error ends the worker.
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_sleep"), Value::Str("s8 D"), list({Value::Str("x"), Value::Int(300)}), Value::Str("d")})), 0);
  // An unknown method number raises an error at will, here while the worker is still inside its
  // call.
  EXPECT_EQ(num(o.Call(21, std::initializer_list<Value>{})), -67);
  // The error status now hides the running worker from the script: the kill is refused with 31,
  // and kavcInitialise has to end the thread.
  EXPECT_EQ(num(o.Call("kavcKillFunThread")), -31);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  EXPECT_EQ(threadCountSettled(before), before);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_pause"), Value::Str(""), list(), Value::Str("d")})), 0);
  // Here the release comes straight from the running status, with no error before it, and must end
  // the thread as well.
  EXPECT_EQ(num(o.Call("kavcRelease")), 0);
  EXPECT_EQ(threadCountSettled(before), before);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVTEST_LIBRARY)})), 0);

  // A worker still running when the instance goes away is ended first.
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_spin"), Value::Str(""), list(), Value::Str("d")})), 0);
  o = host::Object();
  EXPECT_EQ(threadCountSettled(before), before);
}

// Looks for the path in the process's memory map. The match is by substring, and a map that cannot
// be opened counts as not mapped.
bool mapped(const std::string& path) {
  FILE* f = std::fopen("/proc/self/maps", "r");
  char line[4096];
  bool found = false;
  while (f && std::fgets(line, sizeof line, f))
    if (std::strstr(line, path.c_str())) found = true;
  if (f) std::fclose(f);
  return found;
}

TEST_F(CallSpanDll, AWorkerThatCannotBeCancelledIsLeftWithItsDll) {
  const int before = threadCount();
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("kt_stubborn"), Value::Str(""), list(), Value::Str("d")})), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The kill reports success and the instance goes back to dllLoaded although the thread lives on;
  // the script is not told of the difference.
  EXPECT_EQ(num(o.Call("kavcKillFunThread")), 0);
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#dllLoaded");
  EXPECT_EQ(threadCount(), before + 1);  // still in pause(), cancellation refused
  // The free succeeds for the script while the library stays mapped. Unmapping it would take the
  // code away from under the running thread.
  EXPECT_EQ(num(o.Call("kavcDllFree")), 0);
  EXPECT_TRUE(mapped(KAVTEST_LIBRARY));  // its code stays in place under the thread
}

// The second library is never pinned, so whether it stays mapped shows
// whether the Xtra still holds it.
TEST_F(CallSpan, NewAfterAnErrorEndsTheDllAndTheWorkerAndReloadsGiveTheFirstBack) {
  const int before = threadCount();
  host::Object o = x->New();
  auto load = [&](const char* lib) { return num(o.Call("kavcDllLoad", {Value::Str(lib)})); };
  // Calls a function without arguments and returns the printed result or the error code as text.
  auto call = [&](const char* fn) {
    Value r = list();
    int32_t code = num(o.Call("kavcCallDllFun", {Value::Str(fn), Value::Str(""), list(), Value::Str("d"), r}));
    return code == 0 ? r.Print() : std::to_string(code);
  };
  ASSERT_EQ(load(KAVECHO_LIBRARY), 0);
  EXPECT_EQ(call("ke_missing"), "-36");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#errorReported");
  // In the error status new starts over, so the status is ready and not dllLoaded, and the library
  // is unmapped.
  o.Call("new");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  EXPECT_FALSE(mapped(KAVECHO_LIBRARY));
  EXPECT_EQ(num(o.Call("kavcGetLastError")), -36);  // the error is still there to be read

  // An error while a worker runs: new ends the worker and frees its DLL.
  ASSERT_EQ(load(KAVECHO_LIBRARY), 0);
  ASSERT_EQ(num(o.Call("kavcCallDllFunThread", {Value::Str("ke_block"), Value::Str(""), list(), Value::Str("d")})), 0);
  EXPECT_EQ(num(o.Call(21, std::initializer_list<Value>{})), -67);
  o.Call("new");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
  // The thread must end before the library goes, since it runs that library's code.
  EXPECT_EQ(threadCountSettled(before), before);
  EXPECT_FALSE(mapped(KAVECHO_LIBRARY));
  ASSERT_EQ(load(KAVECHO_LIBRARY), 0);
  EXPECT_EQ(call("ke_answer"), "[42]");

  // A load in status 3 frees the first library, also when the second fails.
  ASSERT_EQ(load("libc.so.6"), 0);
  EXPECT_FALSE(mapped(KAVECHO_LIBRARY));
  ASSERT_EQ(load(KAVECHO_LIBRARY), 0);
  // The first library is gone even though the second cannot be loaded, so a failed load leaves the
  // instance with none.
  EXPECT_EQ(load("./no-such-library.so"), -35);
  EXPECT_FALSE(mapped(KAVECHO_LIBRARY));
  o.Call("new");
  EXPECT_EQ(o.Call("kavcGetStatus").Print(), "#ready");
}

TEST_F(CallSpan, ReadOnlyMemoryIsReadButNeverWritten) {
  host::Object o = x->New(), keep = x->New();
  ASSERT_EQ(num(o.Call("kavcDllLoad", {Value::Str(KAVECHO_LIBRARY)})), 0);
  // The other instance keeps the library mapped while o is initialised.
  ASSERT_EQ(num(keep.Call("kavcDllLoad", {Value::Str(KAVECHO_LIBRARY)})), 0);
  Value text = list();
  ASSERT_EQ(num(o.Call("kavcCallDllFun", {Value::Str("ke_text"), Value::Str(""), list(), Value::Str("P"), text})), 0);
  // The address lies in the library itself and not in a block of the Xtra, so the refusal must
  // come from how the memory is mapped.
  const Value at = text.Item(1);
  EXPECT_EQ(num(o.Call("kavcMemSetValues", {at, Value::Str("S5"), Value::List({Value::Str("Howdy")})})), -62);
  EXPECT_NE(lastNotice().find("cannot be written"), std::string::npos) << lastNotice();
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  // The managed write is refused in the same way. Its s8 item needs a text block, and the count at
  // the end of the test would show one left behind.
  EXPECT_EQ(num(o.Call("kavcManagedMemSetValues", {at, Value::Str("s8 D"), Value::List({Value::Str("x"), Value::Int(1)})})), -62);
  EXPECT_EQ(num(o.Call("kavcInitialise")), 0);
  Value out = list();
  EXPECT_EQ(num(o.Call("kavcMemGetValues", {at, Value::Str("S12"), out})), 0);
  // The unchanged text, read in full at 12 characters, shows that neither refused write got
  // through.
  EXPECT_EQ(out.Print(), "[\"Hello, world\"]");
}

TEST(CallSpanCreation, AMissingHostInterfaceFailsTheCreateNotTheProcess) {
  host::HostOptions opt;
  // The player is missing from the start here, so the creation fails; the kavcInitialise test
  // removes it from an instance that already exists.
  opt.hasPlayer = false;
  host::Host h(opt);
  host::Xtra& x = h.Load(xtraPath());
  // Starts after the load, so the captured text belongs to the failed creation.
  Boxes boxes;
  EXPECT_THROW(x.New(), host::HostError);
  std::string shown = boxes.Take();
  EXPECT_NE(shown.find("[kavCallSpan error] The host player is not available"), std::string::npos) << shown;
  // A creation that fails halfway must give back the host interfaces it had already taken.
  EXPECT_EQ(h.OutstandingInterfaceRefs(), 0);
}

}  // namespace

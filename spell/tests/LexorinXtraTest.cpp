// The spell-check Xtra loaded into the in-process host: class table,
// registration, the four global handlers, bad arguments and what stays live.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fstream>

#include "WordList.h"
#include "host/InProcessHost.h"

namespace {

using host::Value;

// Loads the built Xtra into the in-process host and checks it from the host's side, through the
// global handlers as well as through its raw entry points. The fixture notes the live blocks and
// values once loading is done and compares them after each test, so a leak fails the test that
// caused it. Tests that must upset the load itself build their own host instead. The class
// identifiers are written out again here, so a changed one in the Xtra shows up as a mismatch.
const HostGuid kRegisterClass =
    HOST_GUID(0x987656E3, 0x9838, 0x425F, 0x82, 0x33, 0xFF, 0xD5, 0x86, 0x7F, 0xB4, 0xFD);
const HostGuid kScriptClass =
    HOST_GUID(0x15D54A74, 0x3E9D, 0x4F37, 0xB1, 0xD7, 0x6B, 0xA6, 0x8A, 0x23, 0xD9, 0x1B);

// `sizeof a` is the size of the whole identifier, not of a reference, so every byte is compared.
bool Same(const HostGuid& a, const HostGuid& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Without XTRA_DIR the path is relative, so the test then depends on the working directory it is
// started from.
std::string XtraPath() {
  const char* dir = std::getenv("XTRA_DIR");
  return std::string(dir ? dir : "build/xtras") + "/LexorinXtra.so";
}

class LexorinXtra : public ::testing::Test {
protected:
  void SetUp() override {
    xtra_ = &host_.Load(XtraPath());
    // Counted after Load, so what the host keeps for a loaded Xtra does not look like a leak.
    blocks_ = host_.LiveBlocks();
    values_ = host_.LiveValues();
  }
  // Runs after the locals of the test body are destroyed, so only what outlives them can upset the
  // counts.
  void TearDown() override {
    EXPECT_EQ(host_.LiveBlocks(), blocks_);
    EXPECT_EQ(host_.LiveValues(), values_);
    EXPECT_EQ(host_.OutstandingInterfaceRefs(), 0);
    for (const std::string& fault : host_.Faults()) ADD_FAILURE() << fault;
  }
  Value Call(const char* handler, std::initializer_list<Value> args) {
    return xtra_->CallGlobal(handler, args);
  }

  host::Host host_;
  host::Xtra* xtra_ = nullptr;
  size_t blocks_ = 0, values_ = 0;
};

TEST_F(LexorinXtra, RegistersItsMethodTable) {
  EXPECT_EQ(xtra_->Name(), "LexorinXtra");
  EXPECT_EQ(xtra_->MsgTable(),
            "xtra LexorinXtra\n"
            "new object me\n"
            "-- Functions\n"
            "* CheckWord object me, String word -- Returns true if the word is spelled correctly, false if not\n"
            "* GetSuggestions object me, String word -- Returns a list of words close to the word provided\n"
            "* FindAndReplace object me, String word, String lookFor, String replaceWith -- Returns a string\n"
            "* FindAndReplaceAll object me, String word, String lookFor, String replaceWith -- Returns a string\n");
  // The position in this array is the expected method number and matches SpellMethod. Reordering
  // the lines of the method table would shift the numbers and send calls to the wrong case in
  // InvokeSpellMethod.
  const char* names[] = {"new", "CheckWord", "GetSuggestions", "FindAndReplace", "FindAndReplaceAll"};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(xtra_->MethodNumber(names[i]), i) << names[i];
  EXPECT_EQ(xtra_->MethodNumber("forget"), -1);
  for (const char* global : {"CheckWord", "GetSuggestions", "FindAndReplace", "FindAndReplaceAll"})
    EXPECT_TRUE(xtra_->HasGlobal(global)) << global;

  std::vector<host::RegistryEntry> entries = xtra_->Registrations();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(Same(entries[0].classId, kScriptClass));
  EXPECT_TRUE(Same(entries[0].interfaceId, IID_IMoaMmXScript));
  ASSERT_EQ(entries[0].keys.size(), 2u);
  EXPECT_EQ(entries[0].keys[0].key, "msgTable");
  EXPECT_EQ(entries[0].keys[0].type, HOST_DICT_TEXT);
  EXPECT_EQ(entries[0].keys[1].key, "safeForShockwave");
  EXPECT_EQ(entries[0].keys[1].type, HOST_DICT_BOOLEAN);
  EXPECT_EQ(entries[0].keys[1].data, std::vector<uint8_t>{1});
  EXPECT_EQ(xtra_->RegisterResult(), HOST_OK);
}

// A refused "msgTable" still leaves "safeForShockwave" stored, and the
// registration reports the refusal.
TEST(LexorinRegistration, ARefusedMethodTableStillStoresSafeForShockwave) {
  // `failing` picks which of the two stores is refused: 1 loses "msgTable", 2 loses
  // "safeForShockwave". Both must be reported, so a later success may not hide an earlier failure.
  // The refusal has to be set before Load, which is why the fixture is not used.
  for (size_t failing : {1, 2}) {
    host::Host h;
    h.FailDictStore(failing, HOST_E_FAILED);
    host::Xtra& x = h.Load(XtraPath());
    EXPECT_EQ(x.RegisterResult(), HOST_E_FAILED) << failing;
    const std::vector<host::RegistryEntry> entries = x.Registrations();
    ASSERT_EQ(entries.size(), 1u);
    ASSERT_EQ(entries[0].keys.size(), 1u) << failing;
    EXPECT_EQ(entries[0].keys[0].key, failing == 1 ? "safeForShockwave" : "msgTable");
  }
}

TEST_F(LexorinXtra, ClassTableAndEntryPoints) {
  const std::vector<XtraClassTableRecord>& table = xtra_->ClassTable();
  ASSERT_EQ(table.size(), 4u);
  // The order matters: the loop compares by index, with the class factory ahead of the class's own
  // interface for both classes.
  const HostGuid* expected[4][2] = {{&kRegisterClass, &IID_ClassFactory},
                                    {&kRegisterClass, &IID_IMoaRegister},
                                    {&kScriptClass, &IID_ClassFactory},
                                    {&kScriptClass, &IID_IMoaMmXScript}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Same(table[i].classId, *expected[i][0])) << i;
    EXPECT_TRUE(Same(table[i].interfaceId, *expected[i][1])) << i;
    EXPECT_EQ(table[i].classWord, 0x1000040u) << i;
    EXPECT_EQ(table[i].interfaceWord, 0x1000040u) << i;
  }

  uint32_t size = 0;
  XtraCreateProc create = nullptr;
  XtraDestroyProc destroy = nullptr;
  EXPECT_EQ(xtra_->GetClassForm()(&kScriptClass, &size, &create, &destroy), HOST_OK);
  EXPECT_EQ(size, sizeof(HostObjectRecord));
  // An interface identifier passed where a class identifier belongs must be refused, and so must a
  // null one.
  EXPECT_EQ(xtra_->GetClassForm()(&IID_IMoaMmXScript, &size, &create, &destroy), HOST_E_BAD_CLASS);
  EXPECT_EQ(xtra_->GetClassObject()(nullptr, nullptr, nullptr), HOST_E_BAD_CLASS);

  // A live object keeps the Xtra loaded; it answers its own interface and the
  // class factory, nothing else.
  host::RawObject obj = xtra_->CreateRaw(kRegisterClass, IID_IMoaRegister);
  EXPECT_EQ(xtra_->CanUnloadNow()(), HOST_E_OBJECTS_ALIVE);
  void* out = nullptr;
  EXPECT_EQ(xtra_->GetInterface()(obj.record, 0, &IID_IMoaMmXScript, &out), HOST_E_BAD_INTERFACE);
  ASSERT_EQ(xtra_->GetInterface()(obj.record, 0, &IID_ClassFactory, &out), HOST_OK);
  // The successful query left a reference with the caller, which is given back before the object
  // is destroyed.
  static_cast<IMoaUnknown*>(out)->vtbl->Release(static_cast<IMoaUnknown*>(out));
  xtra_->DestroyRaw(obj);
}

TEST_F(LexorinXtra, ClassTableAllocationFailure) {
  host_.FailAllocation(1);
  // Starts as a non-null value, so finding null afterwards proves that the failing call wrote it.
  XtraClassTableRecord* table = reinterpret_cast<XtraClassTableRecord*>(1);
  EXPECT_EQ(xtra_->GetClassInfo()(host_.Allocator(), &table), HOST_E_OUT_OF_MEMORY);
  EXPECT_EQ(table, nullptr);
  host_.FailAllocation(0);
}

TEST_F(LexorinXtra, GlobalHandlers) {
  struct Case { const char* handler; std::vector<Value> args; Value expected; };
  // "SPELLING!" is cleaned to "SPELLING" and found in lower case, while "123" is cleaned to
  // nothing and so counts as correct. Replacing "bc" by "b" in "abcc" gives "abc" and then "ab",
  // because the search goes on over its own result. Replacing "a" by "aa" happens once, since the
  // replacement contains the search text. For "paris" the capitalised form leads and the rest
  // follow in the order of the rewrite pairs.
  const Case cases[] = {
      {"CheckWord", {Value::Str("speling")}, Value::Int(0)},
      {"CheckWord", {Value::Str("spelling")}, Value::Int(1)},
      {"CheckWord", {Value::Str("SPELLING!")}, Value::Int(1)},
      {"CheckWord", {Value::Str("Paris")}, Value::Int(1)},
      {"CheckWord", {Value::Str("paris")}, Value::Int(0)},
      // A second character that is an apostrophe has no prefix entry.
      {"CheckWord", {Value::Str("o'clock")}, Value::Int(0)},
      {"CheckWord", {Value::Str("I'm")}, Value::Int(0)},
      {"CheckWord", {Value::Str("I'll")}, Value::Int(0)},
      {"CheckWord", {Value::Str("don't")}, Value::Int(1)},
      {"CheckWord", {Value::Str("'twas")}, Value::Int(0)},
      {"CheckWord", {Value::Str("")}, Value::Int(1)},
      {"CheckWord", {Value::Str("123")}, Value::Int(1)},
      {"FindAndReplace", {Value::Str("aXbX"), Value::Str("X"), Value::Str("")}, Value::Str("abX")},
      {"FindAndReplaceAll", {Value::Str("aXbX"), Value::Str("X"), Value::Str("")}, Value::Str("ab")},
      {"FindAndReplace", {Value::Str("abc"), Value::Str("X"), Value::Str("Y")}, Value::Str("abc")},
      {"FindAndReplaceAll", {Value::Str("a"), Value::Str("a"), Value::Str("aa")}, Value::Str("aa")},
      {"FindAndReplaceAll", {Value::Str("abcc"), Value::Str("bc"), Value::Str("b")}, Value::Str("ab")},
      {"GetSuggestions", {Value::Str("paris")},
       Value::List({Value::Str("Paris"), Value::Str("peris"), Value::Str("paras"), Value::Str("pares"),
                    Value::Str("pars"), Value::Str("paries")})},
  };
  for (const Case& c : cases) {
    Value r = xtra_->CallGlobal(c.handler, std::span<const Value>(c.args));
    EXPECT_EQ(r, c.expected) << c.handler << " gave " << r.Print();
  }
  Value s = Call("GetSuggestions", {Value::Str("speling")});
  ASSERT_EQ(s.Kind(), HOST_VALUE_LIST);
  ASSERT_GE(s.Count(), 1);
  // Items count from 1. Only the first is fixed here, and it comes from a rewrite pair, since
  // capitalising "speling" gives no word.
  EXPECT_EQ(s.Item(1), Value::Str("spelling"));
}

// One word in 150 the source list can offer, through the host.
TEST_F(LexorinXtra, SampledSourceWordsCheck) {
  std::ifstream in(SPELL_WORD_SOURCE, std::ios::binary);
  size_t n = 0, checked = 0;
  for (std::string w; std::getline(in, w);) {
    // `n` advances only for findable words, so lines the list would drop do not shift the sample:
    // the 1st, 151st and 301st findable words are checked, and so on.
    if (!spell::IsFindable(w) || n++ % 150 != 0) continue;
    EXPECT_EQ(Call("CheckWord", {Value::Str(w)}), Value::Int(1)) << w;
    ++checked;
  }
  // Keeps the test from passing on a missing or short source file, where the loop would check
  // little or nothing. More than 1000 checks need at least 150001 findable lines.
  EXPECT_GT(checked, 1000u);
}

// Missing or non-string arguments count as empty text.
TEST_F(LexorinXtra, BadArguments) {
  struct Case { const char* handler; std::vector<Value> args; Value expected; };
  // Nothing is converted: the number 7 becomes empty text, not "7", and a list is not searched for
  // strings. An empty search text leaves the word as it is, whereas an empty replacement deletes
  // the match, so "abc" becomes "ac". GetSuggestions still returns a list, an empty one, rather
  // than void.
  const Case cases[] = {
      {"CheckWord", {}, Value::Int(1)},
      {"CheckWord", {Value::Int(42)}, Value::Int(1)},
      {"CheckWord", {Value::Void()}, Value::Int(1)},
      {"CheckWord", {Value::List({Value::Str("zzzq")})}, Value::Int(1)},
      {"GetSuggestions", {}, Value::List({})},
      {"GetSuggestions", {Value::Float(2.5)}, Value::List({})},
      {"FindAndReplace", {Value::Str("abc")}, Value::Str("abc")},
      {"FindAndReplaceAll", {Value::Str("abc"), Value::Int(1), Value::Str("x")}, Value::Str("abc")},
      {"FindAndReplaceAll", {Value::Str("abc"), Value::Str("b"), Value::Sym("x")}, Value::Str("ac")},
      {"FindAndReplace", {Value::Int(7), Value::Str("7"), Value::Str("x")}, Value::Str("")},
  };
  for (const Case& c : cases) {
    Value r = xtra_->CallGlobal(c.handler, std::span<const Value>(c.args));
    EXPECT_EQ(r, c.expected) << c.handler << " gave " << r.Print();
  }
}

// Calls the host would never make: no argument array, method numbers outside the table.
TEST_F(LexorinXtra, RawCalls) {
  host::Object obj = xtra_->New();
  XtraCallInfo info{};
  info.methodNumber = 1;
  info.argCount = 5; // but no array
  // TextArgument tests the array before it trusts the count, so the word is empty and CheckWord
  // answers 1.
  info.args = nullptr;
  EXPECT_EQ(obj.CallRaw(info), HOST_OK);
  EXPECT_EQ(host_.Adopt(info.result), Value::Int(1));

  // These lie on both sides of the handled range 1 to 4; 0 is `new`, which the call operation
  // ignores too. Each round starts from a zeroed record, so a void result shows that nothing was
  // written to it.
  for (int32_t number : {-1, 0, 5, 1000}) {
    XtraCallInfo none{};
    none.methodNumber = number;
    EXPECT_EQ(obj.CallRaw(none), HOST_OK) << number;
    EXPECT_TRUE(host_.Adopt(none.result).IsVoid()) << number;
  }
}

// After the calls the host's global instance is the only object; once it is
// released the Xtra agrees to be unloaded, and nothing of it is left.
TEST_F(LexorinXtra, UnloadsAfterUse) {
  // Makes the host use the Xtra first, so that unloading is tested with a global instance to
  // release.
  EXPECT_EQ(Call("CheckWord", {Value::Str("word")}), Value::Int(1));
  EXPECT_EQ(host_.Unload(*xtra_), HOST_OK);
  xtra_ = nullptr;
  // The counts from SetUp included what the loaded Xtra held. With it unloaded, the expected
  // number is zero.
  blocks_ = 0; // checked by TearDown
  values_ = 0;
}

} // namespace

// What registration leaves in the host registry, the method table the host
// parses, and the application information read once per process.
#include "DXTestHost.h"

using host::Value;

namespace {

// Expected method table of dxtest, compared whole with the host's copy, so one blank more or less
// fails the tests. An argument without a type still keeps the blank after its missing type word,
// which is why "object me,  value" has two blanks and "typeWords  a0" begins with two.
const char kDxtestTable[] =
    "xtra dxtest\n"
    "new object me\n"
    "forget object me\n"
    "echo object me,  value\n"
    "kindOf object me,  value\n"
    "addInts object me, integer a, integer b\n"
    "describe object me,  value\n"
    "makePoint object me, integer x, integer y\n"
    "makeRect object me, integer left, integer top, integer right, integer bottom\n"
    "makeColor object me, integer rgb\n"
    "makeSymbol object me, string name\n"
    "makeBytes object me, string chars\n"
    "truncate object me, float x\n"
    "boolOf object me,  value\n"
    "makeList object me, integer count\n"
    "listCount object me, list l\n"
    "listItem object me, list l, integer i\n"
    "setItem object me, list l, integer i,  value\n"
    "propName object me, proplist l, integer i\n"
    "propItem object me, proplist l, integer i\n"
    "getByName object me, proplist l, string name\n"
    "setByName object me, proplist l, string name,  value\n"
    "newPropList object me -- name, value pairs\n"
    "argCount object me\n"
    "missingArgs object me, integer a, integer b\n"
    "throwError object me\n"
    "throwAlloc object me\n"
    "throwInt object me\n"
    "unhandled object me\n"
    "lastFallback object me\n"
    "fallbackCount object me\n"
    "noResult object me\n"
    "keepArg object me,  value, integer whole\n"
    "keptArg object me\n"
    "noMethod object me -- registered without a method\n"
    "whoAmI object me\n"
    "baseOnly object me\n"
    "mixedCase object me\n"
    "* globalSum integer a, integer b -- sum of two integers\n"
    "+ plusMarked object me -- a plus-marked method\n"
    "typeWords  a0, object a1, integer a2, string a3, float a4, rect a5, point a6, color a7, symbol a8,  a9, "
    "list a10, proplist a11 -- every argument type\n"
    "callHandler object me, string handler\n"
    "nestedOuter object me, string handler\n"
    "nestedInner object me\n"
    "colorOfIndex object me, integer value\n"
    "isAuthoring object me\n"
    "hostMessage object me, string text\n"
    "appInfo object me, integer field\n"
    "registryText object me, string key\n"
    "dictionary object me, string key, string text, integer number\n"
    "initInfo object me\n"
    "movieFrame object me\n"
    "toolState object me, integer enabled, integer throws\n"
    "memberText object me, integer cast, integer member\n"
    "setMemberText object me, integer cast, integer member, string text\n"
    "copyImage object me, integer fromCast, integer fromMember, integer toCast, integer toMember, integer flag\n"
    "makeImage object me, integer cast, integer member, integer width, integer height\n"
    "castInfo object me, string name, string member\n"
    "movieCall object me, integer target, string handler\n"
    "wrapperCall object me, string operation -- one wrapper slot: operation, arguments\n";

// Adds nothing to the base and only names the suite; the host h and the loaded Xtra x come from
// DXTestHost.
class Registration : public DXTestHost {};

// Checks the stored text first and then the host's parse of it, so a wrong number or mark below
// can be told apart from a wrong text.
TEST_F(Registration, MethodTableIsStoredByteForByte) {
    EXPECT_EQ(x->MsgTable(), kDxtestTable);
    EXPECT_EQ(x->Name(), "dxtest");
    EXPECT_EQ(x->RegisterResult(), HOST_OK);
    // The host numbers the methods in table order, marks noted.
    EXPECT_EQ(x->MethodNumber("new"), 0);
    EXPECT_EQ(x->MethodNumber("forget"), 1);
    EXPECT_EQ(x->MethodNumber("echo"), 2);
    // wrapperCall is the last row of the table, so its number is the method count less one. A row
    // added below it breaks this check, while a row added in the middle does not.
    EXPECT_EQ(x->MethodNumber("wrapperCall"), int32_t(x->Methods().size()) - 1);
    // The mark is held apart from the name: the row "* globalSum" is found as "globalSum" with
    // mark '*', and a row without a mark gives 0.
    for (const host::MethodInfo& m : x->Methods()) {
        if (m.name == "globalSum") EXPECT_EQ(m.mark, '*');
        else if (m.name == "plusMarked") EXPECT_EQ(m.mark, '+');
        else EXPECT_EQ(m.mark, 0) << m.name;
    }
}

// The indices below are fixed by the order of registration: the registration entry, the script
// class, the initializer's two interfaces, then the tool. Inserting a class before the tool moves
// the indices after it.
TEST_F(Registration, EntriesComeInRowOrderWithTheirKeys) {
    const std::vector<host::RegistryEntry> entries = x->Registrations();
    // The cast-member classes' entries follow these; the asset tests read them.
    ASSERT_GE(entries.size(), 5u);
    // The registration entry first, once, without keys.
    EXPECT_TRUE(SameGuid(entries[0].classId, kTestRegisterId));
    EXPECT_TRUE(SameGuid(entries[0].interfaceId, IID_IMoaRegister));
    EXPECT_TRUE(entries[0].keys.empty());

    EXPECT_TRUE(SameGuid(entries[1].classId, kTestScriptId));
    EXPECT_TRUE(SameGuid(entries[1].interfaceId, IID_IMoaMmXScript));
    // Fatal on purpose, since the lines below index keys 0 and 1 and would read past the end of a
    // shorter list.
    ASSERT_EQ(entries[1].keys.size(), 2u);
    EXPECT_EQ(entries[1].keys[0].key, "msgTable");
    EXPECT_EQ(entries[1].keys[0].type, HOST_DICT_TEXT);
    EXPECT_EQ(entries[1].keys[0].Text(), kDxtestTable);
    EXPECT_EQ(entries[1].keys[1].key, "safeForShockwave");
    EXPECT_EQ(entries[1].keys[1].type, HOST_DICT_BOOLEAN);
    // The boolean is stored as the single byte 0xFF, unlike the integer of the tool below, which
    // takes four bytes.
    EXPECT_EQ(entries[1].keys[1].data, std::vector<uint8_t>{0xFF});

    // One class registered under two interfaces gives two entries with the same class id, start
    // before stop.
    EXPECT_TRUE(SameGuid(entries[2].classId, kTestInitializerId));
    EXPECT_TRUE(SameGuid(entries[2].interfaceId, IID_InitializerStart));
    EXPECT_TRUE(SameGuid(entries[3].classId, kTestInitializerId));
    EXPECT_TRUE(SameGuid(entries[3].interfaceId, IID_InitializerStop));

    // A tool: its names as texts with their NUL, and an integer that is never set.
    EXPECT_TRUE(SameGuid(entries[4].classId, kTestToolId));
    EXPECT_TRUE(SameGuid(entries[4].interfaceId, IID_Tool));
    ASSERT_EQ(entries[4].keys.size(), 3u);
    // Compared as raw bytes so that the terminating NUL counts: "Test Tool" has nine letters and
    // must be stored as ten bytes.
    const struct { const char* key; int32_t type; std::vector<uint8_t> data; } toolKeys[] = {
        {"displayNameString", HOST_DICT_TEXT, {'T', 'e', 's', 't', ' ', 'T', 'o', 'o', 'l', 0}},
        {"displayCategoryString", HOST_DICT_TEXT, {'T', 'e', 's', 't', 'i', 'n', 'g', 0}},
        {"alwaysEnabled", HOST_DICT_INTEGER, {0, 0, 0, 0}},
    };
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[4].keys[i].key, toolKeys[i].key);
        EXPECT_EQ(entries[4].keys[i].type, toolKeys[i].type) << toolKeys[i].key;
        EXPECT_EQ(entries[4].keys[i].data, toolKeys[i].data) << toolKeys[i].key;
    }
}

TEST_F(Registration, InstancesFindTheRegistryDictionaryAndBuildTheListOnce) {
    host::Object first = x->New();
    host::Object second = x->New();
    // The Xtra's own dictionary is its registration entry's, which holds
    // no keys of the script class.
    EXPECT_EQ(second.Call("registryText", {Value::Str("msgTable")}), Value::Str(""));
    // The text and the number come back as items 1 and 3; the negative number shows that the sign
    // survives the round trip.
    EXPECT_EQ(second.Call("dictionary", {Value::Str("note"), Value::Str("abc"), Value::Int(-5)}),
              Value::List({Value::Str("abc"), Value::Int(1), Value::Int(-5), Value::Int(0)}));
    // An empty text and a zero number give the same items 2 and 4 as the filled case, so empty
    // values are stored and found like others.
    EXPECT_EQ(second.Call("dictionary", {Value::Str("empty"), Value::Str(""), Value::Int(0)}),
              Value::List({Value::Str(""), Value::Int(1), Value::Int(0), Value::Int(0)}));
    // Hook calls, hook symbol seen, dictionary seen at class set-up, then the
    // function registrations: once for the host's registration, once for
    // the first instance, never for the second.
    const Value info = second.Call("initInfo");
    // List items count from 1. The size is fatal because the items below are read by position.
    ASSERT_EQ(info.Count(), 8);
    EXPECT_EQ(info.Item(1), Value::Int(1));
    EXPECT_EQ(info.Item(2), Value::Int(1));
    EXPECT_EQ(info.Item(3), Value::Int(1));
    // One function registration for the host and one for the first instance make 2; a list built
    // again for the second instance would make it 3.
    EXPECT_EQ(info.Item(5), Value::Int(2));
    // No host bracket may stay open after the instances and their calls.
    EXPECT_EQ(h.BracketDepth(), 0);
}

TEST_F(Registration, ApplicationInformationIsReadOnceInOrder) {
    host::Object a = x->New();
    host::Object b = x->New();
    std::vector<std::pair<int32_t, int32_t>> expected;
    // Field 1 is asked for before field 0, and the rest follow in rising order, each paired with
    // 256. Two instances exist by now, so reading once per instance would log eighteen requests
    // instead of nine.
    for (int32_t n : {1, 0, 2, 3, 4, 5, 6, 7, 8}) expected.emplace_back(n, 256);
    EXPECT_EQ(h.InfoRequests(), expected);
    // Asked through the second instance, which made no requests of its own, so the answer has to
    // come from what was read for the process.
    EXPECT_EQ(b.Call("appInfo", {Value::Int(0)}), Value::Str("Author"));
    EXPECT_EQ(b.Call("appInfo", {Value::Int(5)}), Value::Str("Director"));
}

// The whole text is matched without regard to case: "AUTHOR" gives 1, while "AUTHORING" gives 0
// although it begins the same way, and so does an empty mode.
TEST(RegistrationHosts, AuthoringModeFollowsTheRunModeText) {
    const std::pair<const char*, int32_t> cases[] = {
        {"Author", 1}, {"AUTHOR", 1}, {"author", 1}, {"Projector", 0}, {"AUTHORING", 0}, {"", 0}};
    for (const auto& [mode, authoring] : cases) {
        // The run mode is handed over when the host is built, so each case needs a host and an
        // Xtra of its own.
        host::HostOptions o;
        o.runMode = mode;
        host::Host h(o);
        host::Xtra& x = h.Load(TestXtraPath("dxtest"));
        host::Object obj = x.New();
        EXPECT_EQ(obj.Call("isAuthoring"), Value::Int(authoring)) << "run mode '" << mode << "'";
    }
}

TEST(RegistrationHosts, AFailedStoreEndsRegistrationAndKeepsWhatWasWritten) {
    host::Host h;
    // Stores count from 1. The registration entry writes no keys, so "msgTable" is store 1 and the
    // failing store 2 is the next key of the script class.
    h.FailDictStore(2, HOST_E_FAILED);  // "safeForShockwave", after "msgTable"
    host::Xtra& x = h.Load(TestXtraPath("dxtest"));
    EXPECT_EQ(x.RegisterResult(), HOST_E_FAILED);
    const std::vector<host::RegistryEntry> entries = x.Registrations();
    ASSERT_EQ(entries.size(), 2u);  // no initializer entries after the failure
    // The script class's entry stays in the registry with the one key written before the failure;
    // nothing is rolled back.
    ASSERT_EQ(entries[1].keys.size(), 1u);
    EXPECT_EQ(entries[1].keys[0].key, "msgTable");
    EXPECT_EQ(x.MsgTable(), kDxtestTable);
}

// The application name alone changes the type word for property lists to "any"; plain lists keep
// "list", as the pair a10 and a11 shows.
TEST(RegistrationHosts, OneHostApplicationWritesPropertyListsAsAny) {
    host::HostOptions o;
    o.appName = "Authorware";
    host::Host h(o);
    host::Xtra& x = h.Load(TestXtraPath("dxtest"));
    const std::string& t = x.MsgTable();
    EXPECT_NE(t.find("propName object me, any l, integer i\n"), std::string::npos) << t;
    EXPECT_NE(t.find("list a10, any a11 -- every argument type\n"), std::string::npos);
    // The search minds case, so the method name "newPropList" does not match and only a leftover
    // type word would be found.
    EXPECT_EQ(t.find("proplist"), std::string::npos);
}

} // namespace

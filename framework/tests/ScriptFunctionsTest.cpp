// Method-table text: implicit new/forget, marks, comments, type words and
// the blanks between them, byte for byte.
#include "framework/DXScriptFunctions.h"

#include <gtest/gtest.h>

using namespace dx;

namespace {

// Type codes are indices into the table of type words; code 0 has an empty word.
constexpr uint8_t kAny = 0, kObject = 1, kInteger = 2;

// Two functions are added, yet Count is 4: the implicit new and forget are real items at indices 0
// and 1, and errorMsg moves to index 2.
TEST(ScriptFunctions, BuildsTheTextWithImplicitNewAndForget) {
    TDXScriptFunctions f;
    f.AddFunction("errorMsg").AddArgument("me", kObject);
    f.AddFunction("getCellString").AddArgument("me", kObject).AddArgument("col", kInteger).AddArgument("row", kInteger);
    EXPECT_EQ(f.BuildMsgTable("qevXLS", false),
              "xtra qevXLS\n"
              "new object me\n"
              "forget object me\n"
              "errorMsg object me\n"
              "getCellString object me, integer col, integer row\n");
    ASSERT_EQ(f.Count(), 4u);
    EXPECT_EQ(f.Item(0).Kind, kFunctionNew);
    EXPECT_EQ(f.Item(1).Kind, kFunctionForget);
    EXPECT_EQ(f.Item(2).Kind, kFunctionPlain);
}

// The comment is written after " -- " only where one was given, so "plus" ends at its argument. A
// function without arguments goes from its name straight to the comment.
TEST(ScriptFunctions, MarksCommentsAndUntypedArguments) {
    TDXScriptFunctions f;
    f.AddStarredFunction("globalSum", "sum of two").AddArgument("a", kInteger).AddArgument("b", kInteger);
    f.AddPlusFunction("plus").AddArgument("me", kObject);
    f.AddFunction("SetCellBoolean").AddArgument("me", kObject).AddArgument("col", kInteger).AddArgument("value", kAny);
    f.AddFunction("bare", "no arguments");
    EXPECT_EQ(f.BuildMsgTable("x", false),
              "xtra x\n"
              "new object me\n"
              "forget object me\n"
              "* globalSum integer a, integer b -- sum of two\n"
              "+ plus object me\n"
              "SetCellBoolean object me, integer col,  value\n"
              "bare -- no arguments\n");
}

TEST(ScriptFunctions, OwnNewAndForgetTakeTheirPlaceAndKeepTheirArguments) {
    // Names are recognised as new and forget whatever their case, but written as spelled. "NEW"
    // comes first, so no implicit new is added, while the implicit forget still follows it. The
    // later "Forget" therefore lands at index 3.
    TDXScriptFunctions f;
    // Marks never apply to new and forget; their arguments follow "object me, ".
    f.AddStarredFunction("NEW", "made here").AddArgument("size", kInteger);
    f.AddFunction("first");
    f.AddPlusFunction("Forget");
    EXPECT_EQ(f.BuildMsgTable("x", false),
              "xtra x\n"
              "NEW object me,  integer size -- made here\n"
              "forget object me\n"
              "first\n"
              "Forget object me\n");
    EXPECT_EQ(f.Item(0).Kind, kFunctionNew);
    EXPECT_EQ(f.Item(3).Kind, kFunctionForget);

    TDXScriptFunctions g;
    g.AddFunction("forget");  // first: new is due, forget is not
    g.AddFunction("other");
    EXPECT_EQ(g.BuildMsgTable("y", false), "xtra y\nnew object me\nforget object me\nother\n");
}

TEST(ScriptFunctions, TypeWordsAndTheirHostVariant) {
    TDXScriptFunctions f;
    IDXScriptFunction& all = f.AddFunction("all");
    // Codes 0 to 11 have entries in the table, and 12 is the first past its end. The shared text
    // stops before a11 because code 11 is the one word the flag changes.
    for (uint8_t t = 0; t < 13; ++t) all.AddArgument("a" + std::to_string(t), t);
    const std::string line = "  a0, object a1, integer a2, string a3, float a4, rect a5, point a6, color a7, "
                             "symbol a8,  a9, list a10, ";
    // An index past the table writes no word rather than reading past it.
    EXPECT_EQ(f.BuildMsgTable("x", false), "xtra x\nnew object me\nforget object me\nall" + line + "proplist a11,  a12\n");
    EXPECT_EQ(f.BuildMsgTable("x", true), "xtra x\nnew object me\nforget object me\nall" + line + "any a11,  a12\n");
}

// Without a function there is no implicit new or forget either, and even the "xtra x" heading is
// left out.
TEST(ScriptFunctions, EmptyListGivesEmptyText) {
    TDXScriptFunctions f;
    EXPECT_EQ(f.BuildMsgTable("x", false), "");
}

} // namespace

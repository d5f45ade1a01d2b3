// Every value kind from Lingo through the framework and back, in the host's
// point and rect order, and lists read and changed through their wrappers.
#include "DXTestHost.h"

using host::Value;

namespace {

// Calls methods of the test Xtra from the host side and compares the returned host values with
// what the framework should have made of the arguments. A value is converted from host to
// framework form on the way in and back again on the way out, so an echo covers both directions,
// while kindOf and describe expose the form in between. The tests go from single values to
// symbols, coordinate order, number conversion and finally the list wrappers.
class ValueRoundTrip : public DXTestHost {};

TEST_F(ValueRoundTrip, EveryKindComesBackAsItWent) {
    // Entry 3 must be set before the cases run: the palette colour case sends index 3 and expects
    // the plain colour 0xA0B0C0 back.
    h.SetPaletteColor(3, 0x00A0B0C0);
    const uint8_t bytes[8] = {1, 2, 3, 250, 0, 9, 8, 7};
    // The out value differs from in only for the palette colour, which comes back resolved to RGB.
    // The frameworkKind number is what kindOf must answer for the same input.
    struct Case {
        const char* what;
        Value in;
        Value out;
        int32_t frameworkKind;
    };
    const Case cases[] = {
        {"void", Value::Void(), Value::Void(), 0},
        {"integer", Value::Int(-123456), Value::Int(-123456), 2},
        {"float", Value::Float(2.75), Value::Float(2.75), 4},
        {"string", Value::Str("a text"), Value::Str("a text"), 3},
        {"empty string", Value::Str(""), Value::Str(""), 3},
        {"point", Value::Point(10, 20), Value::Point(10, 20), 6},
        {"rect", Value::Rect(1, 2, 3, 4), Value::Rect(1, 2, 3, 4), 5},
        {"colour", Value::Color(0x123456), Value::Color(0x123456), 7},
        {"palette colour", Value::PaletteIndex(3), Value::Color(0xA0B0C0), 7},
        {"eight bytes", Value::Bytes(bytes), Value::Bytes(bytes), 9},
        {"list", Value::List({Value::Int(1), Value::Str("two")}), Value::List({Value::Int(1), Value::Str("two")}), 10},
        {"property list", Value::PropList({{"a", Value::Int(1)}}), Value::PropList({{"a", Value::Int(1)}}), 11},
        {"empty property list", Value::PropList({}), Value::PropList({}), 11},
    };
    host::Object obj = x->New();
    for (const Case& c : cases) {
        EXPECT_EQ(obj.Call("echo", {c.in}), c.out) << c.what;
        EXPECT_EQ(obj.Call("kindOf", {c.in}), Value::Int(c.frameworkKind)) << c.what;
    }
    // A host kind the framework does not model is "other" and writes nothing.
    EXPECT_EQ(obj.Call("kindOf", {Value::Vector(1, 2, 3)}), Value::Int(1));
    EXPECT_TRUE(obj.Call("echo", {Value::Vector(1, 2, 3)}).IsVoid());
}

TEST_F(ValueRoundTrip, SymbolsArriveAsIntegersAndLeaveAsSymbolsOnlyWhenSetSo) {
    host::Object obj = x->New();
    // The host hands out symbol numbers, so the expected number is asked for instead of written
    // down.
    const int32_t sym = h.SymbolNumber("hello");
    // Read from Lingo, a symbol is an integer with the symbol's number.
    EXPECT_EQ(obj.Call("echo", {Value::Sym("hello")}), Value::Int(sym));
    // The double overload of std::to_string prints six decimals, so the float part of the
    // description has to be formatted the same way. The boolean is 1 because the number is not
    // zero.
    EXPECT_EQ(obj.Call("describe", {Value::Sym("hello")}).AsString(),
              "kind 2 int " + std::to_string(sym) + " sym " + std::to_string(sym) + " bool 1 float " +
                  std::to_string(double(sym)));
    // Made from "Hello" but equal to #hello, so the letter case of the text does not make a
    // different symbol.
    Value made = obj.Call("makeSymbol", {Value::Str("Hello")});
    EXPECT_EQ(made.Kind(), HOST_VALUE_SYMBOL);
    EXPECT_EQ(made, Value::Sym("hello"));
}

TEST_F(ValueRoundTrip, PointsAndRectsKeepTheHostOrder) {
    host::Object obj = x->New();
    // Lingo point(10, 20) is held by the host as (v 20, h 10).
    EXPECT_EQ(obj.Call("describe", {Value::Point(10, 20)}).AsString(), "kind 6 x 10 y 20");
    EXPECT_EQ(obj.Call("describe", {Value::Rect(1, 2, 3, 4)}).AsString(), "kind 5 left 1 top 2 right 3 bottom 4");
    const HostPoint p = obj.Call("makePoint", {Value::Int(10), Value::Int(20)}).AsPoint();
    EXPECT_EQ(p.v, 20);
    EXPECT_EQ(p.h, 10);
    // The arguments go in as left, top, right, bottom, while the host structure is compared as
    // top, left, bottom, right: 1, 2, 3, 4 becomes 2, 1, 4, 3.
    const HostRect r = obj.Call("makeRect", {Value::Int(1), Value::Int(2), Value::Int(3), Value::Int(4)}).AsRect();
    EXPECT_EQ((std::vector<int32_t>{r.top, r.left, r.bottom, r.right}), (std::vector<int32_t>{2, 1, 4, 3}));
}

TEST_F(ValueRoundTrip, NumbersColoursAndBytesMadeByTheFramework) {
    host::Object obj = x->New();
    // Only the low 24 bits of the integer survive as the colour; the top byte 0x7F is replaced by
    // 0x01.
    EXPECT_EQ(obj.Call("makeColor", {Value::Int(0x7F123456)}).AsColor(), 0x01123456u);
    const uint8_t chars[8] = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};
    EXPECT_EQ(obj.Call("makeBytes", {Value::Str("ABCDEFGH")}), Value::Bytes(chars));
    EXPECT_EQ(obj.Call("truncate", {Value::Float(-2.9)}), Value::Int(-2));
    // Truncation keeps the low 32 bits: 3000000000 - 4294967296 = -1294967296.
    EXPECT_EQ(obj.Call("truncate", {Value::Float(3e9)}), Value::Int(-1294967296));
    EXPECT_EQ(obj.Call("boolOf", {Value::Int(5)}), Value::Int(1));
    // The boolean follows the truncated integer, so 0.4 becomes 0 and counts as false although the
    // float is not zero.
    EXPECT_EQ(obj.Call("boolOf", {Value::Float(0.4)}), Value::Int(0));
    EXPECT_EQ(obj.Call("describe", {Value::Float(2.9)}).AsString(), "kind 4 int 2 bool 1");
}

TEST_F(ValueRoundTrip, ListsThroughTheirWrappers) {
    host::Object obj = x->New();
    const Value l78 = Value::List({Value::Int(7), Value::Int(8)});
    EXPECT_EQ(obj.Call("makeList", {Value::Int(3)}), Value::List({Value::Int(1), Value::Int(2), Value::Int(3)}));
    EXPECT_EQ(obj.Call("makeList", {Value::Int(0)}), Value::List({}));
    EXPECT_EQ(obj.Call("listCount", {l78}), Value::Int(2));
    // Wrapper indexes start at 0, so a list of two accepts 0 and 1; both 2 and -1 are answered
    // with "none".
    EXPECT_EQ(obj.Call("listItem", {l78, Value::Int(0)}), Value::Int(7));
    EXPECT_EQ(obj.Call("listItem", {l78, Value::Int(2)}), Value::Str("none"));
    EXPECT_EQ(obj.Call("listItem", {l78, Value::Int(-1)}), Value::Str("none"));
    // Setting at Count passes host index Count + 1, where the host appends.
    EXPECT_EQ(obj.Call("setItem", {l78, Value::Int(2), Value::Int(9)}),
              Value::List({Value::Int(7), Value::Int(8), Value::Int(9)}));
    // The second item is still 8 and no 9 follows, so the earlier setItem left l78 itself
    // unchanged. The expectations here depend on each call starting from 7, 8.
    EXPECT_EQ(obj.Call("setItem", {l78, Value::Int(0), Value::Str("x")}), Value::List({Value::Str("x"), Value::Int(8)}));
    // A void value is stored as the all-zero host value.
    EXPECT_EQ(obj.Call("setItem", {l78, Value::Int(1), Value::Void()}), Value::List({Value::Int(7), Value::Void()}));
}

TEST_F(ValueRoundTrip, PropertyListsThroughTheirWrappers) {
    host::Object obj = x->New();
    const Value a1 = Value::PropList({{"a", Value::Int(1)}});
    EXPECT_EQ(obj.Call("propItem", {a1, Value::Int(0)}), Value::Int(1));
    EXPECT_EQ(obj.Call("propName", {a1, Value::Int(0)}), Value::Str("a"));
    EXPECT_EQ(obj.Call("propItem", {a1, Value::Int(1)}), Value::Str("none"));
    // Past the end a name is the empty string, whereas an item is reported as "none".
    EXPECT_EQ(obj.Call("propName", {a1, Value::Int(1)}), Value::Str(""));
    // The lookup finds #a by "A", so names match without regard to case.
    EXPECT_EQ(obj.Call("getByName", {a1, Value::Str("A")}), Value::Int(1));
    EXPECT_EQ(obj.Call("getByName", {a1, Value::Str("missing")}), Value::Str("none"));

    Value pl = obj.Call("setByName", {Value::PropList({}), Value::Str("column"), Value::Int(3)});
    EXPECT_EQ(pl, Value::PropList({{"column", Value::Int(3)}}));
    // Setting a name already present replaces its value; the count of 1 below shows that no second
    // entry was added.
    pl = obj.Call("setByName", {pl, Value::Str("column"), Value::Int(4)});
    EXPECT_EQ(pl, Value::PropList({{"column", Value::Int(4)}}));
    EXPECT_EQ(obj.Call("listCount", {pl}), Value::Int(1));
    // Arguments alternate between name and value, and the pairs keep their order.
    EXPECT_EQ(obj.Call("newPropList", {Value::Str("b"), Value::Int(2), Value::Str("c"), Value::Str("three")}),
              Value::PropList({{"b", Value::Int(2)}, {"c", Value::Str("three")}}));

    // Names keep up to 255 characters whole and longer ones are cut to their
    // first 255; a property that is not a symbol has no name.
    for (const size_t length : {254u, 255u, 256u, 300u}) {
        // The final 'z' marks the end of the name. At 254 and 255 characters it must survive; at
        // 256 exactly the 'z' is lost, leaving 255 times 'n'.
        const std::string name(length - 1, 'n');
        const std::string longName = name + 'z';
        const Value got = obj.Call("propName", {Value::PropList({{longName, Value::Int(1)}}), Value::Int(0)});
        EXPECT_EQ(got, Value::Str(longName.substr(0, 255))) << length << " characters";
    }
    // The key here is the integer 5, not a symbol.
    EXPECT_EQ(obj.Call("propName", {Value::PropListOf({{Value::Int(5), Value::Int(1)}}), Value::Int(0)}),
              Value::Str(""));
}

} // namespace

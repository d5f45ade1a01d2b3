// Lingo calls by method number: lookup by name through the class and its
// ancestors, the fallback, missing arguments, exceptions that never reach
// the host, handler calls back into Lingo and re-entered objects.
#include "DXTestHost.h"

using host::Value;

namespace {

class Dispatch : public DXTestHost {};

TEST_F(Dispatch, NamesReachTheirMethodsThroughTheClassAndItsAncestors) {
    host::Object obj = x->New();
    EXPECT_EQ(obj.Call("addInts", {Value::Int(2), Value::Int(40)}), Value::Int(42));
    // The table says "mixedCase", the class declares MIXEDCASE.
    EXPECT_EQ(obj.Call("mixedCase"), Value::Str("mixed"));
    // The class shadows its parent's whoAmI and inherits baseOnly.
    EXPECT_EQ(obj.Call("whoAmI"), Value::Str("derived"));
    EXPECT_EQ(obj.Call("baseOnly"), Value::Str("base only"));
    EXPECT_EQ(x->CallGlobal("globalSum", {Value::Int(3), Value::Int(4)}), Value::Int(7));
    EXPECT_EQ(obj.Call("plusMarked"), Value::Str("plus"));
}

TEST_F(Dispatch, UnansweredNumbersReachTheFallbackWithTheirNumber) {
    host::Object obj = x->New();
    // The host's "new" reached the fallback when the instance was made.
    EXPECT_EQ(obj.Call("lastFallback"), Value::Int(0));
    const int32_t before = obj.Call("fallbackCount").AsInt();
    for (int32_t n : {x->MethodNumber("noMethod"), x->MethodNumber("forget"), 999, -1, INT32_MIN}) {
        EXPECT_TRUE(obj.Call(n, {}).IsVoid()) << n;
        EXPECT_EQ(obj.Call("lastFallback"), Value::Int(n));
    }
    EXPECT_EQ(obj.Call("fallbackCount"), Value::Int(before + 5));
    // A method that clears handled after writing its result: the fallback
    // runs, and the result written before still reaches Lingo.
    EXPECT_EQ(obj.Call("unhandled"), Value::Int(42));
    EXPECT_EQ(obj.Call("lastFallback"), Value::Int(x->MethodNumber("unhandled")));
}

TEST_F(Dispatch, MissingArgumentsAreVoid) {
    host::Object obj = x->New();
    // Items 1, 2, 3, -1 and 1000 of a call with one Lingo argument, then
    // the integer and text of item 3.
    EXPECT_EQ(obj.Call("missingArgs", {Value::Int(5)}),
              Value::List({Value::Int(2), Value::Int(0), Value::Int(0), Value::Int(0), Value::Int(0), Value::Int(0),
                           Value::Str("")}));
    EXPECT_EQ(obj.Call("argCount"), Value::Int(1));  // the instance
    EXPECT_EQ(obj.Call("addInts"), Value::Int(0));

    // A call whose argument array is shorter than the method reads, and one
    // with no array at all.
    HostValue self = obj.AsValue().Raw();
    XtraCallInfo info{};
    info.methodNumber = x->MethodNumber("addInts");
    info.argCount = 1;
    info.args = &self;
    EXPECT_EQ(obj.CallRaw(info), HOST_OK);
    EXPECT_EQ(h.Adopt(info.result), Value::Int(0));
    XtraCallInfo bare{};
    bare.methodNumber = x->MethodNumber("argCount");
    bare.argCount = 5;
    bare.args = nullptr;
    EXPECT_EQ(obj.CallRaw(bare), HOST_OK);
    EXPECT_EQ(h.Adopt(bare.result), Value::Int(0));
}

TEST_F(Dispatch, ArgumentsAMethodKeepsSurviveLaterCalls) {
    {
        host::Object obj = x->New();
        obj.Call("keepArg", {Value::List({Value::Int(1), Value::Str("two")})});
        EXPECT_EQ(obj.Call("echo", {Value::Int(99)}), Value::Int(99));
        EXPECT_EQ(obj.Call("keptArg"), Value::List({Value::Int(1), Value::Str("two")}));
        obj.Call("keepArg", {Value::Int(41), Value::Int(1)});
        EXPECT_EQ(obj.Call("addInts", {Value::Int(1), Value::Int(2)}), Value::Int(3));
        EXPECT_EQ(obj.Call("keptArg"), Value::Int(41));
    }
    // The kept list's host value went with the object (checked on tear-down).
}

TEST_F(Dispatch, ExceptionsNeverReachTheHostAndLeaveItsResultSlot) {
    host::Object obj = x->New();
    for (const char* method : {"throwError", "throwAlloc", "throwInt", "noResult"}) {
        HostValue preset = h.Materialize(Value::Str("kept"));
        HostValue after{};
        EXPECT_EQ(CallWithPresetResult(obj, method, preset, &after), HOST_OK) << method;
        EXPECT_EQ(h.Adopt(after), Value::Str("kept")) << method;
    }
    // The object is still usable, and its result value was cleared.
    EXPECT_EQ(obj.Call("whoAmI"), Value::Str("derived"));
    EXPECT_TRUE(obj.Call("noResult").IsVoid());
}

TEST_F(Dispatch, HandlerCallsPassTheirArgumentsWithoutTheInstance) {
    host::Object obj = x->New();
    h.SetHandler("twice", [](host::Host&, const std::vector<Value>& args) {
        return Value::Int(args.size() == 1 ? 2 * args[0].AsInt() : -1);
    });
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("twice"), Value::Int(21)}), Value::Int(42));
    ASSERT_FALSE(h.HandlerCalls().empty());
    EXPECT_EQ(h.HandlerCalls().back().name, "twice");
    EXPECT_EQ(h.HandlerCalls().back().args, std::vector<std::string>{"21"});

    h.SetHandler("count", [](host::Host&, const std::vector<Value>& args) { return Value::Int(int32_t(args.size())); });
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("count")}), Value::Int(0));
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("count"), Value::Str("a"), Value::List({Value::Int(1)})}),
              Value::Int(2));

    // The handler's array comes from host memory: when that fails, nothing is called.
    const size_t calls = h.HandlerCalls().size();
    h.FailAllocation(1);
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("count"), Value::Int(1)}), Value::Str("none"));
    h.FailAllocation(0);
    EXPECT_EQ(h.HandlerCalls().size(), calls);
}

TEST_F(Dispatch, NoPlayerMeansNoHandlerCall) {
    host::Object obj = x->New();
    h.SetPlayerPresent(false);
    EXPECT_EQ(obj.Call("callHandler", {Value::Str("anything")}), Value::Str("none"));
    EXPECT_EQ(obj.Call("movieFrame"), Value::Int(-1));
    h.SetPlayerPresent(true);
}

TEST_F(Dispatch, NestedCallOnTheSameObjectKeepsTheOuterResult) {
    host::Object obj = x->New();
    h.SetHandler("reenter", [&obj](host::Host&, const std::vector<Value>&) {
        EXPECT_EQ(obj.Call("nestedInner"), Value::Int(7));
        return Value::Void();
    });
    EXPECT_EQ(obj.Call("nestedOuter", {Value::Str("reenter")}), Value::Int(5));
}

TEST_F(Dispatch, HostServicesReachTheHost) {
    host::Object obj = x->New();
    // Below 256 a colour is a palette index the host resolves; above, the
    // value itself; both cut to 24 bits.
    h.SetPaletteColor(255, 0xFF123456);
    EXPECT_EQ(obj.Call("colorOfIndex", {Value::Int(255)}), Value::Int(0x123456));
    EXPECT_EQ(obj.Call("colorOfIndex", {Value::Int(300)}), Value::Int(300));
    EXPECT_EQ(obj.Call("colorOfIndex", {Value::Int(0x7FABCDEF)}), Value::Int(0xABCDEF));
    h.ClearNotices();
    obj.Call("hostMessage", {Value::Str("hello host")});
    ASSERT_EQ(h.Notices().size(), 1u);
    EXPECT_EQ(h.Notices()[0].kind, "message");
    EXPECT_EQ(h.Notices()[0].text, "hello host");
    EXPECT_GE(obj.Call("movieFrame").AsInt(), 0);
}

TEST(DispatchThrowingHook, ClassLevelHookFailureStillCreatesAndFallsBack) {
    host::Host h;
    host::Xtra& x = h.Load(TestXtraPath("dxthrow"));
    // Registration does not run the hook: the table is complete.
    EXPECT_NE(x.MethodNumber("addInts"), -1);
    {
        host::Object obj = x.New();
        ASSERT_TRUE(obj.Valid());
        // No function list was built: every call reaches the empty fallback.
        EXPECT_TRUE(obj.Call("addInts", {Value::Int(1), Value::Int(2)}).IsVoid());
        EXPECT_TRUE(obj.Call("whoAmI").IsVoid());
    }
    EXPECT_EQ(h.BracketDepth(), 0);
    EXPECT_TRUE(h.Faults().empty());
}

} // namespace

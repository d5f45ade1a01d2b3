// Framework values without a host: setters, the defined float truncation
// and argument lists read past their end.
#include "framework/DXAppInfo.h"
#include "framework/DXValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dx;

namespace {

TEST(Value, FloatSetterTruncatesTowardZeroAndIsDefinedEverywhere) {
    struct Case {
        double x;
        int32_t integer;
        bool boolean;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.9, 2, true},
        {-2.9, -2, true},
        {0.4, 0, false},
        {-0.4, 0, false},
        {3e9, -1294967296, true},            // low 32 bits of 3000000000
        {-3e9, 1294967296, true},
        {4294967296.0, 0, false},            // 2^32: low bits all zero
        {1e300, -1, true},                   // saturates to INT64_MAX, low bits all ones
        {-1e300, 0, false},                  // INT64_MIN, low bits zero
        {std::nan(""), 0, false},
        {inf, 0, false},
        {-inf, 0, false},
    };
    TDXValue v;
    for (const Case& c : cases) {
        v.SetFloat(c.x);
        EXPECT_EQ(v.Kind(), TDXValueKind::Float) << c.x;
        EXPECT_EQ(v.AsInteger(), c.integer) << c.x;
        EXPECT_EQ(v.AsBoolean(), c.boolean) << c.x;
    }
}

TEST(Value, SettersClearTheOtherFields) {
    TDXValue v;
    v.SetString("text");
    v.SetPoint({10, 20});
    EXPECT_EQ(v.AsString(), "");
    EXPECT_EQ(v.AsPoint(), (TDXPoint{10, 20}));
    v.SetBoolean(true);
    EXPECT_EQ(v.Kind(), TDXValueKind::Integer);
    EXPECT_EQ(v.AsInteger(), 1);
    EXPECT_EQ(v.AsFloat(), 1.0);
    EXPECT_EQ(v.AsPoint(), (TDXPoint{}));
    v.SetInteger(-7);
    EXPECT_TRUE(v.AsBoolean());
    EXPECT_EQ(v.AsFloat(), -7.0);
    // A string set from the value's own text survives the clearing.
    v.SetString("abc");
    v.SetString(v.AsString());
    EXPECT_EQ(v.AsString(), "abc");
}

TEST(ArgList, ItemsOutsideTheListAreVoid) {
    TDXArgList args;
    args.AddInteger(5);
    args.AddString("s");
    for (int32_t i : {-1, 2, 1000, std::numeric_limits<int32_t>::min()}) {
        auto item = args.Item(i);
        ASSERT_TRUE(item) << i;
        EXPECT_EQ(item->Kind(), TDXValueKind::Void) << i;
        EXPECT_EQ(item->AsInteger(), 0) << i;
    }
    EXPECT_EQ(args.Item(0)->AsInteger(), 5);
    EXPECT_EQ(args.Item(1)->AsString(), "s");
    // A void item handed out is a value of its own: changing it changes nothing here.
    args.Item(5)->SetInteger(3);
    EXPECT_EQ(args.Count(), 2);
    args.Clear();
    EXPECT_EQ(args.Count(), 0);
}

TEST(AppInfo, AuthoringModeNeedsTheRunModeTextRead) {
    ClearAppInfo();
    EXPECT_FALSE(IsAuthoringMode());
    TDXAppInfo info;
    info.Texts[0] = "aUtHoR";
    info.Texts[5] = "AuthorWare";
    SetAppInfo(info);
    EXPECT_TRUE(IsAuthoringMode());
    EXPECT_TRUE(AppInfo().IsAuthorware());
    ClearAppInfo();
    EXPECT_FALSE(IsAuthoringMode());
}

} // namespace

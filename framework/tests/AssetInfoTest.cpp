// Registry words built from asset and transition descriptions.
#include "framework/DXAsset.h"

#include <gtest/gtest.h>

using namespace dx;

// Checks the capability words of ordinary and transition assets bit by bit and then combined, and
// the words and default area that transition flags produce.
TEST(AssetInfo, EachCapabilityBitGivesItsAssetCapsValue) {
    const struct { uint8_t bit; uint32_t asset, transition; } cases[] = {
        {0, 2, 2}, {1, 1, 1}, {2, 8, 8}, {3, 0x30, 0x30}, {4, 0x200, 0}, {5, 0, 0}, {6, 0x100, 0}, {7, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetCapsWord(uint8_t(1u << c.bit), false), c.asset) << "bit " << int(c.bit);
        EXPECT_EQ(AssetCapsWord(uint8_t(1u << c.bit), true), c.transition) << "bit " << int(c.bit);
    }
    // The rows combine as 2 | 1 | 8 | 0x30 | 0x200 | 0x100 = 0x33B; a transition loses 0x200 and
    // 0x100, leaving 0x3B.
    EXPECT_EQ(AssetCapsWord(0xFF, false), 0x33Bu);
    EXPECT_EQ(AssetCapsWord(0xFF, true), 0x3Bu);
}

TEST(AssetInfo, TransitionCapsSwapTheSecondAndThirdFlagsAndAreaNeedsTheFirst) {
    // Any nonzero byte counts as set: {2, 9, 0, 5} gives 1 | 4 = 5 and area 1, while {0, 1, 0, 1}
    // keeps area 0 because Flag1 is clear.
    const struct { uint8_t f1, f2, f3, whole; uint32_t caps; int32_t area; } cases[] = {
        {0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 1, 0}, {0, 1, 0, 1, 4, 0}, {0, 0, 1, 0, 2, 0},
        {1, 1, 1, 1, 7, 1}, {1, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 0, 0}, {2, 9, 0, 5, 5, 1},
    };
    for (const auto& c : cases) {
        TDXTransitionAssetInfo info;
        info.Flag1 = c.f1, info.Flag2 = c.f2, info.Flag3 = c.f3, info.WholeArea = c.whole;
        EXPECT_EQ(TransitionCapsWord(info), c.caps) << int(c.f1) << int(c.f2) << int(c.f3);
        EXPECT_EQ(TransitionDefaultArea(info), c.area) << int(c.f1) << int(c.whole);
    }
}

// The system random source fills whole buffers, large ones too.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "win/SystemRandom.h"

namespace {

bool AllZero(const uint8_t* p, size_t n) { return std::all_of(p, p + n, [](uint8_t b) { return b == 0; }); }

TEST(SystemRandom, FillsEveryByte) {
  // getrandom hands out at most 32 MiB per call: a larger buffer takes more.
  std::vector<uint8_t> big((33u << 20) + 7, 0);
  ASSERT_TRUE(win::RtlGenRandom(big.data(), big.size()));
  EXPECT_FALSE(AllZero(big.data() + big.size() - 64, 64));
  EXPECT_FALSE(AllZero(big.data(), 64));

  uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(win::RtlGenRandom(a, sizeof a));
  ASSERT_TRUE(win::RtlGenRandom(b, sizeof b));
  EXPECT_FALSE(std::equal(a, a + 32, b));
  EXPECT_TRUE(win::RtlGenRandom(nullptr, 0));
}

}  // namespace

// The block pool: blocks of every size keep their bytes while others of all
// sizes come and go across many slabs and arenas, and emptied memory does not
// pile up.
#include "engine/SlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <vector>

#include <unistd.h>

namespace xls {
namespace {

struct Block {
  uint8_t* p;
  std::size_t size;
  uint8_t fill;
};

void Fill(const Block& b) { std::memset(b.p, b.fill, b.size); }
bool Intact(const Block& b) {
  return std::all_of(b.p, b.p + b.size, [&](uint8_t v) { return v == b.fill; });
}

TEST(SlabPool, BlocksKeepTheirBytesWhileOthersComeAndGo) {
  std::mt19937 rng(7);
  std::vector<Block> live;
  // Enough blocks of the common sizes to span several 2 MiB arenas, with
  // sizes past the pooled limit mixed in.
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 60000; ++i) {
      // Mostly small, as cells and strings are; one in eight up to past the limit.
      std::size_t size = rng() % 8 ? 1 + rng() % 256 : 1 + rng() % (kMaxSlabBlock + 64);
      Block b{static_cast<uint8_t*>(SlabAllocate(size)), size, static_cast<uint8_t>(rng())};
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.p) % 8, 0u);
      Fill(b);
      live.push_back(b);
    }
    std::shuffle(live.begin(), live.end(), rng);
    // Three of four go back; the rest must be untouched by what follows.
    std::size_t keep = live.size() / 4;
    for (std::size_t i = keep; i < live.size(); ++i) {
      ASSERT_TRUE(Intact(live[i]));
      SlabRelease(live[i].p, live[i].size);
    }
    live.resize(keep);
  }
  for (const Block& b : live) {
    EXPECT_TRUE(Intact(b));
    SlabRelease(b.p, b.size);
  }
}

// Resident memory of the process, in bytes.
std::size_t Resident() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

TEST(SlabPool, FillingAndEmptyingAgainDoesNotGrow) {
  // Emptied slabs and arenas are reused or given back: rounds of filling and
  // emptying settle at what one round needs.
  auto round = [] {
    std::vector<void*> blocks;
    for (int i = 0; i < 200000; ++i) blocks.push_back(SlabAllocate(40 + 8 * (i % 4)));
    for (int i = 0; i < 200000; ++i) SlabRelease(blocks[i], 40 + 8 * (i % 4));
  };
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer keeps freed memory in quarantine";
#endif
  round();
  std::size_t first = Resident();
  for (int i = 0; i < 20; ++i) round();
  EXPECT_LT(Resident(), first + (std::size_t(8) << 20));
}

}  // namespace
}  // namespace xls

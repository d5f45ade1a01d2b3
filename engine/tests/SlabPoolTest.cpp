// The block pool: blocks of every size keep their bytes while others of all
// sizes come and go across many slabs and arenas, and empty slabs are reused.
#include "engine/SlabPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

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
      std::size_t size = 1 + rng() % (kMaxSlabBlock + 64);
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

TEST(SlabPool, AnEmptiedSizeStartsAgainFromReusedMemory) {
  // Filling and emptying the same size twice must not grow without bound:
  // the second round reuses the slabs (or arenas) of the first.
  std::vector<void*> blocks;
  for (int i = 0; i < 100000; ++i) blocks.push_back(SlabAllocate(40));
  std::vector<void*> first = blocks;
  for (void* p : blocks) SlabRelease(p, 40);
  blocks.clear();
  for (int i = 0; i < 100000; ++i) blocks.push_back(SlabAllocate(40));
  std::sort(first.begin(), first.end());
  std::size_t reused = 0;
  for (void* p : blocks) reused += std::binary_search(first.begin(), first.end(), p);
  for (void* p : blocks) SlabRelease(p, 40);
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_GT(reused, blocks.size() / 2);
#endif
}

}  // namespace
}  // namespace xls

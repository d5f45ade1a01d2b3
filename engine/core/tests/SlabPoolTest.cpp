// The block pool: blocks of every size keep their bytes while others of all
// sizes come and go across many slabs and arenas, and emptied memory does not
// pile up.
#include "engine/core/SlabPool.h"
#include "engine/core/SlabBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>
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

// n small blocks of sizes from 24 bytes up, each filled, added to `blocks`;
// then, with CheckAndRelease, found intact and given back.
void TakeSmall(std::vector<Block>& blocks, int n, int sizes) {
  for (int i = 0; i < n; ++i) {
    Block b{static_cast<uint8_t*>(SlabAllocate(24 + i % sizes)), std::size_t(24 + i % sizes), static_cast<uint8_t>(i)};
    Fill(b);
    blocks.push_back(b);
  }
}
void CheckAndRelease(std::vector<Block>& blocks) {
  for (const Block& b : blocks) {
    EXPECT_TRUE(Intact(b));
    SlabRelease(b.p, b.size);
  }
  blocks.clear();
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

TEST(SlabPool, ALargePoolKeepsItsBlocksAcrossTheRangesBackedAhead) {
  // Past 32 MiB the pool backs its next range ahead while the current fills:
  // about 48 MiB of blocks take those ranges too, and come back intact.
  std::vector<Block> blocks;
  blocks.reserve(1000000);
  for (int i = 0; i < 1000000; ++i) {
    Block b{static_cast<uint8_t*>(SlabAllocate(48)), 48, static_cast<uint8_t>(i * 7)};
    Fill(b);
    blocks.push_back(b);
  }
  CheckAndRelease(blocks);
  TakeSmall(blocks, 200000, 64);
  CheckAndRelease(blocks);
}

// A load that has taken 8 MiB in the first eighth of its work has the pool
// back ahead what the rest would take at that rate (up to 16 MiB at a time).
// It stops at 12 MiB: its blocks are intact, and once it ends the ranges
// backed for it and never taken go back.
TEST(SlabPool, ALoadsGrowthIsBackedAheadAndWhatItLeftGoesBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer build takes every block from the heap";
#endif
  constexpr std::size_t kMiB = std::size_t(1) << 20;
  constexpr int kSteps = 800, kStepBlocks = 1024, kBlock = 80;  // 80 KiB a step
  std::vector<Block> blocks(160000);  // its own memory in use before
  blocks.clear();
  const std::size_t before = Resident();
  std::size_t peak = 0;
  {
    TSlabGrowth growth;
    growth.Progress(0, kSteps);
    for (int step = 1; step <= 150; ++step) {
      for (int i = 0; i < kStepBlocks; ++i) {
        Block b{static_cast<uint8_t*>(SlabAllocate(kBlock)), kBlock, static_cast<uint8_t>(step + i)};
        Fill(b);
        blocks.push_back(b);
      }
      growth.Progress(step, kSteps);
      peak = std::max(peak, Resident());
    }
  }
  const std::size_t after = Resident();
  // Taken: 12 MiB. Backed ahead, where the system does that: up to 16 more.
  if (peak > before + 18 * kMiB) {
    EXPECT_LT(after, before + 16 * kMiB) << "ranges backed ahead and not taken were kept";
  }
  EXPECT_GE(after + 2 * kMiB, before + 12 * kMiB);
  CheckAndRelease(blocks);
  // A second load goes the same way: nothing of the first is left ahead.
  {
    TSlabGrowth growth;
    growth.Progress(0, kSteps);
    for (int step = 1; step <= 120; ++step) {
      TakeSmall(blocks, kStepBlocks, 64);
      growth.Progress(step, kSteps);
    }
  }
  CheckAndRelease(blocks);
}

// Blocks taken and given back by four threads at once, of sizes that share
// size classes and slabs across the threads, and now and then a table that
// takes slabs of the same arenas, keep their bytes: once a second thread
// runs, the pool serialises its callers.
TEST(SlabPool, ThreadsAllocatingAtOnceKeepTheirBlocks) {
  constexpr int kThreads = 4;
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int> damaged{0};
  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<Block> live;
    ++ready;
    while (!go) std::this_thread::yield();
    // Small blocks are at most 127 bytes, tables at least kMinTableBlock.
    auto release = [](const Block& b) {
      if (b.size >= kMinTableBlock)
        SlabReleaseTable(b.p, b.size);
      else
        SlabRelease(b.p, b.size);
    };
    for (int i = 0; i < 200000; ++i) {
      if (!live.empty() && rng() % 3 == 0) {
        std::size_t at = rng() % live.size();
        if (!Intact(live[at])) ++damaged;
        release(live[at]);
        live[at] = live.back();
        live.pop_back();
        continue;
      }
      bool table = rng() % 2000 == 0;
      std::size_t size = table ? kMinTableBlock + rng() % (300 << 10) : 8 + rng() % 120;
      void* p = table ? SlabAllocateTable(size) : SlabAllocate(size);
      Block b{static_cast<uint8_t*>(p), size, static_cast<uint8_t>(seed * 31 + rng())};
      Fill(b);
      live.push_back(b);
    }
    for (const Block& b : live) {
      if (!Intact(b)) ++damaged;
      release(b);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, 100u + static_cast<unsigned>(t));
  while (ready < kThreads) std::this_thread::yield();
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(damaged, 0);
  // The pool is whole afterwards for this thread as well.
  std::vector<Block> after;
  TakeSmall(after, 1000, 64);
  CheckAndRelease(after);
}

// Names of 32 bits lead back to their blocks in every arena, also after
// arenas were given back and taken again; anything outside the pool has none.
TEST(SlabPool, RefsNameBlocksInEveryArena) {
  if (kSlabPoolBlocks) {
    EXPECT_EQ(sizeof(SlabRef<Block>), 4u);
  }
  EXPECT_EQ(SlabRef<uint8_t>(nullptr).get(), nullptr);
  std::vector<std::pair<uint8_t*, SlabRef<uint8_t>>> blocks;
  auto fill = [&](int n, int salt) {
    for (int i = 0; i < n; ++i) {
      auto* p = static_cast<uint8_t*>(SlabAllocate(24 + 8 * (i % 3)));
      p[0] = static_cast<uint8_t>(i + salt);
      blocks.emplace_back(p, SlabRef<uint8_t>(p));
    }
  };
  auto check = [&](int salt) {
    for (size_t i = 0; i < blocks.size(); ++i) {
      ASSERT_EQ(blocks[i].second.get(), blocks[i].first) << i;
      ASSERT_EQ(*blocks[i].second, static_cast<uint8_t>(i + salt)) << i;
    }
  };
  auto release = [&] {
    for (size_t i = 0; i < blocks.size(); ++i) SlabRelease(blocks[i].first, 24 + 8 * (i % 3));
    blocks.clear();
  };
  // About 8 MiB: several arenas.
  fill(300000, 0);
  check(0);
  release();
  fill(300000, 5);
  check(5);
  release();
  if (kSlabPoolBlocks) {
    int local = 0;
    EXPECT_DEATH(SlabRef<int>{&local}, "is not in the pool");
  }
}

// Tables of every size keep their bytes beside small blocks that come and go;
// those the pool holds lie on whole slabs; a table that grows keeps its items
// across the heap and the pool; rounds of tables and blocks taken and given
// back settle at what one round needs.
TEST(SlabPool, TablesKeepTheirBytesAndGoBackForReuse) {
  constexpr std::size_t kSlab = std::size_t(64) << 10, kArena = std::size_t(2) << 20;
  const std::size_t sizes[] = {1000, kMinTableBlock - 8, kMinTableBlock, 100000, 832000, kArena - 1, kArena, kArena + 1};
  auto round = [&](uint8_t salt) {
    std::vector<Block> tables, small;
    for (std::size_t size : sizes) {
      Block t{static_cast<uint8_t*>(SlabAllocateTable(size)), size, static_cast<uint8_t>(salt + size)};
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(t.p) % 8, 0u);
      if (kSlabPoolBlocks && size >= kMinTableBlock && size <= kArena) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(t.p) % kSlab, 0u) << size;
        EXPECT_EQ(SlabRef<uint8_t>(t.p).get(), t.p) << size;
      }
      Fill(t);
      tables.push_back(t);
      TakeSmall(small, 5000, 48);
    }
    CheckAndRelease(small);
    for (const Block& t : tables) {
      ASSERT_TRUE(Intact(t)) << t.size;
      SlabReleaseTable(t.p, t.size);
    }
  };
  round(1);
  std::size_t first = Resident();
  for (int i = 0; i < 10; ++i) round(static_cast<uint8_t>(i));
#if !defined(__SANITIZE_ADDRESS__)
  EXPECT_LT(Resident(), first + (std::size_t(8) << 20));
#endif

  std::vector<uint32_t, TableAllocator<uint32_t>> grown;
  for (uint32_t i = 0; i < 700000; ++i) grown.push_back(i * 7);
  for (uint32_t i = 0; i < grown.size(); ++i) ASSERT_EQ(grown[i], i * 7);
}

// Byte blocks of sizes on both sides of each size class's edge and of the
// pool's largest block keep their bytes through copies, moves, swaps and an
// assignment from their own bytes, beside small blocks that come and go.
TEST(SlabPool, ByteBlocksKeepTheirBytesThroughCopiesAndMoves) {
  const std::size_t sizes[] = {0, 1, 7, 8, 9, 23, 24, 25, kMaxSlabBlock - 1, kMaxSlabBlock, kMaxSlabBlock + 1, 70000};
  for (std::size_t size : sizes) {
    std::vector<uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + size);
    std::vector<Block> small;
    SlabBytes a(bytes);
    TakeSmall(small, 300, 40);
    SlabBytes copy(a), assigned;
    assigned = copy;
    SlabBytes moved(std::move(copy));
    EXPECT_TRUE(copy.empty()) << size;
    EXPECT_EQ(std::vector<uint8_t>(moved.begin(), moved.end()), bytes) << size;
    EXPECT_TRUE(assigned == a) << size;
    assigned = SlabBytes(bytes.data(), size / 2);
    swap(assigned, moved);
    EXPECT_EQ(std::vector<uint8_t>(assigned.begin(), assigned.end()), bytes) << size;
    EXPECT_EQ(moved.size(), size / 2) << size;
    EXPECT_FALSE(moved == a && size != 0) << size;
    CheckAndRelease(small);
    // From its own second half: the bytes are read before their block goes back.
    a.assign(a.data() + size / 2, size - size / 2);
    TakeSmall(small, 300, 40);
    EXPECT_EQ(std::vector<uint8_t>(a.begin(), a.end()), std::vector<uint8_t>(bytes.begin() + size / 2, bytes.end()))
        << size;
    CheckAndRelease(small);
  }
}

}  // namespace
}  // namespace xls

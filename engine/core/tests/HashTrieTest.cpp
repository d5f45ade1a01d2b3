// Tests of the hash trie: the walk order the string table writes in, the
// batched walk against the plain one, and lookups and removals through every
// shape a slot takes (empty, one item, a chain, a deeper node).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "engine/core/HashTrie.h"

using namespace xls;

namespace {

struct Item {
  int key;
  uint32_t hash;
};

class Trie : public THashTrie {
public:
  ~Trie() override { ClearTrie(); }
  int released = 0;

  std::vector<int> Order() const {
    std::vector<int> keys;
    Walk([&](void* item) {
      keys.push_back(static_cast<Item*>(item)->key);
      return true;
    });
    return keys;
  }

protected:
  uint32_t HashOf(const void* item) const override { return static_cast<const Item*>(item)->hash; }
  void ReleaseItem(void* item) override {
    ++released;
    delete static_cast<Item*>(item);
  }
  bool ItemsEqual(const void* a, const void* b) const override {
    return static_cast<const Item*>(a)->key == static_cast<const Item*>(b)->key;
  }
};

bool Remove(Trie& trie, int key, uint32_t hash) {
  Item probe{key, hash};
  return trie.Remove(&probe);
}

}  // namespace

// Slots in order of the hash's low byte, then of the next byte in a node
// split off; a chain from its newest item; a chain that outgrew its slot
// stays split after it shrinks, a node left empty goes.
TEST(HashTrie, WalkOrder) {
  struct Case {
    const char* name;
    std::vector<uint32_t> hashes;  // item i has key i
    std::vector<int> removed;
    std::vector<uint32_t> more;  // inserted after the removals, keys from 100
    std::vector<int> order;
  } cases[] = {
      {"root slots ascending", {0x02, 0x01, 0xFF, 0x00}, {}, {}, {3, 1, 0, 2}},
      {"chain newest first", {0x0105, 0x0205, 0x0105, 0x06}, {}, {}, {2, 1, 0, 3}},
      {"eight share a slot", {0x0105, 0x0205, 0x0305, 0x0405, 0x0505, 0x0605, 0x0705, 0x0805}, {}, {},
       {7, 6, 5, 4, 3, 2, 1, 0}},
      {"the ninth splits", {0x0905, 0x0105, 0x0205, 0x0305, 0x0405, 0x0505, 0x0605, 0x0705, 0x0805}, {}, {},
       {1, 2, 3, 4, 5, 6, 7, 8, 0}},
      {"split chains keep their order", {0x0105, 0x0105, 0x0205, 0x0105, 0x0305, 0x0405, 0x0505, 0x0605, 0x0705},
       {}, {}, {3, 1, 0, 2, 4, 5, 6, 7, 8}},
      {"equal hashes past the last byte", std::vector<uint32_t>(12, 0xA1B2C3D4), {}, {},
       {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"removed from the middle of a chain", {0x07, 0x07, 0x07, 0x07}, {1, 2}, {0x07}, {100, 3, 0}},
      {"a shrunk split stays split",
       {0x0905, 0x0105, 0x0205, 0x0305, 0x0405, 0x0505, 0x0605, 0x0705, 0x0805}, {2, 3, 4, 5, 6, 7, 8},
       {0x0A05, 0x0105}, {101, 1, 0, 100}},
      {"an emptied node goes",
       {0x0905, 0x0105, 0x0205, 0x0305, 0x0405, 0x0505, 0x0605, 0x0705, 0x0805}, {0, 1, 2, 3, 4, 5, 6, 7, 8},
       {0x0A05, 0x0105}, {101, 100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Trie trie;
    for (size_t i = 0; i < c.hashes.size(); ++i)
      ASSERT_EQ(trie.Insert(new Item{static_cast<int>(i), c.hashes[i]}), nullptr);
    for (int k : c.removed) ASSERT_TRUE(Remove(trie, k, c.hashes[static_cast<size_t>(k)]));
    for (size_t i = 0; i < c.more.size(); ++i)
      ASSERT_EQ(trie.Insert(new Item{100 + static_cast<int>(i), c.more[i]}), nullptr);
    EXPECT_EQ(trie.Order(), c.order);
    EXPECT_EQ(trie.Count(), static_cast<int>(c.order.size()));
  }
}

// Random inserts, finds and removals against a map, over hashes that crowd a
// few slots (so that every shape of slot comes and goes), then the batched
// walk against the plain one.
TEST(HashTrie, AgreesWithAMapAndWalksInBatches) {
  Trie trie;
  std::map<int, uint32_t> live;
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int step = 0; step < 60000; ++step) {
    int key = static_cast<int>(next() >> 8) % 20000;
    // Low bytes from a small set: chains, splits and collisions at every depth.
    uint32_t hash = (static_cast<uint32_t>(key) * 2654435761u) & (key % 3 == 0 ? 0x0303030Fu : 0xFFFFFFFFu);
    Item probe{key, hash};
    bool there = live.count(key) > 0;
    ASSERT_EQ(trie.Find(&probe) != nullptr, there) << step;
    if (next() % 3 == 0 && there) {
      ASSERT_TRUE(trie.Remove(&probe));
      live.erase(key);
    } else if (!there) {
      ASSERT_EQ(trie.Insert(new Item{key, hash}), nullptr);
      live[key] = hash;
    } else {
      EXPECT_EQ(static_cast<Item*>(trie.Insert(&probe))->key, key);
    }
    ASSERT_EQ(trie.Count(), static_cast<int>(live.size()));
  }
  std::vector<int> order = trie.Order();
  EXPECT_EQ(std::set<int>(order.begin(), order.end()).size(), live.size());
  EXPECT_EQ(order.size(), live.size());

  std::vector<int> batched;
  trie.WalkBatched([&](void* const* items, int count) {
    EXPECT_GE(count, 1);
    EXPECT_LE(count, THashTrie::BatchSize);
    for (int i = 0; i < count; ++i) batched.push_back(static_cast<Item*>(items[i])->key);
    return true;
  });
  EXPECT_EQ(batched, order);

  // A visit that says stop gets no further batch.
  int batches = 0;
  size_t seen = 0;
  trie.WalkBatched([&](void* const*, int count) {
    seen += static_cast<size_t>(count);
    return ++batches < 3;
  });
  EXPECT_EQ(batches, 3);
  EXPECT_EQ(seen, size_t(3 * THashTrie::BatchSize));

  for (const auto& [key, hash] : live) ASSERT_TRUE(Remove(trie, key, hash));
  EXPECT_EQ(trie.Count(), 0);
  EXPECT_TRUE(trie.Order().empty());
  int visits = 0;
  trie.WalkBatched([&](void* const*, int) { return ++visits, true; });
  EXPECT_EQ(visits, 0);
}

// More entries with one hash than a chain holds: the trie stops splitting at
// its last hash byte instead of splitting forever.
TEST(HashTrie, CollidingHashesStopSplittingAtTheLastByte) {
  Trie trie;
  for (int i = 0; i < 200; ++i) EXPECT_EQ(trie.Insert(new Item{i, i < 100 ? 0xDEADBEEF : uint32_t(i)}), nullptr);
  EXPECT_EQ(trie.Count(), 200);
  Item probe{42, 0xDEADBEEF};
  EXPECT_NE(trie.Find(&probe), nullptr);
  Item dup{42, 0xDEADBEEF};
  EXPECT_EQ(static_cast<Item*>(trie.Insert(&dup))->key, 42);
  int visited = 0;
  trie.Walk([&](void*) { return ++visited < 150; });
  EXPECT_EQ(visited, 150);
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(Remove(trie, i, 0xDEADBEEF));
  EXPECT_FALSE(trie.Remove(&probe));
  EXPECT_EQ(trie.Count(), 100);
  EXPECT_EQ(trie.released, 100);
}

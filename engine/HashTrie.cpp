// Hash trie insert, find, remove and ordered walk.
#include "engine/HashTrie.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/SlabPool.h"

namespace xls {

THashTrie::THashTrie() : root_(std::make_unique<TTreeItem>()) {}

THashTrie::~THashTrie() {
  // Items are the subclass's to release (its destructor calls ClearTrie); here
  // only the chains and nodes are freed.
  ReleaseNode(*root_, false);
}

// Chains are many and small (a string table of 100,000 strings has tens of
// thousands): they come from the block pool rather than the heap.
THashTrie::Chain* THashTrie::NewChain(uint32_t capacity) {
  auto* c = static_cast<Chain*>(SlabAllocate(sizeof(Chain) + capacity * sizeof(TLinkedItem)));
  c->count = 0;
  c->capacity = capacity;
  return c;
}

void THashTrie::FreeChain(Chain* c) { SlabRelease(c, sizeof(Chain) + c->capacity * sizeof(TLinkedItem)); }

void THashTrie::PushHead(Slot& slot, void* item, uint32_t hash) {
  Chain* c = slot.chain;
  if (!c || c->count == c->capacity) {
    Chain* grown = NewChain(c ? c->capacity * 2 : 1);
    if (c) {
      grown->count = c->count;
      std::memcpy(grown->Items(), c->Items(), c->count * sizeof(TLinkedItem));
      FreeChain(c);
    }
    slot.chain = c = grown;
  }
  c->Items()[c->count++] = TLinkedItem{item, hash};
}

THashTrie::Slot& THashTrie::SlotFor(uint32_t hash, TTreeItem*& node) const {
  node = root_.get();
  for (;;) {
    Slot& slot = node->slots[SlotOf(hash, node->depth)];
    if (!slot.sub) return slot;
    node = slot.sub;
  }
}

void* THashTrie::FindIn(Slot& slot, const void* probe, uint32_t hash) const {
  if (!slot.chain) return nullptr;
  // From the head, the newest item, as the chain is defined.
  TLinkedItem* items = slot.chain->Items();
  for (uint32_t i = slot.chain->count; i-- > 0;)
    if (items[i].hash == hash && ItemsEqual(items[i].item, probe)) return items[i].item;
  return nullptr;
}

void* THashTrie::Insert(void* item) {
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  Slot& slot = SlotFor(hash, node);
  if (void* found = FindIn(slot, item, hash)) return found;
  InsertNew(node, item, hash);
  ++count_;
  return nullptr;
}

void* THashTrie::FindOrInsert(const void* probe, void* (*make)(void* context), void* context, bool& inserted) {
  uint32_t hash = HashOf(probe);
  TTreeItem* node;
  Slot& slot = SlotFor(hash, node);
  if (void* found = FindIn(slot, probe, hash)) {
    inserted = false;
    return found;
  }
  void* item = make(context);
  InsertNew(node, item, hash);
  ++count_;
  inserted = true;
  return item;
}

// Puts an item known to be new into node (or below it).
void THashTrie::InsertNew(TTreeItem* node, void* item, uint32_t hash) {
  for (;;) {
    Slot& slot = node->slots[SlotOf(hash, node->depth)];
    if (slot.sub) {
      node = slot.sub;
      continue;
    }
    uint32_t length = ChainLength(slot);
    if (length == 0) ++node->filled;
    if (length < MaxChain || node->depth >= MaxDepth) {
      PushHead(slot, item, hash);
      return;
    }
    // Split the full chain into a deeper node.
    auto* sub = new TTreeItem;
    sub->owner = node;
    sub->depth = node->depth + 1;
    Chain* chain = slot.chain;
    slot.chain = nullptr;
    slot.sub = sub;
    // Re-insert oldest first so that the chains keep their order.
    for (uint32_t i = 0; i < chain->count; ++i) InsertNew(sub, chain->Items()[i].item, chain->Items()[i].hash);
    FreeChain(chain);
    node = sub;
  }
}

void* THashTrie::Find(const void* item) const {
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  return FindIn(SlotFor(hash, node), item, hash);
}

bool THashTrie::Remove(const void* item) {
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  Slot& slot = SlotFor(hash, node);
  Chain* c = slot.chain;
  if (!c) return false;
  TLinkedItem* items = c->Items();
  uint32_t i = c->count;
  while (i-- > 0)
    if (items[i].hash == hash && ItemsEqual(items[i].item, item)) break;
  if (i == UINT32_MAX) return false;
  void* found = items[i].item;
  std::memmove(items + i, items + i + 1, (c->count - i - 1) * sizeof(TLinkedItem));
  --c->count;
  --count_;
  if (c->count == 0) {
    FreeChain(c);
    slot.chain = nullptr;
  }
  ReleaseItem(found);
  if (slot.chain) return true;
  // The chain is gone; free nodes left empty on the way up.
  --node->filled;
  while (node->filled == 0 && node->owner) {
    TTreeItem* owner = node->owner;
    Slot& up = owner->slots[SlotOf(hash, owner->depth)];
    delete up.sub;
    up.sub = nullptr;
    --owner->filled;
    node = owner;
  }
  return true;
}

void THashTrie::WalkNode(const TTreeItem& node, const std::function<bool(void*)>& visit, bool& go) const {
  for (const Slot& slot : node.slots) {
    if (!go) return;
    if (slot.sub) {
      WalkNode(*slot.sub, visit, go);
      continue;
    }
    if (!slot.chain) continue;
    TLinkedItem* items = slot.chain->Items();
    for (uint32_t i = slot.chain->count; i-- > 0 && go;) go = visit(items[i].item);
  }
}

void THashTrie::Walk(const std::function<bool(void*)>& visit) const {
  bool go = true;
  WalkNode(*root_, visit, go);
}

struct THashTrie::TBatch {
  explicit TBatch(const std::function<bool(void* const*, int)>& v) : visit(v) {}
  const std::function<bool(void* const*, int)>& visit;
  void* items[BatchSize];
  int count = 0;
  bool go = true;

  void Flush() {
    if (count > 0 && go) go = visit(items, count);
    count = 0;
  }
};

void THashTrie::GatherNode(const TTreeItem& node, TBatch& batch) {
  // The chain blocks are scattered in memory: each is fetched a few slots
  // ahead of its use.
  constexpr int kAhead = 4;
  for (int s = 0; s < 256 && batch.go; ++s) {
    if (s + kAhead < 256)
      if (const Chain* ahead = node.slots[s + kAhead].chain) __builtin_prefetch(ahead);
    const Slot& slot = node.slots[s];
    if (slot.sub) {
      GatherNode(*slot.sub, batch);
      continue;
    }
    if (!slot.chain) continue;
    TLinkedItem* items = slot.chain->Items();
    for (uint32_t i = slot.chain->count; i-- > 0;) {
      __builtin_prefetch(items[i].item);
      batch.items[batch.count++] = items[i].item;
      if (batch.count == BatchSize) {
        batch.Flush();
        if (!batch.go) return;
      }
    }
  }
}

void THashTrie::WalkBatched(const std::function<bool(void* const*, int)>& visit) const {
  TBatch batch(visit);
  GatherNode(*root_, batch);
  batch.Flush();
}

void THashTrie::ReleaseNode(TTreeItem& node, bool releaseItems) {
  for (Slot& slot : node.slots) {
    if (slot.sub) {
      ReleaseNode(*slot.sub, releaseItems);
      delete slot.sub;
      slot.sub = nullptr;
    }
    if (slot.chain) {
      if (releaseItems)
        for (uint32_t i = slot.chain->count; i-- > 0;) ReleaseItem(slot.chain->Items()[i].item);
      FreeChain(slot.chain);
      slot.chain = nullptr;
    }
  }
  node.filled = 0;
}

void THashTrie::ClearTrie() {
  ReleaseNode(*root_, true);
  count_ = 0;
}

}  // namespace xls

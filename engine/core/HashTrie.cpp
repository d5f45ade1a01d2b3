// Hash trie insert, find, remove and ordered walk.
#include "engine/core/HashTrie.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/core/SlabPool.h"

namespace xls {

void* THashTrie::TTreeItem::operator new(size_t size) { return SlabAllocate(size); }
void THashTrie::TTreeItem::operator delete(void* p, size_t size) { SlabRelease(p, size); }

THashTrie::THashTrie() = default;

THashTrie::~THashTrie() {
  // Items are the subclass's to release (its destructor calls ClearTrie); here
  // only the chains and nodes are freed.
  if (root_) ReleaseNode(*root_, false);
}

void THashTrie::MakeRoot() { root_ = std::make_unique<TTreeItem>(); }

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
  if (slot.kind == SlotKind::Empty) {
    slot.ref = item;
    slot.hash = hash;
    slot.kind = SlotKind::One;
    return;
  }
  if (slot.kind == SlotKind::One) {
    Chain* c = NewChain(2);
    c->Items()[0] = TLinkedItem{slot.ref, slot.hash};
    c->count = 1;
    slot.ref = c;
    slot.hash = 0;
    slot.kind = SlotKind::Chain;
  }
  Chain* c = slot.Block();
  if (c->count == c->capacity) {
    Chain* grown = NewChain(c->capacity * 2);
    grown->count = c->count;
    std::memcpy(grown->Items(), c->Items(), c->count * sizeof(TLinkedItem));
    FreeChain(c);
    slot.ref = c = grown;
  }
  c->Items()[c->count++] = TLinkedItem{item, hash};
}

THashTrie::Slot& THashTrie::SlotFor(uint32_t hash, TTreeItem*& node, int& depth) const {
  // The depth is counted on the way down rather than read from each node:
  // the node's header is another cache line than the slot.
  node = root_.get();
  for (depth = 0;; ++depth) {
    Slot& slot = node->slots[SlotOf(hash, depth)];
    if (slot.kind != SlotKind::Sub) return slot;
    node = slot.Sub();
  }
}

void* THashTrie::FindIn(Slot& slot, const void* probe, uint32_t hash) const {
  if (slot.kind == SlotKind::One) return slot.hash == hash && ItemsEqual(slot.ref, probe) ? slot.ref : nullptr;
  if (slot.kind != SlotKind::Chain) return nullptr;
  // From the head, the newest item, as the chain is defined.
  TLinkedItem* items = slot.Block()->Items();
  for (uint32_t i = slot.Block()->count; i-- > 0;)
    if (items[i].hash == hash && ItemsEqual(items[i].item, probe)) return items[i].item;
  return nullptr;
}

void* THashTrie::Insert(void* item) {
  Root();
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  int depth;
  Slot& slot = SlotFor(hash, node, depth);
  if (void* found = FindIn(slot, item, hash)) return found;
  InsertNew(node, depth, item, hash);
  ++count_;
  return nullptr;
}

void* THashTrie::FindOrInsert(const void* probe, void* (*make)(void* context), void* context, bool& inserted) {
  Root();
  uint32_t hash = HashOf(probe);
  TTreeItem* node;
  int depth;
  Slot& slot = SlotFor(hash, node, depth);
  if (void* found = FindIn(slot, probe, hash)) {
    inserted = false;
    return found;
  }
  void* item = make(context);
  InsertNew(node, depth, item, hash);
  ++count_;
  inserted = true;
  return item;
}

// Puts an item known to be new into node, of the depth given (or below it).
void THashTrie::InsertNew(TTreeItem* node, int depth, void* item, uint32_t hash) {
  for (;; ++depth) {
    Slot& slot = node->slots[SlotOf(hash, depth)];
    if (slot.kind == SlotKind::Sub) {
      node = slot.Sub();
      continue;
    }
    uint32_t length = ChainLength(slot);
    if (length == 0) ++node->filled;
    if (length < MaxChain || depth >= MaxDepth) {
      PushHead(slot, item, hash);
      return;
    }
    // Split the full chain (a block: MaxChain is more than one) into a deeper node.
    auto* sub = new TTreeItem;
    sub->owner = node;
    sub->depth = depth + 1;
    Chain* chain = slot.Block();
    slot.ref = sub;
    slot.hash = 0;
    slot.kind = SlotKind::Sub;
    // Re-insert oldest first so that the chains keep their order.
    for (uint32_t i = 0; i < chain->count; ++i)
      InsertNew(sub, depth + 1, chain->Items()[i].item, chain->Items()[i].hash);
    FreeChain(chain);
    node = sub;
  }
}

void* THashTrie::Find(const void* item) const {
  if (!root_) return nullptr;
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  int depth;
  return FindIn(SlotFor(hash, node, depth), item, hash);
}

bool THashTrie::Remove(const void* item) {
  if (!root_) return false;
  uint32_t hash = HashOf(item);
  TTreeItem* node;
  int depth;
  Slot& slot = SlotFor(hash, node, depth);
  void* found;
  if (slot.kind == SlotKind::One) {
    if (slot.hash != hash || !ItemsEqual(slot.ref, item)) return false;
    found = slot.ref;
    slot = Slot{};
  } else if (slot.kind == SlotKind::Chain) {
    Chain* c = slot.Block();
    TLinkedItem* items = c->Items();
    uint32_t i = c->count;
    while (i-- > 0)
      if (items[i].hash == hash && ItemsEqual(items[i].item, item)) break;
    if (i == UINT32_MAX) return false;
    found = items[i].item;
    std::memmove(items + i, items + i + 1, (c->count - i - 1) * sizeof(TLinkedItem));
    if (--c->count == 1) {
      // The last item goes back into the slot.
      slot.ref = items[0].item;
      slot.hash = items[0].hash;
      slot.kind = SlotKind::One;
      FreeChain(c);
    }
  } else {
    return false;
  }
  --count_;
  ReleaseItem(found);
  if (slot.kind != SlotKind::Empty) return true;
  // The chain is gone; free nodes left empty on the way up.
  --node->filled;
  while (node->filled == 0 && node->owner) {
    TTreeItem* owner = node->owner;
    Slot& up = owner->slots[SlotOf(hash, owner->depth)];
    delete up.Sub();
    up = Slot{};
    --owner->filled;
    node = owner;
  }
  return true;
}

void THashTrie::WalkNode(const TTreeItem& node, const std::function<bool(void*)>& visit, bool& go) const {
  for (const Slot& slot : node.slots) {
    if (!go) return;
    switch (slot.kind) {
      case SlotKind::Empty: break;
      case SlotKind::One: go = visit(slot.ref); break;
      case SlotKind::Chain: {
        TLinkedItem* items = slot.Block()->Items();
        for (uint32_t i = slot.Block()->count; i-- > 0 && go;) go = visit(items[i].item);
        break;
      }
      case SlotKind::Sub: WalkNode(*slot.Sub(), visit, go); break;
    }
  }
}

void THashTrie::Walk(const std::function<bool(void*)>& visit) const {
  bool go = true;
  if (root_) WalkNode(*root_, visit, go);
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
  auto add = [&batch](void* item) {
    __builtin_prefetch(item);
    batch.items[batch.count++] = item;
    if (batch.count == BatchSize) batch.Flush();
    return batch.go;
  };
  for (int s = 0; s < 256 && batch.go; ++s) {
    if (s + kAhead < 256 && node.slots[s + kAhead].kind == SlotKind::Chain)
      __builtin_prefetch(node.slots[s + kAhead].ref);
    const Slot& slot = node.slots[s];
    switch (slot.kind) {
      case SlotKind::Empty: break;
      case SlotKind::One: add(slot.ref); break;
      case SlotKind::Chain: {
        TLinkedItem* items = slot.Block()->Items();
        for (uint32_t i = slot.Block()->count; i-- > 0;)
          if (!add(items[i].item)) return;
        break;
      }
      case SlotKind::Sub: GatherNode(*slot.Sub(), batch); break;
    }
  }
}

void THashTrie::WalkBatched(const std::function<bool(void* const*, int)>& visit) const {
  TBatch batch(visit);
  if (root_) GatherNode(*root_, batch);
  batch.Flush();
}

void THashTrie::ReleaseNode(TTreeItem& node, bool releaseItems) {
  for (Slot& slot : node.slots) {
    switch (slot.kind) {
      case SlotKind::Empty: break;
      case SlotKind::One:
        if (releaseItems) ReleaseItem(slot.ref);
        break;
      case SlotKind::Chain:
        if (releaseItems)
          for (uint32_t i = slot.Block()->count; i-- > 0;) ReleaseItem(slot.Block()->Items()[i].item);
        FreeChain(slot.Block());
        break;
      case SlotKind::Sub:
        ReleaseNode(*slot.Sub(), releaseItems);
        delete slot.Sub();
        break;
    }
    slot = Slot{};
  }
  node.filled = 0;
}

void THashTrie::ClearTrie() {
  if (root_) ReleaseNode(*root_, true);
  count_ = 0;
}

}  // namespace xls

// Hash trie insert, find, remove and ordered walk.
#include "engine/HashTrie.h"

#include <vector>

namespace xls {

THashTrie::THashTrie() : root_(std::make_unique<TTreeItem>()) {}

THashTrie::~THashTrie() {
  // Items are the subclass's to release (its destructor calls ClearTrie); here
  // only the chains are unlinked one by one so that none recurses when freed.
  std::vector<TTreeItem*> nodes = {root_.get()};
  while (!nodes.empty()) {
    TTreeItem* n = nodes.back();
    nodes.pop_back();
    for (Slot& slot : n->slots) {
      if (slot.sub) nodes.push_back(slot.sub.get());
      while (slot.chain) slot.chain = std::move(slot.chain->next);
    }
  }
}

void* THashTrie::Insert(void* item) {
  uint32_t hash = HashOf(item);
  TTreeItem* node = root_.get();
  for (;;) {
    Slot& slot = node->slots[SlotOf(hash, node->depth)];
    if (slot.sub) {
      node = slot.sub.get();
      continue;
    }
    int length = 0;
    for (TLinkedItem* l = slot.chain.get(); l; l = l->next.get(), ++length)
      if (ItemsEqual(l->item, item)) return l->item;
    break;
  }
  InsertNew(node, item, hash);
  ++count_;
  return nullptr;
}

void* THashTrie::FindOrInsert(const void* probe, void* (*make)(void* context), void* context, bool& inserted) {
  uint32_t hash = HashOf(probe);
  TTreeItem* node = root_.get();
  for (;;) {
    Slot& slot = node->slots[SlotOf(hash, node->depth)];
    if (slot.sub) {
      node = slot.sub.get();
      continue;
    }
    for (TLinkedItem* l = slot.chain.get(); l; l = l->next.get())
      if (ItemsEqual(l->item, probe)) {
        inserted = false;
        return l->item;
      }
    break;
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
      node = slot.sub.get();
      continue;
    }
    int length = 0;
    for (TLinkedItem* l = slot.chain.get(); l; l = l->next.get()) ++length;
    if (length == 0) ++node->filled;
    if (length < MaxChain || node->depth >= MaxDepth) {
      slot.chain = std::make_unique<TLinkedItem>(TLinkedItem{item, std::move(slot.chain)});
      return;
    }
    // Split the full chain into a deeper node.
    auto sub = std::make_unique<TTreeItem>();
    sub->owner = node;
    sub->depth = node->depth + 1;
    std::unique_ptr<TLinkedItem> chain = std::move(slot.chain);
    TTreeItem* subp = sub.get();
    slot.sub = std::move(sub);
    // Re-insert oldest first so that the chains keep their order.
    std::vector<void*> items;
    for (TLinkedItem* l = chain.get(); l; l = l->next.get()) items.push_back(l->item);
    for (auto it = items.rbegin(); it != items.rend(); ++it) InsertNew(subp, *it, HashOf(*it));
    node = subp;
  }
}

void* THashTrie::Find(const void* item) const {
  uint32_t hash = HashOf(item);
  const TTreeItem* node = root_.get();
  for (;;) {
    const Slot& slot = node->slots[SlotOf(hash, node->depth)];
    if (slot.sub) {
      node = slot.sub.get();
      continue;
    }
    for (TLinkedItem* l = slot.chain.get(); l; l = l->next.get())
      if (ItemsEqual(l->item, item)) return l->item;
    return nullptr;
  }
}

bool THashTrie::Remove(const void* item) {
  uint32_t hash = HashOf(item);
  TTreeItem* node = root_.get();
  Slot* slot;
  for (;;) {
    slot = &node->slots[SlotOf(hash, node->depth)];
    if (!slot->sub) break;
    node = slot->sub.get();
  }
  std::unique_ptr<TLinkedItem>* link = &slot->chain;
  while (*link && !ItemsEqual((*link)->item, item)) link = &(*link)->next;
  if (!*link) return false;
  void* found = (*link)->item;
  *link = std::move((*link)->next);
  --count_;
  ReleaseItem(found);
  if (slot->chain) return true;
  // The chain is gone; free nodes left empty on the way up.
  --node->filled;
  while (node->filled == 0 && node->owner) {
    TTreeItem* owner = node->owner;
    Slot& up = owner->slots[SlotOf(hash, owner->depth)];
    up.sub.reset();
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
    for (TLinkedItem* l = slot.chain.get(); l && go; l = l->next.get()) go = visit(l->item);
  }
}

void THashTrie::Walk(const std::function<bool(void*)>& visit) const {
  bool go = true;
  WalkNode(*root_, visit, go);
}

void THashTrie::ReleaseNode(TTreeItem& node) {
  for (Slot& slot : node.slots) {
    if (slot.sub) ReleaseNode(*slot.sub);
    for (TLinkedItem* l = slot.chain.get(); l; l = l->next.get()) ReleaseItem(l->item);
    slot.sub.reset();
    // Unlink iteratively: a long chain must not recurse in its destructor.
    while (slot.chain) slot.chain = std::move(slot.chain->next);
  }
  node.filled = 0;
}

void THashTrie::ClearTrie() {
  ReleaseNode(*root_);
  count_ = 0;
}

}  // namespace xls

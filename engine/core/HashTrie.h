// A hash trie: 256-way nodes indexed by successive bytes of a 32-bit hash, with
// short chains of items in the slots. Items are owned by the trie's subclass.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

namespace xls {

class THashTrie {
public:
  // A chain longer than this splits into a node one level deeper, until the
  // hash's four bytes are used up; past that, chains grow as needed.
  static constexpr int MaxChain = 8;
  static constexpr int MaxDepth = 3;

  THashTrie();
  virtual ~THashTrie();
  THashTrie(const THashTrie&) = delete;
  THashTrie& operator=(const THashTrie&) = delete;

  // Inserts item unless an equal one is there; returns that one, or nullptr
  // when item was inserted.
  void* Insert(void* item);
  void* Find(const void* item) const;
  // In one walk down the trie: the item equal to probe, or, when there is
  // none, the item make(context) builds (equal to probe, and of its hash),
  // inserted. inserted tells which of the two it is.
  void* FindOrInsert(const void* probe, void* (*make)(void* context), void* context, bool& inserted);
  // The same for a probe whose hash the caller has: equal(item) tells whether
  // an item of that hash is the probe's equal, in place of ItemsEqual (so a
  // subclass's lookup calls no virtual function). Same walk, same order.
  template <class Equal>
  void* FindOrInsertHashed(uint32_t hash, Equal&& equal, void* (*make)(void* context), void* context, bool& inserted) {
    Root();
    TTreeItem* node;
    int depth;
    Slot& slot = SlotFor(hash, node, depth);
    if (slot.kind == SlotKind::One) {
      if (slot.hash == hash && equal(slot.ref)) {
        inserted = false;
        return slot.ref;
      }
    } else if (slot.kind == SlotKind::Chain) {
      // From the head, the newest item, as the chain is defined.
      TLinkedItem* items = slot.Block()->Items();
      for (uint32_t i = slot.Block()->count; i-- > 0;)
        if (items[i].hash == hash && equal(items[i].item)) {
          inserted = false;
          return items[i].item;
        }
    }
    void* item = make(context);
    InsertNew(node, depth, item, hash);
    ++count_;
    inserted = true;
    return item;
  }
  // Unlinks the item equal to item and releases it; false when there is none.
  bool Remove(const void* item);
  // Visits slots 0 to 255, subtrees depth first, each chain from its head;
  // the visit returns false to stop the walk.
  void Walk(const std::function<bool(void*)>& visit) const;
  // The same order, up to BatchSize items at a time, each fetched into the
  // cache before the visit of its batch; for visits that neither add nor
  // remove items (a long walk then waits far less for memory).
  static constexpr int BatchSize = 32;
  void WalkBatched(const std::function<bool(void* const* items, int count)>& visit) const;
  int Count() const { return count_; }
  // Releases every item.
  void ClearTrie();

protected:
  virtual uint32_t HashOf(const void* item) const = 0;
  virtual void ReleaseItem(void* item) = 0;
  virtual bool ItemsEqual(const void* a, const void* b) const = 0;

private:
  // A chain is one block: its items with their hashes, oldest first, so that
  // the head of the chain (the newest item) is the last. A lookup compares
  // hashes in the block and looks at an item only when its hash is equal.
  struct TLinkedItem {
    void* item;
    uint32_t hash;
  };
  struct Chain {
    uint32_t count;
    uint32_t capacity;
    TLinkedItem* Items() { return reinterpret_cast<TLinkedItem*>(this + 1); }
  };
  struct TTreeItem;
  // A slot holds nothing, a chain of one item, kept in the slot itself with
  // its hash (most slots of a large trie hold one item or none: a lookup
  // there needs no chain block), a chain block of more, or a deeper node.
  enum class SlotKind : uint32_t { Empty, One, Chain, Sub };
  struct Slot {
    void* ref = nullptr;  // the item, the Chain or the TTreeItem
    uint32_t hash = 0;    // of the item of a One slot
    SlotKind kind = SlotKind::Empty;
    TTreeItem* Sub() const { return static_cast<TTreeItem*>(ref); }
    Chain* Block() const { return static_cast<Chain*>(ref); }
  };
  struct TTreeItem {
    TTreeItem* owner = nullptr;
    int depth = 0;
    int filled = 0;
    std::array<Slot, 256> slots;
    // From the block pool, whose memory lies on large pages: a lookup goes
    // through nodes at random, and on small pages each would need a page
    // table walk of its own.
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size);
  };

  static int SlotOf(uint32_t hash, int depth) { return static_cast<int>((hash >> (8 * depth)) & 0xFF); }
  static uint32_t ChainLength(const Slot& slot) {
    return slot.kind == SlotKind::One ? 1 : slot.kind == SlotKind::Chain ? slot.Block()->count : 0;
  }
  static Chain* NewChain(uint32_t capacity);
  static void FreeChain(Chain* c);
  // Appends at the head of the slot's chain, growing its block as needed.
  static void PushHead(Slot& slot, void* item, uint32_t hash);
  // The root node, made by the first insert: a table that is only read (a
  // load whose strings are only looked at) never takes the node's 4 KiB.
  void Root() {
    if (!root_) [[unlikely]]
      MakeRoot();
  }
  void MakeRoot();
  // The slot an item of this hash lives in (or would), and its node and depth;
  // only once the root is there.
  Slot& SlotFor(uint32_t hash, TTreeItem*& node, int& depth) const;
  void* FindIn(Slot& slot, const void* probe, uint32_t hash) const;
  void InsertNew(TTreeItem* node, int depth, void* item, uint32_t hash);
  void WalkNode(const TTreeItem& node, const std::function<bool(void*)>& visit, bool& go) const;
  struct TBatch;
  static void GatherNode(const TTreeItem& node, TBatch& batch);
  void ReleaseNode(TTreeItem& node, bool releaseItems);

  std::unique_ptr<TTreeItem> root_;  // nil until the first insert
  int count_ = 0;
};

}  // namespace xls

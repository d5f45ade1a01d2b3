// Block lists: push at the front, free all, unlink one block.
#include "kavBlockList.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>

#include "kavCallSpanMessages.h"
#include "kavLingo.h"

namespace callspan {

namespace {

// Freed ranges by start address (none overlap), with the order they came in
// so that the oldest go first once there are too many. A block of our own
// lists is kept from the heap while its range is remembered: no one else can
// be handed its memory meanwhile, so a refusal there is never of memory a
// library took since. Forgetting a range gives its block back.
struct FreedBlocks {
  struct Range {
    size_t size;
    uint64_t serial;
    void* kept;
  };
  std::mutex mutex;
  std::map<uintptr_t, Range> ranges;
  std::deque<std::pair<uintptr_t, uint64_t>> order;
  uint64_t serial = 0;
  size_t keptBytes = 0;

  static constexpr size_t kBound = 1u << 16;
  static constexpr size_t kKeptBytes = size_t(64) << 20;

  ~FreedBlocks() {
    for (auto& [address, range] : ranges) std::free(range.kept);
  }

  std::map<uintptr_t, Range>::iterator forget(std::map<uintptr_t, Range>::iterator it) {
    if (it->second.kept) {
      keptBytes -= it->second.size;
      std::free(it->second.kept);
    }
    return ranges.erase(it);
  }

  // Drops every range that [address, address + size) touches.
  void drop(uintptr_t address, size_t size) {
    const uintptr_t end = address + (size ? size : 1);
    auto it = ranges.upper_bound(address);
    if (it != ranges.begin()) {
      auto before = std::prev(it);
      if (before->first + (before->second.size ? before->second.size : 1) > address) it = before;
    }
    while (it != ranges.end() && it->first < end) it = forget(it);
  }

  void note(uintptr_t address, size_t size, void* kept) {
    std::lock_guard<std::mutex> lock(mutex);
    drop(address, size);
    ranges[address] = Range{size, ++serial, kept};
    if (kept) keptBytes += size;
    order.emplace_back(address, serial);
    while (order.size() > kBound || keptBytes > kKeptBytes) {
      auto [a, s] = order.front();
      order.pop_front();
      auto it = ranges.find(a);
      if (it != ranges.end() && it->second.serial == s) forget(it);
    }
  }
};

FreedBlocks& freed() {
  static FreedBlocks blocks;
  return blocks;
}

}  // namespace

void kavNoteFreed(uintptr_t address, size_t size) {
  if (address) freed().note(address, size, nullptr);
}

void kavNoteTaken(uintptr_t address, size_t size) {
  if (!address) return;
  FreedBlocks& f = freed();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (!f.ranges.empty()) f.drop(address, size);
}

bool kavIsFreed(uintptr_t address, uint64_t size) {
  FreedBlocks& f = freed();
  std::lock_guard<std::mutex> lock(f.mutex);
  if (f.ranges.empty()) return false;
  const uintptr_t last = address + uintptr_t(size ? size - 1 : 0);
  const uintptr_t end = last < address ? ~uintptr_t(0) : last;  // never wrap around
  auto it = f.ranges.upper_bound(end);
  if (it == f.ranges.begin()) return false;
  --it;
  return it->first + (it->second.size ? it->second.size : 1) > address;
}

void* kavBlockList::push(size_t size) {
  void* block = std::malloc(size ? size : 1);
  Node* node = block ? static_cast<Node*>(std::malloc(sizeof(Node))) : nullptr;
  if (!node) {
    std::free(block);
    kavThrowException(kav::kavNoMemory, 43, kavArg(int32_t(size > INT32_MAX ? INT32_MAX : size)));
  }
  *node = Node{head_, block, size};
  head_ = node;
  kavNoteTaken(uintptr_t(block), size);
  return block;
}

void kavBlockList::freeAll() {
  if (!head_) kavThrowBugTrap(89);
  // Reverse first so that blocks go back in the order they were taken.
  Node* reversed = nullptr;
  while (head_) {
    Node* n = head_;
    head_ = n->next;
    n->next = reversed;
    reversed = n;
  }
  while (reversed) {
    Node* n = reversed;
    reversed = n->next;
    freeNode(n);
  }
}

void kavBlockList::unlink(const void* block) {
  if (!head_) kavThrowBugTrap(87);
  for (Node** link = &head_; *link; link = &(*link)->next) {
    if ((*link)->block == block) {
      Node* n = *link;
      *link = n->next;
      freeNode(n);
      return;
    }
  }
  kavThrowException(kav::kavOwnFailure, 49, kavArg(kavAddressText(uintptr_t(block)).c_str()));
}

void kavBlockList::freeNode(Node* n) {
  if (noteFrees_)
    freed().note(uintptr_t(n->block), n->size, n->block);  // the block goes back to the heap once forgotten
  else
    std::free(n->block);
  std::free(n);
}

bool kavBlockList::covers(uintptr_t address, size_t size, bool& inside) const {
  for (const Node* n = head_; n; n = n->next) {
    uintptr_t base = uintptr_t(n->block);
    if (address >= base && address < base + (n->size ? n->size : 1)) {
      inside = size <= n->size && address - base <= n->size - size;
      return true;
    }
  }
  return false;
}

bool kavBlockList::room(uintptr_t address, uint64_t& room) const {
  for (const Node* n = head_; n; n = n->next) {
    uintptr_t base = uintptr_t(n->block);
    if (address >= base && address - base < n->size) {
      room = n->size - (address - base);
      return true;
    }
  }
  return false;
}

void kavBlockList::takeAll(kavBlockList& other) {
  if (!other.head_) return;
  Node* tail = other.head_;
  while (tail->next) tail = tail->next;
  tail->next = head_;
  head_ = other.head_;
  other.head_ = nullptr;
}

}  // namespace callspan

// Block lists: push at the front, free all, unlink one block.
#include "kavBlockList.h"

#include <cstdlib>

#include "kavCallSpanMessages.h"
#include "kavLingo.h"

namespace callspan {

void* kavBlockList::push(size_t size) {
  void* block = std::malloc(size ? size : 1);
  Node* node = block ? static_cast<Node*>(std::malloc(sizeof(Node))) : nullptr;
  if (!node) {
    std::free(block);
    kavThrowException(kav::kavNoMemory, 43, kavArg(int32_t(size > INT32_MAX ? INT32_MAX : size)));
  }
  *node = Node{head_, block, size};
  head_ = node;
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
    std::free(n->block);
    std::free(n);
  }
}

void kavBlockList::unlink(const void* block) {
  if (!head_) kavThrowBugTrap(87);
  for (Node** link = &head_; *link; link = &(*link)->next) {
    if ((*link)->block == block) {
      Node* n = *link;
      *link = n->next;
      std::free(n->block);
      std::free(n);
      return;
    }
  }
  kavThrowException(kav::kavOwnFailure, 49, kavArg(kavAddressText(uintptr_t(block)).c_str()));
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

// Block lists of the DLL-call Xtra: singly linked lists of heap blocks that
// one instance owns (temporary blocks of a call, managed blocks of Lingo).
#pragma once
#include <cstddef>
#include <cstdint>

namespace callspan {

class kavBlockList {
 public:
  kavBlockList() = default;
  kavBlockList(const kavBlockList&) = delete;
  kavBlockList& operator=(const kavBlockList&) = delete;
  ~kavBlockList() { if (head_) freeAll(); }

  // Takes an uncleared block of size bytes and links it at the front;
  // an allocation failure is message 43.
  void* push(size_t size);
  // Frees every block and node, last node first. Internal error 89 when empty.
  void freeAll();
  // Frees the block at address; message 49 when it is not on the list,
  // internal error 87 when the list is empty.
  void unlink(const void* block);
  bool empty() const { return head_ == nullptr; }
  // Whether a block of the list holds address; inside then tells whether
  // [address, address + size) fits in that block.
  bool covers(uintptr_t address, size_t size, bool& inside) const;
  // Bytes from address to the end of the block that holds it; false when no
  // block of the list does.
  bool room(uintptr_t address, uint64_t& room) const;
  // Moves every node of other to the front of this list.
  void takeAll(kavBlockList& other);

 private:
  struct Node {
    Node* next;
    void* block;
    size_t size;
  };
  Node* head_ = nullptr;
};

}  // namespace callspan

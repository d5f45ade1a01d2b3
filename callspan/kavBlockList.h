// Block lists of the DLL-call Xtra: singly linked lists of heap blocks that
// one instance owns (temporary blocks of a call, managed blocks of Lingo).
#pragma once
#include <cstddef>
#include <cstdint>

namespace callspan {

// Blocks the Xtra has freed (managed, temporary and the host allocator's raw
// ones), for the whole process: their memory went back to the heap, so an
// address in one kept by a script is stale, and reading or writing it would
// hit whatever the heap keeps or hands out there. A block the Xtra hands out
// again at such an address makes it live. The oldest are forgotten past a
// bound. Blocks of a list that notes its frees stay out of the heap until
// their range is forgotten, so no one else is handed that memory while it is
// refused. Safe from any thread.
void kavNoteFreed(uintptr_t address, size_t size);
void kavNoteTaken(uintptr_t address, size_t size);
// Whether [address, address + size) touches a freed block (size 0 counts as 1).
bool kavIsFreed(uintptr_t address, uint64_t size);

class kavBlockList {
 public:
  // noteFrees: the list's blocks are handed to scripts (directly, or as
  // pointers a called function gives back), and its frees are noted as freed
  // blocks.
  explicit kavBlockList(bool noteFrees = false) : noteFrees_(noteFrees) {}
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
  void freeNode(Node* n);
  Node* head_ = nullptr;
  bool noteFrees_ = false;
};

}  // namespace callspan

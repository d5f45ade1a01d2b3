// The pool of small blocks that cells, rows, columns, shared strings, the
// rows' cell lists and the blocks of rows come from: a sheet holds hundreds of
// thousands of them.
#pragma once

#include <cstddef>
#include <new>

namespace xls {

// Blocks up to this size come from the pool; larger ones from the heap.
constexpr std::size_t kMaxSlabBlock = 8192;

// A block of `size` bytes, aligned to 8 (16 for sizes that are multiples of 16
// are not promised); SlabRelease takes it back with the same size.
void* SlabAllocate(std::size_t size);
void SlabRelease(void* p, std::size_t size) noexcept;

// For standard containers of many small lists.
template <class T>
struct SlabAllocator {
  using value_type = T;
  SlabAllocator() = default;
  template <class U>
  SlabAllocator(const SlabAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(SlabAllocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { SlabRelease(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const SlabAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace xls

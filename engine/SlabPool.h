// The pool of small blocks that cells, rows, columns, shared strings, the
// rows' cell lists and the blocks of rows come from: a sheet holds hundreds of
// thousands of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace xls {

// Builds with the address sanitizer take every block from the heap, so that
// it keeps watching each one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSlabPoolBlocks = false;
#else
constexpr bool kSlabPoolBlocks = true;
#endif

// Blocks up to this size come from the pool; larger ones from the heap.
constexpr std::size_t kMaxSlabBlock = 8192;

// A block of `size` bytes, aligned to 8 (16 for sizes that are multiples of 16
// are not promised); SlabRelease takes it back with the same size.
void* SlabAllocate(std::size_t size);
void SlabRelease(void* p, std::size_t size) noexcept;

namespace slab_detail {
// The start of the address range every pooled block lies in (nil until the
// first block), and its size.
extern constinit char* RegionBase;
extern constinit std::size_t RegionSize;
[[noreturn]] void ForeignBlock(const void* p);
}  // namespace slab_detail

// A pooled block named in 32 bits: its distance from the pool's start in
// units of 8 bytes, 0 for nil. Cells, formats and row lists point to each
// other through these, so that each link takes half a pointer. Builds
// without the pool keep the pointer itself.
template <class T>
class SlabRef {
public:
  SlabRef() = default;
  SlabRef(T* p) : FRef(Encode(p)) {}
  SlabRef& operator=(T* p) {
    FRef = Encode(p);
    return *this;
  }
  T* get() const {
    if constexpr (kSlabPoolBlocks)
      return FRef ? reinterpret_cast<T*>(slab_detail::RegionBase + (std::size_t(FRef) << 3)) : nullptr;
    else
      return FRef;
  }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

private:
  using Stored = std::conditional_t<kSlabPoolBlocks, uint32_t, T*>;
  static Stored Encode(T* p) {
    if constexpr (kSlabPoolBlocks) {
      if (!p) return 0;
      auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(p) - slab_detail::RegionBase);
      // Only blocks of the pool have a name; anything else is a fault of the caller.
      if (offset >= slab_detail::RegionSize || (offset & 7)) slab_detail::ForeignBlock(p);
      return static_cast<uint32_t>(offset >> 3);
    } else {
      return p;
    }
  }
  Stored FRef{};
};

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

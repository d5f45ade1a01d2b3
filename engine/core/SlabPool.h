// The pool of small blocks that cells, rows, columns, shared strings, the
// rows' cell lists and the blocks of rows come from (a sheet holds hundreds of
// thousands of them), and of the memory of the large tables that list them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <sys/single_threaded.h>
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

namespace slab_detail {
// The start of the address range every pooled block lies in (nil until the
// first block), and its size.
extern constinit char* RegionBase;
extern constinit std::size_t RegionSize;
[[noreturn]] void ForeignBlock(const void* p);

// A block of the pool is named in 32 bits by its distance from RegionBase in
// grains of 8 bytes; 0 names nil (no block starts there).
inline bool InRegion(const void* p) {
  return RegionBase && static_cast<std::size_t>(static_cast<const char*>(p) - RegionBase) < RegionSize;
}
inline uint32_t NameOf(const void* p) {
  return static_cast<uint32_t>(static_cast<std::size_t>(static_cast<const char*>(p) - RegionBase) >> 3);
}
inline char* BlockNamed(uint32_t name) { return RegionBase + (std::size_t(name) << 3); }

constexpr std::size_t kGrain = 8;
constexpr std::size_t kSlabSize = std::size_t(1) << 16;
constexpr std::size_t SizeClass(std::size_t size) {
  return ((size < sizeof(void*) ? sizeof(void*) : size) + kGrain - 1) / kGrain;
}

struct Arena;

// 64 KiB of blocks of one size, its header at its start.
struct Slab {
  Slab* Prev = nullptr;  // in the list of slabs of its size with a free block
  Slab* Next = nullptr;
  Arena* Owner;
  void* Free = nullptr;  // blocks given back
  char* Unused;          // start of the blocks never handed out
  char* End;
  std::size_t BlockSize;
  std::size_t Live = 0;
  bool Listed = false;
};

// Per size class, the slabs with a free block, the one blocks come from first.
extern constinit Slab* OpenSlabs[kMaxSlabBlock / kGrain + 1];
// A new slab for the class, made the first of its list.
Slab* OpenSlab(std::size_t cls);
// The slab has no free block left: off its class's list.
void CloseSlab(std::size_t cls, Slab* s);
// The whole step, under the pool's lock once the process has run a thread.
void* LockedAllocate(std::size_t cls);
// Every way of giving a block back, the lock taken where needed.
void Release(void* p, std::size_t size) noexcept;

// A block of the class from the pool, without the lock. The common step is
// inline (every cell, row and shared string of a loaded sheet passes here);
// making and closing slabs are calls of their own.
inline void* AllocateHere(std::size_t cls) {
  Slab* s = OpenSlabs[cls];
  if (!s) [[unlikely]]
    s = OpenSlab(cls);
  void* p = s->Free;
  if (p)
    s->Free = *static_cast<void**>(p);
  else {
    p = s->Unused;
    s->Unused += s->BlockSize;
  }
  ++s->Live;
  if (!s->Free && s->Unused + s->BlockSize > s->End) [[unlikely]]
    CloseSlab(cls, s);
  return p;
}

// The common step of giving a block back, inline too (every cell of a freed
// sheet passes here): a slab that is listed already and keeps other blocks
// takes the block into its free list, and nothing else changes. False when
// the pool has more to do, which Release does.
inline bool ReleasedHere(void* p) {
  auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
  if (!s->Listed || s->Live <= 1) return false;
  *static_cast<void**>(p) = s->Free;
  s->Free = p;
  --s->Live;
  return true;
}
}  // namespace slab_detail

// A block of `size` bytes, aligned to 8 (16 for sizes that are multiples of 16
// are not promised); SlabRelease takes it back with the same size. A process
// that never ran a second thread takes no lock: nothing else can be in the
// pool meanwhile. The C library clears the flag before the first thread
// starts and never sets it again, so from then on every call locks.
inline void* SlabAllocate(std::size_t size) {
  if (!kSlabPoolBlocks || size > kMaxSlabBlock) return ::operator new(size);
  if (__libc_single_threaded) return slab_detail::AllocateHere(slab_detail::SizeClass(size));
  return slab_detail::LockedAllocate(slab_detail::SizeClass(size));
}

inline void SlabRelease(void* p, std::size_t size) noexcept {
  if (kSlabPoolBlocks && size <= kMaxSlabBlock && p && __libc_single_threaded && slab_detail::ReleasedHere(p)) return;
  slab_detail::Release(p, size);
}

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
  // The name of a block known to be the pool's (a non-nil object of a class
  // whose operator new is SlabAllocate, of at most kMaxSlabBlock bytes),
  // without the check of where it lies: for the steps every cell passes.
  static SlabRef OfPoolBlock(T* p) {
    SlabRef r;
    if constexpr (kSlabPoolBlocks)
      r.FRef = slab_detail::NameOf(p);
    else
      r.FRef = p;
    return r;
  }
  T* get() const {
    if constexpr (kSlabPoolBlocks)
      return FRef ? reinterpret_cast<T*>(slab_detail::BlockNamed(FRef)) : nullptr;
    else
      return FRef;
  }
  operator T*() const { return get(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  // get() of a name known not to be nil, without the test for it.
  T* Block() const {
    if constexpr (kSlabPoolBlocks)
      return reinterpret_cast<T*>(slab_detail::BlockNamed(FRef));
    else
      return FRef;
  }

private:
  using Stored = std::conditional_t<kSlabPoolBlocks, uint32_t, T*>;
  static Stored Encode(T* p) {
    if constexpr (kSlabPoolBlocks) {
      if (!p) return 0;
      // Only blocks of the pool have a name; anything else is a fault of the caller.
      if (!slab_detail::InRegion(p) || (reinterpret_cast<std::uintptr_t>(p) & 7)) slab_detail::ForeignBlock(p);
      return slab_detail::NameOf(p);
    } else {
      return p;
    }
  }
  Stored FRef{};
};

// The sole owner of a pooled object, naming it in 32 bits as SlabRef does:
// a unique_ptr of half the size, for long lists of such objects.
template <class T>
class SlabOwner {
public:
  SlabOwner() = default;
  SlabOwner(std::unique_ptr<T>&& p) : FRef(p.release()) {}
  SlabOwner(SlabOwner&& o) noexcept : FRef(o.FRef) { o.FRef = nullptr; }
  SlabOwner& operator=(SlabOwner&& o) noexcept {
    if (this != &o) {
      reset();
      FRef = o.FRef;
      o.FRef = nullptr;
    }
    return *this;
  }
  ~SlabOwner() { reset(); }
  T* get() const { return FRef.get(); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() noexcept {
    T* p = FRef.get();
    FRef = nullptr;
    delete p;
  }

private:
  SlabRef<T> FRef;
};

// Memory for a large table, a list of many items filled right after it is
// made (a sheet's rows, the shared strings' index): from `kMinTableBlock` up
// to an arena's size it is a run of whole slabs of the pool, on the pool's
// large pages and backed already, rather than small pages of its own, each
// of which costs a fault and, in a virtual machine, a translation miss on
// first use. Smaller and larger tables come from the heap. SlabReleaseTable
// takes the memory back with the same size.
constexpr std::size_t kMinTableBlock = std::size_t(32) << 10;
void* SlabAllocateTable(std::size_t size);
void SlabReleaseTable(void* p, std::size_t size) noexcept;

// A long load that knows how far it has come, from its start: fresh memory
// in a virtual machine is dear, and the pool has the kernel's workers back
// ahead, several ranges at once, a little less than what the rest of the load
// will take at the rate it has taken memory so far, while the load goes on.
// When the load ends (the object goes) what was backed for it and not taken
// is given back. Only a hint: nothing is promised, and a pool the system does
// not back ahead for goes on as before.
class TSlabGrowth {
public:
  TSlabGrowth() = default;
  ~TSlabGrowth();
  TSlabGrowth(const TSlabGrowth&) = delete;
  TSlabGrowth& operator=(const TSlabGrowth&) = delete;
  // `done` of the load's `total` (bytes of its stream, say) are behind it.
  void Progress(std::uint64_t done, std::uint64_t total);

private:
  static constexpr std::uint64_t kNone = ~std::uint64_t(0);
  std::uint64_t FFrom = kNone;  // where the rate is measured from
  std::size_t FCarvedFrom = 0;
};

// For the large tables above.
template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(SlabAllocateTable(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { SlabReleaseTable(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const TableAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace xls

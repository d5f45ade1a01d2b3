// The small-block pool: slabs of one block size each, found from a block by
// masking its address, backed a piece at a time as they fill.
#include "engine/SlabPool.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>

#include "platform/win/VirtualMemory.h"

namespace xls {

// Sheets of a few hundred thousand cells would otherwise pay the heap's
// per-block header and rounding on every cell, and a page fault for every
// page they fill. Blocks come from 256 KiB slabs aligned to their size; each
// slab holds blocks of one size and is backed 64 KiB at a time, ahead of the
// blocks handed out, so that memory is touched in a few large steps. A slab
// whose last block is freed goes back to the system unless it is the only slab
// of its size with room. Builds with the address sanitizer use the heap
// directly, so that it keeps watching every block.

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kPoolBlocks = false;
#else
constexpr bool kPoolBlocks = true;
#endif

constexpr std::size_t kSlabSize = std::size_t(1) << 18;
constexpr std::size_t kGrain = 8;
constexpr std::size_t kBackStep = std::size_t(1) << 16;

struct Slab {
  Slab* Prev = nullptr;  // in the list of slabs of its size with a free block
  Slab* Next = nullptr;
  void* Free = nullptr;  // blocks given back
  char* Unused;          // start of the blocks never handed out
  char* Backed;          // end of the part backed so far
  char* End;
  std::size_t BlockSize;
  std::size_t Live = 0;
  bool Listed = false;
};

struct SlabPool {
  std::mutex Lock;
  Slab* Open[kMaxSlabBlock / kGrain + 1] = {};

  // At exit or when the library is unloaded the empty slabs kept for reuse go
  // back; a slab still holding blocks stays with them.
  ~SlabPool() {
    for (std::size_t cls = 0; cls < std::size(Open); ++cls) {
      for (Slab* s = Open[cls]; s;) {
        Slab* next = s->Next;
        if (s->Live == 0) {
          Unlist(s, cls);
          win::VirtualFreeAligned(s, kSlabSize);
        }
        s = next;
      }
    }
  }

  void List(Slab* s, std::size_t cls) {
    s->Prev = nullptr;
    s->Next = Open[cls];
    if (s->Next) s->Next->Prev = s;
    Open[cls] = s;
    s->Listed = true;
  }
  void Unlist(Slab* s, std::size_t cls) {
    if (s->Prev) s->Prev->Next = s->Next; else Open[cls] = s->Next;
    if (s->Next) s->Next->Prev = s->Prev;
    s->Prev = s->Next = nullptr;
    s->Listed = false;
  }
  static bool Full(const Slab* s) { return !s->Free && s->Unused + s->BlockSize > s->End; }

  void* Allocate(std::size_t cls) {
    std::lock_guard<std::mutex> guard(Lock);
    Slab* s = Open[cls];
    if (!s) {
      void* mem = win::VirtualAllocAligned(kSlabSize, kSlabSize);
      if (!mem) throw std::bad_alloc();
      s = new (mem) Slab;
      s->BlockSize = cls * kGrain;
      s->Unused = static_cast<char*>(mem) + ((sizeof(Slab) + 15) & ~std::size_t(15));
      s->End = static_cast<char*>(mem) + kSlabSize;
      s->Backed = static_cast<char*>(mem);
      List(s, cls);
    }
    void* p;
    if (s->Free) {
      p = s->Free;
      s->Free = *static_cast<void**>(p);
    } else {
      p = s->Unused;
      s->Unused += s->BlockSize;
      if (s->Unused > s->Backed) {
        std::size_t step = std::min<std::size_t>(kBackStep, static_cast<std::size_t>(s->End - s->Backed));
        win::BackPages(s->Backed, step);
        s->Backed += step;
      }
    }
    ++s->Live;
    if (Full(s)) Unlist(s, cls);
    return p;
  }

  void Release(void* p, std::size_t cls) {
    auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
    std::lock_guard<std::mutex> guard(Lock);
    *static_cast<void**>(p) = s->Free;
    s->Free = p;
    --s->Live;
    if (!s->Listed) List(s, cls);
    if (s->Live == 0 && (s->Prev || s->Next)) {
      Unlist(s, cls);
      win::VirtualFreeAligned(s, kSlabSize);
    }
  }
};

// Constant-initialised, so that it is ready before any other static object
// allocates a block.
constinit SlabPool g_pool;

std::size_t SizeClass(std::size_t size) { return (std::max(size, sizeof(void*)) + kGrain - 1) / kGrain; }

}  // namespace

void* SlabAllocate(std::size_t size) {
  if (!kPoolBlocks || size > kMaxSlabBlock) return ::operator new(size);
  return g_pool.Allocate(SizeClass(size));
}

void SlabRelease(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPoolBlocks || size > kMaxSlabBlock) {
    ::operator delete(p);
    return;
  }
  g_pool.Release(p, SizeClass(size));
}

}  // namespace xls

// The small-block pool: slabs of one block size each, found from a block by
// masking its address, and runs of whole slabs for large tables, carved out
// of large-page arenas.
#include "engine/core/SlabPool.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <cstdio>
#include <cstdlib>

#include <sys/single_threaded.h>

#include "platform/win/VirtualMemory.h"

namespace xls {

// Sheets of a few hundred thousand cells would otherwise pay the heap's
// per-block header and rounding on every cell, and a first-touch fault for
// every page they fill (very dear in a virtual machine). Blocks come from
// 64 KiB slabs aligned to their size, each holding blocks of one size; slabs
// are carved out of 2 MiB arenas that are backed at once, on a large page
// where the system has them. A slab whose last block is freed goes back to its
// arena unless it is the only slab of its size with room, and an arena whose
// last slab is back goes back to the system unless it is the only one with
// room. A large table takes a run of slabs never used yet at the top of an
// arena and gives them back as single free slabs; an arena kept with none in
// use has them all in one piece again. Arenas lie in one range of address
// space reserved at the first block, so that a block can be named by its
// 32-bit distance from the range's start (SlabRef). Builds with the address
// sanitizer use the heap directly, so that it keeps watching every block.

namespace slab_detail {
constinit char* RegionBase = nullptr;
constinit std::size_t RegionSize = 0;

void ForeignBlock(const void* p) {
  std::fprintf(stderr, "[int] block %p is not in the pool\n", p);
  std::abort();
}
}  // namespace slab_detail

namespace {

constexpr bool kPoolBlocks = kSlabPoolBlocks;
// The range reserved for arenas: the largest the system grants of these,
// 16 GiB at most (32-bit names in units of 8 bytes reach 32 GiB).
constexpr std::size_t kLargestRegion = std::size_t(16) << 30;
constexpr std::size_t kSmallestRegion = std::size_t(64) << 20;

using slab_detail::kSlabSize;
constexpr std::size_t kArenaSize = win::kLargePage;
constexpr std::size_t kSlabsPerArena = kArenaSize / kSlabSize;
using slab_detail::kGrain;
using slab_detail::SizeClass;

using slab_detail::Slab;
using slab_detail::OpenSlabs;

}  // namespace

// Kept on the heap, so that every slab of the arena holds blocks.
struct slab_detail::Arena {
  Arena* Prev = nullptr;  // in the list of arenas with a slab to give
  Arena* Next = nullptr;
  char* Base;
  void* FreeSlabs = nullptr;  // slabs given back
  std::size_t UnusedSlabs = kSlabsPerArena;  // never handed out, from the end
  std::size_t LiveSlabs = 0;
  bool Listed = false;
};

namespace {

using slab_detail::Arena;

template <class T>
void ListIn(T*& head, T* x) {
  x->Prev = nullptr;
  x->Next = head;
  if (x->Next) x->Next->Prev = x;
  head = x;
  x->Listed = true;
}

template <class T>
void UnlistFrom(T*& head, T* x) {
  if (x->Prev) x->Prev->Next = x->Next; else head = x->Next;
  if (x->Next) x->Next->Prev = x->Prev;
  x->Prev = x->Next = nullptr;
  x->Listed = false;
}

struct SlabPool {
  std::mutex Lock;
  Arena* Arenas = nullptr;

  // At exit or when the library is unloaded the empty slabs and arenas kept
  // for reuse go back; those still holding blocks stay with them.
  ~SlabPool() {
    for (std::size_t cls = 0; cls < std::size(OpenSlabs); ++cls)
      for (Slab* s = OpenSlabs[cls]; s;) {
        Slab* next = s->Next;
        if (s->Live == 0) {
          UnlistFrom(OpenSlabs[cls], s);
          GiveBackSlab(s, true);
        }
        s = next;
      }
    for (std::size_t r = 0; r < UsedRanges; ++r)
      if (Arena* a = RangeArenas[r]; a && a->LiveSlabs == 0) GiveBackArena(a);
    // With no block left anywhere the region itself goes, so that a library
    // unloaded and loaded again does not reserve a second one beside it.
    if (slab_detail::RegionBase && std::none_of(RangeArenas, RangeArenas + UsedRanges, [](Arena* a) { return a; })) {
      // Not while the kernel may still back the range kept ahead.
      win::EndBackingAhead();
      win::VirtualRelease(slab_detail::RegionBase, slab_detail::RegionSize);
      slab_detail::RegionBase = nullptr;
      slab_detail::RegionSize = 0;
      UsedRanges = FreeCount = 0;
      AheadEnd = ExpectedEnd = 0;
    }
  }

  // Arena ranges given back, by number, to be committed again before any
  // fresh one. A plain array: blocks may still come back while the process
  // takes its static objects apart, after this pool's own end.
  static constexpr std::size_t kMaxRanges = kLargestRegion / kArenaSize;
  uint16_t FreeRanges[kMaxRanges] = {};
  std::size_t FreeCount = 0;
  std::size_t UsedRanges = 0;  // fresh ranges handed out, from the region's start

  static void Reserve() {
    for (std::size_t size = kLargestRegion; size >= kSmallestRegion; size /= 2)
      if (void* base = win::VirtualReserve(size, kArenaSize)) {
        slab_detail::RegionSize = size;
        slab_detail::RegionBase = static_cast<char*>(base);
        return;
      }
    throw std::bad_alloc();
  }

  // The memory of a new arena, committed and backed.
  char* TakeArenaRange() {
    if (!slab_detail::RegionBase) Reserve();
    const bool fresh = FreeCount == 0;
    std::size_t range = fresh ? UsedRanges : FreeRanges[FreeCount - 1];
    if ((range + 1) * kArenaSize > slab_detail::RegionSize) throw std::bad_alloc();
    char* mem = slab_detail::RegionBase + range * kArenaSize;
    // Fresh ranges below AheadEnd are committed already.
    if (!(fresh && range < AheadEnd) && !win::VirtualCommit(mem, kArenaSize)) throw std::bad_alloc();
    if (fresh)
      ++UsedRanges;
    else
      --FreeCount;
    // A range backed ahead is found backed (or what is left of it is backed now).
    win::BackPages(mem, kArenaSize);
    if (fresh) BackAhead();
    return mem;
  }

  // Fresh ranges committed and handed to the kernel's workers to back while
  // the work goes on, so that the clearing of their fresh pages, which takes
  // most of the time of a large load in a virtual machine, overlaps it: those
  // from UsedRanges up to AheadEnd.
  // - A large pool goes on growing as a rule (a large load): past 32 MiB the
  //   next fresh range is backed ahead while this one fills.
  // - A load that knows how far it has come (TSlabGrowth) has the ranges its
  //   rest will take at the rate so far backed ahead, several at once, up to
  //   ExpectedEnd.
  // Otherwise a pool keeps nothing ahead: its peak stays what it uses.
  static constexpr std::size_t kAheadFrom = 16;  // arenas: 32 MiB
  static constexpr std::size_t kMostAhead = 8;   // ranges being backed at once
  std::size_t AheadEnd = 0;
  std::size_t ExpectedEnd = 0;
  bool AheadRefused = false;
  std::size_t CarvedSlabs = 0;  // slabs ever cut from the unused tops of arenas

  void BackAhead() {
    if (AheadRefused || !slab_detail::RegionBase) return;
    std::size_t want = std::max(ExpectedEnd, UsedRanges >= kAheadFrom ? UsedRanges + 1 : 0);
    want = std::min({want, UsedRanges + kMostAhead, slab_detail::RegionSize / kArenaSize});
    for (AheadEnd = std::max(AheadEnd, UsedRanges); AheadEnd < want; ++AheadEnd) {
      char* mem = slab_detail::RegionBase + AheadEnd * kArenaSize;
      if (!win::VirtualCommit(mem, kArenaSize)) return;
      if (!win::BackPagesAhead(mem, kArenaSize)) {
        win::VirtualDecommit(mem, kArenaSize);
        AheadRefused = true;
        return;
      }
    }
  }

  // A load took `taken` bytes of fresh slabs for its last `part` of work,
  // and `rest` is still to come: a little less than the same rate for the
  // rest, less what the arenas in use still hold, is backed ahead.
  void ExpectRest(double taken, double part, double rest) {
    if (!slab_detail::RegionBase || part <= 0) return;
    std::size_t spare = 0;
    for (Arena* a = Arenas; a; a = a->Next) spare += a->UnusedSlabs;
    rest = 0.85 * taken / part * rest - double(spare) * kSlabSize;
    ExpectedEnd = rest >= double(kArenaSize) ? UsedRanges + static_cast<std::size_t>(rest / kArenaSize) : 0;
    BackAhead();
  }

  // The load is over: the ranges backed ahead for it and not taken go back,
  // once no worker is backing them any more.
  void EndExpected() {
    ExpectedEnd = 0;
    const std::size_t keep = UsedRanges >= kAheadFrom ? UsedRanges + 1 : UsedRanges;
    if (AheadEnd <= keep) return;
    win::EndBackingAhead();
    for (std::size_t r = keep; r < AheadEnd; ++r)
      win::VirtualDecommit(slab_detail::RegionBase + r * kArenaSize, kArenaSize);
    AheadEnd = keep;
  }

  void GiveBackArenaRange(char* mem) {
    win::VirtualDecommit(mem, kArenaSize);
    FreeRanges[FreeCount++] = static_cast<uint16_t>((mem - slab_detail::RegionBase) / kArenaSize);
  }

  // A fresh arena, first in the list of those with slabs to give.
  Arena* NewArena() {
    char* mem = TakeArenaRange();
    Arena* a;
    try {
      a = new Arena;
    } catch (...) {
      GiveBackArenaRange(mem);
      throw;
    }
    a->Base = mem;
    RangeArenas[RangeOf(mem)] = a;
    ListIn(Arenas, a);
    return a;
  }

  static std::size_t RangeOf(const void* p) {
    return static_cast<std::size_t>(static_cast<const char*>(p) - slab_detail::RegionBase) / kArenaSize;
  }

  Slab* NewSlab(std::size_t cls) {
    Arena* a = Arenas;
    if (!a) a = NewArena();
    void* mem;
    if (a->FreeSlabs) {
      mem = a->FreeSlabs;
      a->FreeSlabs = *static_cast<void**>(mem);
    } else {
      mem = a->Base + --a->UnusedSlabs * kSlabSize;
      ++CarvedSlabs;
    }
    ++a->LiveSlabs;
    if (!a->FreeSlabs && a->UnusedSlabs == 0) UnlistFrom(Arenas, a);
    auto* s = new (mem) Slab;
    s->Owner = a;
    s->BlockSize = cls * kGrain;
    s->Unused = static_cast<char*>(mem) + ((sizeof(Slab) + 15) & ~std::size_t(15));
    s->End = static_cast<char*>(mem) + kSlabSize;
    return s;
  }

  // The slab's arena takes it back; at exit every empty arena goes.
  void GiveBackSlab(Slab* s, bool exiting) {
    Arena* a = s->Owner;
    *reinterpret_cast<void**>(s) = a->FreeSlabs;
    a->FreeSlabs = s;
    --a->LiveSlabs;
    if (!a->Listed) ListIn(Arenas, a);
    if (a->LiveSlabs == 0 && (exiting || a->Prev || a->Next))
      GiveBackArena(a);
    else
      Renew(a);
  }

  // An arena kept with no slab in use is as good as new: all of its slabs lie
  // in one piece again for the next table.
  static void Renew(Arena* a) {
    if (a->LiveSlabs != 0) return;
    a->FreeSlabs = nullptr;
    a->UnusedSlabs = kSlabsPerArena;
  }

  void GiveBackArena(Arena* a) {
    UnlistFrom(Arenas, a);
    RangeArenas[RangeOf(a->Base)] = nullptr;
    GiveBackArenaRange(a->Base);
    delete a;
  }

  // Tables: runs of slabs taken from the never-used ones at the top of an
  // arena, so that they lie in one piece; given back, they are single free
  // slabs of their arena like any other.
  Arena* RangeArenas[kMaxRanges] = {};

  void* AllocateRun(std::size_t slabs) {
    Arena* a = Arenas;
    while (a && a->UnusedSlabs < slabs) a = a->Next;
    if (!a) a = NewArena();
    a->UnusedSlabs -= slabs;
    a->LiveSlabs += slabs;
    CarvedSlabs += slabs;
    if (!a->FreeSlabs && a->UnusedSlabs == 0) UnlistFrom(Arenas, a);
    return a->Base + a->UnusedSlabs * kSlabSize;
  }

  void ReleaseRun(void* p, std::size_t slabs) {
    Arena* a = RangeArenas[RangeOf(p)];
    for (std::size_t i = 0; i < slabs; ++i) {
      void* slab = static_cast<char*>(p) + i * kSlabSize;
      *static_cast<void**>(slab) = a->FreeSlabs;
      a->FreeSlabs = slab;
    }
    a->LiveSlabs -= slabs;
    if (!a->Listed) ListIn(Arenas, a);
    if (a->LiveSlabs == 0 && (a->Prev || a->Next))
      GiveBackArena(a);
    else
      Renew(a);
  }

  // The step under the lock once the process has run a thread (see
  // SlabAllocate), without it before.
  template <class Step>
  auto Serialised(Step step) {
    if (__libc_single_threaded) return step();
    std::lock_guard<std::mutex> guard(Lock);
    return step();
  }

  void* AllocateTable(std::size_t slabs) {
    return Serialised([&] { return AllocateRun(slabs); });
  }
  void ReleaseTable(void* p, std::size_t slabs) {
    Serialised([&] { ReleaseRun(p, slabs); });
  }
  void Release(void* p, std::size_t cls) {
    Serialised([&] { ReleaseHere(p, cls); });
  }

  // The common step itself is inline in SlabAllocate; this is the one that
  // locks, once the process has run a thread.
  void* LockedAllocate(std::size_t cls) {
    std::lock_guard<std::mutex> guard(Lock);
    return slab_detail::AllocateHere(cls);
  }

  Slab* OpenSlab(std::size_t cls) {
    Slab* s = NewSlab(cls);
    ListIn(OpenSlabs[cls], s);
    return s;
  }

  void CloseSlab(std::size_t cls, Slab* s) { UnlistFrom(OpenSlabs[cls], s); }

  void ReleaseHere(void* p, std::size_t cls) {
    auto* s = reinterpret_cast<Slab*>(reinterpret_cast<std::uintptr_t>(p) & ~(kSlabSize - 1));
    *static_cast<void**>(p) = s->Free;
    s->Free = p;
    --s->Live;
    if (!s->Listed) ListIn(OpenSlabs[cls], s);
    if (s->Live == 0 && (s->Prev || s->Next)) {
      UnlistFrom(OpenSlabs[cls], s);
      GiveBackSlab(s, false);
    }
  }
};

// Constant-initialised, so that it is ready before any other static object
// allocates a block.
constinit SlabPool g_pool;

}  // namespace

namespace slab_detail {
constinit Slab* OpenSlabs[kMaxSlabBlock / kGrain + 1] = {};
Slab* OpenSlab(std::size_t cls) { return g_pool.OpenSlab(cls); }
void CloseSlab(std::size_t cls, Slab* s) { g_pool.CloseSlab(cls, s); }
void* LockedAllocate(std::size_t cls) { return g_pool.LockedAllocate(cls); }
}  // namespace slab_detail

namespace {
bool TableInPool(std::size_t size) { return kPoolBlocks && size >= kMinTableBlock && size <= kArenaSize; }
std::size_t TableSlabs(std::size_t size) { return (size + kSlabSize - 1) / kSlabSize; }
}  // namespace

void* SlabAllocateTable(std::size_t size) {
  if (!TableInPool(size)) return ::operator new(size);
  return g_pool.AllocateTable(TableSlabs(size));
}

void SlabReleaseTable(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!TableInPool(size)) {
    ::operator delete(p);
    return;
  }
  g_pool.ReleaseTable(p, TableSlabs(size));
}

void TSlabGrowth::Progress(std::uint64_t done, std::uint64_t total) {
  if (!kPoolBlocks || done >= total) return;
  g_pool.Serialised([&] {
    // The rate of each eighth of the work from the first call on: what a load
    // takes at its start (its tables, the shared strings) says little of the rest.
    const std::size_t carved = g_pool.CarvedSlabs;
    if (FFrom == kNone) {
      FFrom = done;
      FCarvedFrom = carved;
    } else if (done >= FFrom + total / 8) {
      g_pool.ExpectRest(double(carved - FCarvedFrom) * kSlabSize, double(done - FFrom), double(total - done));
      FFrom = done;
      FCarvedFrom = carved;
    }
  });
}

TSlabGrowth::~TSlabGrowth() {
  if (kPoolBlocks) g_pool.Serialised([] { g_pool.EndExpected(); });
}

void slab_detail::Release(void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPoolBlocks || size > kMaxSlabBlock) {
    ::operator delete(p);
    return;
  }
  g_pool.Release(p, SizeClass(size));
}

}  // namespace xls

// Reserved ranges on mmap (a mapping of size plus alignment trimmed to the
// aligned part), committed in place and backed in one call instead of one
// fault per page, now or ahead of use by a worker of the kernel (io_uring).
#include "platform/win/VirtualMemory.h"

#include <linux/io_uring.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <type_traits>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace win {

void* VirtualReserve(size_t size, size_t alignment) {
  if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
  size_t span = size + alignment;
  void* raw = ::mmap(nullptr, span, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  auto start = reinterpret_cast<std::uintptr_t>(raw);
  std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t(alignment) - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  std::uintptr_t end = aligned + size;
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  return reinterpret_cast<void*>(aligned);
}

namespace {

// The whole pages of [start, start + size), the parts aligned to large pages
// advised to take them; false when there is no whole page.
bool AdvisePages(void* start, size_t size, std::uintptr_t& from, std::uintptr_t& to) {
  constexpr std::uintptr_t kPage = 4096;
  from = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
  to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kPage - 1);
  if (to <= from) return false;
  auto largeFrom = (from + kLargePage - 1) & ~(std::uintptr_t(kLargePage) - 1);
  auto largeTo = to & ~(std::uintptr_t(kLargePage) - 1);
  if (largeTo > largeFrom) ::madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
  return true;
}

// Backing ahead: madvise requests on an io_uring, which the kernel always
// hands to a worker of its own, so the process goes on meanwhile without a
// thread of its own (a thread would make the C library and the block pool
// take their locks from then on). Set up at the first request; requests
// complete in any order and their results are only counted.
class AheadRing {
public:
  constexpr AheadRing() = default;
  bool Submit(std::uintptr_t from, std::uintptr_t to) {
    std::lock_guard<std::mutex> hold(FLock);
    if (FFd < 0 && (FRefused || !Open())) return false;
    Reap(false);
    // One slot stays free: the ring is small and requests end quickly.
    if (FPending + 1 >= FEntries) Reap(true);
    const unsigned tail = *FSqTail, slot = tail & *FSqMask;
    io_uring_sqe& e = FSqes[slot];
    std::memset(&e, 0, sizeof e);
    e.opcode = IORING_OP_MADVISE;
    e.fd = -1;
    e.addr = from;
    e.len = static_cast<uint32_t>(to - from);
    e.fadvise_advice = MADV_POPULATE_WRITE;
    FSqArray[slot] = slot;
    __atomic_store_n(FSqTail, tail + 1, __ATOMIC_RELEASE);
    if (Enter(1, 0) != 1) {
      // Not taken: the slot is withdrawn, and the system backs no more ahead.
      __atomic_store_n(FSqTail, tail, __ATOMIC_RELEASE);
      Close();
      FRefused = true;
      return false;
    }
    ++FPending;
    return true;
  }

  void End() {
    std::lock_guard<std::mutex> hold(FLock);
    if (FFd < 0) return;
    while (FPending) Reap(true);
    Close();
  }

private:
  bool Open() {
    io_uring_params p{};
    const long fd = ::syscall(__NR_io_uring_setup, 16, &p);
    if (fd < 0) {
      FRefused = true;
      return false;
    }
    FFd = static_cast<int>(fd);
    FSqSize = p.sq_off.array + p.sq_entries * sizeof(unsigned);
    FCqSize = p.cq_off.cqes + p.cq_entries * sizeof(io_uring_cqe);
    if (p.features & IORING_FEAT_SINGLE_MMAP) FSqSize = FCqSize = std::max(FSqSize, FCqSize);
    FSqesSize = p.sq_entries * sizeof(io_uring_sqe);
    FSq = Map(FSqSize, IORING_OFF_SQ_RING);
    FCq = FSq && !(p.features & IORING_FEAT_SINGLE_MMAP) ? Map(FCqSize, IORING_OFF_CQ_RING) : FSq;
    FSqes = static_cast<io_uring_sqe*>(FCq ? Map(FSqesSize, IORING_OFF_SQES) : nullptr);
    if (!FSqes) {
      Close();
      FRefused = true;
      return false;
    }
    char* sq = static_cast<char*>(FSq);
    char* cq = static_cast<char*>(FCq);
    FSqTail = reinterpret_cast<unsigned*>(sq + p.sq_off.tail);
    FSqMask = reinterpret_cast<unsigned*>(sq + p.sq_off.ring_mask);
    FSqArray = reinterpret_cast<unsigned*>(sq + p.sq_off.array);
    FCqHead = reinterpret_cast<unsigned*>(cq + p.cq_off.head);
    FCqTail = reinterpret_cast<unsigned*>(cq + p.cq_off.tail);
    FEntries = p.sq_entries;
    FPending = 0;
    return true;
  }

  void* Map(size_t size, off_t what) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_POPULATE, FFd, what);
    return p == MAP_FAILED ? nullptr : p;
  }

  void Close() {
    if (FSqes) ::munmap(FSqes, FSqesSize);
    if (FCq && FCq != FSq) ::munmap(FCq, FCqSize);
    if (FSq) ::munmap(FSq, FSqSize);
    FSq = FCq = nullptr;
    FSqes = nullptr;
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    FPending = 0;
  }

  long Enter(unsigned submit, unsigned wait) {
    long n;
    do n = ::syscall(__NR_io_uring_enter, FFd, submit, wait, wait ? IORING_ENTER_GETEVENTS : 0, nullptr, 0);
    while (n < 0 && errno == EINTR);
    return n;
  }

  // Counts the ended requests; with `wait`, waits for one first when none has ended.
  void Reap(bool wait) {
    if (wait && FPending && __atomic_load_n(FCqTail, __ATOMIC_ACQUIRE) == *FCqHead && Enter(0, 1) < 0) {
      FPending = 0;  // the ring failed: nothing is waited for any more
      return;
    }
    const unsigned tail = __atomic_load_n(FCqTail, __ATOMIC_ACQUIRE), head = *FCqHead;
    FPending -= std::min<size_t>(FPending, tail - head);
    __atomic_store_n(FCqHead, tail, __ATOMIC_RELEASE);
  }

  std::mutex FLock;
  int FFd = -1;
  bool FRefused = false;
  void* FSq = nullptr;
  void* FCq = nullptr;
  io_uring_sqe* FSqes = nullptr;
  size_t FSqSize = 0, FCqSize = 0, FSqesSize = 0;
  unsigned *FSqTail = nullptr, *FSqMask = nullptr, *FSqArray = nullptr, *FCqHead = nullptr, *FCqTail = nullptr;
  unsigned FEntries = 0;
  size_t FPending = 0;
};

// Made at compile time and never taken apart (nothing to destroy): blocks may
// still come and go while the process or library takes its static objects apart.
constinit AheadRing g_ahead;
static_assert(std::is_trivially_destructible_v<AheadRing>);
AheadRing& Ahead() { return g_ahead; }

}  // namespace

void BackPages(void* start, size_t size) {
  std::uintptr_t from, to;
  if (!AdvisePages(start, size, from, to)) return;
  // Kernels before 5.14 refuse the advice; their pages fault in as usual.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

bool BackPagesAhead(void* start, size_t size) {
  std::uintptr_t from, to;
  if (!AdvisePages(start, size, from, to)) return true;
  return to - from <= UINT32_MAX && Ahead().Submit(from, to);
}

void EndBackingAhead() { Ahead().End(); }

bool VirtualCommit(void* start, size_t size) {
  return ::mmap(start, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == start;
}

void VirtualDecommit(void* start, size_t size) {
  // A fresh inaccessible mapping in place drops the pages and keeps the range.
  ::mmap(start, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_NORESERVE, -1, 0);
}

void VirtualRelease(void* start, size_t size) {
  if (start && size) ::munmap(start, size);
}

}  // namespace win

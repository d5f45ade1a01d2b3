// Reserved ranges on mmap (a mapping of size plus alignment trimmed to the
// aligned part), committed in place and backed in one call instead of one
// fault per page.
#include "platform/win/VirtualMemory.h"

#include <sys/mman.h>

#include <cstdint>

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

void BackPages(void* start, size_t size) {
  constexpr std::uintptr_t kPage = 4096;
  auto from = (reinterpret_cast<std::uintptr_t>(start) + kPage - 1) & ~(kPage - 1);
  auto to = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kPage - 1);
  if (to <= from) return;
  auto largeFrom = (from + kLargePage - 1) & ~(std::uintptr_t(kLargePage) - 1);
  auto largeTo = to & ~(std::uintptr_t(kLargePage) - 1);
  if (largeTo > largeFrom) ::madvise(reinterpret_cast<void*>(largeFrom), largeTo - largeFrom, MADV_HUGEPAGE);
  // Kernels before 5.14 refuse the advice; their pages fault in as usual.
  ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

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

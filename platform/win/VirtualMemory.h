// Whole pages straight from the system, as VirtualAlloc gives them on Windows:
// address space reserved first and committed (zero-filled) part by part, and
// backed ahead of use on request, for allocators that carve many small objects
// out of large blocks.
#pragma once
#include <cstddef>

namespace win {

// Address space only, as VirtualAlloc with MEM_RESERVE gives it: `size` bytes
// at a multiple of `alignment` (both powers of two, at least the page size),
// neither readable nor writable and taking no memory until committed; nil
// when the system has no room.
void* VirtualReserve(size_t size, size_t alignment);
// Makes whole pages of a reservation usable (zero-filled); false when the
// system refuses.
bool VirtualCommit(void* start, size_t size);
// Gives the memory of whole pages of a reservation back to the system; the
// addresses stay reserved.
void VirtualDecommit(void* start, size_t size);
// Gives a whole reservation back to the system, as VirtualFree with
// MEM_RELEASE: `start` and `size` as VirtualReserve gave and took them.
void VirtualRelease(void* start, size_t size);

// Backs the whole pages of [start, start + size) of committed memory now, so
// that the first writes there do not fault one page at a time; parts aligned
// to kLargePage and as large go on large pages where the system has them (one
// mapping for 512 small pages: first touches are far cheaper, most of all in
// a virtual machine). Only a hint: memory the system does not back now is
// backed on first use as usual.
constexpr size_t kLargePage = size_t(1) << 21;
void BackPages(void* start, size_t size);
// Starts backing [start, start + size) of committed memory as BackPages does,
// but on a worker of the kernel while the caller goes on, so that the system
// clears the fresh pages meanwhile; false when the system offers no such
// worker (then nothing was started). A BackPages of the same pages later
// finds them backed, or backs what is left itself.
bool BackPagesAhead(void* start, size_t size);
// Waits until every backing BackPagesAhead started has ended, and lets go of
// what the process holds for them (the next call takes it again): before the
// pages it backs are released, or when the caller's library is unloaded.
void EndBackingAhead();

// Room for at least `n` items in the vector, the whole pages of its free room
// backed at once (see BackPages): for a large table filled right after, which
// then takes no fault per page.
template <class Vector>
void ReserveBacked(Vector& v, size_t n) {
  v.reserve(n);
  BackPages(v.data() + v.size(), (v.capacity() - v.size()) * sizeof(typename Vector::value_type));
}

}  // namespace win

// Reserved ranges commit zero-filled pages and give them back; tables reserved
// with their pages backed keep their items and fill without a fault per page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/win/VirtualMemory.h"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

long MinorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

bool SystemBacksAhead() {
  void* p = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  bool ok = p != MAP_FAILED && ::madvise(p, 4096, MADV_POPULATE_WRITE) == 0;
  if (p != MAP_FAILED) ::munmap(p, 4096);
  return ok;
}

TEST(VirtualMemory, ReservedRangesCommitZeroedPagesAndTakeThemBack) {
  constexpr size_t kSize = size_t(8) << 20;
  auto* base = static_cast<uint8_t*>(win::VirtualReserve(kSize, win::kLargePage));
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % win::kLargePage, 0u);
  EXPECT_EQ(win::VirtualReserve(kSize, 3 * 4096), nullptr);  // not a power of two

  uint8_t* part = base + win::kLargePage;
  ASSERT_TRUE(win::VirtualCommit(part, win::kLargePage));
  win::BackPages(part, win::kLargePage);
  EXPECT_EQ(part[0] | part[win::kLargePage - 1], 0);
  std::memset(part, 0xA5, win::kLargePage);
  win::VirtualDecommit(part, win::kLargePage);
  ASSERT_TRUE(win::VirtualCommit(part, win::kLargePage));
  EXPECT_EQ(part[0] | part[4096] | part[win::kLargePage - 1], 0);
  ::munmap(base, kSize);
}

TEST(VirtualMemory, PagesBackedAheadAreZeroedAndTakeNoFaultOnFirstUse) {
  constexpr size_t kSize = size_t(8) << 20;
  auto* base = static_cast<uint8_t*>(win::VirtualReserve(kSize, win::kLargePage));
  ASSERT_NE(base, nullptr);
  uint8_t* part = base + win::kLargePage;
  constexpr size_t kPart = 2 * win::kLargePage;
  ASSERT_TRUE(win::VirtualCommit(part, kPart));
  std::memset(part, 0x5A, kPart);
  win::VirtualDecommit(part, kPart);
  ASSERT_TRUE(win::VirtualCommit(part, kPart));
  EXPECT_TRUE(win::BackPagesAhead(part, 100));  // no whole page: nothing to start
  if (!win::BackPagesAhead(part, kPart)) {
    ::munmap(base, kSize);
    GTEST_SKIP() << "the system has no worker to back pages ahead";
  }
  win::EndBackingAhead();
  std::vector<unsigned char> resident(kPart / 4096);
  ASSERT_EQ(::mincore(part, kPart, resident.data()), 0);
  EXPECT_TRUE(std::all_of(resident.begin(), resident.end(), [](unsigned char r) { return r & 1; }));
  long before = MinorFaults();
  for (size_t at = 0; at < kPart; at += 4096) EXPECT_EQ(part[at] | part[at + 4095], 0) << at;
  std::memset(part, 0xC3, kPart);
  EXPECT_LT(MinorFaults() - before, 64);
  // A second round reopens what the first let go of; a plain backing of the
  // same pages afterwards changes nothing.
  ASSERT_TRUE(win::BackPagesAhead(part, kPart));
  win::BackPages(part, kPart);
  win::EndBackingAhead();
  EXPECT_EQ(part[0], 0xC3);
  EXPECT_EQ(part[kPart - 1], 0xC3);
  ::munmap(base, kSize);
}

TEST(VirtualMemory, BackedTablesKeepTheirItemsAndFillWithoutAFaultPerPage) {
  std::vector<uint32_t> v = {7, 8, 9};
  constexpr size_t kItems = size_t(4) << 20;  // 16 MiB, 4,096 pages
  win::ReserveBacked(v, kItems);
  ASSERT_GE(v.capacity(), kItems);
  EXPECT_EQ(v, (std::vector<uint32_t>{7, 8, 9}));
  win::ReserveBacked(v, 2);  // room enough already: nothing moves
  EXPECT_EQ(v.size(), 3u);

  if (!SystemBacksAhead()) GTEST_SKIP() << "the system backs no pages ahead of use";
  long before = MinorFaults();
  while (v.size() < kItems) v.push_back(static_cast<uint32_t>(v.size()));
  long faults = MinorFaults() - before;
  // A fault per page would be 4,096; a sanitizer's shadow memory alone takes
  // an eighth of that.
  EXPECT_LT(faults, 2048) << "the table faulted its pages in one by one";
  EXPECT_EQ(v[kItems - 1], kItems - 1);
  EXPECT_EQ(v[2], 9u);
}

}  // namespace

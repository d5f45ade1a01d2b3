// Own-process memory access: reads and writes of pages that are there, and a
// plain false for pages that are not, are read-only, or lie past the end.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>

#include "win/ProcessMemory.h"

namespace {

// Three pages: read-write, read-only, none.
class Pages : public ::testing::Test {
 protected:
  static constexpr size_t kPage = 4096;
  unsigned char* p = nullptr;
  void SetUp() override {
    void* m = mmap(nullptr, 3 * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(m, MAP_FAILED);
    p = static_cast<unsigned char*>(m);
    std::memset(p, 'a', 2 * kPage);
    ASSERT_EQ(mprotect(p + kPage, kPage, PROT_READ), 0);
    ASSERT_EQ(mprotect(p + 2 * kPage, kPage, PROT_NONE), 0);
  }
  void TearDown() override { munmap(p, 3 * kPage); }
  uintptr_t at(size_t offset) const { return reinterpret_cast<uintptr_t>(p) + offset; }
};

TEST_F(Pages, ReadsWhatIsMappedOnly) {
  unsigned char buf[64];
  EXPECT_TRUE(win::ReadProcessMemory(at(kPage - 8), buf, 16));  // across into the read-only page
  EXPECT_EQ(buf[15], 'a');
  EXPECT_FALSE(win::ReadProcessMemory(at(2 * kPage - 8), buf, 16));  // into the unmapped page
  EXPECT_FALSE(win::ReadProcessMemory(4096, buf, 4));
  EXPECT_FALSE(win::ReadProcessMemory(~uintptr_t(0) - 3, buf, 8));  // wraps around
  EXPECT_TRUE(win::ReadProcessMemory(4096, buf, 0));
}

TEST_F(Pages, WritesAllOrNothing) {
  const unsigned char text[16] = "written";
  EXPECT_TRUE(win::WriteProcessMemory(at(16), text, sizeof text));
  EXPECT_STREQ(reinterpret_cast<const char*>(p + 16), "written");
  // Half in the writable page, half in the read-only one: nothing changes.
  EXPECT_FALSE(win::WriteProcessMemory(at(kPage - 8), text, sizeof text));
  EXPECT_EQ(p[kPage - 8], 'a');
  EXPECT_FALSE(win::WriteProcessMemory(at(2 * kPage + 8), text, 4));
  EXPECT_FALSE(win::WriteProcessMemory(4096, text, 4));
}

TEST_F(Pages, TextsEndAtTheirTerminatorTheLimitOrAMissingPage) {
  std::string s;
  p[100] = 0;
  EXPECT_TRUE(win::ReadProcessString(at(90), 1000, s));
  EXPECT_EQ(s, std::string(10, 'a'));
  EXPECT_TRUE(win::ReadProcessString(at(90), 4, s));
  EXPECT_EQ(s, "aaaa");
  // A text that runs over a page boundary and on into nothing.
  EXPECT_FALSE(win::ReadProcessString(at(kPage - 2), 3 * kPage, s));
  p[kPage - 1] = 0;
  EXPECT_TRUE(win::ReadProcessString(at(kPage - 3), 3 * kPage, s));
  EXPECT_EQ(s, "aa");
  EXPECT_FALSE(win::ReadProcessString(4096, 8, s));
}

}  // namespace

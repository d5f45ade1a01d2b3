// Format strings: layout against the table and the C compiler, bytes written
// and read back, list walking, and the format errors.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "Errors.h"
#include "FakeLingo.h"
#include "kavFormatValues.h"

namespace callspan::test {
namespace {

// Checks format strings in two stages: how they are parsed and measured, then what bytes and list
// values they produce. The layout tests call the parser and kavLayout directly and compare sizes,
// alignments and offsets with a table or with a compiled structure. The value tests share a
// fixture that writes a list into a small buffer through kavSetValues and reads it back through
// kavGetValues, with pointer targets held in the fixture's block list. Errors come back from Catch
// as message numbers, where 0 means that nothing was thrown.
struct Measure {
  uint64_t size;
  uint64_t align;
};

// Sizes cover what the mode counts, but the alignment is that of the first item alone, or 1 for an
// empty format, which has no first item to ask.
Measure measure(const std::string& f, kavMode mode, uint32_t p = 8) {
  auto items = kavParseFormat(f, mode == kavMode::Single, false);
  kavLayout layout(f, p);
  Measure m{layout.total(items, mode), items.empty() ? 1 : layout.align(items[0])};
  return m;
}

TEST(FormatLayout, SizesFollowModeAndPacking) {
  // In "{B D W}" at packing 8 the members start at 0, 4 and 8, and the end at 10 is rounded up to
  // 12. An array starts on a multiple of its element size: in "{B (2 {B D})}" the elements take 8
  // bytes each, so the array starts at 8 and ends at 24.
  struct Case {
    const char* format;
    kavMode mode;
    uint32_t packing;
    uint64_t size;
    uint64_t align;  // of the first item inside a structure
  } cases[] = {
      {"B", kavMode::Argument, 8, 4, 1},
      {"B", kavMode::Single, 8, 1, 1},
      {"{B}", kavMode::Argument, 8, 1, 1},
      {"{B}", kavMode::Single, 8, 1, 1},
      {"{B D W}", kavMode::Single, 8, 12, 4},
      {"{B D}", kavMode::Single, 1, 5, 1},
      {"{B D}", kavMode::Single, 2, 6, 2},
      {"{B (2 {B D})}", kavMode::Single, 8, 24, 8},
      {"{B (3 W)}", kavMode::Single, 8, 8, 2},
      {"{B (2 S3)}", kavMode::Single, 8, 9, 3},
      {"[3 W]", kavMode::Single, 8, kavPointerSize, kavPointerSize},
      {"{B s4}", kavMode::Single, 4, 12, 4},
      {"{B *D}", kavMode::Single, 8, 16, 8},
      {"S5", kavMode::Argument, 8, 5, 1},
      {"S5", kavMode::Single, 8, 5, 1},
      {"{S5}", kavMode::Single, 8, 5, 1},
      {"B W D", kavMode::Argument, 8, 12, 1},
      {"D D", kavMode::Single, 8, 4, 4},
      {"{Q B}", kavMode::Single, 16, 16, 8},
      {"{Q B}", kavMode::Single, 4, 12, 4},
      {"{B D", kavMode::Single, 8, 8, 4},  // unclosed: not rounded
      {"{D B", kavMode::Single, 8, 5, 4},
      {"(3 {})", kavMode::Single, 8, 0, 1},
      {"S 10", kavMode::Single, 8, 10, 1},
      {"S,10", kavMode::Single, 8, 10, 1},
      {"D)D", kavMode::Argument, 8, 8, 4},
      {"(3 D D)", kavMode::Argument, 8, 16, 4},
  };
  for (const Case& c : cases) {
    Measure m = measure(c.format, c.mode, c.packing);
    EXPECT_EQ(m.size, c.size) << c.format << " P=" << c.packing;
    EXPECT_EQ(m.align, c.align) << c.format << " P=" << c.packing;
  }
}

TEST(FormatLayout, FormatErrorsCarryTheirMessageAndTheRestOfTheFormat) {
  // The argument is the rest of the format from the item that failed, so "D X" reports 'X'. An
  // empty argument matches any text, which leaves only the number and the common code to be
  // checked.
  struct Case {
    const char* format;
    bool reading;
    int32_t number;
    const char* argument;
  } cases[] = {
      {"D X", false, 50, "'X'"},
      {"S", false, 44, "'S'"},
      {"S0", false, 44, "'S0'"},
      {"D S", true, 45, "'S'"},
      {"s", false, 44, "'s'"},
      {"(0 D)", false, 45, "'(0 D)'"},
      {"(D)", false, 45, "'(D)'"},
      {"[0 B]", false, 45, "'[0 B]'"},
      {"S12345678901234567890", false, 45, "'S1234"},
      {"*", false, 50, ""},
      {"D }", false, 50, "'}'"},
      {"(4294967296 B)", false, 45, ""},
  };
  for (const Case& c : cases) {
    Thrown t = Catch([&] { kavParseFormat(c.format, false, c.reading); });
    EXPECT_EQ(t.number, c.number) << c.format;
    EXPECT_NE(t.text.find(c.argument), std::string::npos) << c.format << ": " << t.text;
    EXPECT_NE(t.text.find("0x80040014"), std::string::npos) << t.text;
  }
}

// Each of these sizes exceeds 2147483647 although every single count fits: two arrays of
// 2147483647 bytes and one more byte make 4294967295.
TEST(FormatLayout, SizesThatOverflowAreRefused) {
  for (const char* f : {"(2000000000 (2000000000 B))", "{(2147483647 B) (2147483647 B) B}",
                        "(1000000000 Q)", "{(2147483647 B) D}"}) {
    Thrown t = Catch([&] { measure(f, kavMode::Single); });
    EXPECT_EQ(t.number, 45) << f;
  }
}

TEST(FormatLayout, DeepNestingIsAnErrorNotAStackOverflow) {
  // Unclosed braces alone are accepted, as "{B D" in the size table shows, so it is the depth that
  // is refused here. Sixty levels must still work, and with one byte each and no padding they
  // measure 60.
  std::string deep(900, '{');
  EXPECT_EQ(Catch([&] { kavParseFormat(deep, false, false); }).number, 50);
  std::string nested;
  for (int k = 0; k < 60; ++k) nested += "{B ";
  nested += std::string(60, '}');
  EXPECT_EQ(measure(nested, kavMode::Single).size, 60u);
}

// Pointer items are found at any depth, here inside an array inside a structure. A plain address P
// does not count as one.
TEST(FormatLayout, PointerItemsAreDetected) {
  EXPECT_TRUE(kavMakesPointers(kavParseFormat("{B (2 s8)}", false, false)));
  EXPECT_TRUE(kavMakesPointers(kavParseFormat("D *D", false, false)));
  EXPECT_TRUE(kavMakesPointers(kavParseFormat("[2 D]", false, false)));
  EXPECT_FALSE(kavMakesPointers(kavParseFormat("{B S8 (2 D)} P", false, false)));
}

// The same structure compiled under #pragma pack in the test library.
TEST(FormatLayout, StructureLayoutEqualsTheCompilers) {
  void* lib = dlopen(KAVTEST_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  // This must mirror the library's structure member by member; (3 W) is one member, which makes
  // six offsets.
  const std::string f = "{B D W Q (3 W) B}";
  for (int p : {1, 2, 4, 8, 16}) {
    auto sizeOf = reinterpret_cast<int (*)()>(dlsym(lib, ("kt_mix_size_p" + std::to_string(p)).c_str()));
    auto offsets = reinterpret_cast<void (*)(int32_t*)>(dlsym(lib, ("kt_mix_offsets_p" + std::to_string(p)).c_str()));
    ASSERT_TRUE(sizeOf && offsets);
    int32_t expected[6];
    offsets(expected);
    auto items = kavParseFormat(f, true, false);
    kavLayout layout(f, uint32_t(p));
    EXPECT_EQ(layout.single(items[0]), uint64_t(sizeOf())) << "P=" << p;
    // Repeats the layout's own walk: place rounds the offset up for the member, then its size is
    // added. At packing 8 the offsets are 0, 4, 8, 16, 24 and 30; at packing 1 they are 0, 1, 5,
    // 7, 15 and 21.
    uint64_t off = 0;
    for (size_t k = 0; k < 6; ++k) {
      const kavItem& m = items[0].members[k];
      off = layout.place(m, off, kavMode::Structure);
      EXPECT_EQ(off, uint64_t(expected[k])) << "member " << k << " P=" << p;
      off += layout.size(m, kavMode::Structure);
    }
  }
  dlclose(lib);
}

class FormatValues : public ::testing::Test {
 protected:
  FakeLingo L;
  kavBlockList blocks;
  unsigned char mem[64];

  // The filler shows which bytes a write left alone. It is laid once per test, so a second write
  // in the same test sees the first one's bytes.
  void SetUp() override { std::memset(mem, 0xEE, sizeof mem); }

  Thrown write(const std::string& f, HostValue list, kavMode mode = kavMode::Argument, uint32_t p = 8) {
    return Catch([&] {
      auto items = kavParseFormat(f, mode == kavMode::Single, false);
      kavLayout layout(f, p);
      int32_t pos = 0;
      uint64_t off = 0;
      kavSetValues(L, layout, items, list, pos, mem, off, mode, blocks);
    });
  }
  // The default mode here is Single while write defaults to Argument. Reading back several items
  // needs Argument passed explicitly, or the offsets will not match.
  Thrown read(const std::string& f, HostValue list, const unsigned char* base, bool flag = true,
              kavMode mode = kavMode::Single, uint32_t p = 8) {
    return Catch([&] {
      auto items = kavParseFormat(f, mode == kavMode::Single, true);
      kavLayout layout(f, p);
      int32_t pos = 0;
      uint64_t off = 0;
      kavGetValues(L, layout, items, list, pos, base, off, flag, mode, kavOwnBlocks{{&blocks}});
    });
  }
  // Runs for the error tests too, so values taken from the host must also be dropped when a format
  // error is thrown halfway.
  void TearDown() override { EXPECT_EQ(L.outstanding(), 0) << "values left undropped"; }
};

TEST_F(FormatValues, StructureBytesAndPaddingLeftAlone) {
  ASSERT_EQ(write("{B D W}", L.list({L.list({L.i(1), L.i(2), L.i(3)})})).number, 0);
  const unsigned char want[12] = {1, 0xEE, 0xEE, 0xEE, 2, 0, 0, 0, 3, 0, 0xEE, 0xEE};
  EXPECT_EQ(std::memcmp(mem, want, 12), 0);
  HostValue out = L.list();
  ASSERT_EQ(read("{B D W}", out, mem).number, 0);
  EXPECT_EQ(L.show(out), "[[1, 2.0000, 3]]");
}

// A slot takes the full 32 bits even for B: 0x1234567 is not cut down to 0x67.
TEST_F(FormatValues, ArgumentModeWritesWholeIntegersIntoSlots) {
  ASSERT_EQ(write("B W", L.list({L.i(0x1234567), L.i(-2)})).number, 0);
  int32_t words[2];
  std::memcpy(words, mem, 8);
  EXPECT_EQ(words[0], 0x1234567);
  EXPECT_EQ(words[1], -2);
}

TEST_F(FormatValues, ReadingAllOnesBySignedAndUnsignedLetters) {
  const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  struct Case {
    const char* format;
    const char* shown;
  } cases[] = {{"d", "[-1]"},     {"D", "[4294967295.0000]"}, {"r", "[4294967295.0000]"},
               {"R", "[4294967295.0000]"}, {"b", "[-1]"}, {"B", "[255]"},
               {"w", "[-1]"},     {"W", "[65535]"},           {"S3", "[\"\xFF\xFF\xFF\"]"}};
  for (const Case& c : cases) {
    // An unsigned 32-bit value may not fit the host's signed integer, so D gives the float
    // 4294967295.0000 where d gives -1.
    HostValue out = L.list();
    ASSERT_EQ(read(c.format, out, ones).number, 0) << c.format;
    EXPECT_EQ(L.show(out), c.shown) << c.format;
  }
}

TEST_F(FormatValues, EmptyListsWriteZerosAndArraysNeedTheirCount) {
  ASSERT_EQ(write("{D D}", L.list({L.list()})).number, 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(mem[k], 0) << k;
  ASSERT_EQ(write("D S3 {W}", L.list()).number, 0);
  // Arguments follow each other without padding: 4 + 3 + 2 = 9 bytes.
  for (int k = 0; k < 9; ++k) EXPECT_EQ(mem[k], 0) << k;

  Thrown t = write("D (3 D) W", L.list({L.i(1), L.list({L.i(1), L.i(2)})}));
  EXPECT_EQ(t.number, 46);
  EXPECT_NE(t.text.find("'(3 D) W'"), std::string::npos) << t.text;
}

TEST_F(FormatValues, InlineTextIsCutOrPadded) {
  ASSERT_EQ(write("S5", L.list({L.s("abcdefg")})).number, 0);
  EXPECT_EQ(std::memcmp(mem, "abcde", 5), 0);
  // Text that fills its field gets no terminator, so the byte after it keeps the filler.
  EXPECT_EQ(mem[5], 0xEE);
  ASSERT_EQ(write("S5", L.list({L.s("ab")})).number, 0);
  EXPECT_EQ(std::memcmp(mem, "ab\0\0\0", 5), 0);
}

TEST_F(FormatValues, PointersTakeBlocksAndReadBack) {
  HostValue in = L.list({L.s("hello"), L.i(5), L.list({L.f(1.5), L.f(2.5)})});
  ASSERT_EQ(write("s10 *D [2 Q]", in).number, 0);
  EXPECT_FALSE(blocks.empty());
  HostValue out = L.list();
  ASSERT_EQ(read("s10 *D [2 Q]", out, mem, true, kavMode::Argument).number, 0);
  EXPECT_EQ(L.show(out), "[\"hello\", 5.0000, [1.5000, 2.5000]]");
  blocks.freeAll();
}

TEST_F(FormatValues, ReadFlagZeroSkipsScalarsButReadsPointees) {
  ASSERT_EQ(write("D *D s4", L.list({L.i(7), L.i(5), L.s("ab")})).number, 0);
  // What a callee would do with the pointee.
  int32_t* pointee;
  // The D before it takes 4 bytes, so the pointer lies unaligned at offset 4 and has to be copied
  // out.
  std::memcpy(&pointee, mem + 4, sizeof pointee);
  *pointee = 6;
  HostValue args = L.list({L.i(7), L.i(5), L.s("ab")});
  ASSERT_EQ(read("D *D s4", args, mem, false, kavMode::Argument).number, 0);
  // The 7 still shows as an integer, which proves it was not read again: a read D would show
  // 7.0000, as the pointee shows 6.0000.
  EXPECT_EQ(L.show(args), "[7, 6.0000, \"ab\"]");
  blocks.freeAll();
}

TEST_F(FormatValues, ReadingFillsAnExistingInnerList) {
  ASSERT_EQ(write("{D D}", L.list({L.list({L.i(4), L.i(5)})}), kavMode::Single).number, 0);
  HostValue inner = L.list({L.i(0), L.i(0)});
  HostValue out = L.list({inner});
  ASSERT_EQ(read("{d d}", out, mem).number, 0);
  // Looks at inner rather than out, to prove that the list already there was filled in place and
  // not replaced by a new one.
  EXPECT_EQ(L.show(inner), "[4, 5]");
}

TEST_F(FormatValues, BadListsAndNullPointers) {
  EXPECT_EQ(write("D", L.i(3)).number, 42);
  EXPECT_EQ(write("D", L.list({L.s("x")})).number, 40);
  EXPECT_EQ(write("D D", L.list({L.i(1)})).number, 46);
  EXPECT_EQ(write("{D}", L.list({L.i(1)})).number, 42);
  EXPECT_EQ(write("*{}", L.list({L.i(1)})).number, 58);
  const unsigned char zeros[16] = {};
  // The zero bytes act as null pointers, which must give an error and not be followed.
  for (const char* f : {"*D", "s4", "[2 D]"}) {
    HostValue out = L.list();
    EXPECT_EQ(read(f, out, zeros).number, 46) << f;
  }
}

// A text behind a pointer ends at its terminator, whatever the count; in a
// block of our own, at the block's end at the latest.
TEST_F(FormatValues, TextPointerReadRunsToItsTerminatorInsideOwnBlocks) {
  const char text[] = "abcdefghijklmnop";
  const char* p = text;
  std::memcpy(mem, &p, sizeof p);
  HostValue out = L.list();
  ASSERT_EQ(read("s4", out, mem).number, 0);
  EXPECT_EQ(L.show(out), "[\"abcdefghijklmnop\"]");

  ASSERT_EQ(write("s4", L.list({L.s("wxyz")})).number, 0);
  char* block = nullptr;
  std::memcpy(&block, mem, sizeof block);
  // The block holds the 4 characters and a terminator. With that gone, only the block's recorded
  // end stops the read, after 5 characters.
  block[4] = '!';  // a callee wrote over the terminator
  out = L.list();
  ASSERT_EQ(read("s4", out, mem).number, 0);
  EXPECT_EQ(L.show(out), "[\"wxyz!\"]");
}

TEST_F(FormatValues, AddressesRoundTripAsFloats) {
  uintptr_t a = uintptr_t(&mem[3]);
  ASSERT_EQ(write("P", L.list({L.f(double(a))}), kavMode::Single).number, 0);
  uintptr_t back;
  std::memcpy(&back, mem, sizeof back);
  EXPECT_EQ(back, a);
  // Refused are a negative number, a fraction and 2 to the power 53, from which on a double no
  // longer tells neighbouring whole numbers apart.
  for (double bad : {-1.0, 0.5, 9007199254740992.0}) EXPECT_EQ(write("P", L.list({L.f(bad)})).number, 40) << bad;
}

}  // namespace
}  // namespace callspan::test

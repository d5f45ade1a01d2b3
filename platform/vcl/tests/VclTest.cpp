// Tests of the class-library stand-in: streams, UTF conversions of file names,
// owning lists and id-carrying collections.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/vcl/Lists.h"
#include "platform/vcl/Streams.h"
#include "platform/testsupport/TestSupport.h"

using namespace vcl;

TEST(Streams, MemoryAndVectorStreams) {
  TMemoryStream m;
  EXPECT_EQ(m.Write("abcdef", 6), 6);
  // Two back from the end of six bytes is 4, which leaves only "ef" to read.
  EXPECT_EQ(m.Seek(-2, soEnd), 4);
  char buf[8] = {};
  EXPECT_EQ(m.Read(buf, 8), 2);  // short read delivers what is there
  EXPECT_STREQ(buf, "ef");
  m.Seek(10, soBeginning);
  m.Write("x", 1);  // writing past the end fills the gap with zeros
  EXPECT_EQ(m.Size(), 11);
  EXPECT_EQ(m.Bytes()[7], 0);
  EXPECT_THROW(m.Seek(-1, soBeginning), EStreamError);
  m.SetPosition(0);
  EXPECT_THROW(m.ReadBuffer(buf, 12), EReadError);

  std::vector<uint8_t> data = {1, 2, 3};
  TVectorStream v(data);
  v.Seek(0, soEnd);
  v.Write("\x04", 1);
  EXPECT_EQ(data, (std::vector<uint8_t>{1, 2, 3, 4}));
  // The write left the position at 4; cutting to 2 bytes must pull it back.
  v.SetSize(2);
  EXPECT_EQ(v.Position(), 2);

  TMemoryStream copy;
  // A count of 0 rewinds the source first, so where m stands does not matter.
  copy.CopyFrom(m, 0);
  EXPECT_EQ(copy.Bytes(), m.Bytes());
}

TEST(Streams, FileStreams) {
  const testsupport::ScratchDir scratch;
  const std::string& dir = scratch.path();
  std::u16string name = Utf8ToWide(dir + "/f\xc3\xa9.bin");
  {
    // The inner block closes the file before it is opened again for reading.
    TFileStream f(name, fmCreate);
    f.WriteBuffer("hello", 5);
    EXPECT_EQ(f.Size(), 5);
  }
  EXPECT_TRUE(FileExists(name));
  TFileStream r(name, fmOpenRead);
  // One byte more than the content, zeroed, so the text stays terminated for the comparison.
  char buf[6] = {};
  EXPECT_EQ(r.Read(buf, 10), 5);
  EXPECT_STREQ(buf, "hello");
  try {
    TFileStream missing(Utf8ToWide(dir + "/nope"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open file \"" + dir + "/nope\". No such file or directory");
  }
  EXPECT_THROW(TFileStream(Utf8ToWide(dir), fmOpenRead), EFOpenError);  // a folder
  // O_CREAT makes the file but not its missing parent folder.
  EXPECT_THROW(TFileStream(Utf8ToWide(dir + "/no/dir"), fmCreate), EFCreateError);
}

TEST(Strings, Utf8RoundTrip) {
  std::u16string s = u"a\u00e9\u4e2d\U0001F600";
  EXPECT_EQ(WideToUtf8(s), "a\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
  EXPECT_EQ(Utf8ToWide(WideToUtf8(s)), s);
  EXPECT_EQ(WideToUtf8(std::u16string(1, u'\xD800')), "\xef\xbf\xbd");  // lone surrogate
  // The literal is split because "\xffb" would be read as one hex escape. The cut-off three-byte
  // sequence at the end gives a single U+FFFD.
  EXPECT_EQ(Utf8ToWide("a\xff" "b\xe4\xb8"), u"a\uFFFDb\uFFFD");
  // An overlong "/" and an encoded surrogate must not slip into a file name.
  EXPECT_EQ(Utf8ToWide("\xc0\xaf" "\xed\xa0\x80"), u"\uFFFD\uFFFD");
}

TEST(Lists, OwningListAndCollection) {
  struct Item : TCollectionItem {
    explicit Item(int v = 0) : value(v) {}
    int value;
  };
  TObjectList<Item> list;
  list.Emplace(1);
  list.Add(std::make_unique<Item>(2));
  // The values are now 0, 1, 2.
  list.Insert(0, std::make_unique<Item>(0));
  EXPECT_EQ(list[2]->value, 2);
  // The caller now owns the item, so it outlives its place in the list and can be searched for
  // below.
  std::unique_ptr<Item> taken = list.Extract(0);
  EXPECT_EQ(taken->value, 0);
  EXPECT_EQ(list.Count(), 2);
  // The target index counts after the removal: 1, 2 becomes 2, 1.
  list.Move(0, 1);
  EXPECT_EQ(list.First()->value, 2);
  try {
    // With two items left, 2 is the first index out of range.
    list.Items(2);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
  }
  EXPECT_EQ(list.IndexOf(taken.get()), -1);

  TCollection<Item> c;
  Item* a = c.Add(10);
  Item* b = c.Add(20);
  // Removes the item with id 0. The one with id 1 moves to position 0 and keeps its id, so
  // position and id differ from here on.
  c.Delete(0);
  Item* d = c.Add(30);
  EXPECT_EQ(a == nullptr, false);
  EXPECT_EQ(b->ID(), 1);
  EXPECT_EQ(d->ID(), 2);  // ids are never reused
  EXPECT_EQ(c.FindItemID(2), d);
  EXPECT_EQ(c.FindItemID(0), nullptr);
  EXPECT_EQ(c.IndexOf(d), 1);
}

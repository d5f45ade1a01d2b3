// Auto-filters: condition blocks read and written, columns and arrows kept,
// the sheet's filter-database name, and the filters of LibreOffice and
// Gnumeric workbooks written back.
#include "engine/sheet/AutoFilter.h"

#include <gtest/gtest.h>

#include "engine/formula/InternalNames.h"
#include "engine/core/tests/SheetPartsTestSupport.h"

using namespace xls;
using namespace sptest;

namespace {

// Drives TAutoFilters in both directions: records go through a temporary file into its readers,
// the records its writer produces are collected again, and the tests compare the two or check the
// fields in between. Filters built with Add are written and read back the same way. The object
// under test works on the fixture's Names, so the name that Add creates and Clear deletes can be
// checked from outside.
struct Filters : ::testing::Test {
  TInternalNames Names;
  std::vector<uint32_t> Removed;
  // The sheet callback returns the zero-based index 2, which the names hold as 3; the other
  // callback records the combo ids that Clear gives up.
  TAutoFilters F{nullptr, &Names, [] { return 2; }, [this](uint32_t id) { Removed.push_back(id); }};
  coretest::TempDir Tmp;
  void Read(const std::vector<Rec>& recs) {
    ReadBack(Tmp / "in.xls", recs, [&](TXLSStream& s, const Rec& first) {
      // A sequence may start with either record. The reader gets the stream as well, because the
      // records after the first are taken from there.
      if (first.id == 0x9B) F.ReadAutoFilter(s, first.body.data(), first.body.size());
      else F.ReadAutoFilterInfo(s, first.body.data(), first.body.size());
    });
  }
  std::vector<Rec> Written() {
    return WriteAndRead(Tmp / "out.xls", [&](TXLSStream& s) { F.WriteAutoFilter(s); });
  }
};

// Column 0: "apple" (8-bit) or "péar" (UTF-16); column 1 of 3: greater than
// 2 (an RK number) and all non-blanks.
const std::vector<Rec> kFilterRecords = {
    {0x9B, {}},
    {0x9D, Bytes("0300")},
    {0x9E, Bytes("0000 0400" "0602 0000 0000 0500 0000" "0602 0000 0000 0400 0000"
                 "00 6170706c65" "01 7000e90061007200")},
    {0x9E, Bytes("0100 0000" "0204 0000 0040 0000 0000" "0e00 0000 0000 0000 0000")},
};

TEST_F(Filters, ConditionsReadAndWrittenBack) {
  Read(kFilterRecords);
  // Only columns with a 0x9E record become items, so the three arrows announced by 0x9D go with
  // two filters.
  ASSERT_EQ(F.Count(), 2);
  EXPECT_EQ(F.ArrowCount, 3);
  const TAutoFilter* text = F.GetItem(0);
  EXPECT_EQ(text->Options, 4);
  EXPECT_EQ(text->Condition1.ValueKind, TAutoFilterCondition::vkText);
  EXPECT_EQ(text->Condition1.Text, u"apple");
  EXPECT_EQ(text->Condition1.CompOperator, 2);
  EXPECT_EQ(text->Condition2.Text, u"p\u00e9ar");
  const TAutoFilter* number = F.GetItem(1);
  EXPECT_EQ(number->Column, 1);
  EXPECT_EQ(number->Condition1.ValueKind, TAutoFilterCondition::vkNumber);
  // The RK value is 0x40000000. Its two low flag bits are clear, so it is the upper half of an
  // IEEE double whose lower half is zero: 0x4000000000000000, which is 2.0.
  EXPECT_EQ(number->Condition1.Number, 2.0);
  EXPECT_EQ(number->Condition2.ValueKind, TAutoFilterCondition::vkAllNonBlanks);

  auto out = Written();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], kFilterRecords[0]);
  EXPECT_EQ(out[1], kFilterRecords[1]);
  // Texts go out as UTF-16, the RK number as an IEEE number; all non-blanks stays type 14.
  EXPECT_EQ(Hex(out[2].body), "00000400" "06020000000005000000" "06020000000004000000"
                              "016100700070006c006500" "017000e90061007200");
  // 24 is the column and option words (4 bytes) plus two conditions of 10 bytes. Each text adds an
  // option byte and two bytes per character: 1 + 2 * 5 = 11 and 1 + 2 * 4 = 9.
  EXPECT_EQ(out[2].body.size(), 24u + 11 + 9);
  EXPECT_EQ(Hex(out[3].body), "01000000" "04040000000000000040" "0e000000000000000000");
}

TEST_F(Filters, OtherConditionKinds) {
  TAutoFilter* f = F.Add();
  f->Condition1.ValueKind = TAutoFilterCondition::vkError;
  f->Condition1.BoolErr = 7;
  f->Condition1.CompOperator = 2;
  f->Condition2.ValueKind = TAutoFilterCondition::vkAllBlanks;
  TAutoFilter* g = F.Add();
  g->Condition1.ValueKind = TAutoFilterCondition::vkBoolean;
  g->Condition1.BoolErr = 1;
  auto out = Written();
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(Hex(out[1].body), "0200");
  // In a type 08 condition the third byte tells an error (1) from a boolean (0) and the fourth
  // holds the value: error 7 gives 08 02 01 07, and the boolean 1 below gives 08 00 00 01.
  EXPECT_EQ(Hex(out[2].body), "00000000" "08020107000000000000" "0c000000000000000000");
  EXPECT_EQ(Hex(out[3].body), "01000000" "08000001000000000000" "00000000000000000000");

  TAutoFilters again{nullptr, &Names, [] { return 2; }};
  ReadBack(Tmp / "again.xls", out, [&](TXLSStream& s, const Rec& first) {
    again.ReadAutoFilter(s, first.body.data(), first.body.size());
  });
  ASSERT_EQ(again.Count(), 2);
  EXPECT_EQ(again.GetItem(0)->Condition1.ValueKind, TAutoFilterCondition::vkError);
  EXPECT_EQ(again.GetItem(0)->Condition1.BoolErr, 7);
  EXPECT_EQ(again.GetItem(0)->Condition2.ValueKind, TAutoFilterCondition::vkAllBlanks);
  EXPECT_EQ(again.GetItem(1)->Condition1.ValueKind, TAutoFilterCondition::vkBoolean);
}

TEST_F(Filters, FilterDatabaseNameFollowsAddAndClear) {
  EXPECT_TRUE(Written().empty());
  TAutoFilter* f = F.Add();
  f->ComboId = 9;
  f->HasCombo = true;
  F.Add();
  ASSERT_EQ(Names.Count(), 1);
  EXPECT_EQ(Names.GetItem(0)->Sheet, 3);
  // The length is given because the name starts with a zero byte, where a plain C string would
  // end. 0x0D is the code of the built-in filter-database name, and option bit 0x20 marks a name
  // as built-in.
  EXPECT_EQ(Names.GetItem(0)->Name, std::string("\x00\x0D", 2));
  EXPECT_EQ(Names.GetItem(0)->Options & 0x20, 0x20);
  F.Clear();
  EXPECT_EQ(Names.Count(), 0);
  // Two filters were cleared, but only the first had a combo, so 9 is the only id reported.
  EXPECT_EQ(Removed, std::vector<uint32_t>{9});
  EXPECT_EQ(F.Count(), 0);
  EXPECT_TRUE(Written().empty());
  F.Add();
  EXPECT_EQ(Names.Count(), 1);

  // A name that came with the workbook is taken, not made again.
  TInternalNames fromFile;
  // Same name but for sheet 1: a lookup by name alone would stop at this one, so the sheet has to
  // match too.
  TInternalName* other = fromFile.Add();
  other->Options = 0x20;
  other->Sheet = 1;
  other->Name = std::string("\x00\x0D", 2);
  TInternalName* own = fromFile.Add();
  own->Options = 0x21;
  own->Sheet = 3;
  own->Name = std::string("\x00\x0D", 2);
  TAutoFilters loaded{nullptr, &fromFile, [] { return 2; }};
  loaded.Add();
  EXPECT_EQ(fromFile.Count(), 2);
  EXPECT_EQ(loaded.FilterName, own);
}

TEST_F(Filters, ShortRecordsRaise) {
  std::string message;
  try {
    // The 0x9E body has 4 + 10 + 2 = 16 bytes, so it ends inside the second condition, short of
    // the fixed 24.
    Read({{0x9B, {}}, {0x9D, Bytes("0100")}, {0x9E, Bytes("0000 0000" "0602 0000 0000 0500 0000" "0000")}});
  } catch (const std::exception& e) {
    message = e.what();
  }
  EXPECT_EQ(message, "AUTOFILTER record is too short");
  // Reading has to be back at 0 even when the read ends in an exception.
  EXPECT_EQ(F.Reading, 0);
}

// LibreOffice shows the drop-down arrows without FILTERMODE; Gnumeric writes
// FILTERMODE too. Neither stored a condition. Both come back as they were.
TEST_F(Filters, WorkbooksOfOtherProgramsWrittenBack) {
  for (const char* fixture : {"sheetparts-lo.xls", "sheetparts-gnumeric.xls"}) {
    TInternalNames names;
    TAutoFilters f{nullptr, &names, [] { return 2; }};
    std::vector<Rec> original;
    for (const Rec& r : AllRecords(coretest::DataFile(fixture)))
      if (r.id == 0x9B || r.id == 0x9D || r.id == 0x9E) original.push_back(r);
    Walk(coretest::DataFile(fixture), [&](TXLSStream& s, const Rec& r) {
      if (r.id == 0x9B) f.ReadAutoFilter(s, r.body.data(), r.body.size());
      if (r.id == 0x9D) f.ReadAutoFilterInfo(s, r.body.data(), r.body.size());
    });
    // Without this check, a fixture with no filter records would pass by comparing two empty
    // lists.
    ASSERT_FALSE(original.empty()) << fixture;
    auto out = WriteAndRead(Tmp / "out.xls", [&](TXLSStream& s) { f.WriteAutoFilter(s); });
    EXPECT_EQ(out, original) << fixture;
  }
}

}  // namespace

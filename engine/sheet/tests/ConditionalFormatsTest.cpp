// Conditional formats: the bits behind the font, border and pattern
// properties, which conditions are written, read errors, and the conditional
// formats of LibreOffice and Gnumeric workbooks written back byte for byte.
#include "engine/sheet/ConditionalFormats.h"

#include <gtest/gtest.h>

#include "engine/formula/FormulaHandler.h"
#include "engine/core/tests/SheetPartsTestSupport.h"

using namespace xls;
using namespace sptest;

namespace {

struct CondFormats : ::testing::Test {
  TFormulaHandler H{nullptr};
  TConditionalFormats C{nullptr, &H};
  coretest::TempDir Tmp;
  std::vector<Rec> Written() {
    return WriteAndRead(Tmp / "cf.xls", [&](TXLSStream& s) { C.WriteCONDFMTs(s); });
  }
};

TEST_F(CondFormats, OnlyConditionsWithFormattingAndItemsWithAreasAreWritten) {
  TConditionalFormat* noFormat = C.Add();
  noFormat->Areas().AddArea(0, 0, 1, 1);
  TConditionalFormat* noArea = C.Add();
  noArea->Condition1.FmtFont.SetColor(xcRed);
  EXPECT_TRUE(Written().empty());

  TConditionalFormat* item = C.Add();
  item->Areas().AddArea(3, 9, 2, 4);  // given reversed: normalized on writing
  item->Areas().AddArea(5, 0, 5, 0);
  item->Condition2.FmtFont.SetColor(static_cast<TExcelColor>(10));
  item->Condition2.SetFormula1(u"1");
  auto recs = Written();
  ASSERT_EQ(recs.size(), 2u);
  // One condition, 1, bounds A1:F10 (rows 0-9, columns 2-5... of both areas), two areas.
  EXPECT_EQ(Hex(recs[0].body), "010001000000090002000500020004000900020003000000000005000500");
  ASSERT_EQ(recs[1].body.size(), 12u + 118 + 3);
  EXPECT_EQ(GetU32(recs[1].body.data() + 6), 0x003FFFFFu | 0x04000000u);
  EXPECT_EQ(GetU16(recs[1].body.data() + 2), 3);  // formula 1 size
  EXPECT_EQ(GetU32(recs[1].body.data() + 12 + 80), 10u);
}

TEST_F(CondFormats, FontProperties) {
  TCondFmtFont f;
  EXPECT_EQ(f.Color(), xcAutomatic);
  EXPECT_EQ(f.Height20(), 0u);
  struct Case {
    TXFontStyles style;
    uint32_t options, unchanged;
    uint16_t weight;
  } cases[] = {
      {xfsBold, 0, 0x98, 700},
      {xfsItalic, 0x02, 0x98, 400},
      {xfsStrikeOut, 0x80, 0x1A, 400},
      {xfsItalic | xfsStrikeOut | xfsBold, 0x82, 0x18, 700},
      {0, 0, 0x9A, 400},
  };
  for (const Case& c : cases) {
    f.SetFontStyle(c.style);
    EXPECT_EQ(f.FontStyle(), c.style);
    EXPECT_EQ(GetU32(f.FontBlock + 68), c.options) << int(c.style);
    EXPECT_EQ(GetU32(f.FontBlock + 88), c.unchanged) << int(c.style);
    EXPECT_EQ(GetU16(f.FontBlock + 72), c.weight) << int(c.style);
  }
  EXPECT_EQ(f.Assigned, 1);

  TCondFmtFont u;
  u.SetUnderline(xulDoubleAccount);
  EXPECT_EQ(u.FontBlock[76], 0x22);
  EXPECT_EQ(u.Underline(), xulDoubleAccount);
  EXPECT_EQ(GetU32(u.FontBlock + 96), 0u);
  u.SetEscapment(xssSubscript);
  EXPECT_EQ(GetU16(u.FontBlock + 74), 2);
  EXPECT_EQ(GetU32(u.FontBlock + 92), 0u);
  u.SetColor(xcAutomatic);
  EXPECT_EQ(GetU32(u.FontBlock + 80), 0xFFFFFFFFu);

  // Taking the height back keeps the colour set before it in the written record.
  TCondFmtFont h;
  h.SetColor(xcBlue);
  h.SetHeight20(240);
  h.SetHeight20(0);
  EXPECT_EQ(GetU32(h.FontBlock + 64), 0xFFFFFFFFu);
  EXPECT_EQ(h.Assigned, 1);
  TCondFmtFont heightOnly;
  heightOnly.SetHeight20(0);
  EXPECT_EQ(heightOnly.Assigned, 0);
}

TEST_F(CondFormats, AHeightTakenBackLeavesTheFontBlockUnwritten) {
  TConditionalFormat* item = C.Add();
  item->Areas().AddArea(0, 0, 1, 1);
  item->Condition1.FmtFont.SetHeight20(240);
  item->Condition1.FmtFont.SetHeight20(0);
  EXPECT_EQ(item->Condition1.FmtFont.Assigned, 0);
  EXPECT_TRUE(Written().empty()) << "a condition that changes nothing";
  item->Condition1.FmtBorder.SetTopStyle(cbsThin);
  auto recs = Written();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(GetU32(recs[1].body.data() + 6) & 0x04000000u, 0u) << "no font block";
  EXPECT_EQ(recs[1].body.size(), 12u + 8);
}

TEST_F(CondFormats, BorderAndPatternBitsAndTheirUnchangedFlags) {
  TCondFmtBorder b;
  b.SetTopStyle(cbsThick);
  b.SetTopStyle(cbsDashed);
  EXPECT_EQ(GetU16(b.BorderBlock), cbsDashed << 8);
  b.SetBottomColor(xcRed);
  EXPECT_EQ(b.BottomColor(), xcRed);
  EXPECT_EQ(GetU32(b.BorderBlock + 2), (0x20402040u & ~(0x7Fu << 23)) | 10u << 23);
  EXPECT_EQ(b.TopSet + b.BottomSet + b.LeftSet + b.RightSet, 1);

  TCondFmtPattern p;
  EXPECT_EQ(p.BackColor(), xcAutomatic);
  p.SetFillPattern(fpPattern1);
  p.SetForeColor(xcYellow);
  p.SetBackColor(xcAutomatic);  // automatic is "not set"
  EXPECT_EQ(Hex(std::vector<uint8_t>(p.PatternBlock, p.PatternBlock + 4)), "0004" "8006");
  EXPECT_EQ(p.BackColorSet, 0);

  TConditionalFormat* item = C.Add();
  item->Areas().AddArea(0, 0, 0, 0);
  item->Condition1.FmtBorder.Assign(b);
  item->Condition1.FmtPattern.Assign(p);
  auto recs = Written();
  ASSERT_EQ(recs.size(), 2u);
  ASSERT_EQ(recs[1].body.size(), 12u + 8 + 4);
  // Blocks present; the top border, the fill pattern and the ForeColor field no longer "unchanged".
  EXPECT_EQ(GetU32(recs[1].body.data() + 6), (0x003FFFFFu & ~0x1000u & ~0x10000u & ~0x40000u) | 0x30000000u);

  // A border read from a file whose styles are all taken back is no longer written, nor announced.
  TCondFmtData d;
  auto cf = Bytes("0103 0000 0000 fffb 3f10 0000" "0100 4020 4020 0000");
  d.ReadCF(cf.data(), cf.size());
  EXPECT_TRUE(d.FmtBorder.LeftSet);
  EXPECT_FALSE(d.FmtBorder.TopSet);
  d.FmtBorder.SetLeftStyle(cbsNone);
  EXPECT_FALSE(d.InUse());
  d.FmtFont.SetColor(xcRed);
  auto body = d.CFBody();
  EXPECT_EQ(body.size(), 12u + 118);
  EXPECT_EQ(GetU32(body.data() + 6) & 0x30000000u, 0u);
}

// LibreOffice writes a condition that names the default style as a CF with
// no formatting block: it is kept, and written back as it was read.
TEST_F(CondFormats, AConditionReadWithoutBlocksIsWrittenBackAsRead) {
  auto cf = Bytes("0105 0300 0000 0000 0000 0000 1e0200");
  TConditionalFormat* item = C.Add();
  item->Areas().AddArea(1, 0, 1, 0);
  item->Condition1.ReadCF(cf.data(), cf.size());
  auto recs = Written();
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[1].body, cf);
  // A new condition without formatting still is not.
  item->Condition1.Reset();
  EXPECT_TRUE(Written().empty());
}

TEST_F(CondFormats, ReadErrorsKeepTheItemWithItsAreas) {
  auto condfmt = [](int count) {
    return Bytes("0" + std::to_string(count) + "00 0100 0000 0000 0000 0000 0100 0000 0000 0000 0000");
  };
  auto cf = Bytes("0103 0000 0000 ffff 3f00 0000");
  struct Case {
    std::vector<Rec> recs;
    std::string message;
  } cases[] = {
      // The CF records that follow count, not the header's count.
      {{{0x01B0, condfmt(0)}}, "no error"},
      {{{0x01B0, condfmt(4)}, {0x01B1, cf}}, "no error"},
      {{{0x01B0, condfmt(2)}, {0x01B1, cf}, {0x000A, {}}}, "no error"},
      {{{0x01B0, condfmt(1)}, {0x01B1, Bytes("0103 0000 0000 ffff 3f04 0000 00")}}, "CF record is too short"},
      {{{0x01B0, Bytes("0100 0100 0000 0000 0000 0000 0200 0000 0000")}}, "CONDFMT record is too short"},
  };
  int expectedItems = 0;
  for (const Case& c : cases) {
    std::string message = "no error";
    ReadBack(Tmp / "in.xls", c.recs, [&](TXLSStream& s, const Rec& first) {
      try {
        C.ReadCONDFMT(s, first.body.data(), first.body.size());
      } catch (const std::exception& e) {
        message = e.what();
      }
    });
    EXPECT_EQ(message, c.message);
    if (c.message != "CONDFMT record is too short") ++expectedItems;
    ASSERT_EQ(C.Count(), expectedItems) << c.message;
    EXPECT_EQ(C.GetItem(C.Count() - 1)->Areas().Count(), 1);
  }
}

// Reads every CONDFMT of a fixture and writes them again: the records come
// out as the file had them.
void RoundTrip(const std::string& fixture, const std::string& out) {
  TFormulaHandler h{nullptr};
  TConditionalFormats c{nullptr, &h};
  std::vector<Rec> original;
  Walk(coretest::DataFile(fixture), [&](TXLSStream& s, const Rec& r) {
    if (r.id != 0x01B0) return;
    original.push_back(r);
    c.ReadCONDFMT(s, r.body.data(), r.body.size());
  });
  // The CF records themselves, as the file holds them, in file order.
  std::vector<Rec> all;
  for (const Rec& r : AllRecords(coretest::DataFile(fixture)))
    if (r.id == 0x01B0 || r.id == 0x01B1) all.push_back(r);
  ASSERT_FALSE(all.empty());
  auto written = WriteAndRead(out, [&](TXLSStream& s) { c.WriteCONDFMTs(s); });
  EXPECT_EQ(written, all) << fixture;
}

TEST_F(CondFormats, WorkbooksOfOtherProgramsWrittenBack) {
  RoundTrip("sheetparts-lo.xls", Tmp / "lo.xls");
  RoundTrip("sheetparts-gnumeric.xls", Tmp / "gn.xls");

  TConditionalFormats c{nullptr, &H};
  Walk(coretest::DataFile("sheetparts-lo.xls"), [&](TXLSStream& s, const Rec& r) {
    if (r.id == 0x01B0) c.ReadCONDFMT(s, r.body.data(), r.body.size());
  });
  ASSERT_EQ(c.Count(), 2);
  TConditionalFormat* first = c.GetItem(0);
  EXPECT_EQ(first->ConditionCount(), 2);
  EXPECT_TRUE(first->Condition1.CompareCell());
  EXPECT_EQ(first->Condition1.CompOperator(), coBetween);
  EXPECT_EQ(first->Condition1.Formula1(), u"3");
  EXPECT_EQ(first->Condition1.Formula2(), u"9");
  EXPECT_EQ(first->Condition1.FmtFont.FontStyle(), xfsBold);
  EXPECT_EQ(first->Condition2.CompOperator(), coGreater);
  EXPECT_TRUE(first->Condition2.FmtPattern.InUse());
  TConditionalFormat* second = c.GetItem(1);
  EXPECT_FALSE(second->Condition1.CompareCell());
  EXPECT_NE(second->Condition1.Formula1().find(u"MOD("), std::u16string::npos);

  // Copies made for another sheet own their conditions.
  TConditionalFormats other{nullptr, &H};
  std::vector<TCollectionItemMoveCopy*> list;
  c.GetItemsIntersecting(list, 5, 0, 5, 3);
  ASSERT_EQ(list.size(), 1u);
  other.AddCopies(list, 5, 0, 5, 3, 0, 10);
  ASSERT_EQ(other.Count(), 1);
  TConditionalFormat* copy = other.GetItem(0);
  EXPECT_EQ(copy->Condition1.Formula2(), u"9");
  const TCellArea* a = copy->Areas().GetItem(0);
  EXPECT_EQ((std::vector<int>{a->Col1, a->Row1, a->Col2, a->Row2}), (std::vector<int>{0, 10, 0, 13}));
  first->Condition1.SetFormula2(u"");
  EXPECT_EQ(copy->Condition1.Formula2(), u"9");
}

}  // namespace

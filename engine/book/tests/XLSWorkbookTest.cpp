// Workbook component tests: defaults, published properties, the calculation
// options and copy and move of cell areas.
#include <gtest/gtest.h>

#include "engine/book/tests/BookTestSupport.h"

using namespace xls;

namespace {

// The component version is fixed: its setter accepts a value but the getter still returns
// "3.00.00". The record size limit does follow the file version, dropping from 8224 to 2080 bytes
// for Excel 5.0.
TEST(Workbook, NewComponentDefaults) {
  TXLSWorkbook wb;
  EXPECT_EQ(wb.Version(), xvExcel97);
  EXPECT_EQ(wb.MaxRecordSize(), 8224);
  ASSERT_EQ(wb.Sheets.Count(), 1);
  EXPECT_EQ(wb.Sheets[0]->GetName(), u"Sheet1");
  EXPECT_EQ(wb.UserName(), "");
  EXPECT_EQ(wb.Workbook.Options(), woHScroll | woVScroll | woTabs);
  EXPECT_EQ(wb.Workbook.Width(), 10000);
  EXPECT_EQ(wb.ComponentVersion(), "3.00.00");
  wb.SetComponentVersion("9");
  EXPECT_EQ(wb.ComponentVersion(), "3.00.00");
  wb.SetVersion(xvExcel50);
  EXPECT_EQ(wb.MaxRecordSize(), 2080);
}

TEST(Workbook, UserNameAndReadOnlyRecommendation) {
  TXLSWorkbook wb;
  wb.SetUserName(std::string(200, 'u'));
  EXPECT_EQ(wb.UserName(), std::string(109, 'u'));
  // The user name sits in this record as a 16-bit little-endian count, one option byte and the
  // characters, so the 200 given are cut to 109 and 3 + 109 = 112 bytes.
  TRecordBlock* w = wb.Records.Defaults().GetRec(wb.Records.Defaults().FindRec(0x005C));
  ASSERT_EQ(w->Length(), 112);
  EXPECT_EQ(w->Data()[0], 109);
  EXPECT_EQ(w->Data()[1], 0);
  EXPECT_EQ(w->Data()[2], 0);
  wb.SetRecomendReadOnly(true);
  EXPECT_EQ(wb.GetFileSharing(), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(wb.RecomendReadOnly());
  wb.SetRecomendReadOnly(false);
  EXPECT_TRUE(wb.GetFileSharing().empty());
  // Pairs of value set and value kept: the count is clamped to 1..32767, so 0 becomes 1 and 0x8000
  // (32768) becomes 32767.
  const std::pair<uint16_t, uint16_t> counts[] = {{0, 1}, {40000, 32767}, {0x8000, 0x7FFF}, {5, 5}};
  for (auto [in, out] : counts) {
    wb.OptionsDialog.SetCalcCount(in);
    EXPECT_EQ(wb.OptionsDialog.CalcCount(), out) << in;
  }
  wb.OptionsDialog.SetCalcCount(40000);
  // This sheet is added after the count was set, so the loop below checks that WriteCalcOptions
  // hands the value to each sheet, later ones included.
  wb.Sheets.Add(0);
  wb.WriteCalcOptions();
  for (int i = 0; i < wb.Sheets.Count(); ++i) EXPECT_EQ(wb.Sheets[i]->Records.CalcCount(), 32767);
}

TEST(Workbook, LoadReplacesTheModelAndSetsTheVersion) {
  coretest::TempDir dir;
  std::string path = dir / "b5.xls";
  coretest::RunShell("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); w.add_sheet('Only').write(0, 0, 'v'); "
                     "w.save('" + dir / "b8.xls" + "')\"; ssconvert --export-type=Gnumeric_Excel:excel_biff7 " +
                     dir / "b8.xls" + " " + path + " >/dev/null 2>&1");
  TXLSWorkbook wb;
  // This cell and the second sheet must be gone after the load, which leaves just the file's one
  // sheet.
  wb.Sheets[0]->SetCellFloat(3, 3, 1);
  wb.Sheets.Add(0);
  // Starting at -1 lets a first report of 0 pass the check that progress never goes back.
  int progress = -1, events = 0;
  wb.OnProgress = [&](void*, int v) {
    EXPECT_GE(v, progress);
    progress = v;
    ++events;
  };
  booktest::LoadFile(wb, path);
  EXPECT_EQ(wb.Version(), xvExcel50);
  EXPECT_EQ(wb.MaxRecordSize(), 2080);
  ASSERT_EQ(wb.Sheets.Count(), 1);
  EXPECT_EQ(wb.Sheets[0]->GetName(), u"Only");
  EXPECT_EQ(wb.Sheets[0]->GetCellString(0, 0), u"v");
  EXPECT_EQ(progress, 100);
  EXPECT_LE(events, 102);
  EXPECT_EQ(wb.DefaultFormatsInUse, 0);
  wb.Clear();
  EXPECT_EQ(wb.Sheets.Count(), 1);
  EXPECT_EQ(wb.DefaultFormatsInUse, 1);
  EXPECT_EQ(wb.Sheets[0]->GetCellKind(0, 0), ckNone);
}

TEST(WorkbookCellOperations, CopyAndMoveComputeTargetsByColumnAndRow) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  for (int r = 0; r < 3; ++r) s->SetCellFloat(0, r, r + 1);
  s->SetCellString(1, 0, u"s");
  // The arguments are source sheet, first column and row, last column and row, then target sheet,
  // column and row, and the flags.
  wb.CopyCells(0, 0, 0, 0, 0, 0, 0, 0, 0x08);  // onto itself: nothing
  EXPECT_EQ(s->GetCellFloat(0, 0), 1);
  // Overlapping copy A1:A3 to A2: A2:A4 holds the old A1:A3.
  wb.CopyCells(0, 0, 0, 0, 2, 0, 0, 1, 0x08);
  const double expected[] = {1, 1, 2, 3};
  for (int r = 0; r < 4; ++r) EXPECT_EQ(s->GetCellFloat(0, r), expected[r]) << r;
  // A copy whose target runs past column 255 drops those cells, never row + 1.
  wb.CopyCells(0, 0, 0, 1, 0, 0, 255, 0, 0x08);
  EXPECT_EQ(s->GetCellFloat(255, 0), 1);
  // B1 holds a string, so if it had carried over into A2 the kind there would no longer be float.
  EXPECT_EQ(s->GetCellKind(0, 1), ckFloat);
  EXPECT_EQ(s->GetCellFloat(0, 1), 1) << "column 256 must not carry into the next row";
  TSheet* other = wb.Sheets.Add(0);
  // A1:B4 goes to F6 on the second sheet, an offset of 5 both ways: B1 lands at (6, 5), and A4,
  // holding 3, at (5, 8).
  wb.MoveCells(0, 0, 0, 1, 3, 1, 5, 5, 0x08);
  EXPECT_EQ(s->GetCellKind(1, 0), ckNone);
  EXPECT_EQ(other->GetCellString(6, 5), u"s");
  EXPECT_EQ(other->GetCellFloat(5, 8), 3);
  EXPECT_EQ(wb.Sheets.SST.Count(), 1);
  // A surplus reference left by the move would show only here, when the last cell using the string
  // goes and its table entry must go too.
  other->DeleteCell(6, 5);
  EXPECT_EQ(wb.Sheets.SST.Count(), 0) << "the moved string cell kept one reference";
}

}  // namespace

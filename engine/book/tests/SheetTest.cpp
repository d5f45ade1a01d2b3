// Sheet tests: names, the typed cell interface, cell text, the used range and
// insertion and deletion of rows and columns.
#include <gtest/gtest.h>

#include "engine/cells/FormatSettings.h"
#include "engine/book/tests/BookTestSupport.h"

using namespace xls;

namespace {

TEST(SheetNames, GeneratedNamesAndUniquenessIgnoreCase) {
  TXLSWorkbook wb;
  TSheet* first = wb.Sheets[0];
  EXPECT_EQ(first->GetName(), u"Sheet1");
  TSheet* second = wb.Sheets.Add(0);
  EXPECT_EQ(second->GetName(), u"Sheet2");
  try {
    first->SetName(u"SHEET2");
    FAIL() << "duplicate accepted";
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "Sheet name \"SHEET2\" allready exists");
  }
  EXPECT_EQ(first->GetName(), u"Sheet1");
  first->SetName(u"sheet1");
  EXPECT_EQ(first->GetName(), u"Sheet1") << "a change of case alone is not applied";
  EXPECT_EQ(wb.Sheets.FindByName(u"sHeEt2"), second);
  // The running number goes on after a clear, and skips names already taken.
  second->SetName(u"Sheet4");
  wb.Sheets.Add(0);  // item 2 would be "Sheet3"
  TSheet* fourth = wb.Sheets.Add(0);  // item 3 would be "Sheet4", which is taken
  EXPECT_EQ(fourth->GetName(), u"Sheet5");
  wb.Sheets.Reset();
  EXPECT_EQ(wb.Sheets[0]->GetName(), u"Sheet5") << "item 4 after the clear";
}

// Each sheet makes its apply-format and range holders and gives them up with itself.
TEST(SheetHolders, EverySheetBindsItsCellsFormatsAndTheComponent) {
  TXLSWorkbook wb;
  ICellOperations& ops = wb;
  EXPECT_EQ(ops.RefCount(), 1);
  wb.Sheets.Add(0);
  wb.Sheets.Add(0);
  EXPECT_EQ(ops.RefCount(), 3);
  for (int i = 0; i < wb.Sheets.Count(); ++i) {
    TSheet* s = wb.Sheets[i];
    EXPECT_EQ(s->ApplyFormat.Formats, &wb.Formats);
    EXPECT_EQ(s->ApplyFormat.Cells, &s->Cells);
    EXPECT_EQ(s->ApplyFormat.Fmt.Formats, &wb.Formats);
    for (int k = 0; k < wb.Formats.Count(); ++k) EXPECT_NE(wb.Formats[k], &s->ApplyFormat.Fmt) << "a free XF";
    EXPECT_EQ(s->Range.SheetIndex(), i);
    EXPECT_EQ(s->Range.Cells, &s->Cells);
    EXPECT_EQ(s->Range.MergedCells, &s->MergedCells);
    EXPECT_EQ(s->Range.Formats, &wb.Formats);
    EXPECT_EQ(s->Range.CellOperations, &ops);
  }
  const int xfs = wb.Formats.Count();
  wb.Sheets.Reset();
  EXPECT_EQ(ops.RefCount(), 1);
  EXPECT_EQ(wb.Formats.Count(), xfs);
  wb.Sheets.Clear();
  EXPECT_EQ(ops.RefCount(), 0);
}

TEST(SheetCells, TypedGettersAndSetters) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  struct Rounding {
    double Value;
    int32_t Expected;
  } rounding[] = {{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {2.49, 2}, {1e9, 1000000000}};
  for (auto& r : rounding) {
    s->SetCellFloat(0, 0, r.Value);
    EXPECT_EQ(s->GetCellInteger(0, 0), r.Expected) << r.Value;
  }
  s->SetCellFloat(0, 0, 1e12);
  EXPECT_THROW(s->GetCellInteger(0, 0), EXLSError) << "beyond 32 bits";
  s->SetCellString(1, 0, u"text");
  EXPECT_THROW(s->GetCellInteger(1, 0), EXLSError);
  EXPECT_THROW(s->GetCellBoolean(1, 0), EXLSError);
  EXPECT_EQ(s->GetCellFloat(1, 0), 0);
  EXPECT_EQ(s->GetCellFloat(9, 9), 0);
  s->SetCellBoolean(2, 0, true);
  EXPECT_EQ(s->GetCellText(2, 0), u"TRUE");
  wb.SetStrTRUE(u"WAHR");
  EXPECT_EQ(s->GetCellText(2, 0), u"WAHR");
  s->SetCellInteger(3, 0, -12);
  EXPECT_EQ(s->GetCellText(3, 0), u"-12");
  s->SetCellError(4, 0, cevDiv0);
  EXPECT_EQ(s->GetCellText(4, 0), u"#DIV/0!");
  s->SetCellFloat(5, 0, 0.1 + 0.2);
  EXPECT_EQ(s->GetCellText(5, 0), u"0.3");
  // Replacing a string cell gives its shared string back.
  s->SetCellString(1, 0, u"other");
  s->SetCellFloat(1, 0, 2);
  EXPECT_EQ(wb.Sheets.SST.Count(), 0);
  EXPECT_THROW(s->GetFormulaNumber(1, 0), EXLSError);
  EXPECT_THROW(s->SetFormulaNumber(1, 0, 1), EXLSError);
  EXPECT_THROW(s->SetFormulaNumber(7, 7, 1), EXLSError);
  EXPECT_THROW(s->SetCellFormula(0, 1, "=A1"), EXLSError);
}

TEST(SheetCells, PositionsOffTheSheetAreRefused) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 0, 7);
  const std::pair<int, int> bad[] = {{256, 0}, {-1, 0}, {0, -1}, {0, 65536}};
  for (auto [col, row] : bad) {
    EXPECT_THROW(s->SetCellFloat(col, row, 1), EXLSError) << col << ":" << row;
    EXPECT_THROW(s->GetCellKind(col, row), EXLSError) << col << ":" << row;
  }
  EXPECT_EQ(s->GetCellFloat(0, 0), 7) << "column 256 must not land on column 0";
}

TEST(SheetCells, FloatOverAFormattedCellKeepsItsFormat) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 0, 1);
  s->GetCell(0, 0)->SetNumberFormat(u"0.00");
  int xf = s->GetCell(0, 0)->FormatIndex();
  ASSERT_NE(xf, 15);
  s->SetCellString(0, 0, u"x");
  EXPECT_EQ(s->GetCell(0, 0)->FormatIndex(), xf);
  s->DeleteCell(0, 0);
  EXPECT_EQ(s->GetCell(0, 0), nullptr);
}

// Cells set after, before, between and over the cells of their row (the first
// goes to the row's end without a search, the others through it): each keeps
// its value and place, the row's formatted column or row gives a new cell its
// XF, a replaced cell passes its own on, and the used range and the formula
// results follow every kind of set.
TEST(SheetCells, CellsSetInAnyOrderWithinARow) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(0, 9, 0);
  s->GetCell(0, 9)->SetNumberFormat(u"0.00");
  const int columnXF = s->GetCell(0, 9)->FormatIndex();
  s->SetCellFloat(1, 9, 0);
  s->GetCell(1, 9)->SetNumberFormat(u"0.000");
  const int rowXF = s->GetCell(1, 9)->FormatIndex();
  ASSERT_NE(columnXF, 15);
  ASSERT_NE(rowXF, 15);
  s->Columns.GetOrCreate(7)->SetFormatIndex(columnXF);
  s->Rows.GetOrCreate(3)->SetFormatIndex(rowXF);
  struct Step {
    int Col, Row;
    double Value;
    int XF;  // expected
  } steps[] = {
      {5, 2, 1, 15},         // a new row
      {9, 2, 2, 15},         // after the row's last cell
      {2, 2, 3, 15},         // before its first
      {7, 2, 4, columnXF},   // between, in the formatted column
      {9, 2, 5, 15},         // over the last
      {8, 3, 6, rowXF},      // a new row that is formatted
      {7, 3, 7, columnXF},   // before it: the column's XF comes first
      {12, 3, 8, rowXF},     // after it
  };
  for (const Step& st : steps) {
    wb.BeginResults();
    s->SetCellFloat(st.Col, st.Row, st.Value);
    EXPECT_FALSE(wb.ResultsStand()) << st.Col << ":" << st.Row;
    EXPECT_EQ(s->GetCellFloat(st.Col, st.Row), st.Value) << st.Col << ":" << st.Row;
    EXPECT_EQ(s->GetCell(st.Col, st.Row)->FormatIndex(), st.XF) << st.Col << ":" << st.Row;
  }
  // A replaced cell's XF passes to the new one, whatever the column's.
  s->GetCell(7, 2)->SetNumberFormat(u"0.0");
  const int own = s->GetCell(7, 2)->FormatIndex();
  s->SetCellInteger(7, 2, 11);
  EXPECT_EQ(s->GetCell(7, 2)->FormatIndex(), own);
  const std::vector<std::pair<int, int>> order = {{2, 2}, {5, 2}, {7, 2}, {9, 2}, {7, 3}, {8, 3}, {12, 3},
                                                  {0, 9}, {1, 9}};
  std::vector<std::pair<int, int>> seen;
  s->Cells.ResetIterator();
  while (TCell* c = s->Cells.Next()) seen.emplace_back(c->Col(), c->Row());
  EXPECT_EQ(seen, order);
  EXPECT_EQ(s->GetCellFloat(9, 2), 5);
  EXPECT_EQ(s->GetFirstCol(), 0);
  EXPECT_EQ(s->GetLastCol(), 12);
  EXPECT_EQ(s->GetFirstRow(), 2);
  EXPECT_EQ(s->GetLastRow(), 9);
}

TEST(SheetCells, DateTimeFormatsFollowTheParts) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  struct Case {
    double Serial;
    std::u16string Mask;
  } cases[] = {{45000.5, u"M/d/yyyy h:mm AM/PM"}, {45000, u"M/d/yyyy"}, {0.25, u"h:mm AM/PM"}, {0, u""}};
  for (auto& c : cases) {
    s->DeleteCell(0, 0);
    s->SetCellDateTime(0, 0, c.Serial);
    EXPECT_EQ(s->GetCell(0, 0)->NumberFormat(), c.Mask) << c.Serial;
    EXPECT_EQ(s->GetCellDateTime(0, 0), c.Serial);
  }
}

TEST(SheetFormulas, FormulaTextAndCalculateErrors) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  EXPECT_THROW(s->SetCellFormula(0, 0, "=A1"), EXLSError);
  try {
    s->SetCellFormula(0, 0, "=A1");
  } catch (const EXLSError& e) {
    EXPECT_STREQ(e.what(), "A formula can not start with \"=\"");
  }
  s->SetCellFormula(1, 1, "A1*2+SUM(C1:C3)");
  ASSERT_EQ(s->GetCellKind(1, 1), ckNumberFormula);
  EXPECT_EQ(s->GetCellText(1, 1), u"0") << "no result before a calculation";
  wb.ShowFormulas = true;
  EXPECT_EQ(s->GetCellText(1, 1), u"A1*2+SUM(C1:C3)");
  // Calculation stores each result by its type: a text result makes a string formula.
  s->SetCellFloat(0, 0, 3);
  for (int r = 0; r < 3; ++r) s->SetCellFloat(2, r, r + 1);
  s->SetCellFormula(3, 0, "\"a\"&\"b\"");
  s->SetCellFormula(3, 1, "B2>10");
  s->Calculate();
  EXPECT_EQ(s->GetFormulaNumber(1, 1), 12);
  EXPECT_EQ(s->GetCellKind(3, 0), ckStringFormula);
  EXPECT_EQ(s->GetFormulaString(3, 0), u"ab");
  EXPECT_TRUE(s->GetFormulaBoolean(3, 1));
  // A failing calculation names the cell, the sheet index, column and row;
  // it is kept for the cell, whose value is an error, and the others calculate.
  s->SetCellFormula(1, 1, "B2+1");
  s->SetCellFormula(4, 0, "A1*2");
  EXPECT_NO_THROW(s->Calculate());
  EXPECT_EQ(s->GetFormulaNumber(4, 0), 6);
  EXPECT_EQ(s->GetCellKind(1, 1), ckErrorFormula);
  EXPECT_NO_THROW(s->RaiseCalculateFailure(4, 0));
  try {
    s->RaiseCalculateFailure(1, 1);
    ADD_FAILURE() << "a circular reference calculated";
  } catch (const EXLSError& e) {
    std::string msg = e.what();
    EXPECT_EQ(msg.rfind("Calculate error on cell Sheet1!B2 (0:1:1)\r\"Circular reference", 0), 0u) << msg;
    EXPECT_EQ(msg.back(), '"');
  }
  // Result setters change the kind of a formula cell and keep its tokens.
  s->SetFormulaString(1, 1, u"text");
  EXPECT_EQ(s->GetCellKind(1, 1), ckStringFormula);
  EXPECT_EQ(s->FormulaText(1, 1), u"B2+1");
  wb.ShowFormulas = false;
  EXPECT_EQ(s->GetCellText(1, 1), u"text");
  s->SetFormulaError(1, 1, cevNA);
  EXPECT_EQ(s->GetCellText(1, 1), u"#N/A");
  s->SetFormulaBoolean(1, 1, true);
  EXPECT_TRUE(s->GetFormulaBoolean(1, 1));
  s->SetFormulaNumber(1, 1, 2.5);
  EXPECT_EQ(s->GetFormulaNumber(1, 1), 2.5);
  s->SetCellFloat(2, 2, 1);
  EXPECT_THROW(s->SetFormulaString(2, 2, u"x"), EXLSError);
}

TEST(SheetFormulas, ReferencesFollowInsertedAndDeletedRowsAndCopies) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFormula(1, 5, "A1+SUM(A4:A10)");
  s->InsertRows(3, 2);
  EXPECT_EQ(s->GetCellKind(1, 5), ckNone);
  EXPECT_EQ(s->FormulaText(1, 7), u"A1+SUM(A6:A12)");
  s->InsertColumns(0, 1);
  EXPECT_EQ(s->FormulaText(2, 7), u"B1+SUM(B6:B12)");
  s->DeleteRows(0, 0);
  EXPECT_EQ(s->FormulaText(2, 6), u"#REF!+SUM(B5:B11)");
  // A copy with reference adjusting moves relative references with it.
  s->SetCellFormula(0, 0, "C1*2+$C$1");
  wb.CopyCells(0, 0, 0, 0, 0, 0, 1, 2, 0x08 | 0x01);
  EXPECT_EQ(s->FormulaText(1, 2), u"D3*2+$C$1");
  wb.CopyCells(0, 0, 0, 0, 0, 0, 1, 3, 0x08);
  EXPECT_EQ(s->FormulaText(1, 3), u"C1*2+$C$1");
}

TEST(SheetText, FractionsAndNumberFormatIds) {
  struct Case {
    double Value;
    int MaxDen;
    const char* Text;
  } cases[] = {{0.5, 9, "1/2"}, {3.14159, 99, "3 1/7"}, {-0.25, 9, "-1/4"}, {-2.5, 9, "-2 1/2"},
               {0.333, 9, "1/3"}, {2, 9, "2"}, {0.001, 9, "0/1"}};
  for (auto& c : cases) EXPECT_EQ(TSheet::FractionText(c.Value, c.MaxDen), c.Text) << c.Value;
  // Through a cell's XF: fractions as spreadsheet programs show them (the
  // nearest one, the blank of the whole part kept), others by their mask.
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  struct Formatted {
    double Value;
    std::u16string Mask;
    std::u16string Text;
  } formatted[] = {{0.5, u"# ?/?", u" 1/2"},      {3.14159, u"# ?\?/?\?", u"3 14/99"},  {12345.678, u"0.00E+00", u"1.23E+04"},
                   {45000, u"m/d/yyyy", u"3/15/2023"}, {0.5, u"0.00", u"0.50"}, {2.5, u"", u"2.5"}};
  for (auto& f : formatted) {
    s->DeleteCell(0, 0);
    s->SetCellFloat(0, 0, f.Value);
    if (!f.Mask.empty()) s->GetCell(0, 0)->SetNumberFormat(f.Mask);
    EXPECT_EQ(s->GetCellFormattedText(0, 0), f.Text) << booktest::Utf8(f.Mask);
    EXPECT_EQ(s->GetCellText(0, 0), TSheet::FloatText(f.Value)) << "plain text ignores the format";
  }
}

TEST(SheetRange, UsedRangeFollowsChangesAfterALoad) {
  coretest::TempDir dir;
  std::string path = dir / "one.xls";
  coretest::RunShell("/usr/bin/python3 -c \"import xlwt; w = xlwt.Workbook(); s = w.add_sheet('A'); "
                     "s.write(2, 3, 1); s.write(4, 5, 2); w.save('" + path + "')\"");
  TXLSWorkbook wb;
  booktest::LoadFile(wb, path);
  TSheet* s = wb.Sheets[0];
  EXPECT_EQ(s->GetFirstRow(), 2);
  EXPECT_EQ(s->GetLastRow(), 4);
  EXPECT_EQ(s->GetFirstCol(), 3);
  EXPECT_EQ(s->GetLastCol(), 5);
  s->SetCellFloat(200, 1000, 3);
  s->SetCellFloat(0, 0, 3);
  EXPECT_EQ(s->GetFirstRow(), 0);
  EXPECT_EQ(s->GetLastRow(), 1000);
  EXPECT_EQ(s->GetFirstCol(), 0);
  EXPECT_EQ(s->GetLastCol(), 200);
  // An emptied sheet reports all zeros rather than the maximum first positions.
  s->DeleteCells(0, 0, 255, 65535);
  EXPECT_EQ(s->GetFirstRow(), 0);
  EXPECT_EQ(s->GetLastCol(), 0);
  TRecordBlock* d = s->Records.Dimensions();
  ASSERT_GE(d->Length(), 14);
  for (int i = 0; i < 14; ++i) EXPECT_EQ(d->Data()[i], 0) << i;
  // A one-cell sheet in column 0 writes last column + 1, not 0.
  s->SetCellFloat(0, 7, 1);
  s->UpdateDimensions();
  EXPECT_EQ(d->GetWord(10), 1);
  EXPECT_EQ(GetU32(d->Data() + 4), 8u);
}

TEST(SheetRowsColumns, InsertAndDeleteMoveCellsAndCopyFormats) {
  TXLSWorkbook wb;
  TSheet* s = wb.Sheets[0];
  s->SetCellFloat(1, 0, 10);
  s->GetCell(1, 0)->SetNumberFormat(u"0.0");
  int xf = s->GetCell(1, 0)->FormatIndex();
  s->SetCellFloat(2, 0, 20);
  s->SetCellString(255, 0, u"edge");
  s->InsertColumns(2, 2);
  EXPECT_EQ(s->GetCellFloat(4, 0), 20);
  EXPECT_EQ(s->GetCellKind(2, 0), ckBlank);
  EXPECT_EQ(s->GetCell(3, 0)->FormatIndex(), xf) << "formatted blanks beside a formatted column";
  EXPECT_EQ(s->GetCellKind(255, 0), ckNone) << "pushed off the right edge, not wrapped";
  EXPECT_EQ(wb.Sheets.SST.Count(), 0);
  s->InsertColumns(0, 1);
  EXPECT_EQ(s->GetCellKind(0, 0), ckNone) << "no blanks at column 0";
  EXPECT_EQ(s->GetCellFloat(5, 0), 20);
  s->InsertColumns(250, 1000);  // clamped, no wrap onto the first columns
  EXPECT_EQ(s->GetCellFloat(5, 0), 20);
  s->InsertColumns(10, -3);
  EXPECT_EQ(s->GetCellFloat(5, 0), 20);
  s->DeleteColumns(1, 3);
  EXPECT_EQ(s->GetCellFloat(2, 0), 20);
  s->DeleteRows(5, 3);  // last before first: nothing
  EXPECT_EQ(s->GetCellFloat(2, 0), 20);
  s->InsertRows(0, 3);
  EXPECT_EQ(s->GetCellFloat(2, 3), 20);
  s->SetCellFloat(0, 65535, 1);
  s->InsertRows(1, 1);
  EXPECT_EQ(s->GetCellKind(0, 65535), ckNone);
  EXPECT_EQ(s->GetCellFloat(2, 4), 20);
  s->DeleteRows(0, 3);
  EXPECT_EQ(s->GetCellFloat(2, 0), 20);
  EXPECT_EQ(s->GetLastRow(), 0);
}

// What a merged-cell test compares: every cell, the merged areas, a formula
// over the area, a column width and a row height.
std::string MergedSnapshot(TXLSWorkbook& wb) {
  TSheet* s = wb.Sheets[0];
  std::string out = booktest::Listing(wb);
  for (int i = 0; i < s->MergedCells.Count(); ++i) {
    const TCellArea& a = *s->MergedCells.GetItem(i);
    out += "merged " + AreaToRefStr(a.Col1, a.Row1, a.Col2, a.Row2, false, false, false, false) + "\n";
  }
  out += "formula " + booktest::Utf8(s->FormulaText(6, 7)) + "\n";
  out += "width " + std::to_string(s->Columns.GetItem(2) ? s->Columns.GetItem(2)->Width : -1) + "\n";
  out += "height " + std::to_string(s->Rows.Find(2) ? s->Rows.Find(2)->Height : -1) + "\n";
  return out;
}

// A merged area B2:D4 among numbers: what would cut it (deleting a row or
// column through it, clearing or moving part of it) raises the merged-cell
// error and changes nothing; deletions at its edges shrink it, insertions
// through it grow it, and whole moves take it along.
TEST(SheetMergedCells, ChangesThatWouldCutAMergedAreaChangeNothing) {
  using Op = void (*)(TXLSWorkbook&, TSheet&);
  struct Case {
    const char* Name;
    Op Run;
    const char* Merged;  // nullptr: refused
  } cases[] = {
      {"delete a column through it", [](TXLSWorkbook&, TSheet& s) { s.DeleteColumns(2, 2); }, nullptr},
      {"delete a row through it", [](TXLSWorkbook&, TSheet& s) { s.DeleteRows(2, 2); }, nullptr},
      {"clear its middle", [](TXLSWorkbook&, TSheet& s) { s.DeleteCells(2, 2, 2, 2); }, nullptr},
      {"clear a row across it", [](TXLSWorkbook&, TSheet& s) { s.DeleteCells(0, 2, 5, 2); }, nullptr},
      {"move part of it", [](TXLSWorkbook& wb, TSheet&) { wb.MoveCells(0, 2, 2, 3, 3, 0, 8, 8, 0x109); }, nullptr},
      {"move part of it to another sheet",
       [](TXLSWorkbook& wb, TSheet&) { wb.MoveCells(0, 1, 1, 2, 3, 1, 0, 0, 0x109); }, nullptr},
      {"delete its last columns", [](TXLSWorkbook&, TSheet& s) { s.DeleteColumns(2, 3); }, "B2:B4"},
      {"delete all its columns", [](TXLSWorkbook&, TSheet& s) { s.DeleteColumns(1, 3); }, ""},
      {"delete a row above it", [](TXLSWorkbook&, TSheet& s) { s.DeleteRows(0, 0); }, "B1:D3"},
      {"clear its first column", [](TXLSWorkbook&, TSheet& s) { s.DeleteCells(1, 1, 1, 3); }, "C2:D4"},
      {"insert a column through it", [](TXLSWorkbook&, TSheet& s) { s.InsertColumns(2, 1); }, "B2:E4"},
      {"insert rows through it", [](TXLSWorkbook&, TSheet& s) { s.InsertRows(2, 2); }, "B2:D6"},
      {"move all of it", [](TXLSWorkbook& wb, TSheet&) { wb.MoveCells(0, 1, 1, 3, 3, 0, 5, 5, 0x109); }, "F6:H8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TXLSWorkbook wb;
    wb.Sheets.Add(0);
    TSheet& s = *wb.Sheets[0];
    for (int col = 0; col < 6; ++col)
      for (int row = 0; row < 6; ++row) s.SetCellFloat(col, row, col * 10 + row);
    s.MergedCells.AddArea(1, 1, 3, 3);
    s.SetCellFormula(6, 7, "SUM(B2:D4)");
    s.Columns.GetOrCreate(2)->Width = 4000;
    s.Rows.GetOrCreate(2)->Height = 600;
    const std::string before = MergedSnapshot(wb);
    const std::string error = testsupport::ErrorOf([&] { c.Run(wb, s); });
    if (!c.Merged) {
      EXPECT_EQ(error, "Can not change part of a merged cell");
      EXPECT_EQ(MergedSnapshot(wb), before);
      continue;
    }
    EXPECT_EQ(error, "");
    std::string merged;
    for (int i = 0; i < s.MergedCells.Count(); ++i) {
      const TCellArea& a = *s.MergedCells.GetItem(i);
      merged += AreaToRefStr(a.Col1, a.Row1, a.Col2, a.Row2, false, false, false, false);
    }
    EXPECT_EQ(merged, c.Merged);
  }
}

}  // namespace

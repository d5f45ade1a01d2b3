// Rows and columns: shifting on insert and delete, the copies made for
// inserted rows and columns, and the COLINFO and ROW records read back by xlrd.
#include <gtest/gtest.h>

#include "engine/cells/RowsColumns.h"
#include "XlrdCheck.h"

using namespace xls;

namespace {

struct Book {
  TXFonts fonts;
  TCellFormats xfs{&fonts};
};

// An empty result means nothing was thrown. Exceptions of other types are not caught and fail the
// test.
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const EXLSError& e) {
    return e.what();
  }
  return "";
}

// The body is 16 bytes: the row at offset 0, the height at 6, the options at 12 and the XF word at
// 14. The checks on written records read the same offsets.
std::vector<uint8_t> RowBody(int row, int height, int options, int xfWord) {
  TRecordWriter w;
  w.U16(row);
  w.U16(0);
  w.U16(10);
  w.U16(height);
  w.U32(0);
  w.U16(options);
  w.U16(xfWord);
  return w.Body;
}

}  // namespace

// Inserting two columns at 3 moves column 3 to 5, while 254 and 255 would become 256 and 257 and
// are dropped.
TEST(XLSColumns, InsertCopiesTheLeftColumnAndShiftsTheRest) {
  Book b;
  TXLSColumns cols(&b.xfs);
  int notified = 0;
  cols.OnChange = [&](TCellFormat*, int) { ++notified; };
  cols.GetOrCreate(2)->Width = 4000;
  cols[2]->SetFontStyle(xfsItalic);
  // Setting the italic style above was reported too, so the counter starts again before the
  // insertion.
  notified = 0;
  TXLSColumn* old3 = cols.GetOrCreate(3);
  cols.GetOrCreate(254);
  TXLSColumn* e255 = cols.GetOrCreate(255);
  (void)e255;
  cols.InsertColumns(3, 2);
  EXPECT_EQ(cols[3]->Width, 4000);
  EXPECT_EQ(cols[4]->Width, 4000);
  EXPECT_EQ(cols[4]->Format, cols[2]->Format);
  // The moved entry is the same object with a new number, so pointers to it stay valid across an
  // insertion.
  EXPECT_EQ(cols[5], old3);
  EXPECT_EQ(cols[5]->Col, 5);
  EXPECT_EQ(cols[255], nullptr);  // 253 was empty, 254 and 255 went past the edge
  EXPECT_EQ(notified, 0);        // the copies told the sheet nothing
  // The copy shares its XF with column 2, so this also moves column 3 away from that XF without
  // touching its neighbour.
  cols[3]->SetFontStyle(0);
  EXPECT_EQ(notified, 1);        // but they are bound afterwards

  TXLSColumns edge(&b.xfs);
  edge.GetOrCreate(254)->Width = 1;
  edge.GetOrCreate(255)->Width = 2;
  edge.InsertColumns(10, 1);
  // With one column inserted, 254 moves to 255 and takes the place of the old last column, whose
  // width was 2.
  EXPECT_EQ(edge[255]->Width, 1);
  EXPECT_EQ(edge[255]->Col, 255);
  EXPECT_EQ(edge[10], nullptr);  // column 9 has no entry to copy

  // The pairs cover a zero count, negative values and the right edge: 255 with 1 and 200 with 56
  // both add up to 256, past the last index 255.
  for (const auto& [c, n] : std::vector<std::pair<int, int>>{{255, 1}, {0, 0}, {-1, 1}, {200, 56}, {3, -2}}) {
    const int col = c, count = n;  // clang 14 cannot capture a structured binding
    EXPECT_EQ(ErrorOf([&] { edge.InsertColumns(col, count); }), "Invalid column") << c << " " << n;
  }
  // Refused calls must leave the columns as they were.
  EXPECT_EQ(edge[255]->Width, 1);
}

TEST(XLSColumns, DeleteAndFreeCheckTheirRange) {
  Book b;
  TXLSColumns cols(&b.xfs);
  // The width carries the original number, so after a shift it tells which column ended up where.
  for (int c = 0; c < 6; ++c) cols.GetOrCreate(c)->Width = 1000 + c;
  // The arguments are the first and last column, both included, so 3 to 2 is a reversed range.
  EXPECT_EQ(ErrorOf([&] { cols.DeleteColumns(3, 2); }), "Invalid columns");
  EXPECT_EQ(ErrorOf([&] { cols.FreeRange(-1, 2); }), "Invalid columns");
  EXPECT_EQ(ErrorOf([&] { cols.DeleteColumns(0, 256); }), "Invalid columns");
  cols.DeleteColumns(1, 2);
  // Deleting 1 and 2 moves 3, 4 and 5 to 1, 2 and 3 and leaves nothing at 4.
  EXPECT_EQ(cols[1]->Width, 1003);
  EXPECT_EQ(cols[1]->Col, 1);
  EXPECT_EQ(cols[3]->Width, 1005);
  EXPECT_EQ(cols[4], nullptr);
  // The last column, 255, is accepted here, where 256 was refused above.
  cols.FreeRange(0, 255);
  EXPECT_EQ(cols[3], nullptr);
}

TEST(XLSRows, DeleteAndInsertShiftRows) {
  Book b;
  TXLSRows rows(&b.xfs);
  rows.GetOrCreate(2);
  rows.GetOrCreate(10)->Height = 300;
  rows.DeleteRows(5, 7);
  ASSERT_NE(rows.Find(7), nullptr);
  // Rows 5 to 7 are three rows, so row 10 moves up to 7.
  EXPECT_EQ(rows.Find(7)->Height, 300);
  EXPECT_EQ(rows.Find(10), nullptr);
  // A row number past the sheet finds nothing and raises no error, unlike the range check below.
  EXPECT_EQ(rows.Find(65536), nullptr);
  EXPECT_EQ(ErrorOf([] { TXLSRows::ValidateRows(0, 65536); }), "Invalid rows");
  EXPECT_EQ(ErrorOf([&] { rows.DeleteRows(4, 3); }), "Invalid rows");

  // Row 3 is not a default row: the inserted rows copy it.
  rows.GetOrCreate(3)->Height = 400;
  // The fill is set before OnChange is assigned, so the counter sees only what the insertion
  // reports.
  rows.Find(3)->SetFillPattern(fpPattern2);
  int notified = 0;
  rows.OnChange = [&](TCellFormat*, int) { ++notified; };
  rows.InsertRows(4, 3);
  for (int r = 4; r <= 6; ++r) {
    ASSERT_NE(rows.Find(r), nullptr);
    EXPECT_EQ(rows.Find(r)->Height, 400);
    // The copies share the XF of row 3, so inserting rows adds no XF of its own.
    EXPECT_EQ(rows.Find(r)->Format, rows.Find(3)->Format);
    EXPECT_EQ(rows.Find(r)->Row, r);
  }
  EXPECT_EQ(rows.Find(10)->Height, 300);  // 7 moved down by 3
  EXPECT_EQ(notified, 0);
  // Below a default row the new rows are default rows.
  rows.InsertRows(3, 1);
  // The row above the insertion point is now row 2, which has no format or height of its own, so
  // there is nothing to copy. The old row 3 has moved down to 4.
  EXPECT_TRUE(rows.Find(3)->IsDefault());
  EXPECT_TRUE(rows.Find(2)->IsDefault());
}

TEST(XLSRows, ARowTellsItsOwnerOfEachMoveOfItsFormat) {
  Book b;
  TXLSRows rows(&b.xfs);
  std::vector<std::pair<TCellFormat*, int>> seen;
  rows.OnChange = [&](TCellFormat* xf, int row) { seen.emplace_back(xf, row); };
  TXLSRow* r = rows.GetOrCreate(41);
  r->SetFillPattern(fpPattern2);
  // This stops the test on failure, because seen[0] is read next.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].first, r->Format);
  EXPECT_EQ(seen[0].second, 41);
  r->SetFontUnderline(xulSingle);  // a font change moves the XF too
  EXPECT_EQ(seen.size(), 2u);
  r->SetFillPattern(fpPattern2);  // no move, no report
  // The height is a plain field and not part of the XF, so changing it reports nothing.
  r->Height = 500;
  EXPECT_EQ(seen.size(), 2u);
  // A row read from a ROW record is bound as well, and reports its own row.
  auto body = RowBody(7, 300, 0x0080, 15);
  rows.ReadROW(body.data(), body.size());
  rows.Find(7)->SetFormatIndex(r->FormatIndex());  // not a setter of an attribute: no report
  // The row already shares the XF of row 41. The new border moves row 7 alone, and the report must
  // carry 7.
  rows.Find(7)->SetBorderTopStyle(1);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].second, 7);
  EXPECT_EQ(seen[2].first, rows.Find(7)->Format);
}

TEST(XLSRows, InsertRefusesBadCountsAndDropsRowsOffTheSheet) {
  Book b;
  TXLSRows rows(&b.xfs);
  rows.GetOrCreate(65530)->Height = 1;
  rows.GetOrCreate(100)->Height = 2;
  EXPECT_EQ(ErrorOf([&] { rows.InsertRows(0, 0); }), "Invalid row count");
  EXPECT_EQ(ErrorOf([&] { rows.InsertRows(0, -5); }), "Invalid row count");
  EXPECT_EQ(ErrorOf([&] { rows.InsertRows(65536, 1); }), "Invalid row");
  // None of the refused calls may add, move or drop a row.
  EXPECT_EQ(rows.Count(), 2);
  rows.InsertRows(0, 10);
  EXPECT_EQ(rows.Find(110)->Height, 2);
  // Row 65530 would become 65540, past the last row 65535. It is looked for by its height, since
  // its number might have changed.
  for (int i = 0; i < rows.Count(); ++i) EXPECT_NE(rows.GetItem(i)->Height, 1);
  EXPECT_EQ(rows.Find(65535), nullptr);
  // The rows must stay in ascending order with no number twice, also after every number has
  // shifted.
  for (int i = 1; i < rows.Count(); ++i) EXPECT_LT(rows.GetItem(i - 1)->Row, rows.GetItem(i)->Row);
}

TEST(XLSRows, RowRecordsKeepFlagsAndOrder) {
  Book b;
  TXFonts& fonts = b.fonts;
  (void)fonts;
  TCellFormat* extra = b.xfs.AddCopyOf(*b.xfs[15]);  // XF 21
  // The indent makes XF 21 differ from XF 15, from which it was copied.
  extra->SetIndent(2);
  TXLSRows rows(&b.xfs);
  // The low twelve bits of the XF word are the index, here 21. The upper four are kept apart and
  // must come back when the row is written, giving 0x1015 again.
  auto r9 = RowBody(9, 500, 0x01C0, 0x1000 | 21);
  auto r2 = RowBody(2, 300, 0x0020, 0x0015);  // no 0x0080: the XF word is not taken
  auto r9again = RowBody(9, 600, 0x0080, 21);
  rows.ReadROW(r9.data(), r9.size());
  rows.ReadROW(r2.data(), r2.size());
  EXPECT_EQ(rows.Find(9)->FormatIndex(), 21);
  EXPECT_EQ(rows.Find(2)->FormatIndex(), 15);
  // WriteROW takes a position in the sorted rows. Row 9 was read first but stands second, after
  // row 2.
  auto out9 = rows.WriteROW(1);
  EXPECT_EQ(GetU16(out9.data() + 14), 0x1000 | 21);
  EXPECT_EQ(GetU16(out9.data() + 12), 0x01C0);
  auto out2 = rows.WriteROW(0);
  // 0x0100 is added on writing to the 0x0020 that was read.
  EXPECT_EQ(GetU16(out2.data() + 12), 0x0120);
  rows.ReadROW(r9again.data(), r9again.size());
  // A second record for row 9 replaces the values of the first and does not make a second entry.
  EXPECT_EQ(rows.Count(), 2);
  EXPECT_EQ(rows.Find(9)->Height, 600);
  // An XF index off the table falls back to XF 15.
  auto wild = RowBody(4, 255, 0x0080, 0x0FFF);
  rows.ReadROW(wild.data(), wild.size());
  EXPECT_EQ(rows.Find(4)->FormatIndex(), 15);
  // Thirteen bytes are too few for the 16-byte layout. The record is refused and no row is added,
  // so the count stays at the three rows 2, 4 and 9.
  EXPECT_THROW(rows.ReadROW(r9.data(), 13), EXLSError);
  EXPECT_EQ(rows.Count(), 3);
}

TEST(XLSColumns, ColinfoRecordsClipAndMergeRuns) {
  Book b;
  TXLSColumns cols(&b.xfs);
  TRecordWriter w;
  // The words are first column, last column, width, XF and options. The last column 300 is clipped
  // to 255. The options add up to 0x1103: hidden 0x0001, custom width 0x0002, outline level 1 in
  // 0x0100 and collapsed 0x1000.
  for (int v : {0, 300, 3000, 15, 0x0101 | 0x1000 | 0x0002}) w.U16(v);
  w.U16(0);
  cols.ReadCOLINFO(w.Body.data(), w.Body.size());
  for (int c : {0, 128, 255}) {
    ASSERT_NE(cols[c], nullptr);
    EXPECT_EQ(cols[c]->Width, 3000);
    EXPECT_EQ(cols[c]->Hidden, 1);
    EXPECT_EQ(cols[c]->OutlineLevel, 1);
    EXPECT_EQ(cols[c]->Collapsed, 1);
    EXPECT_EQ(cols[c]->CustomWidth, 1);
  }
  EXPECT_THROW(cols.ReadCOLINFO(w.Body.data(), 9), EXLSError);

  TXLSColumns five(&b.xfs);
  for (int c = 1; c <= 5; ++c) five.GetOrCreate(c);
  // Columns 1 to 5 are otherwise equal, so they must still go out as a single record.
  five[3]->CustomWidth = 1;  // not compared
  five.GetOrCreate(7)->Width = 2600;
  std::vector<std::vector<uint8_t>> recs;
  five.WriteCOLINFO([&](uint16_t id, const std::vector<uint8_t>& body) {
    EXPECT_EQ(id, 0x007D);
    recs.push_back(body);
  });
  // The gap at column 6 and the different width both end the first run, so column 7 gets its own
  // record.
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(GetU16(recs[0].data()), 1);
  EXPECT_EQ(GetU16(recs[0].data() + 2), 5);
  // The options are 0, so the CustomWidth of column 3 is lost when it joins the run.
  EXPECT_EQ(GetU16(recs[0].data() + 8), 0);
  // Column 7 was given just a width of 2600, and its record still carries the custom-width bit.
  EXPECT_EQ(GetU16(recs[1].data() + 8), 0x0002);
}

TEST(RowsColumns, XlrdReadsTheRowAndColumnRecordsWeWrite) {
  Book b;
  TXLSRows rows(&b.xfs);
  TXLSColumns cols(&b.xfs);
  rows.GetOrCreate(0)->Height = 600;
  // 0x0020 is the hidden bit of a row, read back as the 1 in "R 3 255 1 -1".
  rows.GetOrCreate(3)->Options |= 0x0020;
  rows.GetOrCreate(5)->SetFontStyle(xfsBold);
  for (int c = 2; c <= 4; ++c) cols.GetOrCreate(c)->Width = 5000;
  cols.GetOrCreate(6)->Hidden = 1;
  cols[6]->OutlineLevel = 2;
  cols[6]->Collapsed = 1;
  cols.GetOrCreate(8)->SetBorderTopStyle(cbsThin);

  test::TestWorkbook book(xvExcel97);
  // The fonts come first, then the number formats, then the XFs, which refer to both by index.
  b.fonts.WriteFONTs(book.Globals(), xvExcel97);
  b.xfs.WriteFORMATs(book.Globals(), xvExcel97);
  b.xfs.WriteXFs(book.Globals(), xvExcel97);
  cols.WriteCOLINFO(book.Sheet());
  rows.WriteROWs(book.Sheet());
  book.Number(0, 0, 15);
  std::string out = book.Xlrd();
  // The complete output is attached to each failure below, since the checks look at selected lines
  // of it.
  SCOPED_TRACE(out);
  int bold = rows.Find(5)->FormatIndex();
  // The fields are row, height, hidden and XF. Rows without a format of their own read back as -1,
  // so the XF word of rows 0 and 3 is marked as not in use.
  EXPECT_EQ(test::Lines(out, "R "), (std::vector<std::string>{"R 0 600 0 -1", "R 3 255 1 -1",
                                                               "R 5 255 0 " + std::to_string(bold)}));
  std::string border = std::to_string(cols[8]->FormatIndex());
  // The fields are column, width, XF, hidden, outline level and collapsed. Columns 2 to 4 are
  // reported one by one, though they are equal and adjacent.
  EXPECT_EQ(test::Lines(out, "L "),
            (std::vector<std::string>{"L 2 5000 15 0 0 0", "L 3 5000 15 0 0 0", "L 4 5000 15 0 0 0",
                                      "L 6 2500 15 1 2 1", "L 8 2500 " + border + " 0 0 0"}));
}

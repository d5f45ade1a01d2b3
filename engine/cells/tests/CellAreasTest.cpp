// Cell areas: cutting and merging of area sets, the whole-area rules of merged
// cells under inserts and deletes, MERGEDCELLS records (read back by xlrd) and
// collections that follow cell copies and moves.
#include <gtest/gtest.h>

#include "engine/cells/CellAreas.h"
#include "engine/cells/CellFormat.h"
#include "XlrdCheck.h"

using namespace xls;

namespace {

std::string Ref(int col, int row) { return ColRowToRefStr(col, row, false, false); }

std::vector<std::string> Areas(const TBaseCellAreas& s) {
  std::vector<std::string> out;
  for (int i = 0; i < s.Count(); ++i) {
    const TCellArea* a = s.GetItem(i);
    out.push_back(Ref(a->Col1, a->Row1) + ":" + Ref(a->Col2, a->Row2));
  }
  return out;
}

using V = std::vector<std::string>;

// What the sheet does to its merged cells when it deletes or inserts columns.
void DeleteColumns(TMergedCells& m, int c1, int c2) {
  m.Exclude(c1, 0, c2, 65535);
  if (c2 < 255) m.MoveArea(c2 + 1, 0, 255, 65535, -(c2 - c1 + 1), 0);
}
void InsertColumns(TMergedCells& m, int c, int n) { m.MoveArea(c, 0, 255, 65535, n, 0); }
void InsertRows(TMergedCells& m, int r, int n) { m.MoveArea(0, r, 255, 65535, 0, n); }

std::string ErrorOf(const std::function<void()>& f) { return testsupport::ErrorOf<EXLSError>(f); }

struct Validation : TCollectionItemMoveCopy {
  TCellAreas Ranges;
  TCellAreas& Areas() override { return Ranges; }
  void Assign(const TCollectionItem& other) override {
    const auto& v = dynamic_cast<const Validation&>(other);
    Ranges.Clear();
    for (int i = 0; i < v.Ranges.Count(); ++i) {
      const TCellArea* a = v.Ranges.GetItem(i);
      Ranges.AddArea(a->Col1, a->Row1, a->Col2, a->Row2);
    }
  }
};

struct Validations : TCollectionMoveCopy {
  std::unique_ptr<TCollectionItemMoveCopy> NewItem() override { return std::make_unique<Validation>(); }
  Validation* New() { return static_cast<Validation*>(AddItem(NewItem())); }
};

}  // namespace

TEST(CellAreas, ExcludeCutsAreasIntoPiecesInOrder) {
  TCellAreas s;
  s.AddArea(0, 0, 3, 3);
  s.AddArea(10, 10, 12, 12);
  s.Exclude(1, 1, 2, 2);
  EXPECT_EQ(Areas(s), (V{"K11:M13", "A1:D1", "A4:D4", "A2:A3", "D2:D3"}));
  // At the sheet's edges the pieces never go below row or column 0.
  TCellAreas edge;
  edge.AddArea(0, 0, 5, 5);
  edge.Exclude(0, 0, 2, 2);
  EXPECT_EQ(Areas(edge), (V{"A4:F6", "D1:F3"}));
  TCellAreas clip;
  clip.AddArea(0, 0, 9, 9);
  clip.AddArea(20, 20, 30, 30);
  clip.Clip(5, 5, 25, 25);
  EXPECT_EQ(Areas(clip), (V{"F6:J10", "U21:Z26"}));
}

TEST(CellAreas, CopyAndMoveFollowTheCells) {
  TCellAreas v;
  v.AddArea(0, 0, 0, 9);
  v.CopyArea(0, 0, 0, 2, 1, 0);
  EXPECT_EQ(Areas(v), (V{"A1:A10", "B1:B3"}));
  TCellAreas m;
  m.AddArea(0, 0, 0, 2);
  m.AddArea(0, 3, 0, 9);
  m.MoveArea(0, 0, 0, 2, 0, 1);
  EXPECT_EQ(Areas(m), (V{"A2:A10"}));
  // Shifted off the sheet: clipped, or gone.
  TCellAreas off;
  off.AddArea(250, 65530, 255, 65535);
  off.AddArea(0, 0, 1, 1);
  off.Offset(3, 2);
  EXPECT_EQ(Areas(off), (V{"IT65533:IV65536", "D3:E4"}));
  off.Offset(-300, 0);
  EXPECT_TRUE(Areas(off).empty());
  EXPECT_TRUE(v.TryMerge(0, 3, 0, 5));  // contained
  EXPECT_TRUE(v.TryMerge(1, 3, 1, 4));  // B4:B5 joins B1:B3
  EXPECT_EQ(Areas(v), (V{"A1:A10", "B1:B5"}));
  EXPECT_FALSE(v.TryMerge(3, 0, 3, 0));
}

TEST(CellAreas, BoundsAndNormalize) {
  TCellAreas s;
  int r1, r2, c1, c2;
  s.GetBounds(r1, r2, c1, c2);
  EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({0xFFFF, 0, 0xFFFF, 0}));
  s.AddRef8(9, 2, 7, 1);
  s.Normalize();
  EXPECT_EQ(Areas(s), (V{"B3:H10"}));
  s.AddArea(0, 20, 0, 20);
  s.GetBounds(r1, r2, c1, c2);
  EXPECT_EQ(std::vector<int>({r1, r2, c1, c2}), std::vector<int>({2, 20, 0, 7}));
  EXPECT_TRUE(s.Intersects(7, 9, 9, 9));
  EXPECT_FALSE(s.Intersects(8, 0, 9, 9));
}

TEST(MergedCells, FollowColumnInsertsAndDeletes) {
  TMergedCells m;
  m.AddArea(0, 0, 2, 0);  // A1:C1
  EXPECT_EQ(ErrorOf([&] { DeleteColumns(m, 1, 1); }), "Can not change part of a merged cell");
  EXPECT_EQ(Areas(m), (V{"A1:C1"}));
  InsertColumns(m, 1, 1);
  EXPECT_EQ(Areas(m), (V{"A1:D1"}));
  DeleteColumns(m, 1, 3);
  EXPECT_EQ(Areas(m), (V{"A1:A1"}));
  EXPECT_EQ(ErrorOf([&] { m.Offset(1, 1); }), "TSolidCellAreas.Move not implemented");
  // A move whose corner lies strictly inside a merged area is refused.
  TMergedCells big;
  big.AddArea(0, 0, 4, 4);
  EXPECT_FALSE(big.CanMove(2, 2, 10, 10));
  EXPECT_EQ(ErrorOf([&] { big.MoveArea(2, 2, 10, 10, 1, 1); }), "Can not change part of a merged cell");
  EXPECT_EQ(Areas(big), (V{"A1:E5"}));
}

TEST(MergedCells, ARefusedChangeLeavesEveryAreaAsItWas) {
  TMergedCells m;
  m.AddArea(0, 0, 1, 0);  // A1:B1, would lose column B only
  m.AddArea(1, 2, 3, 2);  // B3:D3, would be cut in two by deleting C
  m.AddArea(2, 5, 2, 5);  // C6 alone, would go
  EXPECT_FALSE(m.CanExclude(2, 0, 2, 65535));
  EXPECT_THROW(m.Exclude(2, 0, 2, 65535), EXLSError);
  EXPECT_EQ(Areas(m), (V{"A1:B1", "B3:D3", "C6:C6"}));
  EXPECT_TRUE(m.CanExclude(1, 0, 1, 65535));  // one piece left of each
  m.Exclude(2, 5, 3, 65535);
  EXPECT_EQ(Areas(m), (V{"A1:B1", "B3:D3"}));
}

TEST(MergedCells, NeverWrapPastTheLastRowOrColumn) {
  TMergedCells m;
  m.AddArea(0, 65529, 1, 65534);   // A65530:B65535
  m.AddArea(250, 3, 255, 4);       // ends in column 255
  m.AddArea(3, 65533, 4, 65535);   // reaches the last row
  InsertRows(m, 0, 10);
  EXPECT_EQ(Areas(m), (V{"IQ14:IV15"}));
  TMergedCells c;
  c.AddArea(250, 3, 255, 4);
  c.AddArea(255, 0, 255, 1);
  InsertColumns(c, 100, 2);  // clipped at column 255, or gone when wholly past it
  EXPECT_EQ(Areas(c), (V{"IS4:IV5"}));
  TMergedCells grow;
  grow.AddArea(250, 3, 255, 4);
  InsertColumns(grow, 252, 1);  // the right edge grows into column 256: clipped
  EXPECT_EQ(Areas(grow), (V{"IQ4:IV5"}));
  TMergedCells rows;
  rows.AddArea(0, 65530, 1, 65535);
  InsertRows(rows, 65532, 5);
  EXPECT_EQ(Areas(rows), (V{"A65531:B65536"}));
}

TEST(MergedCells, CopiesAndListsBetweenSheets) {
  TMergedCells src, dst;
  src.AddArea(0, 0, 1, 1);
  src.AddArea(5, 5, 6, 6);
  src.CopyArea(0, 0, 0, 0, 250, 0);  // the whole area is copied
  EXPECT_EQ(Areas(src), (V{"A1:B2", "F6:G7", "IQ1:IR2"}));
  std::vector<TCellArea*> list;
  src.GetIntersecting(list, 0, 0, 6, 6);
  ASSERT_EQ(list.size(), 2u);
  dst.AddCopies(list, 0, 0, 6, 6, 10, 65534);
  EXPECT_EQ(Areas(dst), (V{"K65535:L65536"}));  // the second copy falls off the sheet
  dst.ExcludeListed(list, 0, 0, 255, 65535);      // not dst's areas: nothing happens
  EXPECT_EQ(dst.Count(), 1);
  src.ExcludeListed(list, 0, 0, 6, 6);
  EXPECT_EQ(Areas(src), (V{"IQ1:IR2"}));
}

TEST(MergedCells, RecordsSplitAtTheRecordLimitAndXlrdReadsThem) {
  TMergedCells m;
  for (int i = 0; i < 2000; ++i) m.AddArea(i % 100 * 2, i / 100 * 2, i % 100 * 2 + 1, i / 100 * 2 + 1);
  std::vector<size_t> lengths;
  test::TestWorkbook book(xvExcel97);
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  fonts.WriteFONTs(book.Globals(), xvExcel97);
  xfs.WriteXFs(book.Globals(), xvExcel97);
  auto sheet = book.Sheet();
  m.WriteMERGEDCELLS([&](uint16_t id, const std::vector<uint8_t>& body) {
    EXPECT_EQ(id, 0x00E5);
    lengths.push_back(body.size());
    sheet(id, body);
  });
  EXPECT_EQ(lengths, (std::vector<size_t>{8218, 7786}));
  book.Number(0, 0, 15);
  std::string out = book.Xlrd();
  auto merged = test::Lines(out, "G ");
  ASSERT_EQ(merged.size(), 2000u) << out.substr(0, 2000);
  EXPECT_EQ(merged[0], "G 0 2 0 2");        // half-open: rows 0..1, columns 0..1
  EXPECT_EQ(merged[1999], "G 38 40 198 200");

  // Read back; a count beyond the record adds nothing.
  TMergedCells back;
  std::vector<uint8_t> body;
  m.WriteMERGEDCELLS([&](uint16_t, const std::vector<uint8_t>& b) {
    if (body.empty()) body = b;
  });
  back.ReadMERGEDCELLS(body.data(), body.size());
  EXPECT_EQ(back.Count(), 1027);
  TMergedCells lying;
  PutU16(body.data(), 1100);
  EXPECT_THROW(lying.ReadMERGEDCELLS(body.data(), body.size()), EXLSError);
  EXPECT_THROW(lying.ReadMERGEDCELLS(body.data(), 1), EXLSError);
  EXPECT_EQ(lying.Count(), 0);
  // Columns past the sheet are clipped or dropped, never wrapped.
  TRecordWriter w;
  for (int v : {2, 0, 1, 250, 300, 5, 5, 256, 400}) w.U16(v);
  lying.ReadMERGEDCELLS(w.Body.data(), w.Body.size());
  EXPECT_EQ(Areas(lying), (V{"IQ1:IV2"}));
  EXPECT_THROW(lying.AddArea(0, 0, 256, 0), EXLSError);
  EXPECT_THROW(lying.AddArea(0, -1, 0, 0), EXLSError);
  EXPECT_THROW(lying.AddArea(0, 0, 0, 65536), EXLSError);
  EXPECT_EQ(lying.Count(), 1);
}

TEST(CollectionMoveCopy, ItemsFollowCopiesAndMoves) {
  Validations here, there;
  Validation* v = here.New();
  v->Ranges.AddArea(0, 0, 0, 9);
  Validation* w = here.New();
  w->Ranges.AddArea(5, 5, 5, 5);
  std::vector<TCollectionItemMoveCopy*> hit;
  here.GetItemsIntersecting(hit, 0, 0, 0, 2);
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0], v);
  // To another sheet: only the part inside the source, at the destination.
  there.AddCopies(hit, 0, 0, 0, 2, 3, 100);
  ASSERT_EQ(there.Count(), 1);
  EXPECT_EQ(Areas(static_cast<Validation*>(there.GetItem(0))->Ranges), (V{"D101:D103"}));
  here.CopyAreaAll(0, 0, 0, 2, 1, 0);
  EXPECT_EQ(Areas(v->Ranges), (V{"A1:A10", "B1:B3"}));
  here.MoveAreaAll(5, 5, 5, 5, 6, 6);
  EXPECT_EQ(Areas(w->Ranges), (V{"G7:G7"}));
  there.ExcludeListed(hit, 0, 0, 255, 65535);  // v is not there's
  EXPECT_EQ(there.GetItem(0)->Areas().Count(), 1);
  here.ExcludeListed(hit, 0, 0, 0, 4);
  EXPECT_EQ(Areas(v->Ranges), (V{"B1:B3", "A6:A10"}));
  here.ExcludeAll(0, 0, 255, 65535);
  EXPECT_EQ(v->Ranges.Count() + w->Ranges.Count(), 0);
}

TEST(MergedCells, GnumericReadsMergesMovedToTheSheetEdges) {
  TMergedCells m;
  m.AddArea(250, 3, 255, 4);       // IQ4:IV5, ends in the last column
  m.AddArea(0, 65529, 1, 65534);   // A65530:B65535
  m.AddArea(5, 10, 6, 11);         // F11:G12
  InsertColumns(m, 252, 1);
  InsertRows(m, 9, 10);
  EXPECT_EQ(Areas(m), (V{"IQ4:IV5", "F21:G22"}));
  test::TestWorkbook book(xvExcel97);
  TXFonts fonts;
  TCellFormats xfs(&fonts);
  fonts.WriteFONTs(book.Globals(), xvExcel97);
  xfs.WriteXFs(book.Globals(), xvExcel97);
  m.WriteMERGEDCELLS(book.Sheet());
  book.Number(0, 0, 15);
  testsupport::ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string xls = dir / "merged.xls", xml = dir / "merged.gnumeric";
  book.SaveCompound(xls);
  std::string messages = testsupport::RunShell("ssconvert --export-type=Gnumeric_XmlIO:sax " + xls + " " + xml);
  std::string doc = testsupport::RunShell("zcat -f " + xml);
  EXPECT_EQ(messages.find("arning"), std::string::npos) << messages;
  EXPECT_NE(doc.find("<gnm:Merge>IQ4:IV5</gnm:Merge>"), std::string::npos) << doc.substr(0, 3000);
  EXPECT_NE(doc.find("<gnm:Merge>F21:G22</gnm:Merge>"), std::string::npos);
  EXPECT_EQ(doc.find("IW"), std::string::npos);
}

// Cells and the sparse cell storage: keys and their range checks, storing with
// XF hand-over, iteration order against a std::map model, blank runs, the used
// area and clones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "engine/cells/CellStorage.h"
#include "engine/core/SST.h"

using namespace xls;

namespace {

// The order of the members matters: xfs takes the address of fonts, so fonts must be built first
// and destroyed last. Tests declare a Book before the cells and storages that use it, so that
// cells are gone before their XFs.
struct Book {
  TXFonts fonts;
  TCellFormats xfs{&fonts};
};

// The key passed here is often a mere 0, as Put and PutPlain give the cell the key it is stored
// under.
std::unique_ptr<TCell> Int(Book& b, uint32_t key, int v, int xf = 15) {
  return std::make_unique<TIntegerCell>(key, v, xf, &b.xfs);
}

}  // namespace

TEST(CellKey, CoordinatesOffTheSheetAreRefused) {
  // A key is the row times 256 plus the column: column 3, row 2 gives 0x0203. The last cell of the
  // sheet gives 0x00FFFFFF, so a valid key never has its top byte set.
  EXPECT_EQ(MakeCellKey(255, 65535), 0x00FFFFFFu);
  EXPECT_EQ(MakeCellKey(3, 2), 0x0203u);
  for (auto [c, r] : std::vector<std::pair<int, int>>{{-1, 0}, {256, 0}, {300, 1}, {0, 65536}, {0, -1}}) {
    try {
      MakeCellKey(c, r);
      ADD_FAILURE() << c << "," << r;
    } catch (const EXLSError& e) {
      EXPECT_NE(std::string(e.what()).find("out of range"), std::string::npos);
    }
  }
  Book b;
  TCellStorage s;
  // Column 300 cut to eight bits would be 44. With a cell really standing there, a missing range
  // check would find it instead of nothing.
  s.Put(MakeCellKey(44, 0), Int(b, 0, 1));
  EXPECT_EQ(s.FindAt(300, 0), nullptr);  // never column 44
  EXPECT_EQ(s.FindAt(0, 65536), nullptr);
  // 0x01000000 is the first key past the sheet. Looking it up answers null, while storing,
  // deleting and detaching throw.
  EXPECT_EQ(s.Find(0x01000000), nullptr);
  EXPECT_THROW(s.Put(0x01000000, Int(b, 0, 2)), EXLSError);
  EXPECT_THROW(s.PutPlain(0xFFFFFFFF, Int(b, 0, 2)), EXLSError);
  EXPECT_THROW(s.Delete(0x01000000), EXLSError);
  EXPECT_THROW(s.Detach(0x01000000), EXLSError);
  // The refused puts must leave no trace: the used area is still the one cell in column 44.
  s.CalcDimensions();
  EXPECT_EQ(s.LastCol, 44);
  EXPECT_EQ(s.LastRow, 0);
}

TEST(CellStorage, PutHandsTheOldXFOverAndPutPlainDoesNot) {
  Book b;
  TCellStorage s;
  auto blank = std::make_unique<TBlankCell>(0, 15, &b.xfs);
  blank->SetFillPattern(fpPattern3);
  // The fill moves the blank from XF 15 to an XF of its own, which makes the hand-over below
  // visible.
  int blankXF = blank->FormatIndex();
  ASSERT_NE(blankXF, 15);
  s.Put(5, std::move(blank));
  // The integer cell arrives with XF 15 and leaves with the blank's filled XF: Put takes over the
  // format of the cell it replaces. PutPlain on key 6 below keeps the XF the new cell brought
  // along.
  s.Put(5, Int(b, 0, 42));
  TCell* c = s.Find(5);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Kind(), ckInteger);
  EXPECT_EQ(c->FormatIndex(), blankXF);
  EXPECT_EQ(c->Key, 5u);
  EXPECT_EQ(s.LastHit(), c);
  // The same cell again: nothing is freed (ASan watches).
  s.Put(5, std::unique_ptr<TCell>(c));
  EXPECT_EQ(s.Find(5), c);
  auto blank2 = std::make_unique<TBlankCell>(0, 15, &b.xfs);
  blank2->SetFillPattern(fpPattern3);
  s.Put(6, std::move(blank2));
  s.PutPlain(6, Int(b, 0, 1));
  EXPECT_EQ(s.Find(6)->FormatIndex(), 15);
  // The filled XF lost its users one by one: only cell 5 holds it now.
  EXPECT_EQ(b.xfs[blankXF]->UseCount, 1);
  s.Delete(5);
  // Cell 5 was the last user, so deleting it removes the filled XF too and the 21 defaults remain.
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(s.Find(5), nullptr);
}

TEST(CellStorage, AgreesWithAMapOverRandomPutsAndDeletes) {
  Book b;
  TCellStorage s;
  std::map<uint32_t, int> model;
  // A fixed seed repeats the run. C++ leaves the order of the two draws inside a MakeCellKey call
  // open, so compilers may build different keys, but storage and model always get the same one.
  std::mt19937 rng(12345);
  std::uniform_int_distribution<int> row(0, 65535), col(0, 255), op(0, 9), hot(0, 2000);
  for (int i = 0; i < 100000; ++i) {
    // Half the keys from a small set so that deletes and overwrites hit.
    uint32_t key = op(rng) < 5 ? MakeCellKey(col(rng), row(rng)) : MakeCellKey(hot(rng) % 256, hot(rng) / 8);
    // About three in ten steps delete, often a key that holds no cell; that has to be a plain
    // no-op, as erase is on the model.
    if (op(rng) < 3) {
      s.Delete(key);
      model.erase(key);
    } else {
      s.Put(key, Int(b, 0, i));
      model[key] = i;
    }
    if (i % 997 == 0) {
      TCell* c = s.Find(key);
      auto it = model.find(key);
      ASSERT_EQ(c != nullptr, it != model.end());
      if (c) {
        ASSERT_EQ(static_cast<TIntegerCell*>(c)->Value, it->second);
      }
    }
  }
  // The walk goes by ascending key, which means row by row and within a row by column, the same
  // order the map has.
  s.ResetIterator();
  auto it = model.begin();
  size_t n = 0;
  while (TCell* c = s.Next()) {
    ASSERT_NE(it, model.end());
    ASSERT_EQ(c->Key, it->first);
    ASSERT_EQ(static_cast<TIntegerCell*>(c)->Value, it->second);
    ++it;
    ++n;
  }
  EXPECT_EQ(n, model.size());
  // A finished walk stays finished: another Next gives null and doesn't start over.
  EXPECT_EQ(s.Next(), nullptr);
  // The visit without a cursor takes the same order.
  it = model.begin();
  n = 0;
  // An ASSERT inside the lambda leaves only that one call, not the test. The count after the visit
  // is what shows cells that were left out.
  s.VisitInRowOrder([&](TCell* c) {
    ASSERT_NE(it, model.end());
    EXPECT_EQ(c->Key, it->first);
    ++it;
    ++n;
  });
  EXPECT_EQ(n, model.size());
  // The visit of an area takes its cells column by column, within a column
  // row by row: areas across blocks of rows, within one, past the used area.
  struct Area {
    int Col1, Row1, Col2, Row2;
  };
  // Rows 255 to 256 and 511 to 513 straddle multiples of 256. The one-cell areas at both corners
  // of the sheet may be empty, and then nothing must be visited.
  const Area areas[] = {{0, 0, 255, 65535}, {3, 200, 3, 300}, {0, 255, 255, 256}, {10, 0, 12, 65535},
                        {250, 60000, 255, 65535}, {7, 511, 9, 513}, {0, 0, 0, 0}, {255, 65535, 255, 65535}};
  for (const Area& a : areas) {
    std::vector<uint32_t> want, got;
    for (const auto& [k, v] : model) {
      int c, r;
      KeyToColRow(k, c, r);
      if (c >= a.Col1 && c <= a.Col2 && r >= a.Row1 && r <= a.Row2) want.push_back(k);
    }
    // Sorts by column first: the low byte of a key is the column, the rest the row. Key 0x0203 is
    // compared as (3, 2).
    std::sort(want.begin(), want.end(), [](uint32_t x, uint32_t y) {
      return std::make_pair(x & 0xFF, x >> 8) < std::make_pair(y & 0xFF, y >> 8);
    });
    s.VisitArea(a.Col1, a.Row1, a.Col2, a.Row2, [&](TCell* c) { got.push_back(c->Key); });
    EXPECT_EQ(got, want) << a.Col1 << ":" << a.Row1 << " " << a.Col2 << ":" << a.Row2;
  }
  s.CalcDimensions();
  int c0, r0, c1, r1;
  KeyToColRow(model.begin()->first, c0, r0);
  KeyToColRow(model.rbegin()->first, c1, r1);
  // Only the rows are compared. The first and last key give the outermost rows, but their columns
  // needn't be the outermost ones.
  EXPECT_EQ(s.FirstRow, r0);
  EXPECT_EQ(s.LastRow, r1);
  uint32_t key = model.begin()->first;
  // This lookup makes the cell the cached one. If Clear kept the cache, the next Find would return
  // a cell that has been freed.
  ASSERT_NE(s.Find(key), nullptr);  // now the cached cell
  s.Clear();
  EXPECT_EQ(s.Find(key), nullptr);
  EXPECT_EQ(s.LastHit(), nullptr);
  s.ResetIterator();
  EXPECT_EQ(s.Next(), nullptr);
  s.VisitInRowOrder([](TCell*) { ADD_FAILURE() << "a cell after Clear"; });
}

// A walk whose caller puts and deletes cells between its steps (in the row
// it stands in, before and after the cursor) still gives, at every step, the
// first cell after the one it gave last.
TEST(CellStorage, WalksOverAChangingStorageMissNoCell) {
  Book b;
  TCellStorage s;
  std::map<uint32_t, int> model;
  std::mt19937 rng(99);
  // The small grid of 41 rows by 61 columns, 2501 places for 3000 puts, gives dense rows, so
  // changes in a row often fall right next to the cursor.
  std::uniform_int_distribution<int> row(0, 40), col(0, 60), op(0, 9);
  for (int i = 0; i < 3000; ++i) {
    uint32_t key = MakeCellKey(col(rng), row(rng));
    s.Put(key, Int(b, 0, i));
    model[key] = i;
  }
  s.ResetIterator();
  uint32_t last = 0;
  bool first = true;
  int steps = 0;
  while (TCell* c = s.Next()) {
    // The expected cell is searched anew from the last key at each step. A kept map iterator would
    // be invalid as soon as its entry was erased.
    auto expected = first ? model.begin() : model.upper_bound(last);
    ASSERT_NE(expected, model.end());
    ASSERT_EQ(c->Key, expected->first) << steps;
    first = false;
    last = c->Key;
    ++steps;
    // The row has to be read now: the delete below frees c.
    int r = c->Row();
    switch (op(rng)) {
      case 0: case 1:  // the cell just given goes
        s.Delete(last);
        model.erase(last);
        break;
      case 2: case 3: {  // another cell of the row comes or goes
        uint32_t other = MakeCellKey(col(rng), r);
        // The cell just given is left alone here; deleting it is the job of the first case.
        if (other == last) break;
        if (op(rng) < 5) {
          s.Delete(other);
          model.erase(other);
        } else {
          s.Put(other, Int(b, 0, steps));
          model[other] = steps;
        }
        break;
      }
      default: break;
    }
  }
  // The walk may end only when the model has nothing after the last key either.
  EXPECT_EQ(first ? model.begin() : model.upper_bound(last), model.end());
  EXPECT_GT(steps, 1000);
}

TEST(CellStorage, UsedArea) {
  Book b;
  TCellStorage s;
  s.CalcDimensions();
  // A storage that never had a cell reports zeros, the same as a used area of just A1.
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({0, 0, 0, 0}));
  s.Put(MakeCellKey(3, 10), Int(b, 0, 1));
  s.Put(MakeCellKey(200, 4000), Int(b, 0, 1));
  s.CalcDimensions();
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({3, 200, 10, 4000}));
  s.Delete(MakeCellKey(3, 10));
  s.Delete(MakeCellKey(200, 4000));
  s.CalcDimensions();
  // Deleting the last cell gives another answer than Clear: the bounds are turned around, first
  // 255 and 65535, last 0. Code that loops from first to last then does nothing. Clear brings the
  // zeros back.
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}),
            std::vector<int>({255, 0, 65535, 0}));
  s.Clear();
  s.CalcDimensions();
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({0, 0, 0, 0}));

  // The area follows removals and additions in any order after a count.
  s.Put(MakeCellKey(5, 7), Int(b, 0, 1));
  s.Put(MakeCellKey(9, 2), Int(b, 0, 1));
  s.Put(MakeCellKey(1, 30), Int(b, 0, 1));
  s.CalcDimensions();
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({1, 9, 2, 30}));
  // This cell holds both the first column and the last row. What remains, (5, 7) and (9, 2), gives
  // columns 5 to 9 and rows 2 to 7.
  s.Delete(MakeCellKey(1, 30));
  s.CalcDimensions();
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({5, 9, 2, 7}));
  s.Put(MakeCellKey(0, 40), Int(b, 0, 1));
  s.Put(MakeCellKey(5, 7), Int(b, 0, 2));  // replaced in place: the area stays
  s.CalcDimensions();
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({0, 9, 2, 40}));
  (void)s.Detach(MakeCellKey(9, 2));
  s.CalcDimensions();
  // Detach shrinks the area as Delete does: (5, 7) and (0, 40) are left, so columns 0 to 5 and
  // rows 7 to 40.
  EXPECT_EQ(std::vector<int>({s.FirstCol, s.LastCol, s.FirstRow, s.LastRow}), std::vector<int>({0, 5, 7, 40}));
}

TEST(Cell, ClonesCopyValuesNotCachedResults) {
  Book b;
  const uint8_t tokens[] = {0x1E, 0x05, 0x00, 0x1E, 0x07, 0x00, 0x03};
  const uint8_t array[] = {1, 2, 3, 4, 5, 6};
  auto f = std::make_unique<TNumberFormulaCell>(MakeCellKey(1, 1), tokens, 7, 7, 15, &b.xfs);
  // Set so that a copied result would show: the clone must start again at 0.
  f->Result = 12;
  f->SetFontStyle(xfsBold);
  TCellFormat* bold = f->Format;
  auto clone = f->Clone();
  EXPECT_EQ(clone->Kind(), ckNumberFormula);
  auto* fc = static_cast<TNumberFormulaCell*>(clone.get());
  EXPECT_EQ(fc->Data, f->Data);
  EXPECT_EQ(fc->TokenLength, 7u);
  EXPECT_EQ(fc->Result, 0);
  // The clone points to the same XF and counts as a second user of it; no new XF is made.
  EXPECT_EQ(clone->Format, bold);
  EXPECT_EQ(bold->UseCount, 2);
  // Seven bytes of data with a token length of 5: the clone has to carry the length itself and
  // can't take it from the size of the data.
  TArrayFormulaCell arr(MakeCellKey(2, 2), tokens, 7, 5, array, 6, 1, 15, &b.xfs);
  arr.Result[0] = 9;
  auto ac = arr.Clone();
  auto* a2 = static_cast<TArrayFormulaCell*>(ac.get());
  EXPECT_EQ(a2->ArrayData, arr.ArrayData);
  EXPECT_EQ(a2->Continuation, 1);
  EXPECT_EQ(a2->Result[0], 0);
  EXPECT_EQ(a2->TokenLength, 5u);
  // The originals are raw pointers, deleted at the end of each round. The checks are EXPECTs,
  // which go on after a failure, so the delete is still reached.
  for (auto* c : std::vector<TCell*>{new TBlankCell(0, 15, &b.xfs), new TFloatCell(0, 1.5, 15, &b.xfs),
                                     new TBooleanCell(0, 1, 15, &b.xfs), new TErrorCell(0, cevNA, 15, &b.xfs),
                                     new TStringFormulaCell(0, tokens, 7, 7, 15, &b.xfs),
                                     new TBooleanFormulaCell(0, tokens, 7, 7, 15, &b.xfs),
                                     new TErrorFormulaCell(0, tokens, 7, 7, 15, &b.xfs)}) {
    auto copy = c->Clone();
    EXPECT_EQ(copy->Kind(), c->Kind());
    delete c;
  }
  // With both cells gone the bold XF has no user left. It goes and lets go of its font, which
  // brings both tables back to their defaults.
  clone.reset();
  f.reset();
  EXPECT_EQ(b.xfs.Count(), 21);
  EXPECT_EQ(b.fonts.Count(), 5);
}

// The length of a formula's tokens and its calculation mark lie in the room
// after the count of its bytes: new bytes of any length, moved or swapped in,
// leave both as they were.
TEST(Cell, FormulaBytesChangeWithoutTouchingTheTokenLengthOrTheMark) {
  Book b;
  const uint8_t tokens[] = {0x1E, 0x05, 0x00, 0x1E, 0x07, 0x00, 0x03};
  TNumberFormulaCell f(MakeCellKey(0, 0), tokens, 7, 7, 15, &b.xfs);
  f.Calculated = kCalculationFailed;
  // 300 bytes against the original seven, so the new bytes can't fit in the old room.
  std::vector<uint8_t> longer(300, 0x42);
  const auto unchanged = [&](const char* step) {
    EXPECT_EQ(f.TokenLength, 7u) << step;
    EXPECT_EQ(f.Calculated, kCalculationFailed) << step;
  };
  f.Data.assign(longer.data(), longer.size());
  unchanged("assign");
  EXPECT_EQ(f.DataSize(), 300u);
  f.Data = SlabBytes(tokens, 3);
  unchanged("move");
  SlabBytes other(longer);
  // Only the bytes change places: f gets the 300, other gets the three, and f's length and mark
  // stay behind.
  std::swap(f.Data, other);
  unchanged("swap");
  EXPECT_EQ(f.DataSize(), 300u);
  EXPECT_EQ(other.size(), 3u);
  // Copying from a named object takes the copy assignment, a different path from the temporaries
  // assigned above and below, which are moved in.
  f.Data = other;
  unchanged("copy");
  f.Data = SlabBytes();
  unchanged("emptied");
  EXPECT_TRUE(f.Data.empty());
  // A length beyond what one record holds is refused.
  EXPECT_THROW(TNumberFormulaCell(0, tokens, 7, MaxFormulaTokens + 1, 15, &b.xfs), EXLSError);
}

TEST(CellStorage, MovesReKeyTheSameCellAndKeepResults) {
  Book b;
  TCellStorage s;
  const uint8_t tokens[] = {0x1E, 0x05, 0x00};
  auto f = std::make_unique<TNumberFormulaCell>(0, tokens, 3, 3, 15, &b.xfs);
  f->Result = 5;
  TCell* raw = f.get();
  s.Put(MakeCellKey(0, 0), std::move(f));
  // Detach passes ownership to the caller without destroying the cell, so the pointer stays the
  // same and the result survives. A delete and a clone would lose it.
  auto moved = s.Detach(MakeCellKey(0, 0));
  EXPECT_EQ(s.Find(MakeCellKey(0, 0)), nullptr);
  s.PutPlain(MakeCellKey(4, 9), std::move(moved));
  TCell* c = s.Find(MakeCellKey(4, 9));
  EXPECT_EQ(c, raw);
  // PutPlain writes the new place into the cell; a stale key would make walks report the old one.
  EXPECT_EQ(c->Key, MakeCellKey(4, 9));
  EXPECT_EQ(static_cast<TNumberFormulaCell*>(c)->Result, 5);
  s.Put(MakeCellKey(5, 9), std::make_unique<TStringFormulaCell>(0, tokens, 3, 3, 15, &b.xfs));
  s.Put(MakeCellKey(6, 9), Int(b, 0, 3));
  // Marks the formulas of both kinds stored here; the integer cell in column 6 stands among them
  // and has to be passed over.
  s.SetFormulasCalculated(1);
  EXPECT_EQ(static_cast<TFormulaCell*>(s.Find(MakeCellKey(4, 9)))->Calculated, 1);
  EXPECT_EQ(static_cast<TFormulaCell*>(s.Find(MakeCellKey(5, 9)))->Calculated, 1);
  // An empty place on the sheet gives null; only a key off the sheet throws.
  EXPECT_EQ(s.Detach(MakeCellKey(7, 9)), nullptr);
}

TEST(Cell, StringClonesShareTheEntryAndRunFontsStayCounted) {
  Book b;
  TSST2 sst(&b.fonts);
  TXFont* bold = b.fonts.Add();
  bold->Attr.Style = xfsBold;
  // A run names its font by id, not by index, so the index has to be converted first.
  std::vector<TSSTRun> runs{{0, b.fonts.FontIdOfIndex(bold->Index)}};
  TSSTEntry* entry = sst.AddText(u"Hello", &runs);
  TStringCell cell(MakeCellKey(0, 0), entry, 15, &b.xfs);
  auto clone = cell.Clone();
  ASSERT_EQ(clone->Kind(), ckString);
  EXPECT_EQ(static_cast<TStringCell*>(clone.get())->Entry, entry);
  // The clone shares the entry instead of copying the text, which adds one reference.
  EXPECT_EQ(entry->References, 2);
  // A cell set to the run's font holds the font through its XF.
  cell.SetFontStyle(xfsBold);
  EXPECT_EQ(cell.Format->FontIndex(), bold->Index);
  // The references are given back by hand while both cells still exist. The second call returns
  // true: the entry has lost its last reference, and the cells' Entry pointers must not be
  // followed any more.
  EXPECT_FALSE(sst.Release(entry));
  EXPECT_TRUE(sst.Release(entry));
  // The run's hold on the bold font went with the entry. The font stays as the sixth because the
  // cell's XF still uses it.
  ASSERT_EQ(b.fonts.Count(), 6);
  EXPECT_TRUE(cell.GetFont()->Bold());
  // Back to the plain style, the cell drops the bold XF, and with it goes the last use of the
  // font: 21 XFs and 5 fonts remain.
  cell.SetFontStyle(0);
  EXPECT_EQ(b.fonts.Count(), 5);
  EXPECT_EQ(b.xfs.Count(), 21);
}

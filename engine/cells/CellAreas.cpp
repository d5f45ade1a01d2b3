// Cell rectangle sets: cutting, clipping, shifting and merging of areas, the
// whole-area rules of merged cells, and the MERGEDCELLS record.
#include "engine/cells/CellAreas.h"

#include <algorithm>

namespace xls {

namespace {

// Keeps sets of cell rectangles in step with edits of a sheet: cutting out a block, clipping,
// shifting, copying, moving, and inserting rows or columns. Both ends of a rectangle belong to it.
// Edits are worked out in 32-bit TRect32 values, which may run off the sheet, and go back into the
// 16-bit areas after clipping or a range check. TCellAreas may split an area into pieces and join
// neighbours, while TSolidCellAreas refuses a cut that would not leave one rectangle. The
// collections at the end hand an edit to their items, turning a target cell into a distance where
// needed.
const char kMergedPart[] = "Can not change part of a merged cell";

TRect32 Shifted(TRect32 r, int dCol, int dRow) { return {r.Col1 + dCol, r.Row1 + dRow, r.Col2 + dCol, r.Row2 + dRow}; }

TRect32 RectOf(const TCellArea& a) { return {a.Col1, a.Row1, a.Col2, a.Row2}; }

// Narrows without a check, so the caller must have brought the edges into range: a row of -1 would
// be stored as 65535.
void SetArea(TCellArea& a, const TRect32& r) {
  a.Col1 = static_cast<uint16_t>(r.Col1);
  a.Row1 = static_cast<uint16_t>(r.Row1);
  a.Col2 = static_cast<uint16_t>(r.Col2);
  a.Row2 = static_cast<uint16_t>(r.Row2);
}

}  // namespace

// ---- collections ----

int TCollectionItem::Index() const { return Collection ? Collection->IndexOf(this) : -1; }

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count()) throw vcl::EListError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[index].get();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  // Compares addresses, not contents, so two equal areas are still told apart.
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].get() == item) return i;
  return -1;
}

bool TCollection::Contains(int id) const {
  for (const auto& i : FItems)
    if (i->Id == id) return true;
  return false;
}

void TCollection::Delete(int index) {
  // Called for its bounds check alone: a bad index raises here, before erase could run on an
  // invalid position. Erasing destroys the item and moves later ones down by one, which is why the
  // loops below don't advance after a Delete.
  Item(index);
  FItems.erase(FItems.begin() + index);
}

TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> item) {
  item->Collection = this;
  // Delete doesn't turn the counter back, so a later item does not get the Id of one already
  // deleted.
  item->Id = FNextId++;
  FItems.push_back(std::move(item));
  return FItems.back().get();
}

void TCellArea::Assign(const TCollectionItem& other) {
  // An item of another class is ignored without an error. Just the four edges are copied; Id and
  // Collection stay those of this item.
  if (auto* a = dynamic_cast<const TCellArea*>(&other)) {
    Col1 = a->Col1;
    Row1 = a->Row1;
    Col2 = a->Col2;
    Row2 = a->Row2;
  }
}

// Trims a rectangle to columns 0..255 and rows 0..65535; columns 250..260 become 250..255. One
// wholly off the sheet gives false and is left unchanged, so the result must be tested before the
// rectangle is used.
bool ClipToSheet(TRect32& r) {
  if (r.Col1 > 255 || r.Row1 > 65535 || r.Col2 < 0 || r.Row2 < 0) return false;
  r.Col1 = std::max(r.Col1, 0);
  r.Row1 = std::max(r.Row1, 0);
  r.Col2 = std::min(r.Col2, 255);
  r.Row2 = std::min(r.Row2, 65535);
  return true;
}

// ---- base ----

TCellArea* TBaseCellAreas::Add() { return static_cast<TCellArea*>(AddItem(std::make_unique<TCellArea>())); }

TCellArea* TBaseCellAreas::AddArea(int col1, int row1, int col2, int row2) {
  // Both loops run before Add, so a coordinate out of range raises without leaving an empty area
  // in the set. The order of the corners is not checked: a reversed area is stored as given until
  // Normalize swaps its ends.
  for (int c : {col1, col2})
    if (c < 0 || c > 255) throw EXLSError("Cell area column out of range: " + std::to_string(c));
  for (int r : {row1, row2})
    if (r < 0 || r > 65535) throw EXLSError("Cell area row out of range: " + std::to_string(r));
  TCellArea* a = Add();
  SetArea(*a, {col1, row1, col2, row2});
  return a;
}

TCellArea* TBaseCellAreas::AddRef8(int row1, int row2, int col1, int col2) { return AddArea(col1, row1, col2, row2); }

bool TBaseCellAreas::Overlap(const TCellArea& a, const TRect32& r, TRect32* inter) {
  // The common part runs from the larger start to the smaller end. Columns 2..5 and 5..9 share
  // column 5 and so overlap, while 2..4 and 5..9 give 5..4 and don't. A reversed area overlaps
  // nothing, and inter is written just on success.
  TRect32 i{std::max<int>(a.Col1, r.Col1), std::max<int>(a.Row1, r.Row1), std::min<int>(a.Col2, r.Col2),
            std::min<int>(a.Row2, r.Row2)};
  if (i.Row2 < i.Row1 || i.Col2 < i.Col1) return false;
  if (inter) *inter = i;
  return true;
}

bool TBaseCellAreas::Intersects(int col1, int row1, int col2, int row2) const {
  for (int i = 0; i < Count(); ++i)
    if (Overlap(*GetItem(i), {col1, row1, col2, row2})) return true;
  return false;
}

void TBaseCellAreas::Normalize() {
  for (int i = 0; i < Count(); ++i) {
    TCellArea* a = GetItem(i);
    if (a->Col1 > a->Col2) std::swap(a->Col1, a->Col2);
    if (a->Row1 > a->Row2) std::swap(a->Row1, a->Row2);
  }
}

void TBaseCellAreas::GetBounds(int& row1, int& row2, int& col1, int& col2) const {
  // An empty set leaves these starting values, with the first row and column above the last ones,
  // so a caller can tell that there are no bounds.
  row1 = 0xFFFF;
  row2 = 0;
  col1 = 0xFFFF;
  col2 = 0;
  for (int i = 0; i < Count(); ++i) {
    const TCellArea* a = GetItem(i);
    row1 = std::min<int>(row1, a->Row1);
    row2 = std::max<int>(row2, a->Row2);
    col1 = std::min<int>(col1, a->Col1);
    col2 = std::max<int>(col2, a->Col2);
  }
}

void TBaseCellAreas::CopyArea(int, int, int, int, int, int) {}

// ---- areas that may be cut ----

std::vector<TRect32> TCellAreas::SplitAround(const TCellArea& a, const TRect32& r) {
  // Needs an area that overlaps R. The strips above and below keep the full width, and the side
  // pieces cover just the rows between them, so no two pieces overlap. Taking columns 3..5, rows
  // 4..6 out of columns 0..9, rows 0..9 gives rows 0..3 and 7..9 at full width, then columns 0..2
  // and 6..9 in rows 4..6.
  std::vector<TRect32> pieces;
  int top = a.Row1, bottom = a.Row2;
  if (a.Row1 < r.Row1) {
    pieces.push_back({a.Col1, a.Row1, a.Col2, r.Row1 - 1});
    top = r.Row1;
  }
  if (r.Row2 < a.Row2) {
    pieces.push_back({a.Col1, r.Row2 + 1, a.Col2, a.Row2});
    bottom = r.Row2;
  }
  if (a.Col1 < r.Col1) pieces.push_back({a.Col1, top, r.Col1 - 1, bottom});
  if (r.Col2 < a.Col2) pieces.push_back({r.Col2 + 1, top, a.Col2, bottom});
  return pieces;
}

bool TCellAreas::TryMerge(int col1, int row1, int col2, int row2) {
  for (int i = 0; i < Count(); ++i) {
    TCellArea& a = *GetItem(i);
    // Must come before the tests for growth. With an area of rows 5..10 and a rectangle of rows
    // 6..8 in the same columns, the next test would set Row1 to 6 and lose row 5.
    if (a.Col1 <= col1 && col2 <= a.Col2 && a.Row1 <= row1 && row2 <= a.Row2) return true;
    if (a.Col1 == col1 && a.Col2 == col2) {
      if (row2 >= a.Row1 - 1 && row2 <= a.Row2) {
        a.Row1 = static_cast<uint16_t>(row1);
        return true;
      }
      // The + 1 lets areas that merely touch join: rows 5..8 and a rectangle of rows 9..12 become
      // rows 5..12. A rectangle reaching past both ends matches neither test and is left to the
      // caller.
      if (row1 >= a.Row1 && row1 <= a.Row2 + 1) {
        a.Row2 = static_cast<uint16_t>(row2);
        return true;
      }
    } else if (a.Row1 == row1 && a.Row2 == row2) {
      if (col2 >= a.Col1 - 1 && col2 <= a.Col2) {
        a.Col1 = static_cast<uint16_t>(col1);
        return true;
      }
      if (col1 >= a.Col1 && col1 <= a.Col2 + 1) {
        a.Col2 = static_cast<uint16_t>(col2);
        return true;
      }
    }
  }
  return false;
}

void TCellAreas::Place(TRect32 p) {
  if (!ClipToSheet(p)) return;
  if (TryMerge(p.Col1, p.Row1, p.Col2, p.Row2)) return;
  // Cells already covered are cut out first so that the new area doesn't cover them twice. Adding
  // it before the cut would make Exclude remove it as well.
  Exclude(p.Col1, p.Row1, p.Col2, p.Row2);
  AddArea(p.Col1, p.Row1, p.Col2, p.Row2);
}

void TCellAreas::Exclude(int col1, int row1, int col2, int row2) {
  TRect32 r{col1, row1, col2, row2};
  // Pieces are appended behind the areas present at the start and not visited.
  int left = Count(), i = 0;
  while (left-- > 0) {
    TCellArea& a = *GetItem(i);
    if (!Overlap(a, r)) {
      ++i;
      continue;
    }
    // Worked out before Delete, which destroys the area that a refers to. After it, i already
    // stands at the next area.
    auto pieces = SplitAround(a, r);
    Delete(i);
    for (const auto& p : pieces) AddArea(p.Col1, p.Row1, p.Col2, p.Row2);
  }
}

void TCellAreas::Clip(int col1, int row1, int col2, int row2) {
  // Areas without a common part with the rectangle are deleted; the others shrink to that part.
  for (int i = 0; i < Count();) {
    TRect32 inter;
    if (Overlap(*GetItem(i), {col1, row1, col2, row2}, &inter)) {
      SetArea(*GetItem(i++), inter);
    } else {
      Delete(i);
    }
  }
}

void TCellAreas::Offset(int dCol, int dRow) {
  for (int i = 0; i < Count();) {
    // An area pushed partly over the edge loses that part for good: rows 0..4 shifted by -2 become
    // 0..2, and shifting back gives 2..4.
    TRect32 r = Shifted(RectOf(*GetItem(i)), dCol, dRow);
    if (ClipToSheet(r)) {
      SetArea(*GetItem(i++), r);
    } else {
      Delete(i);
    }
  }
}

void TCellAreas::MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
  TRect32 r{col1, row1, col2, row2};
  // Every area present at the start gives up its part inside R first; the
  // moved parts are placed afterwards, so none is moved twice or left behind.
  std::vector<TRect32> moved;
  int left = Count(), i = 0;
  while (left-- > 0) {
    TRect32 inter;
    TCellArea& a = *GetItem(i);
    if (!Overlap(a, r, &inter)) {
      ++i;
      continue;
    }
    moved.push_back(Shifted(inter, dCol, dRow));
    auto pieces = SplitAround(a, r);
    Delete(i);
    for (const auto& p : pieces) AddArea(p.Col1, p.Row1, p.Col2, p.Row2);
  }
  for (const auto& m : moved) Place(m);
}

void TCellAreas::CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
  // The copies are gathered first, because Place can change, delete and append areas, and a copy
  // landing inside the source block would otherwise be copied again.
  std::vector<TRect32> copies;
  for (int i = 0; i < Count(); ++i) {
    TRect32 inter;
    if (Overlap(*GetItem(i), {col1, row1, col2, row2}, &inter)) copies.push_back(Shifted(inter, dCol, dRow));
  }
  for (const auto& c : copies) Place(c);
}

// ---- areas kept whole ----

bool TSolidCellAreas::CanExclude(int col1, int row1, int col2, int row2) const {
  TRect32 r{col1, row1, col2, row2};
  for (int i = 0; i < Count(); ++i) {
    const TCellArea& a = *GetItem(i);
    if (!Overlap(a, r)) continue;
    // Counts the sides on which the area sticks out of R; with more than one, the rest would not
    // be a rectangle. For an area of columns 1..3, rows 2..6, removing columns 0..5, rows 5..9
    // leaves one side and is allowed; removing column 2 in the same rows leaves three and is
    // refused.
    int pieces = (a.Row1 < r.Row1) + (r.Row2 < a.Row2) + (a.Col1 < r.Col1) + (r.Col2 < a.Col2);
    if (pieces > 1) return false;
  }
  return true;
}

void TSolidCellAreas::Exclude(int col1, int row1, int col2, int row2) {
  // All areas are checked before the first is changed, so a refusal leaves the set as it was. It
  // also means that at most one branch of the chain below can apply to an area.
  if (!CanExclude(col1, row1, col2, row2)) throw EXLSError(kMergedPart);
  TRect32 r{col1, row1, col2, row2};
  for (int i = 0; i < Count();) {
    TCellArea& a = *GetItem(i);
    if (!Overlap(a, r)) {
      ++i;
      continue;
    }
    TRect32 rest = RectOf(a);
    if (a.Row1 < r.Row1)
      rest.Row2 = r.Row1 - 1;
    else if (r.Row2 < a.Row2)
      rest.Row1 = r.Row2 + 1;
    else if (a.Col1 < r.Col1)
      rest.Col2 = r.Col1 - 1;
    else if (r.Col2 < a.Col2)
      rest.Col1 = r.Col2 + 1;
    else {
      Delete(i);  // wholly inside
      continue;
    }
    SetArea(a, rest);
    ++i;
  }
}

void TSolidCellAreas::Offset(int, int) { throw EXLSError("TSolidCellAreas.Move not implemented"); }

bool TSolidCellAreas::CanMove(int col1, int row1, int col2, int row2) const {
  const int corners[4][2] = {{col1, row1}, {col2, row1}, {col1, row2}, {col2, row2}};
  for (int i = 0; i < Count(); ++i) {
    const TCellArea& a = *GetItem(i);
    for (const auto& c : corners)
      if (a.Col1 < c[0] && c[0] < a.Col2 && a.Row1 < c[1] && c[1] < a.Row2) return false;
  }
  return true;
}

void TSolidCellAreas::CheckExclude(int col1, int row1, int col2, int row2) const {
  if (!CanExclude(col1, row1, col2, row2)) throw EXLSError(kMergedPart);
}

void TSolidCellAreas::CheckMove(int col1, int row1, int col2, int row2) const {
  if (!CanMove(col1, row1, col2, row2)) throw EXLSError(kMergedPart);
}

void TSolidCellAreas::CheckWhole(int col1, int row1, int col2, int row2) const {
  TRect32 r{col1, row1, col2, row2};
  for (int i = 0; i < Count(); ++i) {
    const TCellArea& a = *GetItem(i);
    // Stricter than CanExclude: an overlapping area that sticks out on even one side raises,
    // whereas areas that lie wholly inside or outside pass.
    if (Overlap(a, r) && (a.Col1 < col1 || a.Col2 > col2 || a.Row1 < row1 || a.Row2 > row2))
      throw EXLSError(kMergedPart);
  }
}

void TSolidCellAreas::MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
  if (!CanMove(col1, row1, col2, row2)) throw EXLSError(kMergedPart);
  // Each edge moves by itself if it lies in lo..hi, so an area can stretch or shrink: rows 3..8
  // with rows 5..10 moved by 2 become 3..10.
  auto move = [](int v, int lo, int hi, int d) { return v >= lo && v <= hi ? v + d : v; };
  for (int i = 0; i < Count();) {
    TCellArea& a = *GetItem(i);
    // In 32 bits, so that nothing wraps past the last row or column.
    TRect32 r{move(a.Col1, col1, col2, dCol), move(a.Row1, row1, row2, dRow), move(a.Col2, col1, col2, dCol),
              move(a.Row2, row1, row2, dRow)};
    // Edges can cross when one of them moves past the other: rows 5..8 with rows 1..6 moved by 5
    // would become 10..8, and the area is dropped.
    if (r.Col2 < r.Col1 || r.Row2 < r.Row1 || !ClipToSheet(r)) {
      Delete(i);
      continue;
    }
    SetArea(a, r);
    ++i;
  }
}

// ---- merged cells ----

void TMergedCells::CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
  // An area touched by the block is copied whole, not just its common part. AddArea is used
  // instead of a merging step, so copies that lie side by side remain separate merged cells; it
  // doesn't clear the target either.
  std::vector<TRect32> copies;
  for (int i = 0; i < Count(); ++i)
    if (Overlap(*GetItem(i), {col1, row1, col2, row2})) copies.push_back(Shifted(RectOf(*GetItem(i)), dCol, dRow));
  for (auto c : copies)
    if (ClipToSheet(c)) AddArea(c.Col1, c.Row1, c.Col2, c.Row2);
}

void TMergedCells::GetIntersecting(std::vector<TCellArea*>& list, int col1, int row1, int col2, int row2) const {
  for (int i = 0; i < Count(); ++i)
    if (Overlap(*GetItem(i), {col1, row1, col2, row2})) list.push_back(GetItem(i));
}

void TMergedCells::AddCopies(const std::vector<TCellArea*>& list, int col1, int row1, int, int, int dstCol,
                             int dstRow) {
  std::vector<TRect32> copies;
  // The distance is taken from the block's first cell: from column 2, row 10 to column 5, row 0 it
  // is 3 columns and -10 rows. The block's far corner plays no part.
  for (const TCellArea* a : list) copies.push_back(Shifted(RectOf(*a), dstCol - col1, dstRow - row1));
  for (auto c : copies)
    if (ClipToSheet(c)) AddArea(c.Col1, c.Row1, c.Col2, c.Row2);
}

void TMergedCells::ExcludeListed(const std::vector<TCellArea*>& list, int col1, int row1, int col2, int row2) {
  for (const TCellArea* a : list)
    if (a->Collection == this && Contains(a->Id)) {
      // One call cuts the block out of the whole set and may destroy areas that are in the list,
      // so the loop ends here instead of reading on.
      Exclude(col1, row1, col2, row2);
      return;
    }
}

void TMergedCells::ReadMERGEDCELLS(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "MERGEDCELLS");
  unsigned count = r.U16();
  // Each area takes four 16-bit values, 8 bytes. Checking the total up front means a record cut
  // short raises before any area is added.
  if (r.Left() < 8u * count) throw EXLSError("MERGEDCELLS record is too short for its count");
  for (unsigned i = 0; i < count; ++i) {
    int row1 = r.U16(), row2 = r.U16(), col1 = r.U16(), col2 = r.U16();
    // Corners stored in reverse are put in order first, since ClipToSheet expects the smaller edge
    // in Col1 and Row1. An area wholly past column 255 is skipped without an error.
    TRect32 rect{std::min(col1, col2), std::min(row1, row2), std::max(col1, col2), std::max(row1, row2)};
    if (ClipToSheet(rect)) AddArea(rect.Col1, rect.Row1, rect.Col2, rect.Row2);
  }
}

void TMergedCells::WriteMERGEDCELLS(const TRecordSink& sink) const {
  // Splits the set into records of at most AreasPerRecord areas, each with its own count and a
  // body of 2 + 8n bytes. An empty set writes no record. Rows go before columns, the order
  // ReadMERGEDCELLS takes them in.
  for (int start = 0; start < Count(); start += AreasPerRecord) {
    int n = std::min(AreasPerRecord, Count() - start);
    TRecordWriter w;
    w.U16(static_cast<unsigned>(n));
    for (int i = start; i < start + n; ++i) {
      const TCellArea& a = *GetItem(i);
      w.U16(a.Row1);
      w.U16(a.Row2);
      w.U16(a.Col1);
      w.U16(a.Col2);
    }
    sink(0x00E5, w.Body);
  }
}

// ---- collections of area owners ----

void TCollectionMoveCopy::GetItemsIntersecting(std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1,
                                               int col2, int row2) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Intersects(col1, row1, col2, row2)) list.push_back(GetItem(i));
}

void TCollectionMoveCopy::CopyAreaAll(int col1, int row1, int col2, int row2, int dstCol, int dstRow) {
  for (int i = 0; i < Count(); ++i) GetItem(i)->CopyArea(col1, row1, col2, row2, dstCol - col1, dstRow - row1);
}

void TCollectionMoveCopy::ExcludeAll(int col1, int row1, int col2, int row2) {
  for (int i = 0; i < Count(); ++i) GetItem(i)->Exclude(col1, row1, col2, row2);
}

void TCollectionMoveCopy::ExcludeListed(const std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1,
                                        int col2, int row2) {
  for (TCollectionItemMoveCopy* item : list)
    if (item->Collection == this && Contains(item->Id)) item->Exclude(col1, row1, col2, row2);
}

void TCollectionMoveCopy::AddCopies(const std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1, int col2,
                                    int row2, int dstCol, int dstRow) {
  for (TCollectionItemMoveCopy* from : list) {
    auto item = NewItem();
    item->Assign(*from);
    // Clip must precede Offset, because the block is given in source coordinates. The work is done
    // on a new item, so the listed one keeps its areas.
    item->Clip(col1, row1, col2, row2);
    item->Offset(dstCol - col1, dstRow - row1);
    AddItem(std::move(item));
  }
}

void TCollectionMoveCopy::InsertAll(bool rows, int at, int count) {
  const int last = rows ? 65535 : 255;
  for (int i = 0; i < Count(); ++i) {
    TCellAreas& areas = GetItem(i)->Areas();
    // Runs backwards so that a Delete doesn't shift areas still to be visited.
    for (int k = areas.Count() - 1; k >= 0; --k) {
      TCellArea& a = *areas.GetItem(k);
      uint16_t& lo = rows ? a.Row1 : a.Col1;
      uint16_t& hi = rows ? a.Row2 : a.Col2;
      const int from = std::min(lo, hi), to = std::max(lo, hi);
      // An area that ends right above the insertion grows with it too.
      if (to < at - 1) continue;
      // With 3 rows inserted at 10, rows 10..12 become 13..15, rows 5..9 become 5..12, and rows
      // 4..8 were passed over above. A start pushed past the last row or column removes the area;
      // otherwise its end is held at the edge.
      const int newFrom = from >= at ? from + count : from;
      if (newFrom > last) {
        areas.Delete(k);
        continue;
      }
      lo = static_cast<uint16_t>(newFrom);
      hi = static_cast<uint16_t>(std::min(to + count, last));
    }
  }
}

void TCollectionMoveCopy::MoveAreaAll(int col1, int row1, int col2, int row2, int dstCol, int dstRow) {
  for (int i = 0; i < Count(); ++i) GetItem(i)->MoveArea(col1, row1, col2, row2, dstCol - col1, dstRow - row1);
}

}  // namespace xls

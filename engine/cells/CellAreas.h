// Sets of cell rectangles that follow cell operations: areas that may be cut
// (validations, conditional formats), areas that must stay whole (merged
// cells, with the MERGEDCELLS record), and collections of items owning such
// sets.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/RecordBody.h"

namespace xls {

class TCollection;

// A collection item with the id the collection gave it.
class TCollectionItem {
public:
  virtual ~TCollectionItem() = default;
  TCollection* Collection = nullptr;
  int Id = 0;
  int Index() const;
  virtual void Assign(const TCollectionItem&) {}
};

// An owning list of items with ids that stay the same when items go.
class TCollection {
public:
  explicit TCollection(void* owner = nullptr) : FOwner(owner) {}
  virtual ~TCollection() = default;
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  void* Owner() const { return FOwner; }
  int Count() const { return static_cast<int>(FItems.size()); }
  TCollectionItem* Item(int index) const;
  int IndexOf(const TCollectionItem* item) const;
  bool Contains(int id) const;
  void Delete(int index);
  void Clear() { FItems.clear(); }
  TCollectionItem* AddItem(std::unique_ptr<TCollectionItem> item);

protected:
  std::vector<std::unique_ptr<TCollectionItem>> FItems;

private:
  void* FOwner;
  int FNextId = 0;
};

// A rectangle of cells, bounds inclusive.
class TCellArea : public TCollectionItem {
public:
  uint16_t Col1 = 0, Row1 = 0, Col2 = 0, Row2 = 0;
  void Assign(const TCollectionItem& other) override;
};

// A rectangle in 32-bit coordinates, for shifted areas that may leave the sheet.
struct TRect32 {
  int Col1, Row1, Col2, Row2;
};

// Raises nothing: false when the rectangle lies wholly off the sheet, else
// clips it to columns 0..255 and rows 0..65535.
bool ClipToSheet(TRect32& r);

class TBaseCellAreas : public TCollection {
public:
  using TCollection::TCollection;
  TCellArea* Add();
  // Bounds off the sheet raise a clear error, never wrap into other cells.
  TCellArea* AddArea(int col1, int row1, int col2, int row2);
  // A BIFF8 range address: first row, last row, first column, last column.
  TCellArea* AddRef8(int row1, int row2, int col1, int col2);
  TCellArea* GetItem(int index) const { return static_cast<TCellArea*>(Item(index)); }
  bool Intersects(int col1, int row1, int col2, int row2) const;
  void Normalize();
  void GetBounds(int& row1, int& row2, int& col1, int& col2) const;

  virtual void CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow);
  virtual void Exclude(int col1, int row1, int col2, int row2) = 0;
  virtual void Clip(int col1, int row1, int col2, int row2) = 0;
  virtual void Offset(int dCol, int dRow) = 0;
  virtual void MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) = 0;

protected:
  static bool Overlap(const TCellArea& a, const TRect32& r, TRect32* inter = nullptr);
};

// Areas that may be cut, merged and overlap.
class TCellAreas : public TBaseCellAreas {
public:
  using TBaseCellAreas::TBaseCellAreas;
  void CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow) override;
  void Exclude(int col1, int row1, int col2, int row2) override;
  void Clip(int col1, int row1, int col2, int row2) override;
  void Offset(int dCol, int dRow) override;
  void MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) override;
  // True when the rectangle needs no area of its own (contained, or one area
  // grew to take it in).
  bool TryMerge(int col1, int row1, int col2, int row2);

private:
  void Place(TRect32 p);
  static std::vector<TRect32> SplitAround(const TCellArea& a, const TRect32& r);
};

// Areas kept whole: an operation that would cut one raises "Can not change
// part of a merged cell" and then changes nothing.
class TSolidCellAreas : public TBaseCellAreas {
public:
  using TBaseCellAreas::TBaseCellAreas;
  void CopyArea(int, int, int, int, int, int) override {}
  void Exclude(int col1, int row1, int col2, int row2) override;
  void Clip(int, int, int, int) override {}
  void Offset(int dCol, int dRow) override;
  // Moves each bound that lies in the rectangle; areas pushed off the sheet
  // are dropped, the others clipped to it.
  void MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) override;
  // Whether Exclude / MoveArea would succeed, so that callers can check
  // before they change anything else.
  bool CanExclude(int col1, int row1, int col2, int row2) const;
  bool CanMove(int col1, int row1, int col2, int row2) const;
  // The same as raising checks, and one for moving the cells of a rectangle
  // elsewhere: every area the rectangle touches must lie wholly inside it.
  void CheckExclude(int col1, int row1, int col2, int row2) const;
  void CheckMove(int col1, int row1, int col2, int row2) const;
  void CheckWhole(int col1, int row1, int col2, int row2) const;
};

class TMergedCells : public TSolidCellAreas {
public:
  using TSolidCellAreas::TSolidCellAreas;
  // Adds a shifted, clipped copy of every whole merged area overlapping R.
  void CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow) override;
  void GetIntersecting(std::vector<TCellArea*>& list, int col1, int row1, int col2, int row2) const;
  void AddCopies(const std::vector<TCellArea*>& list, int col1, int row1, int col2, int row2, int dstCol,
                 int dstRow);
  void ExcludeListed(const std::vector<TCellArea*>& list, int col1, int row1, int col2, int row2);

  static constexpr int AreasPerRecord = (8224 - 2) / 8;
  // A short record or a count larger than the record raises and adds nothing;
  // columns past the sheet are clipped, areas wholly past it dropped.
  void ReadMERGEDCELLS(const uint8_t* body, size_t size);
  void WriteMERGEDCELLS(const TRecordSink& sink) const;
};

// An item of a collection that follows cell operations through its areas.
class TCollectionItemMoveCopy : public TCollectionItem {
public:
  virtual TCellAreas& Areas() = 0;
  virtual bool Intersects(int col1, int row1, int col2, int row2) { return Areas().Intersects(col1, row1, col2, row2); }
  virtual void CopyArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
    Areas().CopyArea(col1, row1, col2, row2, dCol, dRow);
  }
  virtual void Exclude(int col1, int row1, int col2, int row2) { Areas().Exclude(col1, row1, col2, row2); }
  virtual void Clip(int col1, int row1, int col2, int row2) { Areas().Clip(col1, row1, col2, row2); }
  virtual void Offset(int dCol, int dRow) { Areas().Offset(dCol, dRow); }
  virtual void MoveArea(int col1, int row1, int col2, int row2, int dCol, int dRow) {
    Areas().MoveArea(col1, row1, col2, row2, dCol, dRow);
  }
};

class TCollectionMoveCopy : public TCollection {
public:
  using TCollection::TCollection;
  // A new item of this collection's own kind.
  virtual std::unique_ptr<TCollectionItemMoveCopy> NewItem() = 0;
  TCollectionItemMoveCopy* GetItem(int index) const { return static_cast<TCollectionItemMoveCopy*>(Item(index)); }

  void GetItemsIntersecting(std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1, int col2, int row2) const;
  void CopyAreaAll(int col1, int row1, int col2, int row2, int dstCol, int dstRow);
  void ExcludeAll(int col1, int row1, int col2, int row2);
  void ExcludeListed(const std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1, int col2, int row2);
  void AddCopies(const std::vector<TCollectionItemMoveCopy*>& list, int col1, int row1, int col2, int row2,
                 int dstCol, int dstRow);
  void MoveAreaAll(int col1, int row1, int col2, int row2, int dstCol, int dstRow);
  // Rows (or columns) inserted at `at`, as spreadsheet programs take them:
  // areas from there on move by count, areas the insertion runs through or
  // that end right before `at` grow by count; what is pushed past the sheet's
  // end is cut there or goes.
  void InsertAll(bool rows, int at, int count);
};

}  // namespace xls

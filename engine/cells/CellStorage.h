// The cells of one sheet: per row a vector of its cells sorted by column, rows
// in blocks of 256 made when first used, with a one-entry cache, a row-major
// iterator and the used area.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/cells/Cell.h"
#include "engine/core/SlabPool.h"

namespace xls {

class TCellStorage {
public:
  TCellStorage() = default;
  ~TCellStorage() { Clear(); }
  TCellStorage(const TCellStorage&) = delete;
  TCellStorage& operator=(const TCellStorage&) = delete;

  void Clear();
  // Keys above 0x00FFFFFF give nil.
  TCell* Find(uint32_t key);
  // Coordinates off the sheet give nil.
  TCell* FindAt(int col, int row) { return ValidCell(col, row) ? Find(MakeCellKey(col, row)) : nullptr; }
  // Stores the cell (which takes the key); a different cell there passes its
  // XF to the new one and is freed. Keys off the sheet raise.
  void Put(uint32_t key, std::unique_ptr<TCell> cell);
  // As Put, but the new cell keeps its own XF.
  void PutPlain(uint32_t key, std::unique_ptr<TCell> cell);
  // Put and PutPlain that hand back the cell they replaced (nil when there was
  // none), for callers that still need it.
  std::unique_ptr<TCell> Exchange(uint32_t key, std::unique_ptr<TCell> cell, bool passFormat);
  // Stores the cell (which takes the key) when it goes after the last one of
  // its row, as a sheet is loaded; otherwise false, and the cell stays the
  // caller's. Keys off the sheet raise.
  [[gnu::always_inline]] bool AppendToRow(uint32_t key, std::unique_ptr<TCell>& cell) {
    CheckKey(key);
    int col, row;
    KeyToColRow(key, col, row);
    Row& r = MakeRow(row);
    if (!r.empty() && r.back()->Col() >= col) return false;
    cell->Key = key;
    FLastHit = cell.get();
    // Only a row's first cell can lie before the used area or in a new row.
    if (r.empty()) NoteAdded(col, row);
    FMaxCol = std::max(FMaxCol, col);
    r.Append(cell);
    return true;
  }
  // Stores count new cells of class C in the row from column col on, as a
  // sheet is loaded, when they all go after the last cell of the row: make(i,
  // key) makes the i-th with its key. Otherwise false, and none is made.
  // Columns off the sheet raise; the cells made stay when a later one fails.
  template <class C, class Make>
  [[gnu::always_inline]] bool AppendRun(int col, int row, int count, Make&& make) {
    // Cells of the class are blocks of the pool: named without a check.
    static_assert(sizeof(C) <= kMaxSlabBlock);
    if (col < 0 || col + count - 1 > MaxColumn || row < 0 || row > MaxRow) [[unlikely]]
      KeyOutOfRange(MakeCellKey(col + count - 1, row));
    Row& r = MakeRow(row);
    const bool first = r.empty();
    if (!first && r.back()->Col() >= col) return false;
    r.Reserve(r.size() + static_cast<size_t>(count));
    const uint32_t key = MakeCellKey(col, row);
    int made = 0;
    TCell* last = nullptr;
    try {
      for (; made < count; ++made) {
        last = make(made, key + static_cast<uint32_t>(made));
        r.AppendPooled(last);
      }
    } catch (...) {
      if (made) NoteRun(last, first, col, row, made);
      throw;
    }
    NoteRun(last, first, col, row, made);
    return true;
  }
  void Delete(uint32_t key);
  // Takes the cell out without freeing it (for moves); nil when there is none.
  std::unique_ptr<TCell> Detach(uint32_t key);

  void ResetIterator() { SeekIterator(0, 0); }
  // The walk goes on at the first cell at or after (col, row) in row order;
  // col may stand at 256.
  void SeekIterator(int col, int row) {
    FCursorRow = row;
    FCursorCol = col;
    FCursorHint = 0;
  }
  TCell* Next() {
    // Within the row of the cell found last: the one after it, unless the row
    // changed meanwhile.
    if (FCursorRow <= MaxRow)
      if (const RowBlock* b = FBlocks[FCursorRow >> 8].get()) {
        const Row& r = b->Rows[FCursorRow & 0xFF];
        const size_t i = FCursorHint;
        if (i > 0 && i < r.size() && r[i]->Col() >= FCursorCol && r[i - 1]->Col() < FCursorCol) {
          TCell* c = r[i];
          FCursorCol = c->Col() + 1;
          FCursorHint = i + 1;
          return c;
        }
      }
    return NextInAnyRow();
  }

  // Calls visit(cell) for every cell of the area (which lies on the sheet),
  // column by column and within a column row by row. The storage must not
  // change meanwhile.
  template <class Visit>
  void VisitArea(int col1, int row1, int col2, int row2, Visit&& visit) const {
    if (!FAnyCell) return;
    // The bounds only ever widen between counts: no cell lies outside them.
    col1 = std::max(col1, FMinCol), col2 = std::min(col2, FMaxCol);
    row1 = std::max(row1, FMinRow), row2 = std::min(row2, FMaxRow);
    for (int col = col1; col <= col2; ++col)
      for (int row = row1; row <= row2;) {
        const RowBlock* b = FBlocks[row >> 8].get();
        // The rows of one block, or past them when the block was never made.
        const int last = std::min(row2, row | 0xFF);
        if (b)
          for (; row <= last; ++row)
            if (TCell* c = InRow(b->Rows[row & 0xFF], col)) visit(c);
        row = last + 1;
      }
  }

  // Calls visit(cell) for every cell in the order of Next (rows ascending,
  // within a row columns ascending), without a cursor. The storage must not
  // change meanwhile.
  template <class Visit>
  void VisitInRowOrder(Visit&& visit) const {
    VisitRows([&](int, const Row& r) {
      for (size_t i = 0, n = r.size(); i < n; ++i) visit(r[i]);
    });
  }

  // Calls visit(row, cells) for every row that holds cells, rows ascending;
  // cells.size() and cells[i] give the row's cells in ascending columns. The
  // storage must not change meanwhile.
  template <class Visit>
  void VisitRows(Visit&& visit) const {
    if (!FAnyCell) return;
    for (int row = FMinRow; row <= FMaxRow;) {
      const RowBlock* b = FBlocks[row >> 8].get();
      if (!b) {
        row = (row | 0xFF) + 1;
        continue;
      }
      if (const Row& r = b->Rows[row & 0xFF]; !r.empty()) visit(row, r);
      ++row;
    }
  }

  void CalcDimensions();
  void SetFormulasCalculated(uint8_t value);

  int FirstCol = 0, LastCol = 0, FirstRow = 0, LastRow = 0;
  TCell* LastHit() const { return FLastHit; }

private:
  // A row's cells in ascending column order; a few cells per row are the
  // common case, so a search is a short scan. The lists are small and many
  // (a sheet has up to 65,536 of them): each is one block of the pool, owning
  // its cells and naming each in 32 bits, and its handle takes 8 bytes.
  class Row {
  public:
    Row() = default;
    ~Row() { Free(); }
    Row(const Row&) = delete;
    Row& operator=(const Row&) = delete;
    size_t size() const { return FSize; }
    bool empty() const { return FSize == 0; }
    // A list that holds cells is a block, and so is each of its cells.
    TCell* operator[](size_t i) const { return FItems.Block()[i].Block(); }
    void Set(size_t i, TCell* cell) { FItems.Block()[i] = cell; }
    TCell* front() const { return (*this)[0]; }
    TCell* back() const { return (*this)[FSize - 1]; }
    // Puts the cell at position i, taking it over; nothing changes when
    // making room fails.
    void Insert(size_t i, std::unique_ptr<TCell>& cell);
    // Insert at the end; the cell, a block of the pool, is named without the check.
    void Append(std::unique_ptr<TCell>& cell) {
      if (FSize == FCapacity) [[unlikely]]
        Grow();
      AppendPooled(cell.release());
    }
    // Room for n cells in all; nothing changes when making room fails.
    void Reserve(size_t n) {
      if (n <= FCapacity) return;
      if (FCapacity == 0 && n <= kFirstCapacity) {
        // A row's first list, as most rows of a load need it: inline.
        FItems = SlabRef<SlabRef<TCell>>::OfPoolBlock(
            static_cast<SlabRef<TCell>*>(SlabAllocate(kFirstCapacity * sizeof(SlabRef<TCell>))));
        FCapacity = kFirstCapacity;
        return;
      }
      GrowTo(n);
    }
    // Append of a cell that is a block of the pool, with room reserved.
    void AppendPooled(TCell* cell) {
      FItems.Block()[FSize] = SlabRef<TCell>::OfPoolBlock(cell);
      ++FSize;
    }
    // Hands the cell at position i back to the caller and closes the gap.
    std::unique_ptr<TCell> Erase(size_t i);
    // Frees the cells and the list.
    void Free();

  private:
    // Room for twice as many cells (kFirstCapacity at first); nothing changes when it fails.
    void Grow();
    // Most rows stay within it.
    static constexpr uint16_t kFirstCapacity = 4;
    // Doubling until there is room for n cells.
    void GrowTo(size_t n);
    SlabRef<SlabRef<TCell>> FItems;
    uint16_t FSize = 0, FCapacity = 0;  // a row holds at most 256 cells
  };
  struct RowBlock {
    std::array<Row, 256> Rows;
    static void* operator new(std::size_t size) { return SlabAllocate(size); }
    static void operator delete(void* p, std::size_t size) noexcept { SlabRelease(p, size); }
  };

  // Widens the used area to a cell added (every bound starts past its far
  // end, so the first cell sets them all).
  void NoteAdded(int col, int row) {
    FAnyCell = true;
    FMinCol = std::min(FMinCol, col);
    FMaxCol = std::max(FMaxCol, col);
    FMinRow = std::min(FMinRow, row);
    FMaxRow = std::max(FMaxRow, row);
  }
  // The used area and the cache after AppendRun stored `made` cells (at
  // least one), the last of them `last`.
  [[gnu::always_inline]] void NoteRun(TCell* last, bool first, int col, int row, int made) {
    FLastHit = last;
    // Only a row's first cell can lie before the used area or in a new row.
    if (first) NoteAdded(col, row);
    FMaxCol = std::max(FMaxCol, col + made - 1);
  }
  TCell* NextInAnyRow();
  static void CheckKey(uint32_t key) {
    if (key > MaxCellKey) [[unlikely]]
      KeyOutOfRange(key);
  }
  [[noreturn]] static void KeyOutOfRange(uint32_t key);
  Row* ExistingRow(int row) const;
  Row& MakeRow(int row) {
    auto& b = FBlocks[row >> 8];
    if (!b) [[unlikely]]
      NewBlock(b);
    return b->Rows[row & 0xFF];
  }
  static void NewBlock(std::unique_ptr<RowBlock>& b);
  // The cell of the row in column col; nil when there is none. Cells mostly
  // lie at the row's end, so the scan starts there.
  static TCell* InRow(const Row& r, int col) {
    for (size_t i = r.size(); i > 0; --i) {
      TCell* c = r[i - 1];
      const int at = c->Col();
      if (at <= col) return at == col ? c : nullptr;
    }
    return nullptr;
  }
  // The first position in the row whose column is at least col.
  static size_t Position(const Row& r, int col) {
    size_t i = r.size();
    // Cells mostly arrive in column order: the end is the usual answer.
    while (i > 0 && r[i - 1]->Col() >= col) --i;
    return i;
  }
  // The row and position of the cell with the key; false when there is none.
  bool Locate(uint32_t key, Row*& r, size_t& i) const;

  std::unique_ptr<TCell> Take(uint32_t key);

  std::array<std::unique_ptr<RowBlock>, 256> FBlocks;
  // The used area as cells were added: exact while nothing was taken out
  // since the last full count, so that a load needs no walk over all rows.
  bool FBoundsExact = true;
  bool FAnyCell = false;
  int FMinCol = MaxColumn, FMaxCol = 0, FMinRow = MaxRow, FMaxRow = 0;
  TCell* FLastHit = nullptr;
  // The next position to examine; the column may stand at 256.
  int FCursorRow = 0, FCursorCol = 0;
  // Where the cell at the cursor was found in its row: where the next walk
  // step looks first (cells may have come and gone since, so it is checked).
  size_t FCursorHint = 0;
};

}  // namespace xls

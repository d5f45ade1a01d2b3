// Row-vector cell storage: lookup through the last-hit cache, storing with XF
// hand over, row-major walks and the used area.
#include "engine/cells/CellStorage.h"

#include <cstring>

namespace xls {

void TCellStorage::Row::GrowTo(size_t n) {
  SlabRef<TCell>* items = FItems;
  size_t capacity = FCapacity ? FCapacity * 2u : kFirstCapacity;
  while (capacity < n) capacity *= 2;
  auto* grown = static_cast<SlabRef<TCell>*>(SlabAllocate(capacity * sizeof(SlabRef<TCell>)));
  if (FSize) std::memcpy(static_cast<void*>(grown), items, FSize * sizeof(SlabRef<TCell>));
  if (items) SlabRelease(items, FCapacity * sizeof(SlabRef<TCell>));
  FItems = grown;
  FCapacity = static_cast<uint16_t>(capacity);
}

void TCellStorage::Row::Grow() {
  // A row's first list, as most rows need it: no doubling to work out.
  if (FCapacity == 0) {
    Reserve(kFirstCapacity);
    return;
  }
  GrowTo(FSize + 1u);
}

void TCellStorage::Row::Insert(size_t i, std::unique_ptr<TCell>& cell) {
  if (FSize == FCapacity) Grow();
  SlabRef<TCell>* items = FItems;
  if (i < FSize) std::memmove(static_cast<void*>(items + i + 1), items + i, (FSize - i) * sizeof(SlabRef<TCell>));
  items[i] = cell.release();
  ++FSize;
}

std::unique_ptr<TCell> TCellStorage::Row::Erase(size_t i) {
  SlabRef<TCell>* items = FItems;
  std::unique_ptr<TCell> cell(items[i]);
  std::memmove(static_cast<void*>(items + i), items + i + 1, (FSize - i - 1) * sizeof(SlabRef<TCell>));
  --FSize;
  return cell;
}

// The cells' blocks lie in the pool's range, which the compiler takes for
// one object when it follows the names back to the range's start.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
void TCellStorage::Row::Free() {
  SlabRef<TCell>* items = FItems;
  for (uint32_t i = 0; i < FSize; ++i) delete items[i].get();
  if (items) SlabRelease(items, FCapacity * sizeof(SlabRef<TCell>));
  FItems = nullptr;
  FSize = FCapacity = 0;
}
#pragma GCC diagnostic pop

void TCellStorage::KeyOutOfRange(uint32_t key) {
  throw EXLSError("Cell key out of range: " + std::to_string(key));
}

void TCellStorage::Clear() {
  for (auto& b : FBlocks) b.reset();
  FBoundsExact = true;
  FAnyCell = false;
  FMinCol = MaxColumn;
  FMaxCol = 0;
  FMinRow = MaxRow;
  FMaxRow = 0;
  // The cache and the cursor must not outlive the cells.
  FLastHit = nullptr;
  ResetIterator();
}

TCellStorage::Row* TCellStorage::ExistingRow(int row) const {
  RowBlock* b = FBlocks[row >> 8].get();
  return b ? &b->Rows[row & 0xFF] : nullptr;
}

void TCellStorage::NewBlock(std::unique_ptr<RowBlock>& b) { b = std::make_unique<RowBlock>(); }

// Inline in its callers here, which look up every cell a formula reads.
[[gnu::always_inline]] inline bool TCellStorage::Locate(uint32_t key, Row*& r, size_t& i) const {
  int col, row;
  KeyToColRow(key, col, row);
  r = ExistingRow(row);
  if (!r || r->empty()) return false;
  // A row whose cells stand side by side from its first one holds the column
  // at its distance from that one: what the cells of formulas mostly are.
  const size_t fromFirst = static_cast<size_t>(col - r->front()->Col());
  if (fromFirst < r->size() && (*r)[fromFirst]->Col() == col) {
    i = fromFirst;
    return true;
  }
  i = Position(*r, col);
  return i < r->size() && (*r)[i]->Col() == col;
}

TCell* TCellStorage::Find(uint32_t key) {
  if (key > MaxCellKey) return nullptr;
  if (FLastHit && FLastHit->Key == key) return FLastHit;
  Row* r;
  size_t i;
  if (!Locate(key, r, i)) return nullptr;
  FLastHit = (*r)[i];
  return FLastHit;
}

std::unique_ptr<TCell> TCellStorage::Exchange(uint32_t key, std::unique_ptr<TCell> cell, bool passFormat) {
  CheckKey(key);
  // Storing nil empties the position.
  if (!cell) return Take(key);
  if (AppendToRow(key, cell)) return nullptr;
  int col, row;
  KeyToColRow(key, col, row);
  cell->Key = key;
  Row& r = MakeRow(row);
  TCell* added = cell.get();
  size_t i = Position(r, col);
  if (i < r.size() && r[i]->Col() == col) {
    if (r[i] == cell.get()) {
      // The very cell already stored: nothing to free.
      (void)cell.release();
      FLastHit = r[i];
      return nullptr;
    }
    if (passFormat) cell->SetFormatIndex(r[i]->FormatIndex());
    FLastHit = cell.get();
    std::unique_ptr<TCell> old(r[i]);
    r.Set(i, cell.release());
    return old;
  }
  r.Insert(i, cell);
  NoteAdded(col, row);
  FLastHit = added;
  return nullptr;
}

void TCellStorage::Put(uint32_t key, std::unique_ptr<TCell> cell) { Exchange(key, std::move(cell), true); }

void TCellStorage::PutPlain(uint32_t key, std::unique_ptr<TCell> cell) { Exchange(key, std::move(cell), false); }

std::unique_ptr<TCell> TCellStorage::Take(uint32_t key) {
  Row* r;
  size_t i;
  if (!Locate(key, r, i)) return nullptr;
  std::unique_ptr<TCell> cell = r->Erase(i);
  FBoundsExact = false;
  if (r->empty()) r->Free();
  if (FLastHit == cell.get()) FLastHit = nullptr;
  return cell;
}

void TCellStorage::Delete(uint32_t key) {
  CheckKey(key);
  Take(key);
}

std::unique_ptr<TCell> TCellStorage::Detach(uint32_t key) {
  CheckKey(key);
  return Take(key);
}

TCell* TCellStorage::NextInAnyRow() {
  int row = FCursorRow, col = FCursorCol;
  while (row <= MaxRow) {
    RowBlock* b = FBlocks[row >> 8].get();
    if (!b) {
      row = (row | 0xFF) + 1;
      col = 0;
      continue;
    }
    const Row& r = b->Rows[row & 0xFF];
    // The first cell at or after the cursor's column: in a walk, the one
    // after the cell found last, unless the row changed meanwhile.
    size_t i = FCursorHint;
    bool found = i < r.size() && r[i]->Col() >= col && (i == 0 || r[i - 1]->Col() < col);
    if (!found && !r.empty() && r.back()->Col() >= col) {
      for (i = 0; r[i]->Col() < col;) ++i;
      found = true;
    }
    if (found) {
      TCell* c = r[i];
      FCursorRow = row;
      FCursorCol = c->Col() + 1;
      FCursorHint = i + 1;
      return c;
    }
    ++row;
    col = 0;
    FCursorHint = 0;
  }
  FCursorRow = row;
  FCursorCol = 0;
  return nullptr;
}

void TCellStorage::CalcDimensions() {
  if (FBoundsExact) {
    // Only added to since it was empty or last counted: the kept bounds are
    // the area (a storage that never had a cell reports zeros).
    FirstCol = FAnyCell ? FMinCol : 0;
    LastCol = FMaxCol;
    FirstRow = FAnyCell ? FMinRow : 0;
    LastRow = FMaxRow;
    return;
  }
  FirstCol = MaxColumn;
  LastCol = 0;
  FirstRow = MaxRow;
  LastRow = 0;
  bool anyBlock = false, anyCell = false;
  for (int b = 0; b < 256; ++b) {
    const RowBlock* block = FBlocks[b].get();
    if (!block) continue;
    // A storage that held cells keeps its blocks: emptied by deletes, it
    // reports the inverted area; only a new or cleared one reports zeros.
    anyBlock = true;
    for (int i = 0; i < 256; ++i) {
      const Row& r = block->Rows[i];
      if (r.empty()) continue;
      anyCell = true;
      int row = b * 256 + i;
      FirstCol = std::min(FirstCol, r.front()->Col());
      LastCol = std::max(LastCol, r.back()->Col());
      FirstRow = std::min(FirstRow, row);
      LastRow = std::max(LastRow, row);
    }
  }
  if (!anyBlock) FirstCol = FirstRow = 0;
  if (anyCell) {
    // Counted: exact again until the next removal.
    FBoundsExact = true;
    FAnyCell = true;
    FMinCol = FirstCol;
    FMaxCol = LastCol;
    FMinRow = FirstRow;
    FMaxRow = LastRow;
  }
}

void TCellStorage::SetFormulasCalculated(uint8_t value) {
  for (auto& block : FBlocks) {
    if (!block) continue;
    for (auto& r : block->Rows)
      for (size_t i = 0; i < r.size(); ++i)
        if (TCell* c = r[i]; c->IsFormula()) static_cast<TFormulaCell*>(c)->Calculated = value;
  }
}

}  // namespace xls

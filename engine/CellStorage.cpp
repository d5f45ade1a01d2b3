// Sparse cell tree: lookup through the last-hit cache, storing with XF hand
// over, row-major walks and the used area.
#include "engine/CellStorage.h"

namespace xls {

// Keeps cells in a four-level tree whose nodes exist only where something was stored; the key
// holds the row above its low eight bits and the column in them. Storing creates missing nodes
// through Slot, while lookups, Delete and Detach go through ExistingSlot and create nothing.
// FLastHit points at a cell the tree owns, so a cell that leaves the tree must leave this cache
// too. Next and NextBlankInRow share one cursor, which moves row by row. Storing or removing under
// a key out of range throws, but Find just returns null.
void TCellStorage::CheckKey(uint32_t key) {
  if (key > MaxCellKey) throw EXLSError("Cell key out of range: " + std::to_string(key));
}

void TCellStorage::Clear() {
  for (auto& r : FRows) r.reset();
  // The cache and the cursor must not outlive the cells.
  FLastHit = nullptr;
  ResetIterator();
}

// Key 0x12345 is row 291, column 69: FRows[1], Rows[35], Blocks[4], Cells[5]. A slot that exists
// may still be empty, so callers test the pointer and what it holds.
std::unique_ptr<TCell>* TCellStorage::ExistingSlot(uint32_t key) const {
  if (key > MaxCellKey) return nullptr;
  Level2* l2 = FRows[key >> 16].get();
  if (!l2) return nullptr;
  Level3* l3 = l2->Rows[(key >> 8) & 0xFF].get();
  if (!l3) return nullptr;
  Level4* l4 = l3->Blocks[(key >> 4) & 0xF].get();
  if (!l4) return nullptr;
  return &l4->Cells[key & 0xF];
}

std::unique_ptr<TCell>& TCellStorage::Slot(uint32_t key) {
  auto& l2 = FRows[key >> 16];
  if (!l2) l2 = std::make_unique<Level2>();
  auto& l3 = l2->Rows[(key >> 8) & 0xFF];
  if (!l3) l3 = std::make_unique<Level3>();
  auto& l4 = l3->Blocks[(key >> 4) & 0xF];
  if (!l4) l4 = std::make_unique<Level4>();
  return l4->Cells[key & 0xF];
}

TCell* TCellStorage::Find(uint32_t key) {
  if (key > MaxCellKey) return nullptr;
  // Relies on the Key that Store writes into the cell; changing it elsewhere would return a cell
  // for the wrong position.
  if (FLastHit && FLastHit->Key == key) return FLastHit;
  auto* slot = ExistingSlot(key);
  if (!slot || !*slot) return nullptr;
  FLastHit = slot->get();
  return FLastHit;
}

void TCellStorage::Store(uint32_t key, std::unique_ptr<TCell> cell, bool passFormat) {
  CheckKey(key);
  auto& slot = Slot(key);
  if (cell) cell->Key = key;
  // Here the parameter and the slot own the same pointer, so the parameter must let go or its
  // destructor would free the stored cell. Two nulls also take this path.
  if (slot.get() == cell.get()) {
    // The very cell already stored: nothing to free.
    (void)cell.release();
    FLastHit = slot.get();
    return;
  }
  // The old format must be read before the move below destroys the old cell. In an empty slot the
  // new cell keeps its own format.
  if (slot && cell && passFormat) cell->SetFormatIndex(slot->FormatIndex());
  FLastHit = cell.get();
  slot = std::move(cell);
}

void TCellStorage::Put(uint32_t key, std::unique_ptr<TCell> cell) { Store(key, std::move(cell), true); }

void TCellStorage::PutPlain(uint32_t key, std::unique_ptr<TCell> cell) { Store(key, std::move(cell), false); }

void TCellStorage::Delete(uint32_t key) {
  CheckKey(key);
  auto* slot = ExistingSlot(key);
  if (!slot || !*slot) return;
  if (FLastHit == slot->get()) FLastHit = nullptr;
  slot->reset();
}

// Ownership passes to the caller and the slot is left null; the tree nodes stay, and the cell
// still carries its old Key.
std::unique_ptr<TCell> TCellStorage::Detach(uint32_t key) {
  CheckKey(key);
  auto* slot = ExistingSlot(key);
  if (!slot || !*slot) return nullptr;
  if (FLastHit == slot->get()) FLastHit = nullptr;
  return std::move(*slot);
}

TCell* TCellStorage::Next() {
  int row = FCursorRow, col = FCursorCol;
  while (row <= MaxRow) {
    Level2* l2 = FRows[row >> 8].get();
    if (!l2) {
      // Skips the rest of a missing group of 256 rows: from row 300 to row 512.
      row = (row | 0xFF) + 1;
      col = 0;
      continue;
    }
    Level3* l3 = l2->Rows[row & 0xFF].get();
    if (l3) {
      while (col <= MaxColumn) {
        Level4* l4 = l3->Blocks[col >> 4].get();
        if (!l4) {
          col = (col | 0xF) + 1;
          continue;
        }
        if (TCell* c = l4->Cells[col & 0xF].get()) {
          FCursorRow = row;
          // The cursor stands one past the returned cell, so NextBlankInRow can go on from there.
          FCursorCol = col + 1;
          return c;
        }
        ++col;
      }
    }
    ++row;
    col = 0;
  }
  // Left past the last row, so further calls return null until the cursor is reset.
  FCursorRow = row;
  FCursorCol = 0;
  return nullptr;
}

TCell* TCellStorage::NextBlankInRow() {
  if (FCursorRow > MaxRow || FCursorCol >= MaxColumn) return nullptr;
  Level2* l2 = FRows[FCursorRow >> 8].get();
  Level3* l3 = l2 ? l2->Rows[FCursorRow & 0xFF].get() : nullptr;
  if (!l3) return nullptr;
  Level4* l4 = l3->Blocks[FCursorCol >> 4].get();
  if (!l4) return nullptr;
  TCell* c = l4->Cells[FCursorCol & 0xF].get();
  if (!c || !dynamic_cast<TBlankCell*>(c)) return nullptr;
  ++FCursorCol;
  return c;
}

void TCellStorage::CalcDimensions() {
  // Inverted limits, so that the first cell found sets all four through min and max.
  FirstCol = MaxColumn;
  LastCol = 0;
  FirstRow = MaxRow;
  LastRow = 0;
  bool anyBlock = false;
  for (int i1 = 0; i1 < 256; ++i1) {
    Level2* l2 = FRows[i1].get();
    if (!l2) continue;
    anyBlock = true;
    for (int i2 = 0; i2 < 256; ++i2) {
      Level3* l3 = l2->Rows[i2].get();
      if (!l3) continue;
      for (int i3 = 0; i3 < 16; ++i3) {
        Level4* l4 = l3->Blocks[i3].get();
        if (!l4) continue;
        for (int i4 = 0; i4 < 16; ++i4) {
          if (!l4->Cells[i4]) continue;
          int col = i3 * 16 + i4, row = i1 * 256 + i2;
          FirstCol = std::min(FirstCol, col);
          LastCol = std::max(LastCol, col);
          FirstRow = std::min(FirstRow, row);
          LastRow = std::max(LastRow, row);
        }
      }
    }
  }
  if (!anyBlock) FirstCol = FirstRow = 0;
}

void TCellStorage::SetFormulasCalculated(uint8_t value) {
  for (auto& l2 : FRows) {
    if (!l2) continue;
    for (auto& l3 : l2->Rows) {
      if (!l3) continue;
      for (auto& l4 : l3->Blocks) {
        if (!l4) continue;
        // The cast is unchecked: IsFormula may be true for nothing but a TFormulaCell.
        for (auto& c : l4->Cells)
          if (c && c->IsFormula()) static_cast<TFormulaCell*>(c.get())->Calculated = value;
      }
    }
  }
}

}  // namespace xls

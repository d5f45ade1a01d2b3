// Column and row lists: shifting on insert and delete, and the COLINFO and ROW
// records.
#include "engine/cells/RowsColumns.h"

#include <algorithm>


namespace xls {

// ---- columns ----

void TXLSColumn::Assign(const TXLSColumn& other) {
  // Copies the format and the size and outline fields. Col and OnChange are left alone, so the
  // target keeps its own position and its own binding.
  ApplyFormat(*other.Format);
  Width = other.Width;
  Hidden = other.Hidden;
  OutlineLevel = other.OutlineLevel;
  Collapsed = other.Collapsed;
  CustomWidth = other.CustomWidth;
}

// Columns hold a pointer to this list's OnChange, not a copy of it: a handler set on the list
// later is seen by existing columns, and the list must stay at its address while they live.
std::unique_ptr<TXLSColumn> TXLSColumns::Make(int col, int xf) {
  auto c = std::make_unique<TXLSColumn>(Formats, xf, col);
  c->OnChange = &OnChange;
  return c;
}

TXLSColumn* TXLSColumns::GetOrCreate(int col) {
  // FItems has exactly 256 slots, indexed by column number, so the check also guards the array
  // access below.
  if (col < 0 || col > 255) throw EXLSError("Invalid column");
  if (!FItems[col]) FItems[col] = Make(col, 15);
  return FItems[col].get();
}

void TXLSColumns::Clear() {
  for (auto& c : FItems) c.reset();
}

static void CheckColumns(int first, int last) {
  if (!(0 <= first && first <= last && last <= 255)) throw EXLSError("Invalid columns");
}

void TXLSColumns::FreeRange(int first, int last) {
  CheckColumns(first, last);
  for (int c = first; c <= last; ++c) FItems[c].reset();
}

void TXLSColumns::DeleteColumns(int first, int last) {
  CheckColumns(first, last);
  int n = last - first + 1;
  for (int c = first; c <= last; ++c) FItems[c].reset();
  // Runs upwards so that a slot is emptied before its right-hand neighbour moves in. Deleting 2..3
  // gives n = 2: column 4 moves to 2 and 255 to 253, and slots 254 and 255 end up null because
  // their entries were moved out.
  for (int c = first; c + n <= 255; ++c) {
    FItems[c] = std::move(FItems[c + n]);
    if (FItems[c]) FItems[c]->Col = static_cast<uint8_t>(c);
  }
}

void TXLSColumns::InsertColumns(int col, int count) {
  if (!(0 <= col && col <= 255 && count >= 1 && col + count <= 255)) throw EXLSError("Invalid column");
  // The last count columns have nowhere to go and are dropped. With col = 2 and count = 3 that
  // frees 253..255; then 252 down to 2 move to 255 down to 5, leaving 2..4 empty.
  for (int c = 256 - count; c <= 255; ++c) FItems[c].reset();
  // Runs downwards, since going up would overwrite entries that have not been moved yet.
  for (int c = 255 - count; c >= col; --c) {
    FItems[c + count] = std::move(FItems[c]);
    if (FItems[c + count]) FItems[c + count]->Col = static_cast<uint8_t>(c + count);
  }
  // The left neighbour lies before the shifted part, so it is still in its place. Without one, or
  // when it has no entry, the new columns get no entries either.
  TXLSColumn* source = col > 0 ? FItems[col - 1].get() : nullptr;
  for (int c = col; c < col + count; ++c) {
    if (!source) continue;
    // The copy is made before the callback is bound: the cells that will
    // move out of these columns must not take the copied format.
    auto entry = std::make_unique<TXLSColumn>(Formats, 15, c);
    entry->Assign(*source);
    entry->OnChange = &OnChange;
    FItems[c] = std::move(entry);
  }
}

void TXLSColumns::ReadCOLINFO(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "COLINFO");
  int first = r.U16(), last = r.U16();
  int width = r.U16(), xf = r.U16(), options = r.U16();
  // A last column of 256 is cut to 255, and a reversed range stores nothing. Entries already
  // present in the range are replaced.
  for (int c = std::min(first, 255); c <= std::min(last, 255); ++c) {
    auto entry = Make(c, xf);
    entry->Width = width;
    // The options word is split by bits: 0x1301 gives Hidden 1, CustomWidth 0, OutlineLevel 3 and
    // Collapsed 1.
    entry->Hidden = options & 0x0001;
    entry->CustomWidth = (options >> 1) & 0x0001;
    entry->OutlineLevel = (options >> 8) & 0x7;
    entry->Collapsed = (options >> 12) & 0x1;
    FItems[c] = std::move(entry);
  }
}

void TXLSColumns::WriteCOLINFO(const TRecordSink& sink) const {
  int c = 0;
  while (c <= 255) {
    const TXLSColumn* a = FItems[c].get();
    if (!a) {
      ++c;
      continue;
    }
    // Extends the run while the next column has an entry with the same width, flags and XF. If
    // 3..5 are alike and 6 differs, one record covers 3..5 and the scan resumes at 6; an empty
    // slot also ends the run.
    int end = c;
    while (end < 255) {
      const TXLSColumn* b = FItems[end + 1].get();
      if (!b || b->Width != a->Width || b->Hidden != a->Hidden || b->OutlineLevel != a->OutlineLevel ||
          b->Collapsed != a->Collapsed || b->FormatIndex() != a->FormatIndex())
        break;
      ++end;
    }
    TRecordWriter w;
    w.U16(c);
    w.U16(end);
    w.U16(static_cast<unsigned>(a->Width) & 0xFFFF);
    w.U16(a->FormatIndex());
    // Any width other than 2500 sets the custom-width bit, even when CustomWidth is 0. A hidden
    // column at level 2 with the default width gives 0x0201.
    unsigned options = (a->Width != 2500 || a->CustomWidth ? 0x0002 : 0) | (a->Hidden ? 0x0001 : 0) |
                       (a->OutlineLevel & 0x7) << 8 | (a->Collapsed ? 0x1000 : 0);
    w.U16(options);
    w.U16(0);
    sink(0x007D, w.Body);
    c = end + 1;
  }
}

// ---- rows ----

TXLSRow::TXLSRow(TCellFormats* formats, int xfIndex, int row)
    : TFormatHolder<TSetterHook::Row>(formats, xfIndex), Row(static_cast<uint16_t>(row)) {
  // A row created on an XF other than 15 is marked as having its own format. ReadROW overwrites
  // this word with the one from the record.
  if (FormatIndex() != 15) Options = 0x0080;
}

void RunRowSetter(TFormatHolder<TSetterHook::Row>& holder, const std::function<void()>& setter) {
  // The cast is unchecked: a holder with the Row hook must be the base of a TXLSRow. This function
  // stands in for a virtual call, passing the row's callback and number to RunNotifying.
  auto& row = static_cast<TXLSRow&>(holder);
  RunNotifying(row.Format, row.OnChange, row.OwnerIndex(), setter);
}

void TXLSRow::Assign(const TXLSRow& other) {
  ApplyFormat(*other.Format);
  // Unlike the column version, this copies the position too, so a caller that wants the row
  // elsewhere must set Row afterwards.
  Row = other.Row;
  FirstCol = other.FirstCol;
  LastCol = other.LastCol;
  Height = other.Height;
  Options = other.Options;
}

std::unique_ptr<TXLSRow> TXLSRows::Make(int row, int xf) {
  auto r = std::make_unique<TXLSRow>(Formats, xf, row);
  r->OnChange = &OnChange;
  return r;
}

int TXLSRows::LowerBound(int row) const {
  // Gives the first position whose Row is not below the wanted one, or Count() if there is none.
  // For rows 2, 5, 9, asking for 6 gives 2 and asking for 10 gives 3. It relies on FItems being in
  // ascending order.
  auto it = std::lower_bound(FItems.begin(), FItems.end(), row,
                             [](const SlabOwner<TXLSRow>& r, int v) { return r->Row < v; });
  return static_cast<int>(it - FItems.begin());
}

TXLSRow* TXLSRows::FindExisting(int row) const {
  if (row < 0 || row > 65535) return nullptr;
  int i = LowerBound(row);
  return i < Count() && FItems[i]->Row == row ? FItems[i].get() : nullptr;
}

TXLSRow* TXLSRows::GetOrCreate(int row) {
  if (row < 0 || row > 65535) throw EXLSError("Invalid row");
  int i = LowerBound(row);
  if (i < Count() && FItems[i]->Row == row) return FItems[i].get();
  // Inserting at the lower bound keeps the list ascending without a sort.
  return FItems.insert(FItems.begin() + i, Make(row, 15))->get();
}

void TXLSRows::ValidateRows(int first, int last) {
  if (!(0 <= first && first <= last && last <= 65535)) throw EXLSError("Invalid rows");
}

void TXLSRows::DeleteRows(int first, int last) {
  ValidateRows(first, last);
  int n = last - first + 1;
  // Erasing comes before renumbering, or rows shifted into the deleted range would be erased as
  // well. With rows 3, 5, 8 and 4..6 deleted, 5 goes and 8 becomes 5. The order is preserved.
  std::erase_if(FItems, [&](const SlabOwner<TXLSRow>& r) { return r->Row >= first && r->Row <= last; });
  for (auto& r : FItems)
    if (r->Row > last) r->Row = static_cast<uint16_t>(r->Row - n);
}

void TXLSRows::InsertRows(int row, int count) {
  if (row < 0 || row > 65535) throw EXLSError("Invalid row");
  if (count < 1 || count > 65536) throw EXLSError("Invalid row count");
  // Rows pushed past the last row of the sheet go, as columns do.
  std::erase_if(FItems, [&](const SlabOwner<TXLSRow>& r) { return r->Row >= row && r->Row + count > 65535; });
  // The rows that would pass 65535 are already gone, so the sum fits the 16-bit field.
  for (auto& r : FItems)
    if (r->Row >= row) r->Row = static_cast<uint16_t>(r->Row + count);
  // The row above was not shifted. If it is missing or default, the new rows are still created,
  // but plain on XF 15.
  TXLSRow* source = row > 0 ? Find(row - 1) : nullptr;
  if (source && source->IsDefault()) source = nullptr;
  // Inserting 10 rows at 65530 would end at 65539, so only 65530..65535 are created.
  int end = std::min(row + count - 1, 65535);
  for (int n = row; n <= end; ++n) {
    // Bound to the callback only after the copy: the cells now in these rows
    // are about to move and must not take the copied format.
    auto r = std::make_unique<TXLSRow>(Formats, 15, n);
    if (source) r->Assign(*source);
    // Assign has just set Row to the source's number, so the row's own number is put back.
    r->Row = static_cast<uint16_t>(n);
    r->OnChange = &OnChange;
    FItems.push_back(std::move(r));
  }
  // The new rows were appended behind the shifted ones, and LowerBound needs ascending order
  // again.
  Sort();
}

void TXLSRows::Sort() {
  // Rows read from a file are in order already.
  if (std::is_sorted(FItems.begin(), FItems.end(),
                     [](const SlabOwner<TXLSRow>& a, const SlabOwner<TXLSRow>& b) { return a->Row < b->Row; }))
    return;
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const SlabOwner<TXLSRow>& a, const SlabOwner<TXLSRow>& b) { return a->Row < b->Row; });
}

void TXLSRows::Reserve(int rows) {
  FItems.reserve(FItems.size() + static_cast<size_t>(std::max(rows, 0)));
}

void TXLSRows::ReadROW(const uint8_t* body, size_t size) {
  int row, first, last, height, options, xfWord;
  if (size >= 16) {
    // The whole record is there, as it nearly always is: no check per field.
    row = GetU16(body), first = GetU16(body + 2), last = GetU16(body + 4), height = GetU16(body + 6);
    options = GetU16(body + 12), xfWord = GetU16(body + 14);
  } else {
    TRecordReader r(body, size, "ROW");
    row = r.U16(), first = r.U16(), last = r.U16(), height = r.U16();
    // Bytes 8 to 11 are skipped, which gives the same field offsets as the unchecked branch above.
    r.Seek(12);
    options = r.U16();
    xfWord = r.U16();
  }
  // Bits 12-15 of the XF word are flags; only the low 12 bits name the XF.
  auto obj = Make(row, options & 0x0080 ? xfWord & 0x0FFF : 15);
  obj->FirstCol = static_cast<uint16_t>(first);
  obj->LastCol = static_cast<uint16_t>(last);
  obj->Height = static_cast<uint16_t>(height);
  obj->Options = static_cast<uint16_t>(options);
  // Kept apart from the index so that WriteROW can put them back: 0x3025 splits into XF 0x025, if
  // options has 0x0080, and flags 0x3000.
  obj->XFFlags = static_cast<uint16_t>(xfWord & 0xF000);
  // Files list rows in ascending order: appending is the common case.
  if (FItems.empty() || FItems.back()->Row < row) {
    FItems.push_back(std::move(obj));
    return;
  }
  // Only a record that is out of order or repeats a row gets here and pays for the search.
  int i = LowerBound(row);
  if (i < Count() && FItems[i]->Row == row)
    FItems[i] = std::move(obj);
  else
    FItems.insert(FItems.begin() + i, std::move(obj));
}

std::vector<uint8_t> TXLSRows::WriteROW(int pos) const {
  const TXLSRow& r = *FItems.at(pos);
  TRecordWriter w;
  w.U16(r.Row);
  w.U16(r.FirstCol);
  w.U16(r.LastCol);
  w.U16(r.Height);
  // These four bytes are the ones ReadROW skips, so their content in a source file is not carried
  // over.
  w.U16(0);
  w.U16(0);
  // A row given the default format on purpose keeps the bit that says it has
  // a format of its own: its cells then do not take their columns' formats.
  unsigned options = r.Options | 0x0100 | (r.FormatIndex() != 15 ? 0x0080 : 0);
  w.U16(options);
  w.U16((r.FormatIndex() & 0x0FFF) | r.XFFlags);
  return w.Body;
}

void TXLSRows::WriteROWs(const TRecordSink& sink) const {
  for (int i = 0; i < Count(); ++i) sink(0x0208, WriteROW(i));
}

}  // namespace xls

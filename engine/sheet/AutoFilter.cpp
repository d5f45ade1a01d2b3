// Auto-filters: FILTERMODE/AUTOFILTERINFO/AUTOFILTER records, their condition
// blocks, and the sheet's filter-database name.
#include "engine/sheet/AutoFilter.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "engine/sheet/SheetPartRecords.h"
#include "engine/formula/InternalNames.h"

namespace xls {

namespace {
// Keeps the filters of one sheet in step with their records, with the hidden defined name that
// holds the filtered range, and with the drop-down objects on the sheet. Reading starts at a
// FILTERMODE or AUTOFILTERINFO record, and both ways end in one loop that takes the AUTOFILTER
// records behind it; writing produces the same order. Filter columns are offsets from the first
// column of the range, so column changes have to be worked out against the defined name. The
// cached name, the arrow count and the reading flag are shared by these steps.
constexpr uint16_t kFILTERMODE = 0x009B;
constexpr uint16_t kAUTOFILTERINFO = 0x009D;
constexpr uint16_t kAUTOFILTER = 0x009E;
constexpr size_t kDoperSize = 10;

// A condition block; the text of a text condition comes from the string area.
void ReadDoper(const uint8_t* d, TAutoFilterCondition& c, TRecordReader& strings) {
  c.CompOperator = d[1];
  switch (d[0]) {
    case 2:
      c.ValueKind = TAutoFilterCondition::vkNumber;
      // A compact RK number becomes a plain double, so it is written back as type 4 and not as
      // type 2.
      c.Number = DecodeRK(GetU32(d + 2));
      break;
    case 4: {
      c.ValueKind = TAutoFilterCondition::vkNumber;
      std::memcpy(&c.Number, d + 2, 8);
      break;
    }
    case 6: {
      c.ValueKind = TAutoFilterCondition::vkText;
      // The block holds just the character count; the characters, with an option byte before them,
      // are in the string area.
      uint8_t count = d[6];
      uint8_t option = strings.U8();
      c.Text = ReadChars(strings, count, option & 1);
      break;
    }
    case 8:
      c.ValueKind = d[2] == 0 ? TAutoFilterCondition::vkBoolean : TAutoFilterCondition::vkError;
      c.BoolErr = d[3];
      break;
    case 12: c.ValueKind = TAutoFilterCondition::vkAllBlanks; break;
    case 14: c.ValueKind = TAutoFilterCondition::vkAllNonBlanks; break;
    default: break;
  }
}

void WriteDoper(TRecordWriter& w, const TAutoFilterCondition& c) {
  uint8_t d[kDoperSize] = {};
  d[1] = c.CompOperator;
  switch (c.ValueKind) {
    case TAutoFilterCondition::vkNumber:
      d[0] = 4;
      std::memcpy(d + 2, &c.Number, 8);
      break;
    case TAutoFilterCondition::vkText:
      // The count has to fit the single byte at d[6].
      if (c.Text.size() > 255) throw EXLSError("Text of a filter condition is too long");
      d[0] = 6;
      d[6] = static_cast<uint8_t>(c.Text.size());
      break;
    case TAutoFilterCondition::vkBoolean:
    case TAutoFilterCondition::vkError:
      d[0] = 8;
      d[2] = c.ValueKind == TAutoFilterCondition::vkError;
      d[3] = c.BoolErr;
      break;
    case TAutoFilterCondition::vkAllBlanks: d[0] = 12; break;
    case TAutoFilterCondition::vkAllNonBlanks: d[0] = 14; break;
    default: break;
  }
  w.Bytes(d, kDoperSize);
}

void WriteConditionText(TRecordWriter& w, const TAutoFilterCondition& c) {
  if (c.ValueKind != TAutoFilterCondition::vkText) return;
  // Option 1 marks 16-bit characters, matching the bit that ReadDoper tests.
  w.U8(1);
  WriteUTF16(w, c.Text);
}

}  // namespace

TAutoFilters::TAutoFilters(void* sheet, TInternalNames* names, std::function<int()> sheetIndex,
                           TRemoveComboEvent removeCombo)
    : Sheet(sheet), Names(names), FSheetIndex(std::move(sheetIndex)), FRemoveCombo(std::move(removeCombo)) {}

TAutoFilter* TAutoFilters::GetItem(int index) const {
  if (index < 0 || index >= Count()) throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
  return FItems[index].get();
}

TInternalName* TAutoFilters::FindFilterName() const {
  if (!Names) return nullptr;
  // Names count sheets from 1, so sheet index 0 is looked up as 1. The index is asked for on each
  // search and thus follows the current position of the sheet.
  uint16_t sheet = static_cast<uint16_t>((FSheetIndex ? FSheetIndex() : 0) + 1);
  for (int i = 0; i < Names->Count(); ++i) {
    TInternalName* n = Names->GetItem(i);
    if ((n->Options & 0x0020) && n->Sheet == sheet && n->Name.size() >= 2 &&
        static_cast<uint8_t>(n->Name[1]) == FilterDatabaseName)
      return n;
  }
  return nullptr;
}

TAutoFilter* TAutoFilters::Add() {
  if (!FilterName && Names) {
    // A workbook read from a file already has the name: it is not made twice.
    FilterName = FindFilterName();
    if (!FilterName) {
      TInternalName* n = Names->Add();
      n->Options = 0x0021;  // built-in, hidden
      n->Sheet = static_cast<uint16_t>((FSheetIndex ? FSheetIndex() : 0) + 1);
      // The length is given because the text starts with a zero byte, which would otherwise end it
      // at once. The second byte is the built-in name code that FindFilterName looks at.
      n->Name = std::string("\x00\x0D", 2);
      FilterName = n;
    }
  }
  auto filter = std::make_unique<TAutoFilter>(this);
  // A filter made by hand takes the next offset; while reading, ReadAUTOFILTER sets the column
  // from the record.
  if (!Reading) filter->Column = static_cast<uint16_t>(Count());
  FItems.push_back(std::move(filter));
  return FItems.back().get();
}

void TAutoFilters::Clear() {
  if (FRemoveCombo) {
    for (const auto& f : FItems)
      if (f->HasCombo) FRemoveCombo(f->ComboId);
    for (uint32_t id : ArrowCombos) FRemoveCombo(id);
  }
  ArrowCombos.clear();
  FItems.clear();
  if (Names) {
    // Searched for again, since a name read from a file may not be cached in FilterName yet.
    TInternalName* n = FindFilterName();
    for (int i = 0; n && i < Names->Count(); ++i)
      if (Names->GetItem(i) == n) {
        Names->Delete(i);
        break;
      }
  }
  FilterName = nullptr;
  ArrowCount = 0;
  FilterMode = true;
  InfoRead = false;
}

bool TAutoFilters::FilterRange(int& col, int& row) const {
  const TInternalName* n = FilterName ? FilterName : FindFilterName();
  // The token takes 11 bytes: one for its type and five 16-bit fields. On failure col and row stay
  // as they were.
  if (!n || n->BIFF5 || n->DefinitionSize < 11 || n->Definition.size() < 11) return false;
  // A 3-D area (any operand class): sheet entry, first and last row, first and last column.
  const uint8_t* d = n->Definition.data();
  // The mask drops the two operand class bits, so 0x3B, 0x5B and 0x7B all compare as 0x1B.
  if ((d[0] & 0x9F) != 0x1B) return false;
  row = GetU16(d + 3);
  col = GetU16(d + 7) & 0x00FF;
  return true;
}

// A positive count inserts columns at "at", a negative one deletes that many from there on. The
// stored range is taken as the one before the change, so this must run before the name's area is
// adjusted.
void TAutoFilters::FollowColumns(int at, int count) {
  const TInternalName* n = FilterName ? FilterName : FindFilterName();
  if (!n || n->BIFF5 || n->DefinitionSize < 11 || n->Definition.size() < 11 || count == 0) return;
  const uint8_t* d = n->Definition.data();
  if ((d[0] & 0x9F) != 0x1B) return;
  const int first = GetU16(d + 7) & 0x00FF, last = GetU16(d + 9) & 0x00FF;
  if (count > 0) {
    // Columns inserted inside the range widen it: the filters behind them move on.
    if (at <= first || at > last) return;
    // Runs backwards because RemoveFilter erases from the list. With a range from column 2 to 5
    // and two columns inserted at 3, offset 1 becomes 3 and offset 0 stays.
    for (size_t i = FItems.size(); i-- > 0;) {
      TAutoFilter& f = *FItems[i];
      if (first + f.Column < at) continue;
      // A filter pushed past column 255, the last one, is dropped.
      if (first + f.Column + count > 255) {
        RemoveFilter(i);
        continue;
      }
      f.Column = static_cast<uint16_t>(f.Column + count);
    }
    if (ArrowCount > 0) ArrowCount = static_cast<uint16_t>(std::min(ArrowCount + count, 256));
    return;
  }
  const int end = at - count - 1;  // the last column deleted
  if (end < first || at > last) {
    return;  // before the range it moves as a whole, behind it nothing changes
  }
  if (at <= first && end >= last) {
    // This also deletes the name that n and d refer to, so neither may be used afterwards.
    Clear();  // the whole range went
    return;
  }
  const int newFirst = at < first ? at : first;
  for (size_t i = FItems.size(); i-- > 0;) {
    TAutoFilter& f = *FItems[i];
    const int col = first + f.Column;
    if (col >= at && col <= end) {
      RemoveFilter(i);
      continue;
    }
    // Columns behind the gap move left, then are counted from the new start. For a range from 2 to
    // 6 with columns 1 and 2 deleted, column 4 moves to 2 and the range starts at 1, so its offset
    // goes from 2 to 1.
    f.Column = static_cast<uint16_t>((col > end ? col + count : col) - newFirst);
  }
  // Counts just the deleted columns inside the range: one in that example, so 5 arrows become 4.
  const int deleted = std::min(end, last) - std::max(at, first) + 1;
  ArrowCount = static_cast<uint16_t>(std::max(ArrowCount - deleted, 0));
}

// The drop-down goes first, while its id can still be read. ArrowCount is left to the caller.
void TAutoFilters::RemoveFilter(size_t index) {
  if (FItems[index]->HasCombo && FRemoveCombo) FRemoveCombo(FItems[index]->ComboId);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
}

void TAutoFilters::BindDropDown(int column, uint32_t comboId) {
  for (const auto& f : FItems)
    if (f->Column == column && !f->HasCombo) {
      f->ComboId = comboId;
      f->HasCombo = true;
      return;
    }
  // An arrow without a free filter on its column is kept here, so that Clear can remove it as
  // well.
  ArrowCombos.push_back(comboId);
}

void TAutoFilters::ReadAUTOFILTER(const uint8_t* body, size_t size) {
  TRecordReader r(body, size, "AUTOFILTER");
  uint16_t column = r.U16();
  uint16_t options = r.U16();
  const uint8_t* d1 = r.Bytes(kDoperSize);
  const uint8_t* d2 = r.Bytes(kDoperSize);
  // Parsed into a local filter first, so a record that fails to parse adds nothing to the list.
  TAutoFilter f(this);
  f.Column = column;
  f.Options = options;
  ReadDoper(d1, f.Condition1, r);
  ReadDoper(d2, f.Condition2, r);
  TAutoFilter* added = Add();
  added->Column = f.Column;
  added->Options = f.Options;
  added->Condition1 = f.Condition1;
  added->Condition2 = f.Condition2;
}

void TAutoFilters::ReadInfoAndFilters(TXLSStream& stream, const std::vector<uint8_t>& info) {
  if (info.size() < 2) throw EXLSError("AUTOFILTERINFO record is too short");
  Reading = 1;
  try {
    ArrowCount = GetU16(info.data());
    InfoRead = true;
    std::vector<uint8_t> body;
    while (ReadFollowingRecord(stream, kAUTOFILTER, body)) ReadAUTOFILTER(body.data(), body.size());
  } catch (...) {
    // The flag must not stay set after a failure, or filters added later would get no column of
    // their own.
    Reading = 0;
    throw;
  }
  Reading = 0;
}

void TAutoFilters::ReadAutoFilter(TXLSStream& stream, const uint8_t*, size_t) {
  std::vector<uint8_t> info;
  // Without an AUTOFILTERINFO record behind it, FILTERMODE leaves the state unchanged.
  if (!ReadFollowingRecord(stream, kAUTOFILTERINFO, info)) return;
  FilterMode = true;
  ReadInfoAndFilters(stream, info);
}

void TAutoFilters::ReadAutoFilterInfo(TXLSStream& stream, const uint8_t* body, size_t size) {
  FilterMode = false;
  ReadInfoAndFilters(stream, std::vector<uint8_t>(body, body + size));
}

std::vector<uint8_t> TAutoFilters::AUTOFILTERBody(const TAutoFilter& f) {
  TRecordWriter w;
  w.U16(f.Column);
  w.U16(f.Options);
  WriteDoper(w, f.Condition1);
  WriteDoper(w, f.Condition2);
  WriteConditionText(w, f.Condition1);
  WriteConditionText(w, f.Condition2);
  // A member is not moved on return by itself; without std::move the body would be copied.
  return std::move(w.Body);
}

void TAutoFilters::WriteAutoFilter(TXLSStream& stream) {
  // InfoRead keeps a range whose arrows have no conditions from being lost on saving.
  if (FItems.empty() && !InfoRead) return;
  if (FilterMode) stream.WriteRecord(nullptr, kFILTERMODE, 0);
  // Arrows stand over every column of the filtered range, also those without
  // a condition, so the count read is kept unless filters reach further.
  unsigned arrows = ArrowCount;
  // A filter at offset 4 needs at least 5 arrows, even if 3 were read.
  for (const auto& f : FItems) arrows = std::max<unsigned>(arrows, f->Column + 1u);
  stream.WriteWordRecord(kAUTOFILTERINFO, static_cast<uint16_t>(arrows));
  for (const auto& f : FItems) WriteSheetPartRecord(stream, kAUTOFILTER, AUTOFILTERBody(*f), "AUTOFILTER");
}

// ---- Range holder ----

TXLSRange::TXLSRange(std::function<int()> sheetIndex, TCellStorage* cells, TMergedCells* merged,
                     TCellFormats* formats, ICellOperations* operations)
    : Cells(cells), MergedCells(merged), Formats(formats), CellOperations(operations),
      FSheetIndex(std::move(sheetIndex)) {
  // Holds a reference until the destructor releases it; the other pointers are stored without one.
  if (CellOperations) CellOperations->AddRef();
}

TXLSRange::~TXLSRange() {
  if (CellOperations) CellOperations->Release();
}

}  // namespace xls

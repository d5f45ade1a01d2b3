// The reader's handlers of the cell records: values, strings, and formulas
// with the SHRFMLA, ARRAY and STRING records that follow them.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/core/BIFFRecs.h"
#include "engine/core/RecordBody.h"
#include "engine/book/XLSReader.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/formula/DecodeFormula.h"

namespace xls {

namespace {
double GetDouble(const uint8_t* p) {
  double v;
  std::memcpy(&v, p, 8);
  return v;
}
}  // namespace

// The sheet that receives cells; a cell record outside any sheet stays verbatim.
TSheet* TXLSReader::CellSheet() {
  TSheet* s = Sheet();
  if (!s) return nullptr;
  FStore = false;
  PlaceCells();
  if (!FFormatsReady) [[unlikely]]
    ReadyFormats();
  return s;
}

void TXLSReader::ReadyFormats() {
  // Files without XF records (some BIFF3 and BIFF4 writers) use the defaults.
  if (FWorkbook->Formats.Count() == 0) {
    FWorkbook->Formats.AddDefaults();
    FWorkbook->Formats.FixCount();
  }
  // A load only adds XFs: the table stays as full from here on.
  FFormatsReady = true;
}

void TXLSReader::DoBlank() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(6, "BLANK");
  const uint8_t* d = FRecord;
  s->AddBlank(GetU16(d + 2), GetU16(d), GetU16(d + 4));
}

void TXLSReader::DoBlank2() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(7, "BLANK");
  const uint8_t* d = FBuffer.data();
  s->AddBlank(GetU16(d + 2), GetU16(d), 15);
}

void TXLSReader::DoMulBlank() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(6, "MULBLANK");
  const uint8_t* d = FRecord;
  int row = GetU16(d), first = GetU16(d + 2);
  // Columns past the sheet are skipped rather than wrapped.
  int count = std::min((FHeader.Length - 6) / 2, MaxColumn + 1 - first);
  s->AddBlanks(first, row, d + 4, count);
}

void TXLSReader::DoInteger2() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(9, "INTEGER");
  const uint8_t* d = FBuffer.data();
  s->AddFloat(GetU16(d + 2), GetU16(d), 15, GetU16(d + 7));
}

void TXLSReader::DoNumber2() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(15, "NUMBER");
  const uint8_t* d = FBuffer.data();
  s->AddFloat(GetU16(d + 2), GetU16(d), 15, GetDouble(d + 7));
}

void TXLSReader::DoNumber() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(14, "NUMBER");
  const uint8_t* d = FRecord;
  s->AddFloat(GetU16(d + 2), GetU16(d), GetU16(d + 4), GetDouble(d + 6));
}

void TXLSReader::DoRK() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(10, "RK");
  const uint8_t* d = FRecord;
  s->AddFloat(GetU16(d + 2), GetU16(d), GetU16(d + 4), DecodeRK(GetU32(d + 6)));
}

void TXLSReader::DoMulRK() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(6, "MULRK");
  const uint8_t* d = FRecord;
  int row = GetU16(d), first = GetU16(d + 2);
  // As in MULBLANK, columns past the sheet are skipped.
  int count = std::min((FHeader.Length - 6) / 6, MaxColumn + 1 - first);
  s->AddRKs(first, row, d + 4, count);
}

void TXLSReader::DoLabel2() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(8, "LABEL");
  const uint8_t* d = FBuffer.data();
  size_t count = std::min<size_t>(d[7], FHeader.Length - 8u);
  s->AddString(d[2], GetU16(d), 15, Text8(d + 8, count));
}

void TXLSReader::DoLabel() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(8, "LABEL");
  const uint8_t* d = FBuffer.data();
  size_t len = FHeader.Length;
  size_t count = GetU16(d + 6);
  std::u16string text;
  uint8_t option = len > 8 ? d[8] : 0xFF;
  // Counts are bounded by the record: a count that lies reads what is there.
  if (option == 1) {
    count = std::min(count, (len - 9) / 2);
    for (size_t i = 0; i < count; ++i) text.push_back(static_cast<char16_t>(GetU16(d + 9 + 2 * i)));
  } else if (option == 0) {
    text = Text8(d + 9, std::min(count, len - 9));
  } else {
    text = Text8(d + 8, std::min(count, len - 8));
  }
  s->AddString(GetU16(d + 2), GetU16(d), GetU16(d + 4), text);
}

void TXLSReader::DoRString() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(8, "RSTRING");
  const uint8_t* d = FBuffer.data();
  size_t len = FHeader.Length;
  size_t count = GetU16(d + 6);
  std::u16string text;
  size_t at;  // the formatting runs follow the characters
  bool wideRuns = Biff8();
  if (Biff8() && len > 8 && d[8] <= 1) {
    // BIFF8 strings carry an option byte.
    bool wide = d[8] == 1;
    count = std::min(count, (len - 9) / (wide ? 2 : 1));
    for (size_t i = 0; i < count; ++i) text.push_back(wide ? static_cast<char16_t>(GetU16(d + 9 + 2 * i)) : d[9 + i]);
    at = 9 + count * (wide ? 2 : 1);
  } else {
    count = std::min(count, len - 8);
    text = Text8(d + 8, count);
    at = 8 + count;
  }
  // Runs: a count, then (character, font index) pairs of words (BIFF8) or
  // bytes; those past the record or the text are left out.
  std::vector<TSSTRun> runs;
  const size_t size = wideRuns ? 4 : 2;
  if (at + (wideRuns ? 2 : 1) <= len) {
    size_t n = wideRuns ? GetU16(d + at) : d[at];
    at += wideRuns ? 2 : 1;
    ISSTFontTable* fonts = FWorkbook->Sheets.SST.Fonts();
    for (size_t i = 0; i < n && at + size <= len; ++i, at += size) {
      uint32_t pos = wideRuns ? GetU16(d + at) : d[at];
      int font = wideRuns ? GetU16(d + at + 2) : d[at + 1];
      if (pos >= text.size() || (!runs.empty() && pos <= runs.back().Position)) continue;
      uint32_t id = fonts ? fonts->FontIdOfIndex(font) : static_cast<uint32_t>(font);
      if (id == InvalidFontId && fonts) id = fonts->FontIdOfIndex(0);
      runs.push_back({pos, id});
    }
  }
  s->AddString(GetU16(d + 2), GetU16(d), GetU16(d + 4), text, runs.empty() ? nullptr : &runs);
}

void TXLSReader::DoLabelSST() {
  TSheet* s = CellSheet();
  if (!s) return;
  try {
    // The texts of a row mostly follow one another: one call takes them.
    do {
      Need(10, "LABELSST");
      const uint8_t* d = FRecord;
      uint32_t index = GetU32(d + 6);
      if (index > 0x7FFFFFFF) throw EXLSError("String index out of range in SST");
      TSSTEntry* e = FWorkbook->Sheets.SST.GetEntry(static_cast<int>(index));
      s->AddSSTString(GetU16(d + 2), GetU16(d), GetU16(d + 4), e);
    } while (NextOfRun());
  } catch (const std::bad_alloc&) {
    throw;  // out of memory, not a fault of the file
  } catch (const std::exception&) {
    char msg[40];
    std::snprintf(msg, sizeof msg, "Read error at %.8d", static_cast<int>(FStream.GetPos()));
    throw EXLSError(msg);
  }
}

void TXLSReader::DoBoolErr() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(8, "BOOLERR");
  const uint8_t* d = FRecord;
  if (d[7] == 0)
    s->AddBoolean(GetU16(d + 2), GetU16(d), GetU16(d + 4), d[6]);
  else
    s->AddError(GetU16(d + 2), GetU16(d), GetU16(d + 4), ErrorCodeToValue(d[6]), OtherErrorCode(d[6]));
}

void TXLSReader::DoBoolErr2() {
  TSheet* s = CellSheet();
  if (!s) return;
  Need(9, "BOOLERR");
  const uint8_t* d = FBuffer.data();
  if (d[8] == 0)
    s->AddBoolean(GetU16(d + 2), GetU16(d), 15, d[7]);
  else
    s->AddError(GetU16(d + 2), GetU16(d), 15, ErrorCodeToValue(d[7]), OtherErrorCode(d[7]));
}

// ---- Formulas ---------------------------------------------------------------------

void TXLSReader::DoFormula() {
  TSheet* s = CellSheet();
  if (!s) return;
  if (FHeader.RecID == BIFFRECID_FORMULA_2) {
    if (FWorkbook->Version() <= xvExcel21)
      FormulaBIFF2();
    else
      FormulaBIFF58();
  } else if (FLowestVersion == 6 || FSheetBOFVersion == 0x0600) {
    // Some writers give the Excel 97 layout these identifiers too.
    FormulaBIFF58();
  } else {
    FormulaBIFF34();
  }
}

void TXLSReader::FormulaBIFF2() {
  Need(17, "FORMULA");
  const uint8_t* d = FBuffer.data();
  int row = GetU16(d), col = GetU16(d + 2);
  uint32_t size = FHeader.Length - 17u;
  uint32_t tokenLength = std::min<uint32_t>(d[16], size);
  if (d[13] == 0xFF && d[14] == 0xFF) {
    NonNumericResult(col, row, 15, d[7], d[9], d + 17, size, tokenLength);
    return;
  }
  Sheet()->AddNumberFormula(col, row, 15, d + 17, size, tokenLength, GetDouble(d + 7));
}

void TXLSReader::FormulaBIFF34() {
  Need(18, "FORMULA");
  const uint8_t* d = FBuffer.data();
  int row = GetU16(d), col = GetU16(d + 2), xf = GetU16(d + 4);
  uint32_t size = FHeader.Length - 18u;
  uint32_t tokenLength = std::min<uint32_t>(GetU16(d + 16), size);
  std::unique_ptr<TDynByteArray> table = ReadTable(d + 18, size);
  if (d[12] == 0xFF && d[13] == 0xFF)
    NonNumericResult(col, row, xf, d[6], d[8], d + 18, size, tokenLength);
  else
    Sheet()->AddNumberFormula(col, row, xf, d + 18, size, tokenLength, GetDouble(d + 6));
  if (table) KeepTable(col, row, std::move(table));
}

namespace {
// The key under which the reader keeps the SHRFMLA and ARRAY records of the
// cell whose formula brought them.
uint32_t AnchorKey(int row, int col) { return static_cast<uint32_t>(row) << 8 | static_cast<uint32_t>(col & 0xFF); }
bool InArea(int row, int col, int row1, int row2, int col1, int col2) {
  return row >= row1 && row <= row2 && col >= col1 && col <= col2;
}
bool InArrayArea(const std::vector<uint8_t>& a, int row, int col) {
  return InArea(row, col, GetU16(a.data()), GetU16(a.data() + 2), a[4], a[5]);
}
}  // namespace

void TXLSReader::ReadSharedFormula(uint32_t anchor) {
  TBIFFHeader h;
  ReadFollowing(h, FAux);
  if (FAux.size() < 10) throw EXLSError("SHRFMLA record is too short");
  SharedFormula f;
  f.Row1 = GetU16(FAux.data());
  f.Row2 = GetU16(FAux.data() + 2);
  f.Col1 = FAux[4];
  f.Col2 = FAux[5];
  size_t n = std::min<size_t>(GetU16(FAux.data() + 8), FAux.size() - 10);
  f.Tokens.assign(FAux.begin() + 10, FAux.begin() + 10 + n);
  try {
    f.References = SharedFormulaReferences(Biff8(), f.Tokens.data(), static_cast<int>(f.Tokens.size()));
    f.Readable = true;
  } catch (const EXLSError&) {
    // Not Readable: each cell that takes these tokens raises as it converts them.
  }
  // Kept under the cell that brought it, which the formulas of its cells
  // name, and under its area's first cell should that be another.
  const uint32_t first = AnchorKey(f.Row1, f.Col1);
  if (first != anchor) FShared.insert_or_assign(first, f);
  FShared.insert_or_assign(anchor, std::move(f));
}

void TXLSReader::ReadArray(uint32_t anchor) {
  TBIFFHeader h;
  std::vector<uint8_t> a;
  ReadFollowing(h, a);
  if (a.size() < 6) throw EXLSError("ARRAY record is too short");
  const uint32_t first = AnchorKey(GetU16(a.data()), a[4]);
  if (first != anchor) FArrays.insert_or_assign(first, a);
  FArrays.insert_or_assign(anchor, std::move(a));
}

// The shared formula a cell's tExp names; a cell marked shared whose tExp
// names none takes the first whose area holds it.
const TXLSReader::SharedFormula* TXLSReader::FindShared(uint32_t anchor, int row, int col, bool marked) const {
  auto it = FShared.find(anchor);
  if (it != FShared.end() && (marked || !FArrays.count(anchor))) return &it->second;
  if (!marked) return nullptr;
  for (const auto& [key, f] : FShared)
    if (InArea(row, col, f.Row1, f.Row2, f.Col1, f.Col2)) return &f;
  return nullptr;
}

// The ARRAY record of the array a cell's tExp names, when its area holds the
// cell; a tExp that names no array gives the one whose area holds the cell.
const std::vector<uint8_t>* TXLSReader::FindArray(uint32_t anchor, int row, int col) const {
  auto it = FArrays.find(anchor);
  if (it != FArrays.end()) return InArrayArea(it->second, row, col) ? &it->second : nullptr;
  for (const auto& [key, a] : FArrays)
    if (InArrayArea(a, row, col)) return &a;
  return nullptr;
}

void TXLSReader::FormulaBIFF58() {
  Need(22, "FORMULA");
  uint8_t* d = FBuffer.data();
  int row = GetU16(d), col = GetU16(d + 2), xf = GetU16(d + 4);
  uint16_t options = GetU16(d + 14);
  uint32_t tokenLength = GetU16(d + 20);
  uint32_t size = FHeader.Length - 22u;
  // The cells of shared formulas and arrays hold one tExp that names the cell
  // whose formula brought the SHRFMLA or ARRAY record.
  if (size >= 4 && d[22] == 0x01) {
    const uint32_t anchor = AnchorKey(GetU16(d + 23), d[25]);
    const uint16_t next = FStream.PeekRecId();
    if (next == 0x00BC || next == BIFFRECID_SHRFMLA) ReadSharedFormula(anchor);
    const bool ownArray = next == BIFFRECID_ARRAY;
    if (ownArray) ReadArray(anchor);
    if (const SharedFormula* f = FindShared(anchor, row, col, options & 0x08)) {
      // The shared tokens replace the record's, within the record buffer.
      if (22 + f->Tokens.size() > FBuffer.size()) throw EXLSError("Shared formula does not fit in its record");
      if (!f->Tokens.empty()) std::memcpy(d + 22, f->Tokens.data(), f->Tokens.size());
      tokenLength = static_cast<uint32_t>(f->Tokens.size());
      PutU16(d + 20, tokenLength);
      size = tokenLength;
      if (f->Readable)
        ConvertSharedFormula(Biff8(), d + 22, f->References, row, col);
      else
        ConvertSharedFormula(Biff8(), d + 22, static_cast<int>(tokenLength), row, col);
    } else if (const std::vector<uint8_t>* a = ownArray ? &FArrays[anchor] : FindArray(anchor, row, col)) {
      // A text result of an array cell follows in a STRING record (after the ARRAY).
      std::u16string text;
      if (d[6] == 0 && d[12] == 0xFF && d[13] == 0xFF) ReadResultText(text);
      Sheet()->AddArrayFormula(col, row, xf, d + 22, size, std::min(tokenLength, size), d + 6, a->data(),
                               static_cast<uint32_t>(a->size()), ownArray ? 0 : 1, text);
      return;
    }
  }
  tokenLength = std::min(tokenLength, size);
  std::unique_ptr<TDynByteArray> table = ReadTable(d + 22, size);
  if (d[6] < 4 && d[12] == 0xFF && d[13] == 0xFF)
    NonNumericResult(col, row, xf, d[6], d[8], d + 22, size, tokenLength);
  else if (tokenLength != 0)
    Sheet()->AddNumberFormula(col, row, xf, d + 22, size, tokenLength, GetDouble(d + 6));
  if (table) KeepTable(col, row, std::move(table));
}

// The first cell of a data table (its formula a tTbl) brings the TABLE record.
std::unique_ptr<TDynByteArray> TXLSReader::ReadTable(const uint8_t* tokens, uint32_t size) {
  if (size < 4 || tokens[0] != 0x02 || FStream.PeekRecId() != BIFFRECID_TABLE) return nullptr;
  TBIFFHeader h;
  auto table = std::make_unique<TDynByteArray>();
  ReadFollowing(h, *table);
  return table;
}

// The TABLE record goes with the cell it followed; without a cell it stays
// where the file had it among the sheet's records.
void TXLSReader::KeepTable(int col, int row, std::unique_ptr<TDynByteArray> table) {
  TCell* c = Sheet()->GetCell(col, row);
  if (c && c->IsFormula()) {
    static_cast<TFormulaCell*>(c)->Table = std::move(table);
    return;
  }
  FCurrent->AddRec(MakeRecHeader(BIFFRECID_TABLE, static_cast<uint16_t>(table->size())), table->data());
}

void TXLSReader::NonNumericResult(int col, int row, int xf, uint8_t type, uint8_t value, const uint8_t* tokens,
                                  uint32_t size, uint32_t tokenLength) {
  TSheet* s = Sheet();
  switch (type) {
    case 1: s->AddBooleanFormula(col, row, xf, tokens, size, tokenLength, value); return;
    case 2:
      s->AddErrorFormula(col, row, xf, tokens, size, tokenLength, ErrorCodeToValue(value), OtherErrorCode(value));
      return;
    case 3: s->AddStringFormula(col, row, xf, tokens, size, tokenLength, u""); return;
    case 0: break;
    default: return;
  }
  uint16_t next = FStream.PeekRecId();
  if (next == 0x00BC || next == BIFFRECID_SHRFMLA) throw EXLSError("Unxepected SHRFMLA");
  // The tokens live in the record buffer, which the STRING record must not overwrite.
  std::vector<uint8_t> kept(tokens, tokens + size);
  std::u16string text;
  // Without its STRING record the formula has no result and gives no cell.
  if (!ReadResultText(text)) return;
  s->AddStringFormula(col, row, xf, kept.data(), size, tokenLength, text);
}

bool TXLSReader::ReadResultText(std::u16string& text) {
  uint16_t next = FStream.PeekRecId();
  if (next != BIFFRECID_STRING && next != BIFFRECID_STRING_2) return false;
  TBIFFHeader h;
  std::vector<uint8_t> data;
  ReadFollowing(h, data);
  text.clear();
  const uint8_t* p = data.data();
  size_t len = data.size();
  if (h.RecID == BIFFRECID_STRING_2) {
    size_t n = len >= 1 ? std::min<size_t>(p[0], len - 1) : 0;
    text = Text8(p + 1, n);
  } else if (Biff8()) {
    // A text longer than one record goes on in CONTINUE records, each of
    // which starts with the option byte of its characters.
    const size_t count = len >= 2 ? GetU16(p) : 0;
    auto append = [&](const uint8_t* part, size_t partLength) {
      if (partLength < 1) return;
      const bool wide = part[0] & 1;
      size_t n = std::min(count - text.size(), (partLength - 1) / (wide ? 2 : 1));
      for (size_t i = 0; i < n; ++i)
        text.push_back(wide ? static_cast<char16_t>(GetU16(part + 1 + 2 * i)) : part[1 + i]);
    };
    if (len >= 2) append(p + 2, len - 2);
    while (text.size() < count && FStream.PeekRecId() == BIFFRECID_CONTINUE) {
      ReadFollowing(h, FAux);
      append(FAux.data(), FAux.size());
    }
  } else if (len >= 2) {
    // Before BIFF8 the characters follow the count without an option byte.
    const size_t count = GetU16(p);
    std::vector<uint8_t> chars(p + 2, p + 2 + std::min(count, len - 2));
    while (chars.size() < count && FStream.PeekRecId() == BIFFRECID_CONTINUE) {
      ReadFollowing(h, FAux);
      chars.insert(chars.end(), FAux.begin(), FAux.begin() + std::min(count - chars.size(), FAux.size()));
    }
    text = Text8(chars.data(), chars.size());
  }
  DropContinues();
  return true;
}

void TXLSReader::DropContinues() {
  while (FStream.PeekRecId() == BIFFRECID_CONTINUE) {
    TBIFFHeader h;
    ReadFollowing(h, FAux);
  }
}

// A STRING record after no formula is dropped, with what continues it.
void TXLSReader::DoString() {
  FStore = false;
  DropContinues();
}

}  // namespace xls

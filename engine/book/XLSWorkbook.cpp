// The workbook component: construction, clearing, loading, published
// properties, calculation options and copy, move and delete of cell areas.
#include "engine/book/XLSWorkbook.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/core/RecordBody.h"
#include "engine/book/XLSReader.h"
#include "engine/formula/DecodeFormula.h"
#include "engine/formula/FormulaEvaluator.h"
#include "platform/win/CodePage.h"

namespace xls {

// ---- Window and options --------------------------------------------------------

uint16_t TWorkbookData::Word(size_t offset) const {
  // A workbook without a WINDOW1 record reads 0 here, and SetWord drops the write in the same
  // case, so the window properties need no check of their own.
  TRecordBlock* r = FRecords->Window1();
  return r ? r->GetWord(offset) : 0;
}

void TWorkbookData::SetWord(size_t offset, uint16_t v) {
  if (TRecordBlock* r = FRecords->Window1()) r->SetWord(offset, v);
}

TWorkbookOptions TWorkbookData::Options() const {
  // The option bits are not the record's bits: the record skips 0x04, so the scroll bars and tabs
  // sit one place higher there. A stored 0x38 (0x08, 0x10 and 0x20) comes back as woHScroll,
  // woVScroll and woTabs, which is 0x1C.
  uint16_t w = Word(8);
  TWorkbookOptions o = 0;
  if (w & 0x01) o |= woHidden;
  if (w & 0x02) o |= woIconized;
  if (w & 0x08) o |= woHScroll;
  if (w & 0x10) o |= woVScroll;
  if (w & 0x20) o |= woTabs;
  return o;
}

void TWorkbookData::SetOptions(TWorkbookOptions o) {
  // The word is built from zero and not merged with the stored one, so bits other than these five
  // are cleared by a set.
  uint16_t w = 0;
  if (o & woHidden) w |= 0x01;
  if (o & woIconized) w |= 0x02;
  if (o & woHScroll) w |= 0x08;
  if (o & woVScroll) w |= 0x10;
  if (o & woTabs) w |= 0x20;
  SetWord(8, w);
}

TShowObjects TOptionsDialog::ShowObjects() const {
  // A stored value above 2 has no TShowObjects constant and reads as soShowAll, so the cast cannot
  // give a value outside the enum.
  uint16_t v = FRecords->HideObj();
  return v <= 2 ? static_cast<TShowObjects>(v) : soShowAll;
}

// ---- Defined names of macros ---------------------------------------------------

std::u16string TWorkbookDrawingNames::NameAt(int index) const {
  // The index counts from 1, as AddMacroName returns it: 1 names the list's item 0. Zero, a
  // negative index or one past the end gives an empty text.
  TInternalNames& names = FWorkbook.FormulaHandler()->InternalNames();
  return index >= 1 && index <= names.Count() ? names.GetItem(index - 1)->GetName() : std::u16string();
}

int TWorkbookDrawingNames::IndexOfName(const std::u16string& name) const {
  // This is the list's own index, counted from 0 and negative for an unknown name, while NameAt
  // and AddMacroName count from 1.
  return FWorkbook.FormulaHandler()->InternalNames().IndexOf(name);
}

int TWorkbookDrawingNames::AddMacroName(const std::u16string& name) const {
  TInternalNames& names = FWorkbook.FormulaHandler()->InternalNames();
  int index = names.IndexOf(name);
  if (index >= 0 && !(names.GetItem(index)->Options & 0x000C))
    throw EXLSError("Name " + win::WideToMultiByte(name) + " exists already");
  if (index < 0) {
    // The text passes through SetName on a local entry first, so if SetName throws, Add has not
    // yet run.
    TInternalName probe(&names);
    probe.SetName(name);
    TInternalName* added = names.Add();
    added->Name = probe.Name;
    added->SetMacro(true);
    // Add puts the new entry at the end of the list, so its index is the last one.
    index = names.Count() - 1;
  }
  // Called for its effect, the result being dropped: the entry is found or added for a name that
  // existed already as well as for a new one.
  MacroSheetEntry();
  return index + 1;
}

int TWorkbookDrawingNames::MacroSheetEntry() const {
  return FWorkbook.FormulaHandler()->ExternalNames().FindOrAddSheet(0xFFFE, FWorkbook.Sheets.Count());
}

// ---- Formula context ----------------------------------------------------------------

namespace {

// The operand of a cell as TSheet::CellValue gives it, a number without the call.
inline void OperandOf(TSheet& sheet, TCell* c, TCellKind kind, TFormulaValue& value) {
  switch (kind) {
    case ckInteger: return FormulaValueSetFloat(value, static_cast<TIntegerCell*>(c)->Value);
    case ckFloat: return FormulaValueSetFloat(value, static_cast<TFloatCell*>(c)->Value);
    case ckNumberFormula: return FormulaValueSetFloat(value, static_cast<TNumberFormulaCell*>(c)->Result);
    default: return sheet.CellValue(c, kind, value);
  }
}

}  // namespace

TSheet* TWorkbookFormulaContext::SheetAt(int sheet) {
  // A number out of range gives null and never reaches Sheets[]. The callers turn null into an
  // empty name, a missing value or no action.
  return sheet >= 0 && sheet < FWorkbook.Sheets.Count() ? FWorkbook.Sheets[sheet] : nullptr;
}

unsigned TWorkbookFormulaContext::TextCodePage() { return FWorkbook.TextCodePage(); }

int TWorkbookFormulaContext::SheetCount() { return FWorkbook.Sheets.Count(); }

std::u16string TWorkbookFormulaContext::SheetName(int sheet) {
  TSheet* s = SheetAt(sheet);
  return s ? s->GetName() : std::u16string();
}

void TWorkbookFormulaContext::GetCellOperand(int sheet, int col, int row, TFormulaValue& value) {
  TSheet* s = SheetAt(sheet);
  TCell* c = s && ValidCell(col, row) ? s->Cells.FindAt(col, row) : nullptr;
  const TCellKind kind = c ? c->Kind() : ckBlank;
  // One test covers three cases: no such sheet, no cell at a valid or invalid place, and a cell
  // that is blank. Past it both s and c are set, which the dereference below needs.
  if (kind == ckBlank) {
    FormulaValueSetMissing(value);
    return;
  }
  OperandOf(*s, c, kind, value);
}

bool TWorkbookFormulaContext::GetFormulaCell(int sheet, int col, int row, TFormulaCellInfo& info) {
  TSheet* s = SheetAt(sheet);
  TCell* c = s && ValidCell(col, row) ? s->Cells.FindAt(col, row) : nullptr;
  if (!c || !c->IsFormula()) return false;
  auto* f = static_cast<TFormulaCell*>(c);
  // Calculated holds 0 for a cell still to be computed, and a failed cell has a mark that is not
  // 0. A failure therefore counts as calculated here, and its message travels in Failure.
  info.Calculated = f->Calculated != 0;
  info.Failure = f->Calculated == kCalculationFailed ? s->CalculateFailure(col, row) : nullptr;
  // TokenLength is cut to the bytes really held. With 14 bytes and a TokenLength of 10, Tokens
  // gets the first 10 and ArrayData the last 4. Both spans point into the cell, so they hold only
  // while its data stays as it is.
  const size_t tokens = std::min<size_t>(f->TokenLength, f->Data.size());
  info.Tokens = std::span<const uint8_t>(f->Data.data(), tokens);
  info.ArrayData = std::span<const uint8_t>(f->Data.data() + tokens, f->Data.size() - tokens);
  if (c->Kind() == ckArrayFormula) {
    // The tokens and the cells of the ARRAY record the cell belongs to; without
    // one the cell's own tokens (a reference to the array) cannot be calculated.
    const TDynByteArray& a = static_cast<TArrayFormulaCell*>(c)->ArrayData;
    if (FWorkbook.Version() < xvExcel50) {
      // The older ARRAY layouts are not read here: the cells keep the file's results.
      info.Calculated = true;
    } else if (a.size() >= 14) {
      // The tokens start at byte 14 and their size stands at byte 12, cut to what the record
      // holds. A record of 30 bytes that names 10 gives tokens at 14 to 23 and leaves 6 bytes for
      // ArrayData. A record shorter than 14 bytes keeps the cell's own tokens set above.
      const size_t n = std::min<size_t>(GetU16(a.data() + 12), a.size() - 14);
      info.Tokens = std::span<const uint8_t>(a.data() + 14, n);
      info.ArrayData = std::span<const uint8_t>(a.data() + 14 + n, a.size() - 14 - n);
      info.Array = true;
      // Rows take two bytes each and columns one, so the range fills the first six bytes.
      info.ArrayRow1 = GetU16(a.data());
      info.ArrayRow2 = GetU16(a.data() + 2);
      info.ArrayCol1 = a[4];
      info.ArrayCol2 = a[5];
    }
  }
  return true;
}

TCellReading TWorkbookFormulaContext::ReadingOf(TSheet& sheet, TCell& cell, TCellKind kind,
                                                const std::string*& failure) {
  // This relies on the order of TCellKind: kinds below ckNumberFormula are plain values, and the
  // rest are cast to TFormulaCell. A new plain kind placed after ckNumberFormula would be cast
  // wrongly.
  if (kind < ckNumberFormula) return crValue;
  const uint8_t calculated = static_cast<TFormulaCell&>(cell).Calculated;
  if (calculated == 0) {
    // The older ARRAY layouts are not read: their cells keep the file's results.
    if (kind == ckArrayFormula && FWorkbook.Version() < xvExcel50) return crValue;
    return crStale;
  }
  // The assignment inside the test fills the caller's failure pointer. A cell marked failed for
  // which the sheet has no message falls through and reads as a value.
  if (calculated == kCalculationFailed && (failure = sheet.CalculateFailure(cell.Col(), cell.Row()))) return crFailed;
  return crValue;
}

TCellReading TWorkbookFormulaContext::ReadCell(int sheet, int col, int row, TFormulaValue& value,
                                              const std::string*& failure) {
  TSheet* s = SheetAt(sheet);
  TCell* c = s && ValidCell(col, row) ? s->Cells.FindAt(col, row) : nullptr;
  const TCellKind kind = c ? c->Kind() : ckBlank;
  if (kind == ckBlank) {
    FormulaValueSetMissing(value);
    return crValue;
  }
  const TCellReading reading = ReadingOf(*s, *c, kind, failure);
  // The value is filled for crValue alone; with crStale or crFailed the caller's value stays as it
  // was passed in.
  if (reading == crValue) OperandOf(*s, c, kind, value);
  return reading;
}

void TWorkbookFormulaContext::ReadAreaCells(int sheet, int col1, int row1, int col2, int row2,
                                            std::vector<TAreaCellReading>& cells) {
  TSheet* s = SheetAt(sheet);
  if (!s) return;
  // Blank cells add no entry, so the list can be shorter than the area, and each entry carries its
  // own column and row. New entries go behind those the caller already has.
  s->Cells.VisitArea(col1, row1, col2, row2, [&](TCell* c) {
    const TCellKind kind = c->Kind();
    if (kind == ckBlank) return;
    TAreaCellReading& cell = cells.emplace_back();
    cell.Col = c->Col(), cell.Row = c->Row();
    cell.Reading = ReadingOf(*s, *c, kind, cell.Failure);
    // Unlike ReadCell, the value is taken whatever the reading is, so a stale or failed cell
    // brings its stored result along and the caller must look at Reading first.
    OperandOf(*s, c, kind, cell.Value);
  });
}

bool TWorkbookFormulaContext::VisitAreaValues(int sheet, int col1, int row1, int col2, int row2, bool asStored,
                                              TAreaValueVisit visit) {
  TSheet* s = SheetAt(sheet);
  // An unknown sheet counts as an empty area: nothing is visited and the answer is true. False is
  // kept for an area with a cell that must be calculated first.
  if (!s) return true;
  // The cells first, so that nothing is visited when one of them needs
  // calculating: a sum's area mostly fits in the first few.
  constexpr size_t kNear = 64;
  TCell* near[kNear];
  std::vector<TCell*> far;
  size_t count = 0;
  bool values = true;
  s->Cells.VisitArea(col1, row1, col2, row2, [&](TCell* c) {
    const TCellKind kind = c->Kind();
    // The callback cannot stop the walk, so once a cell has been found wanting the remaining ones
    // are passed over here.
    if (kind == ckBlank || !values) return;
    const std::string* failure = nullptr;
    // With asStored set the check is skipped and formula cells give the results they hold.
    // Otherwise a stale or a failed cell is enough to refuse the whole area.
    if (!asStored && kind >= ckNumberFormula && ReadingOf(*s, *c, kind, failure) != crValue) {
      values = false;
      return;
    }
    // The first 64 cells go on the stack and the vector allocates only beyond that. Of 70 cells,
    // 64 stand in near and 6 in far, and the second pass reads cell 66 as far[2].
    if (count < kNear) near[count] = c;
    else far.push_back(c);
    ++count;
  });
  if (!values) return false;
  // A number is all most cells give: one value serves them (its text stays
  // empty, its other fields as made).
  TFormulaValue number;
  for (size_t i = 0; i < count; ++i) {
    TCell* c = i < kNear ? near[i] : far[i - kNear];
    const TCellKind kind = c->Kind();
    switch (kind) {
      case ckInteger: FormulaValueSetFloat(number, static_cast<TIntegerCell*>(c)->Value); visit(number); break;
      case ckFloat: FormulaValueSetFloat(number, static_cast<TFloatCell*>(c)->Value); visit(number); break;
      case ckNumberFormula:
        FormulaValueSetFloat(number, static_cast<TNumberFormulaCell*>(c)->Result);
        visit(number);
        break;
      default: {
        // A fresh value for each such cell: CellValue may set a text or other fields, which in the
        // shared one would still be there for the next number.
        TFormulaValue value;
        s->CellValue(c, kind, value);
        visit(value);
      }
    }
  }
  return true;
}

void TWorkbookFormulaContext::StoreFormulaResult(int sheet, int col, int row, const TFormulaValue& value) {
  TSheet* s = SheetAt(sheet);
  TCell* cell = s && ValidCell(col, row) ? s->Cells.FindAt(col, row) : nullptr;
  if (!cell) return;
  // Counted once the cell is known to exist, and before the result is stored. NoteFormulaFailure
  // counts for itself only when it has no value to store.
  ++FCalculatedCells;
  if (value.Kind == fvkFloat && cell->Kind() == ckNumberFormula) {
    // The common case: a number where one was, in place.
    auto* f = static_cast<TNumberFormulaCell*>(cell);
    f->Result = value.Number;
    f->Calculated = 1;
    s->ClearCalculateFailure(col, row);
    return;
  }
  // A result stored is what the cell's formula computes: the results already
  // calculated stand.
  const bool storing = FWorkbook.FStoringResults;
  // While this is set FormulasChanged counts nothing, so the setters below do not make the current
  // set of results out of date. The earlier setting is kept and put back, not simply cleared, so a
  // store inside another one leaves the outer one's mark in place.
  FWorkbook.FStoringResults = true;
  try {
    switch (value.Kind) {
      case fvkBoolean: s->SetFormulaBoolean(col, row, value.Boolean()); break;
      case fvkError: s->SetFormulaError(col, row, value.Error()); break;
      case fvkString: s->SetFormulaString(col, row, value.Text); break;
      // Kinds without a case of their own are stored as their Number, as is a float whose cell was
      // not a number formula before.
      default: s->SetFormulaNumber(col, row, value.Number); break;
    }
  } catch (...) {
    // If the flag stayed set after an exception, later edits would go uncounted and ResultsStand
    // would go on accepting old results.
    FWorkbook.FStoringResults = storing;
    throw;
  }
  FWorkbook.FStoringResults = storing;
  // The cell is looked up again because the setter may have put another object in its place to
  // suit the kind of result, and the earlier pointer would then be dead.
  if (TCell* c = s->Cells.FindAt(col, row); c && c->IsFormula()) static_cast<TFormulaCell*>(c)->Calculated = 1;
  s->ClearCalculateFailure(col, row);
}

int TWorkbookFormulaContext::WorksheetOfFileSheet(int fileSheet) { return FWorkbook.WorksheetOfFileSheet(fileSheet); }

bool TWorkbookFormulaContext::GetDefinedName(int index, TDefinedNameInfo& info) {
  const TExcelVersion version = FWorkbook.Version();
  // Versions outside 2.1 to 4.0 have their names in the formula handler's list, which the base
  // class reads.
  if (version < xvExcel21 || version > xvExcel40) return TFormulaHandlerContext::GetDefinedName(index, info);
  // Options (2), shortcut (1), the name's length (1), the tokens' size (1 byte
  // in Excel 2.1, 2 from 3.0), the 8-bit name and the tokens, in file order.
  const uint16_t id = version == xvExcel21 ? 0x0018 : 0x0218;
  const size_t header = version == xvExcel21 ? 5 : 6;
  // The records are counted again only when their list has changed.
  const uint64_t changes = FWorkbook.Records.Changes();
  // The cached positions serve for one record identifier and one state of the record list. A
  // change of version or of the list makes them useless, since an insert or delete shifts every
  // position behind it.
  if (!FNamesCounted || FNameId != id || FNamesAt != changes) {
    FNameRecords.clear();
    for (int i = 0; i < FWorkbook.Records.Count(); ++i)
      if (const TRecordBlock* r = FWorkbook.Records.GetRec(i); r && r->RecID() == id) FNameRecords.push_back(i);
    FNameId = id;
    FNamesAt = changes;
    FNamesCounted = true;
  }
  if (index >= 0 && static_cast<size_t>(index) < FNameRecords.size()) {
    const TRecordBlock* r = FWorkbook.Records.GetRec(FNameRecords[static_cast<size_t>(index)]);
    const uint8_t* d = r->Data();
    const size_t length = r->Length();
    // A record too short for its fixed part is answered as an unknown name, before any of its
    // bytes are read.
    if (length < header) return false;
    const size_t tokens = version == xvExcel21 ? d[4] : GetU16(d + 4);
    // The sizes come from the file, so their sum is checked before the text and tokens are
    // touched. From Excel 3.0 on, a 5-byte name with 7 bytes of tokens needs 6 + 5 + 7 = 18 bytes:
    // text at 6 to 10, tokens at 11 to 17, and anything after that is ArrayData.
    if (header + d[3] + tokens > length) return false;
    info.Options = GetU16(d);
    info.Text = win::MultiByteToWide(reinterpret_cast<const char*>(d + header), d[3], FWorkbook.TextCodePage());
    // The spans point into the record itself and are good only while the record keeps its data.
    info.Tokens = std::span<const uint8_t>(d + header + d[3], tokens);
    info.ArrayData = std::span<const uint8_t>(d + header + d[3] + tokens, length - header - d[3] - tokens);
    return true;
  }
  return false;
}

void TWorkbookFormulaContext::NoteFormulaFailure(int sheet, int col, int row, const std::string& message,
                                                 const TFormulaValue* value) {
  TSheet* s = SheetAt(sheet);
  if (!s) return;
  // Storing a value clears the cell's noted failure and counts the cell, so the store must come
  // before the note below; the other way round the new message would be wiped at once.
  if (value) StoreFormulaResult(sheet, col, row, *value);
  else ++FCalculatedCells;
  // The last argument is true when the failure came without a value, so that the cell still holds
  // its former result.
  s->NoteCalculateFailure(col, row, message, value == nullptr);
}

std::u16string TWorkbookFormulaContext::StrTRUE() { return FWorkbook.StrTRUE(); }
std::u16string TWorkbookFormulaContext::StrFALSE() { return FWorkbook.StrFALSE(); }

bool TWorkbookFormulaContext::CallFunction(const std::u16string& name, const TFormulaValueArray& args,
                                           TFormulaValue& result) {
  // False means that nobody answered and result is untouched; once a handler is set the answer is
  // true whatever it did.
  if (!FWorkbook.OnFunction) return false;
  FWorkbook.OnFunction(&FWorkbook, name, args, result);
  return true;
}

// ---- Component ------------------------------------------------------------------

TXLSWorkbook::TXLSWorkbook() {
  // The handlers set here hold this pointer, so the component has to stay at one address; the
  // header deletes copying.
  FFormulas.OnSheetLookup = [this](const std::u16string& name, int& index, int& count) {
    SheetIndexByName(name, index, count);
  };
  // The event hands over the text before the column and row, while GetText takes it last.
  FFormulas.OnSheetData = [this](int kind, int sheet, std::u16string& text, int col, int row) {
    GetText(kind, sheet, col, row, text);
  };
  FFormulas.Calculate = [this](TXLSWorkbook*, std::span<const uint8_t> tokens, int col, int row, int sheet,
                               TFormulaValue& result) {
    // The evaluator's list of cells is not wanted here and goes away with the call.
    TCellRefArray cells;
    CalculateFormula(FFormulaContext, tokens, col, row, sheet, 0, cells, result);
  };
  FFormulas.InternalNames().OnNameDeleted = [this](TInternalNames*, int index, int delta) { NameDeleted(index, delta); };
  // The defaults come before the window settings, because those write into the WINDOW1 record and
  // are dropped without a word when there is none.
  Records.MakeDefaults();
  Workbook.SetOptions(woHScroll | woVScroll | woTabs);
  Workbook.SetTop(100);
  Workbook.SetLeft(100);
  Workbook.SetWidth(10000);
  Workbook.SetHeight(7000);
  SetStrTRUE(u"TRUE");
  SetStrFALSE(u"FALSE");
  // ReadCalcOptions takes its values from the first sheet and returns at once without one, so a
  // sheet must be added before it.
  Sheets.Add(0);
  ReadCalcOptions();
  // This first call finds FVersionSet still false, so the formula handler takes the version too.
  SetVersion(xvExcel97);
}

// The sheets go first, while the names their auto-filters give back still exist.
TXLSWorkbook::~TXLSWorkbook() { Sheets.Clear(); }

void TXLSWorkbook::NameDeleted(int index, int delta) {
  // Counted as a change although the name count moves too: deleting one name and adding another
  // would leave the count equal and ResultsStand could not tell.
  FormulasChanged();
  for (int i = 0; i < Sheets.Count(); ++i) {
    Sheets[i]->AdjustMacroNames(index, delta);
    Sheets[i]->FollowNameDelete(index);
  }
  for (int i = 0; i < ChartSheets.Count(); ++i) FollowNameDelete(*ChartSheets.GetItem(i).Root, FFormulas, index);
}

void TXLSWorkbook::SetVersion(TExcelVersion v) {
  FormulasChanged();
  FVersion = v;
  // Formats other than Excel 97 allow shorter records. The limit is handed on to the sheets at
  // once so that both hold the same number.
  FMaxRecordSize = v == xvExcel97 ? 8224 : 2080;
  Sheets.SetMaxRecordSize(FMaxRecordSize);
  // The handler decodes, computes and encodes the stored tokens in their own
  // layout, which is the one of the file they were read from; a save in
  // another version converts them (TVersionConversion).
  if (FLoading || !FVersionSet) FFormulas.SetVersion(v);
  // From here on a call outside a load changes Version() but not the handler's version. A workbook
  // read as Excel 97 and then set to another version keeps its tokens in the Excel 97 layout, so
  // code that walks tokens must ask FFormulas.Version(), as TransferCells does.
  FVersionSet = true;
}

void TXLSWorkbook::SetStrTRUE(const std::u16string& v) {
  FormulasChanged();
  // The word is held twice: the formula context reads this copy, and the handler is given its own
  // on the next line.
  FStrTRUE = v;
  FFormulas.SetStrTRUE(v);
}

void TXLSWorkbook::SetStrFALSE(const std::u16string& v) {
  FormulasChanged();
  FStrFALSE = v;
  FFormulas.SetStrFALSE(v);
}

TXFont* TXLSWorkbook::Font() {
  // With no fonts the result is null, and the message appears only when UI services were set, so
  // callers must test the pointer.
  if (Fonts.Count() == 0) {
    if (FUi) FUi->MessageBox("No Fonts");
    return nullptr;
  }
  return Fonts.GetItem(0);
}

void TXLSWorkbook::SetFont(const TXFont& font) {
  if (Fonts.Count() == 0) {
    if (FUi) FUi->MessageBox("No Fonts");
    return;
  }
  // The first font is altered in place, so a pointer got earlier from Font() shows the new name
  // and attributes.
  TXFont* f = Fonts.GetItem(0);
  f->Name = font.Name;
  f->Attr = font.Attr;
}

unsigned TXLSWorkbook::TextCodePage() const { return FTextCodePage ? FTextCodePage : win::AnsiCodePage(); }

std::string TXLSWorkbook::UserName() const {
  std::string s = win::WideToMultiByte(Records.UserName(TextCodePage()));
  // Spaces around the stored name are cut off, and a name of nothing but spaces becomes empty. For
  // two spaces, "Main desk" and one space, a is 2 and b is 10, which gives 9 characters.
  size_t a = s.find_first_not_of(' ');
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

void TXLSWorkbook::SetUserName(const std::string& name) {
  // The limit of 109 applies to the 8-bit text as passed in, before it is widened.
  Records.SetUserName(win::MultiByteToWide(name.substr(0, 109)), TextCodePage());
}

bool TXLSWorkbook::RecomendReadOnly() const { return FFileSharing.size() >= 2 && FFileSharing[0] == 1; }

void TXLSWorkbook::SetRecomendReadOnly(bool v) {
  if (v) {
    // A missing or too short body is replaced by six zero bytes; a longer one keeps its other
    // bytes, and just the first is changed.
    if (FFileSharing.size() < 2) FFileSharing.assign(6, 0);
    FFileSharing[0] = 1;
    return;
  }
  if (FFileSharing.size() < 2) {
    FFileSharing.clear();
    return;
  }
  FFileSharing[0] = 0;
  // A body of nothing but zeros says nothing and is dropped, so setting true and then false on a
  // new workbook leaves none. A body with other bytes set stays.
  if (std::all_of(FFileSharing.begin(), FFileSharing.end(), [](uint8_t b) { return b == 0; })) FFileSharing.clear();
}

void TXLSWorkbook::Clear() {
  // Filename is not touched in this method, and LoadFromStream counts on that: it calls Clear
  // first and uses the name afterwards.
  FormulasChanged();
  FFormulas.Clear();
  Records.MakeDefaults();
  DefaultFormatsInUse = 1;
  Sheets.Reset();
  // The chart sheets go before the fonts they refer to and the picture store
  // their drawings give their clusters back to.
  ChartSheets.Clear();
  Formats.Reset();
  Fonts.Clear();
  Fonts.AddDefaults();
  Fonts.FixCount();
  Styles.clear();
  Palette = DefaultPalette;
  MSOPictures.Clear();
  VBA.Clear();
  ExtraObjects.Clear();
  FFileSharing.clear();
}

void TXLSWorkbook::AddNumberFormat(const std::string& text, int index) {
  Formats.NumberFormats.AddWithId(win::MultiByteToWide(text), index, 1);
}

void TXLSWorkbook::LoadFromStream(vcl::TStream* stream) {
  FLoadLosses.clear();
  Clear();
  // Clear has just put defaults back, but the reader is to fill empty lists, so sheets, formats
  // and fonts are emptied once more and the built-in number formats alone are added.
  Sheets.Clear();
  Formats.Clear();
  Fonts.Clear();
  Formats.NumberFormats.AddBuiltIns();
  Sheets.SST.SetLoading(true);
  std::exception_ptr failure;
  // While this is set, SetVersion also hands the version to the formula handler, so the tokens are
  // read in the layout of the file.
  FLoading = true;
  try {
    TXLSReader reader(this);
    reader.Read(stream);
  } catch (...) {
    // The exception is held back so that the flags are reset and the tables repaired first; it is
    // thrown again further down.
    failure = std::current_exception();
  }
  FLoading = false;
  Sheets.SST.SetLoading(false);
  // The tables are made usable also after a failed read, so that later
  // setters find the default XF and font they name.
  if (Fonts.Count() == 0) Fonts.AddDefaults();
  if (Formats.Count() == 0) Formats.AddDefaults();
  Fonts.FixCount();
  Formats.FixCount();
  // Code such as ReadCalcOptions works on the first sheet, so a read that gave none still ends
  // with one.
  if (Sheets.Count() == 0) Sheets.Add(0);
  // What the reader set up in the cells after storing them counts too.
  FormulasChanged();
  // A failed read ends here: the base path, the calculation options, the picture numbers and
  // AfterLoad are left undone.
  if (failure) {
    // A failed read from memory leaves the mark of a failed file read.
    if (!stream) FFailedLoadFile = Filename;
    std::rethrow_exception(failure);
  }
  FFailedLoadFile.clear();
  // The folder of the file (drive and directory, with the separator that
  // ends it): links to workbooks named without a drive or root are relative to it.
  const std::string file = win::WideToMultiByte(Filename);
  // The colon counts as a separator as well: C:\Books\a.xls gives C:\Books\, C:a.xls gives C:, and
  // a bare file name gives an empty base path.
  const size_t folderEnd = file.find_last_of("\\/:");
  FFormulas.ExternalNames().SetBasePath(folderEnd == std::string::npos ? std::string() : file.substr(0, folderEnd + 1));
  ReadCalcOptions();
  std::vector<uint32_t> blips;
  MSOPictures.ListBlipIndexes(blips);
  auto report = [this](const std::string& where, const std::vector<std::pair<uint32_t, int64_t>>& dropped) {
    for (const auto& [shape, blip] : dropped)
      FLoadLosses.push_back(where + ": shape " + std::to_string(shape) + " names picture #" + std::to_string(blip) +
                            ", which the file does not hold; the shape is kept without a picture");
  };
  // Picture references are matched against the blips the file really holds before AfterLoad runs
  // on the sheet, and each shape that lost its picture becomes one text in FLoadLosses.
  for (int i = 0; i < Sheets.Count(); ++i) {
    report("Sheet " + win::WideToMultiByte(Sheets[i]->GetName()), Sheets[i]->Drawing->RemapBlipIds(blips));
    Sheets[i]->AfterLoad();
  }
  // Unlike a worksheet, a chart sheet may have no drawing and is then passed by. The report
  // numbers chart sheets from 1.
  for (int i = 0; i < ChartSheets.Count(); ++i)
    if (TEscherDrawing* drawing = ChartSheets.GetItem(i).Drawing())
      report("Chart sheet " + std::to_string(i + 1), drawing->RemapBlipIds(blips));
}

// ---- Calculation options ----------------------------------------------------------

void TXLSWorkbook::ReadCalcOptions() {
  if (Sheets.Count() == 0) return;
  TRecordStorageSheet& r = Sheets[0]->Records;
  // An unknown stored mode leaves CalcMode as it was.
  switch (r.CalcMode()) {
    case 0: OptionsDialog.CalcMode = cmManual; break;
    case 1: OptionsDialog.CalcMode = cmAutomatic; break;
    case 0xFFFF: OptionsDialog.CalcMode = cmAutoExTables; break;
    default: break;
  }
  // The setter brings the count into 1 to 0x7FFF: a stored 0 becomes 1 and 40000 becomes 32767.
  OptionsDialog.SetCalcCount(r.CalcCount());
  OptionsDialog.Delta = r.Delta();
  // The stored sense is reversed, 0 standing for R1C1; WriteCalcOptions turns it round again.
  OptionsDialog.R1C1Mode = r.RefMode() == 0;
  OptionsDialog.Iteration = r.Iteration();
  OptionsDialog.SaveRecalc = r.SaveRecalc();
}

void TXLSWorkbook::WriteCalcOptions() {
  // Reading takes the first sheet alone, but writing goes to all of them, so values that differed
  // between sheets are made equal.
  for (int i = 0; i < Sheets.Count(); ++i) {
    TRecordStorageSheet& r = Sheets[i]->Records;
    r.SetCalcMode(OptionsDialog.CalcMode == cmManual ? 0 : OptionsDialog.CalcMode == cmAutomatic ? 1 : 0xFFFF);
    r.SetCalcCount(OptionsDialog.CalcCount());
    r.SetRefMode(OptionsDialog.R1C1Mode ? 0 : 1);
    r.SetIteration(OptionsDialog.Iteration);
    r.SetSaveRecalc(OptionsDialog.SaveRecalc);
    // The delta goes back too, so that a loaded value survives a save.
    r.SetDelta(OptionsDialog.Delta);
  }
}

// ---- Formula handler's lookups --------------------------------------------------------

void TXLSWorkbook::SheetIndexByName(const std::u16string& name, int& index, int& count) const {
  TSheet* s = Sheets.FindByName(name);
  // Only worksheets are searched. A name not found among them gives index -1 and count 0;
  // otherwise both numbers count chart sheets too.
  index = s ? FileSheetIndex(Sheets.IndexOf(s)) : -1;
  count = s ? FileSheetCount() : 0;
}

int TXLSWorkbook::FileSheetIndex(int sheet) const {
  // Without chart sheets the two numberings agree, and a number out of range is handed back
  // unchanged.
  if (ChartSheets.Count() == 0 || sheet < 0 || sheet >= Sheets.Count()) return sheet;
  // The writer puts each chart sheet before the first worksheet that came after it in the file.
  int position = INT_MIN;
  // The running maximum keeps worksheets in list order even if one has a lower Position than the
  // sheet before it, so file numbers always rise.
  for (int i = 0; i <= sheet; ++i) position = std::max(position, Sheets[i]->Position);
  int charts = 0;
  // With worksheets at Position 0 and 2 and a chart whose SheetIndex is 1, the first worksheet
  // gets 0 and the second 1 + 1 = 2, which leaves file number 1 to the chart.
  for (int c = 0; c < ChartSheets.Count(); ++c) charts += ChartSheets.GetItem(c).SheetIndex <= position ? 1 : 0;
  return sheet + charts;
}

int TXLSWorkbook::WorksheetOfFileSheet(int fileSheet) const {
  if (ChartSheets.Count() == 0) return fileSheet >= 0 && fileSheet < Sheets.Count() ? fileSheet : -1;
  // The inverse is found by trying each worksheet, so it cannot drift from FileSheetIndex; a
  // number that none of them has belongs to a chart sheet or to nothing.
  for (int i = 0; i < Sheets.Count(); ++i)
    if (FileSheetIndex(i) == fileSheet) return i;
  return -1;
}

void TXLSWorkbook::GetText(int kind, int sheet, int col, int row, std::u16string& text) {
  const int worksheet = WorksheetOfFileSheet(sheet);
  if (worksheet < 0) {
    // A chart sheet has a name and no cells.
    if (kind != 0 || sheet < 0 || sheet >= FileSheetCount()) return;
    // Places not taken by a worksheet belong to chart sheets. In a file of worksheet, chart,
    // worksheet, chart, number 3 has one chart place before it and so takes order[1].
    std::vector<bool> worksheetAt(static_cast<size_t>(FileSheetCount()), false);
    for (int i = 0; i < Sheets.Count(); ++i) worksheetAt[static_cast<size_t>(FileSheetIndex(i))] = true;
    size_t chart = 0;
    for (int k = 0; k < sheet; ++k) chart += worksheetAt[static_cast<size_t>(k)] ? 0 : 1;
    // The charts stand in the file in the order of their list.
    std::vector<const TSheetChart*> order;
    for (int c = 0; c < ChartSheets.Count(); ++c) order.push_back(&ChartSheets.GetItem(c));
    // The sort must be stable: charts with the same SheetIndex stand before the same worksheet and
    // keep the order of their list.
    std::stable_sort(order.begin(), order.end(),
                     [](const TSheetChart* a, const TSheetChart* b) { return a->SheetIndex < b->SheetIndex; });
    if (chart < order.size()) text = order[chart]->Name;
    return;
  }
  // For an invalid cell or another kind the caller's text is left as it was.
  if (kind == 0)
    text = Sheets[worksheet]->GetName();
  else if (kind == 1 && ValidCell(col, row))
    text = Sheets[worksheet]->GetCellText(col, row);
}

// ---- Cell operations ------------------------------------------------------------------

void TXLSWorkbook::DeleteCells(int sheet, int col1, int row1, int col2, int row2) {
  // The sheet number is used as it comes, here and in TransferCells, so the caller must pass one
  // that exists.
  Sheets[sheet]->DeleteCells(col1, row1, col2, row2);
}

void TXLSWorkbook::CopyCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol,
                             int dstRow, unsigned options) {
  TransferCells(srcSheet, col1, row1, col2, row2, dstSheet, dstCol, dstRow, options, false);
}

void TXLSWorkbook::MoveCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol,
                             int dstRow, unsigned options) {
  TransferCells(srcSheet, col1, row1, col2, row2, dstSheet, dstCol, dstRow, options, true);
}

void TXLSWorkbook::TransferCells(int srcSheet, int col1, int row1, int col2, int row2, int dstSheet, int dstCol,
                                 int dstRow, unsigned options, bool move) {
  if (srcSheet == dstSheet && col1 == dstCol && row1 == dstRow) return;
  NormalizeArea(col1, row1, col2, row2);
  // The area is clipped to the grid, and one that lies wholly outside it ends the call without any
  // change.
  col1 = std::max(col1, 0);
  row1 = std::max(row1, 0);
  col2 = std::min(col2, MaxColumn);
  row2 = std::min(row2, MaxRow);
  if (col1 > col2 || row1 > row2) return;
  TSheet* src = Sheets[srcSheet];
  TSheet* dst = Sheets[dstSheet];
  // The offsets are counted from the clipped corner. An area starting at column 1, row 3 with its
  // target at column 4, row 10 shifts by 3 columns and 7 rows.
  const int dCol = dstCol - col1, dRow = dstRow - row1;
  // Moving part of a merged area is refused before anything moves.
  if (move && (options & 0x100)) src->MergedCells.CheckWhole(col1, row1, col2, row2);
  // The options choose what goes along: 0x08 cells, 0x10 shapes, 0x40 conditional formats, 0x80
  // validations, 0x100 merged areas. The bits 0x01, 0x02 and 0x04 matter for formula cells only,
  // so they have no effect without 0x08.
  if (options & 0x08) {
    // Everything is taken (or cloned) before anything is stored, so that an
    // overlapping copy on one sheet never copies a copied cell again.
    std::vector<std::unique_ptr<TCell>> cells;
    // The keys are gathered before any cell is taken, because TakeCell removes cells from the very
    // collection the iterator walks.
    std::vector<uint32_t> keys;
    src->Cells.ResetIterator();
    while (TCell* c = src->Cells.Next())
      if (c->Col() >= col1 && c->Col() <= col2 && c->Row() >= row1 && c->Row() <= row2) keys.push_back(c->Key);
    for (uint32_t k : keys) {
      // The key holds the column in its low 8 bits and the row above them: 0x0302 is column 2, row
      // 3.
      int col = static_cast<int>(k & 0xFF), row = static_cast<int>(k >> 8);
      // A move takes the cell itself out of the source sheet, while a copy clones it and leaves
      // the source alone. Either way the vector owns the cells until they are stored.
      cells.push_back(move ? src->TakeCell(col, row) : src->Cells.Find(k)->Clone());
    }
    // The tokens are adjusted in the layout they are stored in, which a change
    // of Version leaves as it was until the workbook is saved.
    const bool biff8 = FFormulas.Version() == xvExcel97 || FFormulas.Version() <= xvExcelUnknown;
    for (auto& c : cells) {
      // Without 0x01 formulas travel with their tokens as they are; 0x02 and 0x04 are passed on to
      // AdjustCell.
      if ((options & 0x01) && c->IsFormula()) {
        auto* f = static_cast<TFormulaCell*>(c.get());
        try {
          AdjustCell(biff8, f->Data.data(), static_cast<int>(std::min<size_t>(f->TokenLength, f->Data.size())),
                     options & 0x02, options & 0x04, dRow, dCol);
        } catch (const EXLSError&) {
          // Tokens the decoder cannot walk are copied unchanged.
        }
      }
      // Targets are computed by column and row: nothing carries into the next row.
      int col = c->Col() + dCol, row = c->Row() + dRow;
      // A cell whose target lies outside the grid is dropped, and in a move it has already left
      // the source. Column 250 shifted by 10 would be 260, more than the key's column bits can
      // hold.
      if (ValidCell(col, row))
        dst->StoreCell(col, row, std::move(c));
      else
        dst->DropCell(std::move(c));
    }
  }
  if (options & 0x10) {
    if (src == dst) {
      if (move)
        src->Drawing->MoveShapesInArea(col1, row1, col2, row2, dstCol, dstRow);
      else
        src->Drawing->CopyShapesInArea(col1, row1, col2, row2, dstCol, dstRow);
    } else {
      // The copies keep the anchors of their sources.
      std::vector<TShape*> shapes;
      src->Drawing->GetShapesInArea(shapes, col1, row1, col2, row2);
      dst->Drawing->AddShapeCopies(shapes);
      if (move) {
        // The sheet lets go of the shapes first, while the pointers in the list still name live
        // objects; DeleteShapes comes last.
        src->ForgetShapes(shapes);
        src->Drawing->DeleteShapes(shapes);
      }
    }
  }
  // Conditional formats and validations share this path. Between sheets the list points at the
  // source's own items, so the copies are made before a move cuts the area out of them.
  auto areas = [&](TCollectionMoveCopy& from, TCollectionMoveCopy& to) {
    if (src == dst) {
      if (move)
        from.MoveAreaAll(col1, row1, col2, row2, dstCol, dstRow);
      else
        from.CopyAreaAll(col1, row1, col2, row2, dstCol, dstRow);
      return;
    }
    std::vector<TCollectionItemMoveCopy*> list;
    from.GetItemsIntersecting(list, col1, row1, col2, row2);
    to.AddCopies(list, col1, row1, col2, row2, dstCol, dstRow);
    if (move) from.ExcludeListed(list, col1, row1, col2, row2);
  };
  if (options & 0x40) areas(src->ConditionalFormats, dst->ConditionalFormats);
  if (options & 0x80) areas(src->Validations, dst->Validations);
  if (options & 0x100) {
    // Merged areas follow the same pattern with calls of their own: on one sheet they take the
    // offsets, between sheets the target corner.
    if (src == dst) {
      if (!move)
        src->MergedCells.CopyArea(col1, row1, col2, row2, dCol, dRow);
      else
        src->MergedCells.MoveArea(col1, row1, col2, row2, dCol, dRow);
    } else {
      std::vector<TCellArea*> list;
      src->MergedCells.GetIntersecting(list, col1, row1, col2, row2);
      dst->MergedCells.AddCopies(list, col1, row1, col2, row2, dstCol, dstRow);
      if (move) src->MergedCells.ExcludeListed(list, col1, row1, col2, row2);
    }
  }
}

}  // namespace xls

// Worksheets: the sheet list, sheet names, the typed cell interface, cell text,
// the used range, and insertion and deletion of rows and columns.
#include "engine/book/Sheet.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>

#include "engine/cells/FormatSettings.h"
#include "engine/core/RecordBody.h"
#include "engine/core/RTFWrite.h"
#include "engine/book/XLSWorkbook.h"
#include "engine/formula/DecodeFormula.h"
#include "engine/formula/FormulaEvaluator.h"
#include "platform/win/CodePage.h"
#include "platform/win/Unicode.h"

namespace xls {

namespace {

const char* const kWrongType = "Cell is missing/is of wrong type";

std::u16string Widen(const std::string& s) {
  std::u16string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(c);
  return out;
}

std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }

// An array formula's cached result as the FORMULA record keeps it: a double,
// or a type byte and a value byte marked by 0xFFFF in bytes 6 and 7.
bool ArrayResultIsNumber(const std::array<uint8_t, 8>& r) { return !(r[6] == 0xFF && r[7] == 0xFF); }

// An error cell's value as the calculation knows it: a code outside the seven is #N/A there.
TCellErrorValue KnownError(TCellErrorValue v) { return v == cevNone ? cevNA : v; }

double ArrayResultNumber(const std::array<uint8_t, 8>& r) {
  double v;
  std::memcpy(&v, r.data(), 8);
  return v;
}

}  // namespace

// ---- Names ------------------------------------------------------------------

int TBasicSheet::Index() const { return FOwner->IndexOf(static_cast<const TSheet*>(this)); }

void TBasicSheet::SetName(const std::u16string& name) {
  std::u16string upper = win::UpperCaseWide(name);
  if (win::UpperCaseWide(FName) == upper) return;
  for (int i = 0; i < FOwner->Count(); ++i) {
    TSheet* other = FOwner->GetItem(i);
    if (other != this && win::UpperCaseWide(other->GetName()) == upper)
      throw EXLSError("Sheet name \"" + Narrow(name) + "\" allready exists");
  }
  FName = name;
  // The texts of calculation failures name the sheet.
  FOwner->Owner()->FormulasChanged();
}

// ---- Sheet list ---------------------------------------------------------------

TSheets::TSheets(TXLSWorkbook* owner) : SST(&owner->Fonts), FOwner(owner) {}

TSheets::~TSheets() { Clear(); }

void TSheets::IndexOutOfBounds(int index) {
  throw EXLSError("List index out of bounds (" + std::to_string(index) + ")");
}

int TSheets::IndexOf(const TSheet* sheet) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[i].get() == sheet) return i;
  return -1;
}

TSheet* TSheets::Add(uint8_t kind) {
  int id = FNextId++;
  auto sheet = std::make_unique<TSheet>(this, id);
  sheet->Kind = kind;
  // Generated names skip numbers another sheet already has, so that no two
  // sheets of a workbook share a name.
  int n = id + 1;
  while (FindByName(u"Sheet" + Widen(std::to_string(n)))) ++n;
  sheet->SetNameUnchecked(u"Sheet" + Widen(std::to_string(n)));
  FItems.push_back(std::move(sheet));
  FOwner->FormulasChanged();
  return FItems.back().get();
}

void TSheets::Clear() {
  // The string table goes first, all at once: the cells then have no
  // references left to give back one by one.
  SST.Clear();
  for (auto& s : FItems) s->ClearAfterStrings();
  FItems.clear();
  FOwner->FormulasChanged();
}

TSheet* TSheets::Reset() {
  Clear();
  return Add(0);
}

TSheet* TSheets::FindByName(const std::u16string& name) const {
  std::u16string upper = win::UpperCaseWide(name);
  for (auto& s : FItems)
    if (win::UpperCaseWide(s->GetName()) == upper) return s.get();
  return nullptr;
}

// ---- Sheet --------------------------------------------------------------------

TSheet::TSheet(TSheets* owner, int id)
    : TBasicSheet(owner, id),
      Validations(this, owner->Owner()->FormulaHandler()),
      Hyperlinks(this, owner->Owner()->FormulaHandler()),
      ConditionalFormats(this, owner->Owner()->FormulaHandler()),
      AutoFilters(this, &owner->Owner()->FormulaHandler()->InternalNames(), [this] { return Index(); },
                  [this](uint32_t comboId) { ControlsObjects->ComboBoxes.DeleteById(static_cast<int>(comboId)); }),
      MergedCells(this),
      Columns(&owner->Owner()->Formats),
      Rows(&owner->Owner()->Formats),
      Formats(&owner->Owner()->Formats),
      ApplyFormat(Formats, &Cells),
      Range([this] { return Index(); }, &Cells, &MergedCells, Formats, owner->Owner()) {
  Records.MakeDefaults();
  PrintSettings.Reset();
  PrintSettings.SetPaperSize(static_cast<TPaperSize>(owner->Owner()->DefaultPaperSize));
  Drawing = std::make_unique<TEscherDrawing>(&owner->Owner()->MSOPictures, &owner->Owner()->Fonts,
                                             &owner->Owner()->DrawingNames);
  DrawingObjects = std::make_unique<TDrawingObjects>(Drawing.get());
  ControlsObjects = std::make_unique<TControlObjects>(Drawing.get());
  Charts = std::make_unique<TDrwCharts>(Drawing.get(), owner->Owner()->FormulaHandler(), [this] { return GetName(); });
  Drawing->OnShapeRead = [this](TEscherDrawing& drawing, TShape& shape) { ShapeRead(drawing, shape); };
  Hyperlinks.ShortPathName = ShortPathOf;
  Columns.OnChange = [this](TCellFormat* f, int col) { ApplyColumnFormat(f, col); };
  Rows.OnChange = [this](TCellFormat* f, int row) { ApplyRowFormat(f, row); };
}

TSheet::~TSheet() {
  // String cells hold references on the shared strings; the table may outlive us.
  Cells.ResetIterator();
  while (TCell* c = Cells.Next()) ReleaseCellString(c);
  Cells.Clear();
}

TXLSWorkbook* TSheet::Workbook() const { return FOwner->Owner(); }

void TSheet::FormulasChanged() {
  if (TXLSWorkbook* wb = Workbook()) wb->FormulasChanged();
}

void TSheet::CellsChanged() {
  FDimensionsDirty = true;
  FormulasChanged();
}

// The file system here keeps no short names: a path whose every part is
// already an 8.3 name of plain characters is its own short form (as other
// programs write it into a file link); any other has none.
std::string TSheet::ShortPathOf(const std::u16string& path) {
  const std::u16string_view bad = u"\"*+,:;<=>?[]|";
  size_t part = 0, start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != u'\\' && path[i] != u'/') continue;
    std::u16string_view name(path.data() + start, i - start);
    bool drive = part == 0 && name.size() == 2 && name[1] == u':' && std::isalpha(name[0] < 0x80 ? name[0] : 0);
    if (!(name.empty() && part == 0) && name != u"." && name != u".." && !drive) {
      size_t dot = name.find(u'.');
      size_t stem = std::min(dot, name.size()), ext = dot == std::u16string_view::npos ? 0 : name.size() - dot - 1;
      if (stem == 0 || stem > 8 || ext > 3 || (dot != std::u16string_view::npos && name.find(u'.', dot + 1) != std::u16string_view::npos))
        return "";
      for (char16_t c : name)
        if (c <= 0x20 || c >= 0x7F || bad.find(c) != std::u16string_view::npos) return "";
    }
    ++part;
    start = i + 1;
  }
  return std::string(path.begin(), path.end());
}

// Only shapes at the top of the drawing become items; a shape inside a group
// belongs to its group. The shape just read is the last one of its group.
void TSheet::ShapeRead(TEscherDrawing& drawing, TShape& shape) {
  int n = drawing.GetShapeCount();
  auto* anchored = dynamic_cast<TShapeClientAnchor*>(&shape);
  if (!anchored || n == 0 || drawing.GetShape(n - 1) != &shape) return;
  TShapeOutsideMso* object = shape.Object.get();
  if (shape.IsNote())
    DrawingObjects->Notes.AddFromShape(anchored);
  else if (dynamic_cast<TShapeControlComboBox*>(object))
    ControlsObjects->ComboBoxes.AddFromShape(anchored);
  else if (dynamic_cast<TShapeControlListBox*>(object))
    ControlsObjects->ListBoxes.AddFromShape(anchored);
  else if (dynamic_cast<TShapeControlButton*>(object))
    ControlsObjects->Buttons.AddFromShape(anchored);
  else if (dynamic_cast<TShapeControlCheckBox*>(object))
    ControlsObjects->CheckBoxes.AddFromShape(anchored);
  else if (dynamic_cast<TShapeControlRadioButton*>(object))
    ControlsObjects->RadioButtons.AddFromShape(anchored);
  else if (dynamic_cast<TShapeOutsideMsoChart*>(object))
    try {
      Charts->AddFromShape(anchored);
    } catch (const EXLSError&) {
      // A chart whose records the object model does not know stays in the
      // drawing, written back as read, without an item.
    }
  else if (shape.ShapeType == 202)
    DrawingObjects->Texts.AddFromShape(anchored);
  else if (shape.ShapeType == 75)
    DrawingObjects->Pictures.AddFromShape(anchored);
}

void TSheet::ForgetShapes(const std::vector<TShape*>& shapes) { ForgetShapes(&shapes); }

// Without a list: every item.
void TSheet::ForgetShapes(const std::vector<TShape*>* shapes) {
  auto forget = [&](auto& items) {
    for (int i = items.Count() - 1; i >= 0; --i) {
      TShape* bound = items.Items(i)->BoundShape();
      // The collection's own Delete of a control takes its shape too.
      using Item = std::remove_pointer_t<decltype(items.Items(i))>;
      if (!shapes || std::find(shapes->begin(), shapes->end(), bound) != shapes->end())
        static_cast<TDrwCollection<Item>&>(items).Delete(i);
    }
  };
  forget(DrawingObjects->Texts);
  forget(DrawingObjects->Notes);
  forget(DrawingObjects->Basics);
  forget(DrawingObjects->AutoShapes);
  forget(DrawingObjects->Pictures);
  forget(ControlsObjects->ListBoxes);
  forget(ControlsObjects->ComboBoxes);
  forget(ControlsObjects->Buttons);
  forget(ControlsObjects->CheckBoxes);
  forget(ControlsObjects->RadioButtons);
  for (int i = Charts->Count() - 1; i >= 0; --i)
    if (!shapes || std::find(shapes->begin(), shapes->end(), Charts->Items(i)->BoundShape()) != shapes->end())
      Charts->Delete(i);
}
TSST2& TSheet::SST() const { return FOwner->SST; }

void TSheet::ReleaseCellString(TCell* cell) {
  if (cell && cell->Kind() == ckString) {
    auto* s = static_cast<TStringCell*>(cell);
    if (s->Entry) SST().Release(s->Entry);
    s->Entry = nullptr;
  }
}

void TSheet::Clear() { ClearParts(true); }

void TSheet::ClearParts(bool releaseStrings) {
  SheetProtection = AllSheetProtections;
  FileSheetProtection = AllSheetProtections;
  Records.Clear();
  Records.MakeDefaults();
  PrintSettings.Reset();
  Pane.Reset();
  SelectedAreas.Clear();
  Selection.Reset();
  Validations.Clear();
  Hyperlinks.Clear();
  ConditionalFormats.Clear();
  AutoFilters.Clear();
  // The drawing goes as a whole: the items only let go of their shapes.
  ForgetShapes(nullptr);
  Drawing->Clear();
  Loaded = 0;
  MergedCells.Clear();
  Columns.Clear();
  Rows.Clear();
  if (releaseStrings) {
    Cells.ResetIterator();
    while (TCell* c = Cells.Next()) ReleaseCellString(c);
  }
  Cells.Clear();
  FDimensionsDirty = false;
  FormulasChanged();
}

void TSheet::Assign(const TSheet& other) {
  SetDefaultColWidth(other.DefaultColWidth());
  SetDefaultRowHeight(other.DefaultRowHeight());
  SetOptions(other.Options());
  SetWorkspaceOptions(other.WorkspaceOptions());
  SheetProtection = other.SheetProtection;
  SetZoom(other.Zoom());
  SetZoomPreview(other.ZoomPreview());
  RecalcFormulas = other.RecalcFormulas;
  Hidden = other.Hidden;
  PrintSettings.Assign(other.PrintSettings);
  Hyperlinks.Clear();
  for (int i = 0; i < other.Hyperlinks.Count(); ++i) Hyperlinks.Add()->Assign(*other.Hyperlinks.GetItem(i));
  MergedCells.Clear();
  for (int i = 0; i < other.MergedCells.Count(); ++i) {
    const TCellArea* a = other.MergedCells.GetItem(i);
    MergedCells.AddArea(a->Col1, a->Row1, a->Col2, a->Row2);
  }
}

uint16_t TSheet::DefaultRowHeight() const {
  TRecordBlock* r = Records.DefaultRowHeight();
  return r ? r->GetWord(2) : 255;
}

void TSheet::SetDefaultRowHeight(uint16_t v) {
  TRecordBlock* r = Records.DefaultRowHeight();
  if (!r) return;
  r->SetWord(2, v);
  uint16_t flags = r->GetWord(0);
  r->SetWord(0, v != 255 ? (flags | 1) : (flags & ~1u));
}

TSheetOptions TSheet::Options() const {
  TRecordBlock* w = Records.Window2();
  uint16_t bits = w ? w->GetWord(0) : 0;
  TSheetOptions o = 0;
  if (bits & 0x01) o |= soShowFormulas;
  if (bits & 0x02) o |= soGridlines;
  if (bits & 0x04) o |= soRowColHeadings;
  if (bits & 0x08) o |= soFrozenPanes;
  if (bits & 0x10) o |= soShowZeros;
  return o;
}

void TSheet::SetOptions(TSheetOptions o) {
  TRecordBlock* w = Records.Window2();
  if (!w) return;
  uint16_t bits = 0x04A0;
  if (o & soShowFormulas) bits |= 0x01;
  if (o & soGridlines) bits |= 0x02;
  if (o & soRowColHeadings) bits |= 0x04;
  if (o & soFrozenPanes) bits |= 0x08;
  if (o & soShowZeros) bits |= 0x10;
  w->SetWord(0, bits);
}

namespace {
const struct {
  TWorkspaceOptionBits Option;
  uint16_t Bit;
} kWsBool[] = {{woShowAutoBreaks, 0x0001}, {woApplyStyles, 0x0020}, {woRowSumsBelow, 0x0040},
               {woColSumsRight, 0x0080},   {woFitToPage, 0x0100},   {woOutlineSymbols, 0x0400}};
}  // namespace

TWorkspaceOptions TSheet::WorkspaceOptions() const {
  uint16_t bits = Records.WsBool();
  TWorkspaceOptions o = 0;
  for (auto& m : kWsBool)
    if (bits & m.Bit) o |= m.Option;
  return o;
}

void TSheet::SetWorkspaceOptions(TWorkspaceOptions o) {
  uint16_t bits = 0;
  for (auto& m : kWsBool)
    if (o & m.Option) bits |= m.Bit;
  Records.SetWsBool(bits);
}

uint16_t TSheet::Zoom() const {
  TRecordBlock* w = Records.Window2();
  return w ? w->GetWord(12) : 0;
}
void TSheet::SetZoom(uint16_t v) {
  if (TRecordBlock* w = Records.Window2()) w->SetWord(12, v);
}
uint16_t TSheet::ZoomPreview() const {
  TRecordBlock* w = Records.Window2();
  return w ? w->GetWord(10) : 0;
}
void TSheet::SetZoomPreview(uint16_t v) {
  if (TRecordBlock* w = Records.Window2()) w->SetWord(10, v);
}

// ---- Storing cells --------------------------------------------------------------

void TSheet::PosOutOfRange(int col, int row) {
  throw EXLSError("Cell position out of range (" + std::to_string(col) + ":" + std::to_string(row) + ")");
}

// Inline in the setters: a cell set after the last one of its row, as a sheet
// is mostly filled, goes to the row's end without the search of Exchange and
// without a replaced cell to hand back.
[[gnu::always_inline]] inline void TSheet::PutNew(int col, int row, std::unique_ptr<TCell> cell) {
  const uint32_t key = MakeCellKey(col, row);
  if (!Cells.AppendToRow(key, cell)) ReleaseReplaced(Cells.Exchange(key, std::move(cell), true));
  CellsChanged();
}

void TSheet::PutFile(int col, int row, std::unique_ptr<TCell> cell) {
  CheckPos(col, row);
  const uint32_t key = MakeCellKey(col, row);
  if (!Cells.AppendToRow(key, cell)) ReleaseReplaced(Cells.Exchange(key, std::move(cell), false));
  if (!Loaded) FDimensionsDirty = true;
  FormulasChanged();
}

void TSheet::ReleaseReplaced(std::unique_ptr<TCell> old) {
  if (!old) return;
  TSSTEntry* entry = old->Kind() == ckString ? static_cast<TStringCell*>(old.get())->Entry : nullptr;
  old.reset();
  if (entry) SST().Release(entry);
}

TCell* TSheet::GetCell(int col, int row) {
  CheckPos(col, row);
  return Cells.Find(MakeCellKey(col, row));
}

TCellKind TSheet::GetCellKind(int col, int row) {
  TCell* c = GetCell(col, row);
  return c ? c->Kind() : ckNone;
}

int32_t TSheet::GetCellInteger(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckInteger) return static_cast<TIntegerCell*>(c)->Value;
  if (c && c->Kind() == ckFloat) {
    // Halves go to the even neighbour (the default rounding mode).
    double r = std::nearbyint(static_cast<TFloatCell*>(c)->Value);
    if (r >= -2147483648.0 && r <= 2147483647.0) return static_cast<int32_t>(r);
  }
  throw EXLSError(kWrongType);
}

void TSheet::SetCellInteger(int col, int row, int32_t value) {
  CheckPos(col, row);
  PutNew(col, row, std::make_unique<TIntegerCell>(0, value, DefaultCellXF(col, row), Formats));
}

double TSheet::GetCellFloat(int col, int row) {
  TCell* c = GetCell(col, row);
  if (!c) return 0;
  switch (c->Kind()) {
    case ckFloat: return static_cast<TFloatCell*>(c)->Value;
    case ckInteger: return static_cast<TIntegerCell*>(c)->Value;
    case ckNumberFormula: return static_cast<TNumberFormulaCell*>(c)->Result;
    case ckArrayFormula: {
      auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
      return ArrayResultIsNumber(r) ? ArrayResultNumber(r) : 0;
    }
    default: return 0;
  }
}

void TSheet::SetCellFloat(int col, int row, double value) {
  CheckPos(col, row);
  PutNew(col, row, std::make_unique<TFloatCell>(0, value, DefaultCellXF(col, row), Formats));
}

bool TSheet::GetCellBoolean(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckBoolean) return static_cast<TBooleanCell*>(c)->Value != 0;
  throw EXLSError(kWrongType);
}

void TSheet::SetCellBoolean(int col, int row, bool value) {
  CheckPos(col, row);
  PutNew(col, row, std::make_unique<TBooleanCell>(0, value ? 1 : 0, DefaultCellXF(col, row), Formats));
}

void TSheet::SetCellError(int col, int row, TCellErrorValue value) {
  CheckPos(col, row);
  PutNew(col, row, std::make_unique<TErrorCell>(0, value, DefaultCellXF(col, row), Formats));
}

std::u16string TSheet::GetCellString(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckString) return SST().GetText(static_cast<TStringCell*>(c)->Entry);
  return {};
}

void TSheet::SetCellString(int col, int row, const std::u16string& text) {
  CheckPos(col, row);
  TSSTEntry* e = SST().AddText(text);
  int xf = DefaultCellXF(col, row);
  try {
    PutNew(col, row, std::make_unique<TStringCell>(0, e, xf, Formats));
  } catch (...) {
    SST().Release(e);
    throw;
  }
}

double TSheet::GetCellDateTime(int col, int row) {
  TCell* c = GetCell(col, row);
  if (!c) return 0;
  switch (c->Kind()) {
    case ckFloat: return static_cast<TFloatCell*>(c)->Value;
    case ckInteger: return static_cast<TIntegerCell*>(c)->Value;
    case ckNumberFormula: return static_cast<TNumberFormulaCell*>(c)->Result;
    default: return 0;
  }
}

void TSheet::SetCellDateTime(int col, int row, double serial) {
  SetCellFloat(col, row, serial);
  std::string time = FormatSettings().ShortTimeFormat;
  std::string lower = time;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (size_t at = lower.find("ampm"); at != std::string::npos) time.insert(at + 2, "/");
  double whole = std::trunc(serial);
  double frac = serial - whole;
  std::string mask;
  if (whole > 0 && frac > 0)
    mask = FormatSettings().ShortDateFormat + " " + time;
  else if (whole > 0)
    mask = FormatSettings().ShortDateFormat;
  else if (frac > 0)
    mask = time;
  else
    return;
  GetCell(col, row)->SetNumberFormat(Widen(mask));
}

// ---- Formulas -------------------------------------------------------------------

void TSheet::SetCellFormula(int col, int row, const std::string& text) {
  CheckPos(col, row);
  if (!text.empty() && text[0] == '=') throw EXLSError("A formula can not start with \"=\"");
  std::vector<uint8_t> buffer(Workbook()->MaxRecordSize());
  int tokens = 0;
  TNameSheetScope names(*Workbook()->FormulaHandler(), Workbook()->FileSheetIndex(Index()) + 1);
  int length = Workbook()->FormulaHandler()->EncodeCellFormula(win::MultiByteToWide(text), buffer.data(),
                                                               static_cast<int>(buffer.size()), tokens);
  if (length < 0 || length > static_cast<int>(buffer.size()) || tokens > length)
    throw EXLSError("[int] Formula too long");
  PutNew(col, row,
         std::make_unique<TNumberFormulaCell>(0, buffer.data(), length, tokens, DefaultCellXF(col, row), Formats));
}

TFormulaCell* TSheet::FormulaCellAt(int col, int row, const char* notFormula) {
  TCell* c = GetCell(col, row);
  if (!c) throw EXLSError("Formula cell is missing");
  if (!c->IsFormula()) throw EXLSError(notFormula);
  return static_cast<TFormulaCell*>(c);
}

template <class C, class V>
void TSheet::ReplaceFormula(int col, int row, TFormulaCell* old, V value) {
  Formats->AddUse(old->Format);
  auto cell = std::make_unique<C>(0, old->Data.data(), old->DataSize(), old->TokenLength, old->FormatIndex(), Formats);
  cell->Result = value;
  cell->Calculated = old->Calculated;
  cell->Table = std::move(old->Table);
  Cells.PutPlain(MakeCellKey(col, row), std::move(cell));
  CellsChanged();
}

// A cell of an array formula answers the getter of the kind of its own value.
double TSheet::GetFormulaNumber(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckNumberFormula) return static_cast<TNumberFormulaCell*>(c)->Result;
  if (c && c->Kind() == ckArrayFormula) {
    const auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
    if (ArrayResultIsNumber(r)) return ArrayResultNumber(r);
  }
  throw EXLSError(kWrongType);
}

std::u16string TSheet::GetFormulaString(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckStringFormula) return static_cast<TStringFormulaCell*>(c)->Result;
  if (c && c->Kind() == ckArrayFormula) {
    const auto* a = static_cast<TArrayFormulaCell*>(c);
    if (!ArrayResultIsNumber(a->Result) && (a->Result[0] == 0 || a->Result[0] == 3))
      return a->Result[0] == 0 ? a->Text : std::u16string();
  }
  throw EXLSError(kWrongType);
}

bool TSheet::GetFormulaBoolean(int col, int row) {
  TCell* c = GetCell(col, row);
  if (c && c->Kind() == ckBooleanFormula) return static_cast<TBooleanFormulaCell*>(c)->Result != 0;
  if (c && c->Kind() == ckArrayFormula) {
    const auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
    if (!ArrayResultIsNumber(r) && r[0] == 1) return r[2] != 0;
  }
  throw EXLSError(kWrongType);
}

namespace {
// Array cells keep their ARRAY record; their result changes in place.
void SetArrayResult(TArrayFormulaCell* a, uint8_t type, uint8_t value) {
  a->Result = {type, 0, value, 0, 0, 0, 0xFF, 0xFF};
  a->Text.clear();
}
}  // namespace

void TSheet::SetFormulaNumber(int col, int row, double value) {
  // Set by hand (not by a calculation), the result is a change.
  FormulasChanged();
  TFormulaCell* f = FormulaCellAt(col, row, "Formula cell is not numeric");
  if (f->Kind() == ckNumberFormula)
    static_cast<TNumberFormulaCell*>(f)->Result = value;
  else if (f->Kind() == ckArrayFormula)
    std::memcpy(static_cast<TArrayFormulaCell*>(f)->Result.data(), &value, 8);
  else
    ReplaceFormula<TNumberFormulaCell>(col, row, f, value);
}

void TSheet::SetFormulaBoolean(int col, int row, bool value) {
  FormulasChanged();
  TFormulaCell* f = FormulaCellAt(col, row, "Formula cell is not boolean");
  if (f->Kind() == ckBooleanFormula)
    static_cast<TBooleanFormulaCell*>(f)->Result = value;
  else if (f->Kind() == ckArrayFormula)
    SetArrayResult(static_cast<TArrayFormulaCell*>(f), 1, value);
  else
    ReplaceFormula<TBooleanFormulaCell>(col, row, f, static_cast<uint8_t>(value));
}

void TSheet::SetFormulaString(int col, int row, const std::u16string& value) {
  FormulasChanged();
  TFormulaCell* f = FormulaCellAt(col, row, "TODO, create a formula string cell");
  if (f->Kind() == ckStringFormula)
    static_cast<TStringFormulaCell*>(f)->Result = value;
  else if (f->Kind() == ckArrayFormula) {
    auto* a = static_cast<TArrayFormulaCell*>(f);
    SetArrayResult(a, value.empty() ? 3 : 0, 0);
    a->Text = value;
  } else {
    ReplaceFormula<TStringFormulaCell>(col, row, f, value);
  }
}

void TSheet::SetFormulaError(int col, int row, TCellErrorValue value) {
  FormulasChanged();
  TFormulaCell* f = FormulaCellAt(col, row, "TODO, create a formula error cell");
  if (f->Kind() == ckErrorFormula) {
    static_cast<TErrorFormulaCell*>(f)->Result = value;
    static_cast<TErrorFormulaCell*>(f)->OtherCode = 0;
  } else if (f->Kind() == ckArrayFormula)
    SetArrayResult(static_cast<TArrayFormulaCell*>(f), 2, ErrorValueToCode(value));
  else
    ReplaceFormula<TErrorFormulaCell>(col, row, f, value);
}

void TSheet::Calculate() {
  TXLSWorkbook* wb = Workbook();
  if (wb && wb->ResultsStand()) {
    if (FCalculatedIn == wb->ResultsSet()) return;
  } else {
    TSheets* all = wb ? &wb->Sheets : nullptr;
    for (int i = 0; all && i < all->Count(); ++i) {
      (*all)[i]->Cells.SetFormulasCalculated(0);
      (*all)[i]->FCalculateFailures.clear();
    }
    if (!all) Cells.SetFormulasCalculated(0);
    if (wb) wb->BeginResults();
  }
  // Positions first, a few thousand at a time: results stored on the way may
  // replace cells, and calculating may walk the cells too. A list of them all
  // would take fresh memory, which costs more here than the walk.
  std::vector<std::pair<int, int>> formulas;
  formulas.reserve(4096);
  TCellCalculation calculation(Workbook()->FormulaContext(), Index());
  int fromCol = 0, fromRow = 0;
  for (bool more = true; more;) {
    formulas.clear();
    Cells.SeekIterator(fromCol, fromRow);
    while (formulas.size() < 4096) {
      TCell* c = Cells.Next();
      if (!c) {
        more = false;
        break;
      }
      if (c->IsFormula()) formulas.emplace_back(c->Col(), c->Row());
    }
    if (!formulas.empty()) fromCol = formulas.back().first + 1, fromRow = formulas.back().second;
    for (auto [col, row] : formulas) {
      try {
        calculation.Calculate(col, row);
      } catch (const std::exception&) {
        // Kept for the cell's getters; the other cells go on.
      }
    }
  }
  if (wb && wb->ResultsStand()) FCalculatedIn = wb->ResultsSet();
}

void TSheet::NoteCalculateFailure(int col, int row, const std::string& message, bool keepsResult) {
  if (!ValidCell(col, row)) return;
  TCell* c = Cells.FindAt(col, row);
  if (!c || !c->IsFormula()) return;
  static_cast<TFormulaCell*>(c)->Calculated = keepsResult ? kCalculationFailed : 1;
  FCalculateFailures[MakeCellKey(col, row)] = message;
}

const std::string* TSheet::CalculateFailure(int col, int row) const {
  if (!ValidCell(col, row)) return nullptr;
  auto it = FCalculateFailures.find(MakeCellKey(col, row));
  return it == FCalculateFailures.end() ? nullptr : &it->second;
}

void TSheet::RaiseCalculateFailure(int col, int row) const {
  const std::string* failure = CalculateFailure(col, row);
  if (!failure) return;
  char head[64];
  std::snprintf(head, sizeof head, " (%d:%d:%d)\r\"", Index(), col, row);
  throw EXLSError("Calculate error on cell " + Narrow(GetName()) + "!" + ColRowToRefStr(col, row, false, false) +
                  head + *failure + "\"");
}

void TSheet::GetCellValue(int col, int row, TFormulaValue& v) { CellValue(GetCell(col, row), v); }

void TSheet::CellValue(TCell* c, TCellKind kind, TFormulaValue& v) {
  if (!c) {
    FormulaValueSetError(v, cevNA);
    return;
  }
  switch (kind) {
    case ckInteger: FormulaValueSetFloat(v, static_cast<TIntegerCell*>(c)->Value); break;
    case ckFloat: FormulaValueSetFloat(v, static_cast<TFloatCell*>(c)->Value); break;
    case ckString: FormulaValueSetString(v, SST().GetText(static_cast<TStringCell*>(c)->Entry)); break;
    case ckBoolean: FormulaValueSetBoolean(v, static_cast<TBooleanCell*>(c)->Value != 0); break;
    // An error the calculation does not know counts as #N/A.
    case ckError: FormulaValueSetError(v, KnownError(static_cast<TErrorCell*>(c)->Value)); break;
    case ckNumberFormula: FormulaValueSetFloat(v, static_cast<TNumberFormulaCell*>(c)->Result); break;
    case ckArrayFormula: {
      const auto* a = static_cast<TArrayFormulaCell*>(c);
      const auto& r = a->Result;
      if (ArrayResultIsNumber(r)) FormulaValueSetFloat(v, ArrayResultNumber(r));
      else if (r[0] == 1) FormulaValueSetBoolean(v, r[2] != 0);
      else if (r[0] == 2) FormulaValueSetError(v, KnownError(ErrorCodeToValue(r[2])));
      else FormulaValueSetString(v, r[0] == 0 ? a->Text : std::u16string());
      break;
    }
    case ckStringFormula: FormulaValueSetString(v, static_cast<TStringFormulaCell*>(c)->Result); break;
    case ckBooleanFormula: FormulaValueSetBoolean(v, static_cast<TBooleanFormulaCell*>(c)->Result != 0); break;
    case ckErrorFormula: FormulaValueSetError(v, KnownError(static_cast<TErrorFormulaCell*>(c)->Result)); break;
    default: FormulaValueSetError(v, cevNA); break;
  }
}

// ---- Cell text ------------------------------------------------------------------

std::u16string TSheet::FloatText(double v) { return Widen(GeneralFloatText(v)); }

std::string TSheet::FractionText(double v, int maxDen) {
  if (v == std::trunc(v) || !std::isfinite(v)) return GeneralFloatText(v);
  // The sign is written apart so that negative values approximate like positive ones.
  std::string sign = v < 0 ? "-" : "";
  v = std::fabs(v);
  std::string head = sign;
  double whole = std::trunc(v);
  if (whole > 0) {
    head += GeneralFloatText(whole) + " ";
    v -= whole;
  }
  long f = 0, e = 1, h = 1, g = 1;
  for (long d = e + g; d <= maxDen; d = e + g) {
    long n = f + h;
    double diff = v * d - n;
    if (std::fabs(diff) <= d * 0.00001) return head + std::to_string(n) + "/" + std::to_string(d);
    if (diff < -d * 0.00001) {
      h = n;
      g = d;
    } else {
      f = n;
      e = d;
    }
  }
  if (g <= maxDen && std::fabs(v * e - f) >= std::fabs(v * g - h)) return head + std::to_string(h) + "/" + std::to_string(g);
  return head + std::to_string(f) + "/" + std::to_string(e);
}

namespace {

// Built-in formats whose stored text is not what spreadsheet programs show for
// their id: what they show instead. A file that gives the id a text of its own
// (a FORMAT record) is shown by that text.
struct ShownBuiltIn {
  int id;
  const char16_t* stored;
  const char* shown;
};
const ShownBuiltIn kShownBuiltIns[] = {
    {5, u"_($#,##0_);($#,##0)", "$#,##0_);($#,##0)"},
    {6, u"_($#,##0_);[Red]($#,##0)", "$#,##0_);[Red]($#,##0)"},
    {7, u"_($#,##0.00_);($#,##0.00)", "$#,##0.00_);($#,##0.00)"},
    {8, u"_($#,##0.00_);[Red]($#,##0.00)", "$#,##0.00_);[Red]($#,##0.00)"},
    {15, u"d-mmm-y", "d-mmm-yy"},
    {17, u"mmmm-yy", "mmm-yy"},
    {20, u"h:mm", "h:mm"},
    {48, u"# #0.0E+0", "##0.0E+0"},
};

}  // namespace

std::u16string TSheet::NumberText(double v, const TCell& cell, bool formatted) {
  if (!formatted) return FloatText(v);
  // Shown by a format, the General one included, a number fills at most the
  // 11 characters of the General field.
  auto general = [v] { return Widen(GeneralFieldText(v)); };
  if (cell.FormatIndex() == 0) return general();
  const int id = cell.Format->NumberFormatId();
  const std::u16string stored = cell.Format->GetNumberFormat();
  std::string mask = win::ToUtf8(stored);
  // The short date of the locale, alone or with the time.
  if (id == 14 && stored == u"m/d/yy") mask = FormatSettings().ShortDateFormat;
  if (id == 22 && stored == u"m/d/yy h:mm") mask = FormatSettings().ShortDateFormat + " h:mm";
  for (const auto& b : kShownBuiltIns)
    if (b.id == id && stored == b.stored) mask = b.shown;
  if (mask.empty()) return general();
  try {
    FOwner->Mask.SetMask(mask);
    FOwner->Mask.Date1904 = Workbook()->Workbook.Date1904();
    return win::FromUtf8(FOwner->Mask.FormatValue(v));
  } catch (const std::exception&) {
    return general();
  }
}

std::u16string TSheet::ResultText(TCell* c, bool formatted) {
  if (!c) return {};
  TXLSWorkbook* wb = Workbook();
  if (c->IsFormula() && wb->ShowFormulas) return FormulaText(c->Col(), c->Row());
  switch (c->Kind()) {
    case ckInteger: return NumberText(static_cast<TIntegerCell*>(c)->Value, *c, formatted);
    case ckFloat: return NumberText(static_cast<TFloatCell*>(c)->Value, *c, formatted);
    case ckString: return SST().GetText(static_cast<TStringCell*>(c)->Entry);
    case ckBoolean: return static_cast<TBooleanCell*>(c)->Value ? wb->StrTRUE() : wb->StrFALSE();
    case ckError: {
      const auto* e = static_cast<TErrorCell*>(c);
      return Widen(ErrorCellText(e->Value, e->OtherCode));
    }
    case ckNumberFormula: return NumberText(static_cast<TNumberFormulaCell*>(c)->Result, *c, formatted);
    case ckStringFormula: return static_cast<TStringFormulaCell*>(c)->Result;
    case ckBooleanFormula: return static_cast<TBooleanFormulaCell*>(c)->Result ? wb->StrTRUE() : wb->StrFALSE();
    case ckErrorFormula: {
      const auto* e = static_cast<TErrorFormulaCell*>(c);
      return Widen(ErrorCellText(e->Result, e->OtherCode));
    }
    case ckArrayFormula: {
      auto& r = static_cast<TArrayFormulaCell*>(c)->Result;
      if (ArrayResultIsNumber(r)) return NumberText(ArrayResultNumber(r), *c, formatted);
      if (r[0] == 1) return r[2] ? wb->StrTRUE() : wb->StrFALSE();
      if (r[0] == 2) return Widen(ErrorCodeToText(r[2]));
      return r[0] == 0 ? static_cast<TArrayFormulaCell*>(c)->Text : std::u16string();
    }
    default: return {};
  }
}

std::u16string TSheet::FormulaText(int col, int row) {
  TCell* c = GetCell(col, row);
  if (!c || !c->IsFormula()) return {};
  auto* f = static_cast<TFormulaCell*>(c);
  std::u16string text;
  if (c->Kind() == ckArrayFormula) {
    // The cells of an array hold a reference to it; its formula is in the ARRAY record.
    const TDynByteArray& a = static_cast<TArrayFormulaCell*>(c)->ArrayData;
    if (a.size() >= 14) {
      int size = static_cast<int>(a.size() - 14);
      int length = std::min<int>(GetU16(a.data() + 12), size);
      Workbook()->FormulaHandler()->DecodeCellFormula(a.data() + 14, length, Workbook()->FileSheetIndex(Index()), col,
                                                      row, text, size);
      return text;
    }
  }
  Workbook()->FormulaHandler()->DecodeCellFormula(f->Data.data(), static_cast<int>(f->TokenLength),
                                                  Workbook()->FileSheetIndex(Index()), col, row, text,
                                                  static_cast<int>(f->DataSize()));
  return text;
}

std::u16string TSheet::GetCellText(int col, int row) { return ResultText(GetCell(col, row), false); }
std::u16string TSheet::GetCellFormattedText(int col, int row) { return ResultText(GetCell(col, row), true); }

namespace {
TRTFFont RTFFontOf(const TXFont& f, const TPalette& palette) {
  TFont t;
  f.AssignToTFont(t, palette);
  TRTFFont r;
  r.Name = t.Name;
  r.Size = f.Attr.Size20 / 20.0;
  r.Bold = t.Bold;
  r.Italic = t.Italic;
  r.Underline = t.Underline;
  r.Color = t.Color;
  return r;
}
}  // namespace

void TSheet::WriteCellRTF(int col, int row, vcl::TStream& stream) {
  TCell* cell = GetCell(col, row);
  if (!cell) throw EXLSError("Empty cell");
  TRTFWriter w;
  const TPalette& palette = Workbook()->Palette;
  w.Fonts.AddFont().Font = RTFFontOf(*cell->GetFont(), palette);
  auto* s = cell->Kind() == ckString ? static_cast<TStringCell*>(cell) : nullptr;
  // Numbers show as the cell's number format shows them, text as it is.
  w.Text = s ? GetCellText(col, row) : GetCellFormattedText(col, row);
  if (s) {
    TSST2& sst = SST();
    const int runs = sst.RunCount(s->Entry);
    for (int i = 0; i < runs; ++i) {
      const TSSTRun run = sst.GetRun(s->Entry, i);
      const TXFont* font = Workbook()->Fonts.FindById(run.FontId);
      if (!font) continue;
      TIndexFont& f = w.Fonts.AddFont();
      f.Font = RTFFontOf(*font, palette);
      f.Index = int32_t(std::min<uint32_t>(run.Position, 0x7FFFFFFF));
    }
  }
  const std::string rtf = w.WriteRTF();
  stream.WriteBuffer(rtf.data(), static_cast<int64_t>(rtf.size()));
}

std::string TSheet::GetCellRTF(int col, int row) {
  vcl::TMemoryStream stream;
  WriteCellRTF(col, row, stream);
  stream.SetPosition(0);
  return std::string(stream.Bytes().begin(), stream.Bytes().end());
}

// ---- Used range -----------------------------------------------------------------

void TSheet::UpdateDimensions() {
  uint8_t d[14] = {};
  Cells.ResetIterator();
  if (Cells.Next()) {
    Cells.CalcDimensions();
    PutU32(d, static_cast<uint32_t>(Cells.FirstRow));
    PutU32(d + 4, static_cast<uint32_t>(Cells.LastRow + 1));
    PutU16(d + 8, static_cast<unsigned>(Cells.FirstCol));
    PutU16(d + 10, static_cast<unsigned>(Cells.LastCol + 1));
  }
  if (TRecordBlock* r = Records.Dimensions()) r->Resize(14, d);
  FDimensionsDirty = false;
}

void TSheet::EnsureDimensions() {
  if (FDimensionsDirty) UpdateDimensions();
}

namespace {
uint32_t DimValue(const TRecordBlock* r, size_t offset, bool wide) {
  if (!r || r->Length() < offset + (wide ? 4 : 2)) return 0;
  const uint8_t* p = r->Data() + offset;
  return wide ? GetU32(p) : GetU16(p);
}
}  // namespace

int TSheet::GetFirstCol() {
  EnsureDimensions();
  return static_cast<int>(DimValue(Records.Dimensions(), 8, false));
}
int TSheet::GetFirstRow() {
  EnsureDimensions();
  return static_cast<int>(std::min<uint32_t>(DimValue(Records.Dimensions(), 0, true), MaxRow));
}
int TSheet::GetLastCol() {
  EnsureDimensions();
  uint32_t v = DimValue(Records.Dimensions(), 10, false);
  return v == 0 ? 0 : static_cast<int>(std::min<uint32_t>(v - 1, MaxColumn));
}
int TSheet::GetLastRow() {
  EnsureDimensions();
  uint32_t v = DimValue(Records.Dimensions(), 4, true);
  return v == 0 ? 0 : static_cast<int>(std::min<uint32_t>(v - 1, MaxRow));
}

// ---- Deleting, inserting and moving -----------------------------------------------

void TSheet::DeleteCell(int col, int row) {
  try {
    CheckPos(col, row);
    uint32_t key = MakeCellKey(col, row);
    TCell* c = Cells.Find(key);
    if (!c) return;
    ReleaseCellString(c);
    Cells.Delete(key);
    CellsChanged();
  } catch (const std::exception&) {
    throw EXLSError("Error on deleting cell " + std::to_string(col) + ":" + std::to_string(row));
  }
}

void TSheet::DeleteCells(int col1, int row1, int col2, int row2) {
  NormalizeArea(col1, row1, col2, row2);
  col1 = std::max(col1, 0);
  row1 = std::max(row1, 0);
  col2 = std::min(col2, MaxColumn);
  row2 = std::min(row2, MaxRow);
  if (col1 > col2 || row1 > row2) return;
  // A clear that would cut a merged area changes nothing.
  MergedCells.CheckExclude(col1, row1, col2, row2);
  // Only existing cells are visited: the result is that of every position.
  std::vector<uint32_t> keys;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->Col() >= col1 && c->Col() <= col2 && c->Row() >= row1 && c->Row() <= row2) keys.push_back(c->Key);
  for (uint32_t k : keys) DeleteCell(static_cast<int>(k & 0xFF), static_cast<int>(k >> 8));
  Drawing->DeleteShapesInArea(col1, row1, col2, row2);
  ConditionalFormats.ExcludeAll(col1, row1, col2, row2);
  Validations.ExcludeAll(col1, row1, col2, row2);
  MergedCells.Exclude(col1, row1, col2, row2);
}

void TSheet::MoveCells(int col1, int row1, int col2, int row2, int dCol, int dRow) {
  std::vector<std::unique_ptr<TCell>> moving;
  std::vector<uint32_t> keys;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->Col() >= col1 && c->Col() <= col2 && c->Row() >= row1 && c->Row() <= row2) keys.push_back(c->Key);
  // Everything is taken out before anything is put back, so that moves that
  // overlap their source never meet a cell twice.
  for (uint32_t k : keys) moving.push_back(Cells.Detach(k));
  for (auto& c : moving) {
    int col = c->Col() + dCol, row = c->Row() + dRow;
    if (!ValidCell(col, row)) {
      ReleaseCellString(c.get());
      continue;
    }
    uint32_t key = MakeCellKey(col, row);
    ReleaseCellString(Cells.Find(key));
    Cells.PutPlain(key, std::move(c));
  }
  CellsChanged();
}

std::unique_ptr<TCell> TSheet::TakeCell(int col, int row) {
  CheckPos(col, row);
  CellsChanged();
  return Cells.Detach(MakeCellKey(col, row));
}

void TSheet::StoreCell(int col, int row, std::unique_ptr<TCell> cell) {
  CheckPos(col, row);
  uint32_t key = MakeCellKey(col, row);
  ReleaseCellString(Cells.Find(key));
  Cells.PutPlain(key, std::move(cell));
  CellsChanged();
}

namespace {

// The cells an ARRAY record covers (first and last row words, first and last
// column bytes) follow their rows and columns.
void ShiftArrayRange(uint8_t* range, int firstCol, int firstRow, int colDelta, int rowDelta) {
  int r1 = GetU16(range), r2 = GetU16(range + 2), c1 = range[4], c2 = range[5];
  if (rowDelta && ShiftInsertDelete(r1, r2, firstRow, rowDelta, MaxRow)) {
    PutU16(range, static_cast<uint16_t>(r1));
    PutU16(range + 2, static_cast<uint16_t>(r2));
  }
  if (colDelta && ShiftInsertDelete(c1, c2, firstCol, colDelta, MaxColumn)) {
    range[4] = static_cast<uint8_t>(c1);
    range[5] = static_cast<uint8_t>(c2);
  }
}

}  // namespace

void TSheet::AdjustFormulas(int firstCol, int firstRow, int colDelta, int rowDelta) {
  FormulasChanged();
  TFormulaHandler* h = Workbook()->FormulaHandler();
  // The handler counts the sheets as the file does, chart sheets too.
  const int sheet = Workbook()->FileSheetIndex(Index());
  TSheets& sheets = Workbook()->Sheets;
  // Formulas of every sheet follow: those of another sheet through their 3-D references.
  for (int s = 0; s < sheets.Count(); ++s) {
    TSheet* owner = sheets.GetItem(s);
    const bool own = owner == this;
    owner->Cells.ResetIterator();
    while (TCell* c = owner->Cells.Next()) {
      if (!c->IsFormula()) continue;
      auto* f = static_cast<TFormulaCell*>(c);
      // Tokens the decoder cannot walk stay as they are; the change goes on.
      try {
        h->AdjustInsertDelete(f->Data.data(), static_cast<int>(std::min<size_t>(f->TokenLength, f->Data.size())),
                              sheet, firstCol, firstRow, colDelta, rowDelta, own);
        if (c->Kind() == ckArrayFormula) {
          TDynByteArray& a = static_cast<TArrayFormulaCell*>(c)->ArrayData;
          if (own && a.size() >= 6) ShiftArrayRange(a.data(), firstCol, firstRow, colDelta, rowDelta);
          if (a.size() >= 14)
            h->AdjustInsertDelete(a.data() + 14, std::min<int>(GetU16(a.data() + 12), static_cast<int>(a.size() - 14)),
                                  sheet, firstCol, firstRow, colDelta, rowDelta, own);
        }
      } catch (const EXLSError&) {
      }
    }
    owner->AdjustPartFormulas(sheet, own, firstCol, firstRow, colDelta, rowDelta);
  }
  // The series links of chart sheets: 3-D references only, as every series link holds.
  for (int i = 0; i < Workbook()->ChartSheets.Count(); ++i)
    ForEachSeriesLink(*Workbook()->ChartSheets.GetItem(i).Root, [&](TChartRecord& ai) {
      try {
        h->AdjustInsertDelete(ai.Data.data() + 8, GetU16(ai.Data.data() + 6), sheet, firstCol, firstRow, colDelta,
                              rowDelta, false);
      } catch (const EXLSError&) {
      }
    });
}

namespace {

// Every shape of a drawing, the members of groups before their group.
void ForEachShape(TEscherDrawing* drawing, const std::function<void(TShape&)>& fn) {
  std::function<void(TShape&)> visit = [&](TShape& shape) {
    if (auto* g = dynamic_cast<TShapeGroup*>(&shape))
      for (int i = 0; i < g->GetShapeCount(); ++i) visit(*g->GetShape(i));
    fn(shape);
  };
  if (drawing)
    for (int i = 0; i < drawing->GetShapeCount(); ++i) visit(*drawing->GetShape(i));
}

// The 1-based defined name a macro formula calls (ptgNameX at 6, the name at
// 9), 0 when it calls none.
int MacroNameIndex(const uint8_t* macro, size_t size) {
  return size >= 11 && (macro[6] & 0x9F) == 0x19 ? GetU16(macro + 9) : 0;
}

}  // namespace

// A series' link (AI record) with a formula: its token count at 6, the tokens from 8.
void ForEachSeriesLink(TChartRecord& node, const std::function<void(TChartRecord&)>& fn) {
  if (node.RecId == 0x1051 && node.Data.size() >= 8) {
    const size_t count = GetU16(node.Data.data() + 6);
    if (count > 0 && 8 + count <= node.Data.size()) fn(node);
  }
  for (auto& child : node.Children) ForEachSeriesLink(*child, fn);
}

// Series links follow defined name `index` (0-based) deleted.
void FollowNameDelete(TChartRecord& root, TFormulaHandler& handler, int index) {
  ForEachSeriesLink(root, [&](TChartRecord& ai) {
    int size = GetU16(ai.Data.data() + 6);
    TDynByteArray tokens(ai.Data.begin() + 8, ai.Data.begin() + 8 + size);
    try {
      if (!handler.AdjustNameDelete(tokens, size, index + 1)) return;
    } catch (const EXLSError&) {
      return;  // tokens the decoder can not walk stay as they are
    }
    ai.Data.resize(8);
    ai.Data.insert(ai.Data.end(), tokens.begin(), tokens.begin() + size);
    PutU16(ai.Data.data() + 6, static_cast<uint16_t>(size));
  });
}

// Macros call defined names by position: those behind the deleted name move
// down with it, and a macro of the deleted name itself is taken away.
void TSheet::AdjustMacroNames(int index, int delta) {
  const int deleted = index + 1;
  ForEachShape(Drawing.get(), [&](TShape& shape) {
    TShapeOutsideMso* object = shape.Object.get();
    auto* text = dynamic_cast<TShapeOutsideMsoBaseTextMacro*>(object);
    auto* list = dynamic_cast<TShapeControlListBox*>(object);
    if (text || list) {
      std::vector<uint8_t>& macro = text ? text->Macro : list->Macro;
      const int called = MacroNameIndex(macro.data(), macro.size());
      if (called == deleted)
        macro.clear();
      else if (called > deleted && text)
        text->AdjustMacroName(delta);
      else if (called > deleted)
        list->AdjustMacroName(delta);
      return;
    }
    const int at = shape.ObjSubRecords.FindRec(OBJ_MACRO);
    TRecordBlock* rec = at < 0 ? nullptr : shape.ObjSubRecords.GetRec(at);
    if (!rec) return;
    const int called = MacroNameIndex(rec->Data(), rec->Length());
    if (called == deleted) {
      shape.ObjSubRecords.Delete(at);
    } else if (called > deleted) {
      PutU16(rec->Data() + 9, static_cast<uint16_t>(called + delta));
    }
  });
}

void TSheet::FollowNameDelete(int index) {
  ForEachShape(Drawing.get(), [&](TShape& shape) {
    if (auto* chart = dynamic_cast<TShapeOutsideMsoChart*>(shape.Object.get()))
      if (chart->Root) xls::FollowNameDelete(*chart->Root, *Workbook()->FormulaHandler(), index);
  });
}

// The tokens that validations, conditional formats, embedded charts' series
// and controls' cell links of this sheet hold follow rows or columns changed
// on sheet `changed` (this sheet itself when own).
void TSheet::AdjustPartFormulas(int changed, bool own, int firstCol, int firstRow, int colDelta, int rowDelta) {
  TFormulaHandler* h = Workbook()->FormulaHandler();
  auto adjust = [&](uint8_t* tokens, size_t length) {
    // Tokens the decoder cannot walk stay as they are; the change goes on.
    try {
      h->AdjustInsertDelete(tokens, static_cast<int>(std::min<size_t>(length, 0xFFFF)), changed, firstCol, firstRow,
                            colDelta, rowDelta, own);
    } catch (const EXLSError&) {
    }
  };
  auto adjustAll = [&](TDynByteArray& tokens) {
    if (!tokens.empty()) adjust(tokens.data(), tokens.size());
  };
  // An object formula: its token count, four reserved bytes, then the tokens.
  auto adjustObjectFormula = [&](std::vector<uint8_t>& data, size_t at) {
    if (data.size() < at + 6) return;
    const size_t count = GetU16(data.data() + at) & 0x7FFF;
    if (count > 0 && at + 6 + count <= data.size()) adjust(data.data() + at + 6, count);
  };
  // Validations and conditional formats count the relative parts of their
  // 3-D references from their first cell: when the change is on this sheet,
  // AdjustOffsetFormulas takes them with their ptgRefN and ptgAreaN; else the
  // first cell stays where it is.
  auto adjustPart = [&](const TCellAreas& areas, TDynByteArray& tokens) {
    if (tokens.empty()) return;
    const int length = static_cast<int>(std::min<size_t>(tokens.size(), 0xFFFF));
    try {
      h->AdjustInsertDelete(tokens.data(), length, changed, firstCol, firstRow, colDelta, rowDelta, own, true);
      if (!own && areas.Count() > 0) {
        const TCellArea& a = *areas.GetItem(0);
        h->AdjustOffsetsInsertDelete(tokens.data(), length, changed, false, a.Col1, a.Row1, a.Col1, a.Row1,
                                     firstCol, firstRow, colDelta, rowDelta);
      }
    } catch (const EXLSError&) {
    }
  };
  for (int i = 0; i < Validations.Count(); ++i) {
    TDataValidation* v = Validations.GetItem(i);
    adjustPart(v->Areas(), v->FormulaTokens(0));
    adjustPart(v->Areas(), v->FormulaTokens(1));
  }
  for (int i = 0; i < ConditionalFormats.Count(); ++i) {
    TConditionalFormat* f = ConditionalFormats.GetItem(i);
    for (int c = 0; c < f->ConditionSlots(); ++c) {
      adjustPart(f->Areas(), f->Condition(c).Tokens(0));
      adjustPart(f->Areas(), f->Condition(c).Tokens(1));
    }
  }
  ForEachShape(Drawing.get(), [&](TShape& shape) {
    TShapeOutsideMso* object = shape.Object.get();
    if (auto* c = dynamic_cast<TShapeOutsideMsoChart*>(object)) {
      if (c->Root) ForEachSeriesLink(*c->Root, [&](TChartRecord& ai) { adjust(ai.Data.data() + 8, GetU16(ai.Data.data() + 6)); });
    } else if (auto* l = dynamic_cast<TShapeControlListBox*>(object)) {
      if (l->LinkedCell.size() > 1) adjust(l->LinkedCell.data(), l->LinkedCell.size() - 1);
      adjustObjectFormula(l->LinkedCellRec, 0);
      if (l->LBS) {
        adjustAll(l->LBS->Tokens);
        adjustObjectFormula(l->LBS->AsRead, 2);
      }
    } else if (auto* b = dynamic_cast<TShapeControlCheckBox*>(object)) {
      adjustObjectFormula(b->Formula, 0);
    } else if (auto* r = dynamic_cast<TShapeControlRadioButton*>(object)) {
      adjustObjectFormula(r->Formula, 0);
    }
  });
}

// The offsets (ptgRefN, ptgAreaN) of a validation's or a conditional format's
// formulas count from the first cell of its first area. They are resolved from
// that cell as it was before the change; the references reached follow the
// change and are counted again from the first cell after it, as references
// in the plain form already are.
TSheet::TOffsetBases TSheet::OffsetBases() const {
  TOffsetBases bases;
  auto add = [&](const TCollectionItemMoveCopy* item, const TCellAreas& areas) {
    if (areas.Count() > 0) bases.push_back({item, areas.GetItem(0)->Col1, areas.GetItem(0)->Row1});
  };
  for (int i = 0; i < Validations.Count(); ++i) add(Validations.GetItem(i), Validations.GetItem(i)->Areas());
  for (int i = 0; i < ConditionalFormats.Count(); ++i)
    add(ConditionalFormats.GetItem(i), ConditionalFormats.GetItem(i)->Areas());
  return bases;
}

void TSheet::AdjustOffsetFormulas(const TOffsetBases& bases, const TCollectionMoveCopy* items, int firstCol,
                                  int firstRow, int colDelta, int rowDelta) {
  TFormulaHandler* h = Workbook()->FormulaHandler();
  const int sheet = Workbook()->FileSheetIndex(Index());
  auto adjust = [&](const TCollectionItemMoveCopy* item, TCellAreas& areas, TDynByteArray& tokens) {
    if (tokens.empty() || areas.Count() == 0) return;
    auto base = std::find_if(bases.begin(), bases.end(), [item](const TOffsetBase& b) { return b.Item == item; });
    if (base == bases.end()) return;
    const TCellArea& now = *areas.GetItem(0);
    // Tokens the decoder cannot walk stay as they are; the change goes on.
    try {
      h->AdjustOffsetsInsertDelete(tokens.data(), static_cast<int>(std::min<size_t>(tokens.size(), 0xFFFF)), sheet,
                                   true, base->Col, base->Row, now.Col1, now.Row1, firstCol, firstRow, colDelta,
                                   rowDelta);
    } catch (const EXLSError&) {
    }
  };
  for (int i = 0; items == &Validations && i < Validations.Count(); ++i) {
    TDataValidation* v = Validations.GetItem(i);
    for (int f = 0; f < 2; ++f) adjust(v, v->Areas(), v->FormulaTokens(f));
  }
  for (int i = 0; items == &ConditionalFormats && i < ConditionalFormats.Count(); ++i) {
    TConditionalFormat* cf = ConditionalFormats.GetItem(i);
    for (int c = 0; c < cf->ConditionSlots(); ++c)
      for (int f = 0; f < 2; ++f) adjust(cf, cf->Areas(), cf->Condition(c).Tokens(f));
  }
}

void TSheet::DeleteNotes(int col1, int row1, int col2, int row2) {
  std::vector<TShape*> notes;
  for (int i = 0; i < Drawing->GetShapeCount(); ++i) {
    TShape* s = Drawing->GetShape(i);
    const auto* note = s->IsNote() ? static_cast<const TShapeOutsideMsoNote*>(s->Object.get()) : nullptr;
    if (note && note->Placed && note->Col >= col1 && note->Col <= col2 && note->Row >= row1 && note->Row <= row2)
      notes.push_back(s);
  }
  if (notes.empty()) return;
  ForgetShapes(notes);
  for (TShape* s : notes) Drawing->DeleteShapeById(s->ShapeId);
}

// Hyperlinks stay on their cells when rows or columns are inserted or
// deleted: a count above 0 inserts that many at `at`, below 0 deletes from
// `at`. A link wholly inside deleted rows or columns goes; one pushed past the
// sheet's end is cut there or goes. Links of kinds not modelled keep their
// record, whose first eight bytes are the range.
void TSheet::ShiftHyperlinks(bool rows, int at, int count) {
  const int last = rows ? MaxRow : MaxColumn;
  for (int i = Hyperlinks.Count() - 1; i >= 0; --i) {
    THyperlink* h = Hyperlinks.GetItem(i);
    int a = rows ? h->Row1 : h->Col1, b = rows ? h->Row2 : h->Col2;
    if (count > 0) {
      if (a >= at) a += count;
      if (b >= at) b += count;
    } else {
      const int end = at - count - 1;
      if (a >= at && b <= end) {
        Hyperlinks.Delete(i);
        continue;
      }
      a = a > end ? a + count : std::min(a, at);
      b = b > end ? b + count : (b >= at ? at - 1 : b);
    }
    if (a > last) {
      Hyperlinks.Delete(i);
      continue;
    }
    b = std::min(b, last);
    (rows ? h->Row1 : h->Col1) = static_cast<uint16_t>(a);
    (rows ? h->Row2 : h->Col2) = static_cast<uint16_t>(b);
    if (h->RawData.size() >= 8) {
      PutU16(h->RawData.data() + (rows ? 0 : 4), static_cast<uint16_t>(a));
      PutU16(h->RawData.data() + (rows ? 2 : 6), static_cast<uint16_t>(b));
    }
  }
}

void TSheet::InsertRows(int row, int count, bool keepCells) {
  CheckPos(0, row);
  // A count past the last row is cut to what fits; nothing to do for none.
  count = std::min(count, MaxRow + 1 - row);
  if (count <= 0) return;
  Shift(TShift::Insert(true, row, count, keepCells));
}

void TSheet::DeleteRows(int row1, int row2) {
  if (row2 < row1) return;
  row1 = std::max(row1, 0);
  row2 = std::min(row2, MaxRow);
  if (row1 > row2) return;
  Shift(TShift::Delete(true, row1, row2));
}

void TSheet::InsertColumns(int col, int count, bool keepCells) {
  CheckPos(col, 0);
  count = std::min(count, MaxColumn + 1 - col);
  if (count <= 0) return;
  Shift(TShift::Insert(false, col, count, keepCells));
}

void TSheet::DeleteColumns(int col1, int col2) {
  if (col2 < col1) return;
  col1 = std::max(col1, 0);
  col2 = std::min(col2, MaxColumn);
  if (col1 > col2) return;
  Shift(TShift::Delete(false, col1, col2));
}

// Every part of the sheet and of its workbook that holds positions, in the
// order in which they follow a row or column edit. Each may refuse the edit
// in its check; all are checked before the first one follows.
const TSheet::TShiftPart TSheet::ShiftParts[] = {
    {"rows and columns", nullptr, &TSheet::FollowShiftRowsColumns},
    {"auto-filter", nullptr, &TSheet::FollowShiftAutoFilter},
    {"drawing", nullptr, &TSheet::FollowShiftDrawing},
    {"cells", &TSheet::CheckShiftCells, &TSheet::FollowShiftCells},
    {"formulas", nullptr, &TSheet::FollowShiftFormulas},
    {"names", nullptr, &TSheet::FollowShiftNames},
    {"hyperlinks", nullptr, &TSheet::FollowShiftHyperlinks},
    {"conditional formats", nullptr, &TSheet::FollowShiftConditionalFormats},
    {"validations", nullptr, &TSheet::FollowShiftValidations},
    {"merged cells", &TSheet::CheckShiftMergedCells, &TSheet::FollowShiftMergedCells},
    {"data tables", &TSheet::CheckShiftDataTables, &TSheet::FollowShiftDataTables},
    {"page breaks", nullptr, &TSheet::FollowShiftPageBreaks},
    {"kept records", &TSheet::CheckShiftKeptRecords, &TSheet::FollowShiftKeptRecords},
    {"cell formats", nullptr, &TSheet::FollowShiftCellFormats},
};

void TSheet::Shift(const TShift& shift) {
  for (const TShiftPart& part : ShiftParts)
    if (part.Check) (this->*part.Check)(shift);
  for (const TShiftPart& part : ShiftParts) (this->*part.Follow)(shift);
}

void TSheet::FollowShiftRowsColumns(const TShift& s) {
  if (s.Rows && s.Inserts())
    Rows.InsertRows(s.At, s.Count);
  else if (s.Rows)
    Rows.DeleteRows(s.At, s.GoneLast());
  else if (!s.Inserts())
    Columns.DeleteColumns(s.At, s.GoneLast());
  // The column list refuses a count that reaches the last column: those columns just go.
  else if (s.Moves())
    Columns.InsertColumns(s.At, s.Count);
  else
    Columns.FreeRange(s.At, MaxColumn);
}

void TSheet::FollowShiftAutoFilter(const TShift& s) {
  if (s.Rows) return;
  // The auto-filter's arrows over deleted columns go with them, its filters too.
  if (!s.Inserts()) {
    auto& arrows = AutoFilters.ArrowCombos;
    for (size_t i = arrows.size(); i-- > 0;) {
      TControlComboBox* box = ControlsObjects->ComboBoxes.FindItemID(static_cast<int>(arrows[i]));
      if (!box || !box->BoundShape() || box->GetCol1() < s.At || box->GetCol1() > s.GoneLast()) continue;
      ControlsObjects->ComboBoxes.DeleteById(static_cast<int>(arrows[i]));
      arrows.erase(arrows.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  AutoFilters.FollowColumns(s.At, s.Count);
}

void TSheet::FollowShiftDrawing(const TShift& s) {
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  DeleteNotes(c1, r1, c2, r2);
  Drawing->DeleteShapesInArea(c1, r1, c2, r2);
  if (!s.Moves()) return;
  s.Band(s.MovedFirst(), s.MovedLast(), c1, r1, c2, r2);
  Drawing->FollowRowsColumns(c1, r1, c2, r2, s.Rows ? 0 : s.MovedFirst() + s.Count,
                             s.Rows ? s.MovedFirst() + s.Count : 0);
}

// The cells an insertion would push off the sheet, when they are to be kept:
// the edit is refused with the area they take.
void TSheet::CheckShiftCells(const TShift& s) {
  if (!s.Inserts() || !s.KeepCells) return;
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  int firstCol = MaxColumn, lastCol = 0, firstRow = MaxRow, lastRow = 0, count = 0;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next()) {
    if (c->Kind() == ckBlank || c->Col() < c1 || c->Col() > c2 || c->Row() < r1 || c->Row() > r2) continue;
    firstCol = std::min(firstCol, c->Col());
    lastCol = std::max(lastCol, c->Col());
    firstRow = std::min(firstRow, c->Row());
    lastRow = std::max(lastRow, c->Row());
    ++count;
  }
  if (count == 0) return;
  const std::string where = count == 1 ? "the cell " + ColRowToRefStr(firstCol, firstRow, false, false)
                                       : std::to_string(count) + " cells in " + ColRowToRefStr(firstCol, firstRow, false, false) + ":" +
                                             ColRowToRefStr(lastCol, lastRow, false, false);
  const char* what = s.Rows ? (s.Count == 1 ? " row" : " rows") : (s.Count == 1 ? " column" : " columns");
  throw EXLSError("Can not insert " + std::to_string(s.Count) + what + ": " + where + " would be pushed off the sheet");
}

void TSheet::FollowShiftCells(const TShift& s) {
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  std::vector<uint32_t> keys;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->Col() >= c1 && c->Col() <= c2 && c->Row() >= r1 && c->Row() <= r2) keys.push_back(c->Key);
  for (uint32_t k : keys) DeleteCell(static_cast<int>(k & 0xFF), static_cast<int>(k >> 8));
  if (!s.Moves()) return;
  s.Band(s.MovedFirst(), s.MovedLast(), c1, r1, c2, r2);
  MoveCells(c1, r1, c2, r2, s.ColDelta(), s.RowDelta());
}

void TSheet::FollowShiftFormulas(const TShift& s) { AdjustFormulas(s.FirstCol(), s.FirstRow(), s.ColDelta(), s.RowDelta()); }

void TSheet::FollowShiftNames(const TShift& s) {
  Workbook()->FormulaHandler()->AdjustNamesInsertDelete(Workbook()->FileSheetIndex(Index()), s.FirstCol(),
                                                        s.FirstRow(), s.ColDelta(), s.RowDelta());
}

void TSheet::FollowShiftHyperlinks(const TShift& s) { ShiftHyperlinks(s.Rows, s.At, s.Count); }

// The areas of validations or of conditional formats follow; the offsets of
// their formulas are counted from their first cells as they were before.
void TSheet::FollowShiftAreas(TCollectionMoveCopy& items, const TShift& s) {
  const TOffsetBases bases = OffsetBases();
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  items.ExcludeAll(c1, r1, c2, r2);
  if (s.Inserts()) {
    items.InsertAll(s.Rows, s.At, s.Count);
  } else if (s.Moves()) {
    s.Band(s.MovedFirst(), s.MovedLast(), c1, r1, c2, r2);
    items.MoveAreaAll(c1, r1, c2, r2, c1 + s.ColDelta(), r1 + s.RowDelta());
  }
  AdjustOffsetFormulas(bases, &items, s.FirstCol(), s.FirstRow(), s.ColDelta(), s.RowDelta());
}

void TSheet::FollowShiftConditionalFormats(const TShift& s) { FollowShiftAreas(ConditionalFormats, s); }

void TSheet::FollowShiftValidations(const TShift& s) { FollowShiftAreas(Validations, s); }

// A merged area that the edit would cut is refused: one through deleted
// rows or columns, or one that an insertion cuts at the last row or column.
// An insertion through a merged area makes it grow.
void TSheet::CheckShiftMergedCells(const TShift& s) {
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  MergedCells.CheckExclude(c1, r1, c2, r2);
  if (!s.Moves()) return;
  s.Band(s.MovedFirst(), s.MovedLast(), c1, r1, c2, r2);
  MergedCells.CheckMove(c1, r1, c2, r2);
}

void TSheet::FollowShiftMergedCells(const TShift& s) {
  int c1, r1, c2, r2;
  s.Band(s.GoneFirst(), s.GoneLast(), c1, r1, c2, r2);
  MergedCells.Exclude(c1, r1, c2, r2);
  if (!s.Moves()) return;
  s.Band(s.MovedFirst(), s.MovedLast(), c1, r1, c2, r2);
  MergedCells.MoveArea(c1, r1, c2, r2, s.ColDelta(), s.RowDelta());
}

namespace {

// A TABLE record: first and last row words at 0 and 2, first and last
// column bytes at 4 and 5, options at 6, then the row and column words of
// the input cells (row input at 8, column input at 12).
constexpr size_t kTableSize = 16;


}  // namespace

// The data tables of the sheet: the TABLE records its formula cells hold,
// and those kept where the file had them without a cell.
void TSheet::ForEachDataTable(const std::function<void(uint8_t*, size_t)>& fn) {
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->IsFormula())
      if (auto& table = static_cast<TFormulaCell*>(c)->Table; table && table->size() >= kTableSize)
        fn(table->data(), table->size());
  for (int i = 0; i < Records.Count(); ++i)
    if (TRecordBlock* r = Records.GetRec(i); r->RecID() == BIFFRECID_TABLE && r->Length() >= kTableSize)
      fn(r->Data(), r->Length());
}

// A data table whose input cell the edit deletes would compute from another
// cell: refused.
void TSheet::CheckShiftDataTables(const TShift& s) {
  ForEachDataTable([&](uint8_t* t, size_t) {
    const int options = GetU16(t + 6);
    for (size_t at : {size_t{8}, size_t{12}}) {
      if (at == 12 && !(options & 0x08)) continue;  // one input cell only
      const int row = GetU16(t + at), col = GetU16(t + at + 2);
      if (s.Map(s.Rows ? row : col) < 0)
        throw EXLSError("Can not " + std::string(s.Inserts() ? "insert" : "delete") + (s.Rows ? " rows" : " columns") +
                        ": the input cell " + ColRowToRefStr(col, row, false, false) + " of the data table at " +
                        ColRowToRefStr(t[4], GetU16(t), false, false) + " would go");
    }
  });
}

// The cells of a data table and its input cells follow their rows and columns.
void TSheet::FollowShiftDataTables(const TShift& s) {
  ForEachDataTable([&](uint8_t* t, size_t) {
    int lo = s.Rows ? GetU16(t) : t[4], hi = s.Rows ? GetU16(t + 2) : t[5];
    if (ShiftInsertDelete(lo, hi, s.At, s.Count, s.Last())) {
      if (s.Rows) {
        PutU16(t, static_cast<uint16_t>(lo));
        PutU16(t + 2, static_cast<uint16_t>(hi));
      } else {
        t[4] = static_cast<uint8_t>(lo);
        t[5] = static_cast<uint8_t>(hi);
      }
    }
    for (size_t at : {size_t{8}, size_t{12}}) {
      const int moved = s.Map(GetU16(t + at + (s.Rows ? 0 : 2)));
      if (moved >= 0) PutU16(t + at + (s.Rows ? 0 : 2), static_cast<uint16_t>(moved));
    }
  });
}

// Manual page breaks stay before the row (column) they were before; the
// break before a deleted row or column goes, as does one pushed off the sheet.
void TSheet::FollowShiftPageBreaks(const TShift& s) {
  auto follow = [&](auto& breaks, auto position) {
    for (int i = breaks.Count() - 1; i >= 0; --i) {
      int& last = position(breaks[i]);  // the last row or column before the break
      const int moved = s.Map(last + 1);
      if (moved <= 0)
        breaks.Delete(i);
      else
        last = moved - 1;
    }
  };
  if (s.Rows)
    follow(PrintSettings.HorizPagebreaks, [](THorizPagebreak& b) -> int& { return b.Row; });
  else
    follow(PrintSettings.VertPagebreaks, [](TVertPagebreak& b) -> int& { return b.Col; });
}

// Records kept as the file had them that hold cell positions: the notes of
// Excel 5.0 sheets (NOTE, its text continued in NOTE records of row 0xFFFF)
// and their old-style objects (OBJ, anchored by column and row words at 10,
// 14, 18 and 22). A drawing of Excel 97 kept as it was read (its shapes'
// anchors inside MSODRAWING records) is not taken apart: an edit of a sheet
// that holds one is refused.
void TSheet::CheckShiftKeptRecords(const TShift& s) {
  const std::string what = std::string(s.Inserts() ? "insert" : "delete") + (s.Rows ? " rows" : " columns");
  // Records kept as read that hold cell positions the engine does not know
  // how to move: the edit would leave them pointing at other cells.
  static const struct {
    uint16_t Id;
    const char* Name;
  } kUnmoved[] = {
      {0x0051, "a consolidation's source (DCONREF)"}, {0x00AF, "a scenario (SCENARIO)"},
      {0x00B0, "a pivot table (SXVIEW)"},             {0x015F, "label ranges (LABELRANGES)"},
      {0x0868, "a shared feature (FEAT)"},            {0x0872, "a table feature (FEAT11)"},
      {0x0879, "a conditional format of Excel 2007 (CONDFMT12)"},
      {0x087A, "a conditional format of Excel 2007 (CF12)"},
  };
  for (int i = 0; i < Records.Count(); ++i) {
    TRecordBlock* r = Records.GetRec(i);
    if (r->RecID() == BIFFRECID_MSODRAWING)
      throw EXLSError("Can not " + what + ": the sheet's drawing was kept as it was read and can not follow");
    if (r->RecID() == BIFFRECID_OBJ && Workbook()->Version() >= xvExcel97)
      throw EXLSError("Can not " + what + ": an object kept as it was read can not follow");
    for (const auto& k : kUnmoved)
      if (r->RecID() == k.Id)
        throw EXLSError("Can not " + what + ": " + k.Name + " kept as it was read can not follow");
    if (r->RecID() == BIFFRECID_OBJ && r->Length() >= 24 && Workbook()->Version() < xvExcel97) {
      const uint8_t* d = r->Data();
      const int a = GetU16(d + (s.Rows ? 14 : 10)), b = GetU16(d + (s.Rows ? 22 : 18));
      int lo = a, hi = b;
      if (!ShiftInsertDelete(lo, hi, s.At, s.Count, s.Last()))
        throw EXLSError("Can not " + what + ": an object kept as it was read lies at " +
                        ColRowToRefStr(GetU16(d + 10), GetU16(d + 14), false, false) + " in the cells that go");
    }
  }
}

void TSheet::FollowShiftKeptRecords(const TShift& s) {
  for (int i = Records.Count() - 1; i >= 0; --i) {
    TRecordBlock* r = Records.GetRec(i);
    uint8_t* d = r->Data();
    if (r->RecID() == BIFFRECID_NOTE && r->Length() >= 6 && GetU16(d) != 0xFFFF) {
      const int moved = s.Map(GetU16(d + (s.Rows ? 0 : 2)));
      if (moved >= 0) {
        PutU16(d + (s.Rows ? 0 : 2), static_cast<uint16_t>(moved));
        continue;
      }
      // The note of a cell that goes goes with it, the records of its text too.
      int end = i + 1;
      while (end < Records.Count() && Records.GetRec(end)->RecID() == BIFFRECID_NOTE &&
             Records.GetRec(end)->Length() >= 2 && Records.GetRec(end)->GetWord(0) == 0xFFFF)
        ++end;
      for (int k = end - 1; k >= i; --k) Records.Delete(k);
    } else if (r->RecID() == BIFFRECID_OBJ && r->Length() >= 24 && Workbook()->Version() < xvExcel97) {
      int lo = GetU16(d + (s.Rows ? 14 : 10)), hi = GetU16(d + (s.Rows ? 22 : 18));
      if (!ShiftInsertDelete(lo, hi, s.At, s.Count, s.Last())) continue;
      PutU16(d + (s.Rows ? 14 : 10), static_cast<uint16_t>(lo));
      PutU16(d + (s.Rows ? 22 : 18), static_cast<uint16_t>(hi));
    }
  }
}

// Inserted rows (columns) take the formats of the cells of the row above
// (the column left of them) as blank cells.
void TSheet::FollowShiftCellFormats(const TShift& s) {
  if (!s.Inserts() || s.At == 0) return;
  std::vector<std::pair<int, int>> formatted;  // position across the edit's axis, XF
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if ((s.Rows ? c->Row() : c->Col()) == s.At - 1 && c->FormatIndex() != 15)
      formatted.emplace_back(s.Rows ? c->Col() : c->Row(), c->FormatIndex());
  for (auto [across, xf] : formatted)
    for (int p = s.At; p < s.At + s.Count; ++p) {
      Formats->AddUse(Formats->GetItem(xf));
      PutNew(s.Rows ? across : p, s.Rows ? p : across, std::make_unique<TBlankCell>(0, xf, Formats));
    }
}

void TSheet::ApplyColumnFormat(TCellFormat* format, int col) {
  if (!format) return;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->Col() == col) c->SetFormatIndex(format->Index);
}

void TSheet::ApplyRowFormat(TCellFormat* format, int row) {
  if (!format) return;
  Cells.ResetIterator();
  while (TCell* c = Cells.Next())
    if (c->Row() == row) c->SetFormatIndex(format->Index);
}

void TSheet::AfterLoad() {
  // The rows need no sort: the reader puts each at its place (TXLSRows::ReadROW).
  // The used range comes from the cells: a file's DIMENSIONS may claim
  // another area (or, before BIFF5, is not kept at all).
  UpdateDimensions();
  // The auto-filter's drop-down arrows: combo boxes made for the user
  // interface (option 0x0100 of their common object data) in the first row
  // of the filtered range, one over each of its columns.
  int col1, row1;
  if (AutoFilters.FilterRange(col1, row1))
    for (TControlComboBox* item : ControlsObjects->ComboBoxes) {
      TShapeClientAnchor* shape = item->BoundShape();
      const TShapeOutsideMso* box = shape ? shape->Object.get() : nullptr;
      if (box && (box->Options & 0x0100) && item->GetRow1() == row1 && item->GetCol1() >= col1)
        AutoFilters.BindDropDown(item->GetCol1() - col1, static_cast<uint32_t>(item->ID()));
    }
}

// ---- Reader's adders ----------------------------------------------------------------

// The reader's cells come one by one or in runs of a row, most after the last
// cell of their row: made with their key and appended in place, the row looked
// at once for a run, without passing through PutFile.
template <class C, class Make>
inline void TSheet::AddFileRun(int col, int row, int count, Make make) {
  if (count <= 0) return;
  CheckPos(col, row);
  CheckPos(col + count - 1, row);
  if (!Cells.AppendRun<C>(col, row, count, make))
    for (int i = 0; i < count; ++i) {
      const uint32_t key = MakeCellKey(col + i, row);
      std::unique_ptr<TCell> cell(make(i, key));
      if (!Cells.AppendToRow(key, cell)) ReleaseReplaced(Cells.Exchange(key, std::move(cell), false));
    }
  if (!Loaded) FDimensionsDirty = true;
  FormulasChanged();
}

template <class C, class... Args>
inline void TSheet::AddFileCell(int col, int row, Args... args) {
  AddFileRun<C>(col, row, 1, [&](int, uint32_t key) { return new C(key, args...); });
}

void TSheet::AddBlank(int col, int row, int xf) { AddFileCell<TBlankCell>(col, row, xf, Formats); }

void TSheet::AddBlanks(int col, int row, const uint8_t* xfs, int count) {
  AddFileRun<TBlankCell>(col, row, count,
                         [&](int i, uint32_t key) { return new TBlankCell(key, GetU16(xfs + 2 * i), Formats); });
}

void TSheet::AddFloat(int col, int row, int xf, double value) {
  AddFileCell<TFloatCell>(col, row, value, xf, Formats);
}

void TSheet::AddRKs(int col, int row, const uint8_t* entries, int count) {
  AddFileRun<TFloatCell>(col, row, count, [&](int i, uint32_t key) {
    const uint8_t* e = entries + 6 * i;
    return new TFloatCell(key, DecodeRK(GetU32(e + 2)), GetU16(e), Formats);
  });
}

void TSheet::AddBoolean(int col, int row, int xf, uint8_t value) {
  AddFileCell<TBooleanCell>(col, row, static_cast<uint8_t>(value ? 1 : 0), xf, Formats);
}

void TSheet::AddError(int col, int row, int xf, TCellErrorValue value, uint8_t otherCode) {
  AddFileCell<TErrorCell>(col, row, value, xf, Formats, otherCode);
}

void TSheet::AddString(int col, int row, int xf, const std::u16string& text, const std::vector<TSSTRun>* runs) {
  CheckPos(col, row);
  TSSTEntry* e = SST().AddText(text, runs);
  try {
    PutFile(col, row, std::make_unique<TStringCell>(0, e, xf, Formats));
  } catch (...) {
    SST().Release(e);
    throw;
  }
}

void TSheet::AddSSTString(int col, int row, int xf, TSSTEntry* entry) {
  // AddFileCell checks the position before anything is made.
  CheckPos(col, row);
  SSTEntryAddRef(entry);
  try {
    AddFileCell<TStringCell>(col, row, entry, xf, Formats);
  } catch (...) {
    SST().Release(entry);
    throw;
  }
}

template <class C, class Result>
inline void TSheet::AddFileFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size,
                                   uint32_t tokenLength, Result result) {
  // A position off the sheet fails as PutFile fails it: after the cell is made.
  if (!ValidCell(col, row)) [[unlikely]] {
    auto c = std::make_unique<C>(0, tokens, size, tokenLength, xf, Formats);
    result(*c);
    return PutFile(col, row, std::move(c));
  }
  // The cell is made where it goes, at the end of its row as a load adds it.
  AddFileRun<C>(col, row, 1, [&](int, uint32_t key) {
    auto c = std::make_unique<C>(key, tokens, size, tokenLength, xf, Formats);
    result(*c);
    return c.release();
  });
}

void TSheet::AddNumberFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                              double result) {
  AddFileFormula<TNumberFormulaCell>(col, row, xf, tokens, size, tokenLength,
                                     [&](TNumberFormulaCell& c) { c.Result = result; });
}

void TSheet::AddStringFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                              const std::u16string& result) {
  AddFileFormula<TStringFormulaCell>(col, row, xf, tokens, size, tokenLength,
                                     [&](TStringFormulaCell& c) { c.Result = result; });
}

void TSheet::AddBooleanFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                               uint8_t result) {
  AddFileFormula<TBooleanFormulaCell>(col, row, xf, tokens, size, tokenLength,
                                      [&](TBooleanFormulaCell& c) { c.Result = result ? 1 : 0; });
}

void TSheet::AddErrorFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                             TCellErrorValue result, uint8_t otherCode) {
  AddFileFormula<TErrorFormulaCell>(col, row, xf, tokens, size, tokenLength, [&](TErrorFormulaCell& c) {
    c.Result = result;
    c.OtherCode = otherCode;
  });
}

void TSheet::AddArrayFormula(int col, int row, int xf, const uint8_t* tokens, uint32_t size, uint32_t tokenLength,
                             const uint8_t* result8, const uint8_t* arrayData, uint32_t arraySize,
                             uint8_t continuation, const std::u16string& text) {
  auto c = std::make_unique<TArrayFormulaCell>(0, tokens, size, tokenLength, arrayData, arraySize, continuation, xf,
                                               Formats);
  std::memcpy(c->Result.data(), result8, 8);
  if (c->Result[0] == 0 && !ArrayResultIsNumber(c->Result)) c->Text = text;
  PutFile(col, row, std::move(c));
}

}  // namespace xls

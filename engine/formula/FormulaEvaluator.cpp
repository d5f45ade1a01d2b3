// Formula evaluator: the token walk, the operators, reference operands, and the
// bookkeeping that computes referenced formula cells first without letting a
// circular or very long chain of cells exhaust the native stack.
#include "engine/formula/FormulaEvaluator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/cells/FormatSettings.h"
#include "engine/formula/BuiltinFunctions.h"
#include "engine/formula/EncodeFormula.h"
#include "engine/formula/ExcelFunctions.h"
#include "platform/win/CodePage.h"

namespace xls {

namespace {

// Thrown when a formula cell is needed deeper than the native nesting allows;
// the outermost evaluation calculates that cell first and starts again.
struct TNeedCell {
  struct TPos {
    int Sheet, Col, Row;
  };
  int Sheet, Col, Row;
  // The cells whose evaluation was given up on the way out, deepest first:
  // they are on a loop that runs through this cell.
  std::vector<TPos> Abandoned;
};

constexpr int MaxInternalSheet = 61439;

// A cell met again along the chain under evaluation. Every cell of the loop
// fails with it; the cell that closes the loop holds it back, so that cells
// outside the loop see the loop's error value.
class ECircularReference : public EXLSError {
public:
  ECircularReference(const std::string& message, int sheet, int col, int row)
      : EXLSError(message), Sheet(sheet), Col(col), Row(row) {}
  bool Closes(int sheet, int col, int row) const { return sheet == Sheet && col == Col && row == Row; }
  int Sheet, Col, Row;
};

std::string CellName(IFormulaContext& ctx, int sheet, int col, int row) {
  std::string s = win::WideToMultiByte(ctx.SheetName(sheet));
  return s + "!" + ColRowToRefStr(col, row, false, false);
}

// Bounds-checked reading of a token buffer.
class TTokenReader {
public:
  explicit TTokenReader(std::span<const uint8_t> t) : FTokens(t) {}
  size_t Pos = 0;
  bool AtEnd() const { return Pos >= FTokens.size(); }
  [[gnu::always_inline]] void Need(size_t n) const {
    if (FTokens.size() - Pos < n) [[unlikely]]
      EndsInsideAToken();
  }
  [[noreturn]] static void EndsInsideAToken() { throw EXLSError("Formula tokens end inside a token"); }
  void Skip(size_t n) {
    Need(n);
    Pos += n;
  }
  [[gnu::always_inline]] uint8_t Byte() {
    Need(1);
    return FTokens[Pos++];
  }
  [[gnu::always_inline]] uint16_t Word() {
    Need(2);
    uint16_t v = static_cast<uint16_t>(FTokens[Pos] | (FTokens[Pos + 1] << 8));
    Pos += 2;
    return v;
  }
  double Double() {
    Need(8);
    double d;
    std::memcpy(&d, FTokens.data() + Pos, 8);
    Pos += 8;
    return d;
  }
  const uint8_t* Data() const { return FTokens.data() + Pos; }
  // The n bytes of a token's fixed fields, checked at once and passed, to
  // be taken apart with FieldWord.
  [[gnu::always_inline]] const uint8_t* Fields(size_t n) {
    Need(n);
    const uint8_t* p = Data();
    Pos += n;
    return p;
  }

private:
  std::span<const uint8_t> FTokens;
};

inline uint16_t FieldWord(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

bool IsReference(const TFormulaValue& v) { return v.Kind >= fvkRef && v.Kind <= fvkArea3D; }

// The next array constant block: column count - 1, row count - 1, then the
// values row by row, each a type byte and its data.
std::shared_ptr<const TConstArray> ReadArray(TTokenReader& in, bool biff8, unsigned codePage) {
  auto a = std::make_shared<TConstArray>();
  a->Elementwise = true;
  if (in.AtEnd()) throw EXLSError("Array constant data is missing");
  // Excel 97 stores the counts less one; earlier versions the counts, 0 columns meaning 256.
  if (biff8) {
    a->Cols = in.Byte() + 1;
    a->Rows = in.Word() + 1;
  } else {
    const int cols = in.Byte();
    a->Cols = cols == 0 ? 256 : cols;
    a->Rows = in.Word();
  }
  const size_t n = static_cast<size_t>(a->Cols) * static_cast<size_t>(a->Rows);
  // Every value takes at least 2 bytes: the count cannot exceed what is there.
  in.Need(n * 2);
  a->Values.resize(n);
  for (TFormulaValue& v : a->Values) {
    const uint8_t type = in.Byte();
    switch (type) {
      case 0x01: FormulaValueSetFloat(v, in.Double()); break;
      case 0x02: {
        if (biff8) {
          const uint16_t count = in.Word();
          const uint8_t wide = in.Byte();
          in.Need(static_cast<size_t>(count) * (wide ? 2 : 1));
          FormulaValueSetString(v, BIFF8BufToWideStr(in.Data() - 1, count));
          in.Skip(static_cast<size_t>(count) * (wide ? 2 : 1));
        } else {
          const uint8_t count = in.Byte();
          in.Need(count);
          FormulaValueSetString(v, win::MultiByteToWide(reinterpret_cast<const char*>(in.Data()), count, codePage));
          in.Skip(count);
        }
        break;
      }
      case 0x04: FormulaValueSetBoolean(v, in.Byte() != 0); in.Skip(7); break;
      case 0x10: {
        TCellErrorValue e = ErrorCodeToValue(in.Byte());
        FormulaValueSetError(v, e == cevNone ? cevNA : e);
        in.Skip(7);
        break;
      }
      case 0x00: FormulaValueSetMissing(v); in.Skip(8); break;
      default: throw EXLSError("Bad element in array constant");
    }
    if (v.Kind == fvkFloat && !std::isfinite(v.Number)) FormulaValueSetError(v, cevNum);
  }
  return a;
}

}  // namespace

// Text to number as spreadsheets read numeric text in formulas: an optional
// sign, digits with the decimal separator, an exponent, surrounding blanks.
bool FormulaTextToNumber(const std::u16string& text, double& out) {
  std::string s;
  for (char16_t c : text) {
    if (c > 0x7F) return false;
    s += static_cast<char>(c);
  }
  size_t b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  if (b == std::string::npos) return false;
  s = s.substr(b, e - b + 1);
  const char dec = FormatSettings().DecimalSeparator;
  bool percent = false;
  if (!s.empty() && s.back() == '%') {
    percent = true;
    s.pop_back();
  }
  bool negative = false;
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  std::string body;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == dec) c = '.';
    else if (c == '.') return false;
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
    body += c;
  }
  if (body.empty() || body[0] == 'e' || body[0] == 'E' || body[0] == '+' || body[0] == '-') return false;
  double v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != body.data() + body.size() || !std::isfinite(v)) return false;
  if (negative) v = -v;
  if (percent) v /= 100;
  out = v;
  return true;
}

bool FormulaValueToNumber(const TFormulaValue& v, double& n, TCellErrorValue& err) {
  switch (v.Kind) {
    case fvkFloat: n = v.Number; return true;
    case fvkBoolean: n = v.Boolean() ? 1 : 0; return true;
    case fvkMissing: n = 0; return true;
    case fvkError: err = v.Error(); return false;
    case fvkString:
      if (FormulaTextToNumber(v.Text, n)) return true;
      err = cevValue;
      return false;
    default: err = cevValue; return false;
  }
}

// ---- TCellRefArray ----------------------------------------------------------------

bool TCellRefArray::ContainsBeyond(uint64_t k) const {
  if (!FSet->empty()) return FSet->count(k) != 0;
  const uint64_t* end = FShort + std::min(FCount, ShortChain);
  return std::find(FShort, end, k) != end;
}

bool TCellRefArray::AddBeyond(int sheet, int col, int row) {
  if (Contains(sheet, col, row)) return false;
  const uint64_t k = Key(sheet, col, row);
  if (FCount < ShortChain) FShort[FCount] = k;
  else FMore.push_back(k);
  ++FCount;
  if (FSet && !FSet->empty()) {
    FSet->insert(k);
  } else if (FCount > ShortChain) {
    if (!FSet) FSet = std::make_unique<std::unordered_set<uint64_t>>();
    FSet->insert(FShort, FShort + ShortChain);
    FSet->insert(FMore.begin(), FMore.end());
  }
  return true;
}

void TCellRefArray::RemoveLastBeyond() {
  if (FCount == 0) return;
  --FCount;
  const uint64_t k = FCount < ShortChain ? FShort[FCount] : FMore.back();
  if (FCount >= ShortChain) FMore.pop_back();
  if (FSet && !FSet->empty()) FSet->erase(k);
}

// ---- Context defaults ------------------------------------------------------------

TCellReading IFormulaContext::ReadCell(int sheet, int col, int row, TFormulaValue& value,
                                      const std::string*& failure) {
  TFormulaCellInfo info;
  if (GetFormulaCell(sheet, col, row, info)) {
    if (!info.Calculated) return crStale;
    if (info.Failure) {
      failure = info.Failure;
      return crFailed;
    }
  }
  GetCellOperand(sheet, col, row, value);
  return crValue;
}

void IFormulaContext::ReadAreaCells(int sheet, int col1, int row1, int col2, int row2,
                                    std::vector<TAreaCellReading>& cells) {
  TFormulaValue v;
  TFormulaCellInfo info;
  for (int c = col1; c <= col2; ++c)
    for (int r = row1; r <= row2; ++r) {
      GetCellOperand(sheet, c, r, v);
      if (v.Kind == fvkMissing) continue;
      TAreaCellReading& cell = cells.emplace_back();
      cell.Col = c, cell.Row = r, cell.Value = v;
      if (GetFormulaCell(sheet, c, r, info)) {
        if (!info.Calculated) cell.Reading = crStale;
        else if (info.Failure) cell.Reading = crFailed, cell.Failure = info.Failure;
      }
    }
}

// ---- TVarStack ----------------------------------------------------------------------

TVarStack::TVarStack(IFormulaContext& owner, int sheet)
    : Owner(owner), SheetIndex(sheet), FRoom(RoomOf(owner)), FLevel(FRoom.Lend()), FEntries(FLevel.Entries),
      FBase(FEntries.data()),
      FMade(static_cast<int>(FEntries.size())) {}

void TVarStack::TRoom::AddLevel() {
  auto level = std::make_unique<TLevel>();
  level->Entries.reserve(32);
  Levels.push_back(std::move(level));
}

TFormulaValue& TVarStack::Grow() {
  TFormulaValue& made = FEntries.emplace_back().Value;
  FBase = FEntries.data();
  FMade = static_cast<int>(FEntries.size());
  return made;
}

TVarStack::~TVarStack() {
  // The entries keep their strings' room; no array stays alive in them.
  if (FArrays) [[unlikely]]
    LetArraysGo();
  FRoom.GiveBack();
}

void TVarStack::LetArraysGo() {
  for (int i = 0; i < FMade; ++i) FBase[i].Array.reset();
  FArrays = false;
}

TVarStack::TRoom& TVarStack::RoomOf(IFormulaContext& context) {
  if (!context.EvaluatorRoom) context.EvaluatorRoom = std::make_shared<TRoom>();
  return *static_cast<TRoom*>(context.EvaluatorRoom.get());
}

void TVarStack::PushSheetRange(bool area, uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2,
                               uint16_t first, uint16_t last) {
  if (area) PushArea3D(col1, row1, col2, row2, first);
  else PushRef3D(col1, row1, first);
  if (last != first) FBase[FPointer].LastSheet = last;
}


void TVarStack::PushEntry(const TFormulaValue& value, int lastSheet, std::shared_ptr<const TConstArray> array) {
  if (array) PushArray(std::move(array));
  else Next() = value;
  if (lastSheet >= 0) FBase[FPointer].LastSheet = lastSheet;
}
void TVarStack::PushString(const std::u16string& text) { FormulaValueSetString(Next(), text); }

void TVarStack::PushArray(std::shared_ptr<const TConstArray> array) {
  TFormulaValue& v = Next();
  if (array->Values.empty()) FormulaValueSetError(v, cevValue);
  else v = array->Values[0];
  FBase[FPointer].Array = std::move(array);
  FArrays = true;
}

void TVarStack::RaiseUnread() {
  const std::exception_ptr unread = FBase[FPointer].Array->Unread;
  --FPointer;
  std::rethrow_exception(unread);
}

void TVarStack::EmptyStack() { throw EXLSError("Empty stack"); }

TVarStack::TEntry* TVarStack::TopEntries(int count) {
  for (int i = 0; i < count; ++i) {
    if (FPointer - i < 0) [[unlikely]]
      EmptyStack();
    const TEntry& e = FBase[FPointer - i];
    if (e.Array && e.Array->Unread) [[unlikely]]
      std::rethrow_exception(e.Array->Unread);
  }
  return FBase + (FPointer - count + 1);
}

void TVarStack::Pop(TFormulaValue& value, int& lastSheet) {
  std::shared_ptr<const TConstArray> array;
  Pop(value, lastSheet, array);
}

void TVarStack::Pop(TFormulaValue& value) {
  int last;
  Pop(value, last);
  // A range of sheets has no single value.
  if (last >= 0) FormulaValueSetError(value, cevValue);
}

// ---- TCalcSession ---------------------------------------------------------------------

namespace {

void RunArrayFormula(TCalcSession& s, int sheet, int col, int row, const TFormulaCellInfo& info);

// The bytes of a formula cell while it is calculated: the cell may be replaced
// on the way (a result of another kind stored, a loop's error), so they are
// copied, onto the native stack when they are as short as formulas mostly are.
class TFormulaBytes {
public:
  explicit TFormulaBytes(const TFormulaCellInfo& info) : FTokenCount(info.Tokens.size()) {
    const size_t n = info.Tokens.size() + info.ArrayData.size();
    uint8_t* p = FInline;
    if (n > sizeof FInline) {
      FHeap.resize(n);
      p = FHeap.data();
    }
    if (!info.Tokens.empty()) std::memcpy(p, info.Tokens.data(), info.Tokens.size());
    if (!info.ArrayData.empty()) std::memcpy(p + FTokenCount, info.ArrayData.data(), info.ArrayData.size());
    FSize = n;
  }
  TFormulaBytes(const TFormulaBytes&) = delete;
  TFormulaBytes& operator=(const TFormulaBytes&) = delete;
  std::span<const uint8_t> Tokens() const { return {Data(), FTokenCount}; }
  std::span<const uint8_t> ArrayData() const { return {Data() + FTokenCount, FSize - FTokenCount}; }

private:
  const uint8_t* Data() const { return FHeap.empty() ? FInline : FHeap.data(); }
  uint8_t FInline[192];
  std::vector<uint8_t> FHeap;
  size_t FTokenCount, FSize = 0;
};

void RunCellUnguarded(TCalcSession& s, int sheet, int col, int row) {
  TFormulaCellInfo info;
  if (!s.Context.GetFormulaCell(sheet, col, row, info)) return;
  if (info.Array) return RunArrayFormula(s, sheet, col, row, info);
  const TFormulaBytes formula(info);
  TFormulaValue raw, value;
  EvaluateTokens(s, formula.Tokens(), col, row, sheet, raw, formula.ArrayData());
  DereferenceValue(s, raw, sheet, col, row, value);
  if (value.Kind == fvkMissing) FormulaValueSetFloat(value, 0);
  if (value.Kind > fvkString) throw EXLSError("Illegal result of calculation");
  s.Context.StoreFormulaResult(sheet, col, row, value);
}

// A cell that cannot be calculated keeps the result it holds (the file's, as
// the program that wrote the file computed it) and the failure, for its own
// getters and for the formulas that use it, which fail with it in turn. The
// cells of a loop hold #VALUE! instead, as spreadsheets give, and only a loop's
// failure goes on to its caller, up to the cell that closes the loop, so that
// the cells outside the loop compute with that error value.
void FailCell(IFormulaContext& ctx, int sheet, int col, int row, const EXLSError& e) {
  if (dynamic_cast<const ECircularReference*>(&e)) {
    TFormulaValue v;
    FormulaValueSetError(v, cevValue);
    return ctx.NoteFormulaFailure(sheet, col, row, e.what(), &v);
  }
  ctx.NoteFormulaFailure(sheet, col, row, e.what(), nullptr);
}

void RunCell(TCalcSession& s, int sheet, int col, int row) {
  try {
    RunCellUnguarded(s, sheet, col, row);
  } catch (const EXLSError& e) {
    FailCell(s.Context, sheet, col, row, e);
    if (auto* loop = dynamic_cast<const ECircularReference*>(&e); loop && !loop->Closes(sheet, col, row)) throw;
  }
}

}  // namespace

void TCalcSession::EnsureCalculated(int sheet, int col, int row) {
  if (Options & coReferencesAsStored) return;
  TFormulaCellInfo info;
  if (!Context.GetFormulaCell(sheet, col, row, info)) return;
  if (!info.Calculated) {
    Calculate(sheet, col, row);
    if (!Context.GetFormulaCell(sheet, col, row, info)) return;
  }
  // A value the calculation could not compute is no value to compute with.
  if (info.Failure) throw EXLSError(*info.Failure);
}

void TCalcSession::Calculate(int sheet, int col, int row) {
  if (Cells.Contains(sheet, col, row))
    throw ECircularReference("Circular reference to cell " + CellName(Context, sheet, col, row), sheet, col, row);
  if (Depth >= MaxNestedEvaluations) throw TNeedCell{sheet, col, row, {}};
  Cells.Add(sheet, col, row);
  ++Depth;
  try {
    RunCell(*this, sheet, col, row);
  } catch (TNeedCell& need) {
    --Depth;
    Cells.RemoveLast();
    need.Abandoned.push_back({sheet, col, row});
    throw;
  } catch (...) {
    --Depth;
    Cells.RemoveLast();
    throw;
  }
  --Depth;
  Cells.RemoveLast();
}

void TCalcSession::ReadCell(int sheet, int col, int row, TFormulaValue& value) {
  if (sheet < 0 || sheet >= Context.SheetCount() || col < 0 || col > 255 || row < 0 || row > 65535) {
    FormulaValueSetMissing(value);
    return;
  }
  if (Options & coReferencesAsStored) return Context.GetCellOperand(sheet, col, row, value);
  const std::string* failure = nullptr;
  switch (Context.ReadCell(sheet, col, row, value, failure)) {
    case crValue: return;
    // A value the calculation could not compute is no value to compute with.
    case crFailed: throw EXLSError(*failure);
    case crStale:
      EnsureCalculated(sheet, col, row);
      Context.GetCellOperand(sheet, col, row, value);
      return;
  }
}

bool TCalcSession::ClipArea(int sheet, int& col1, int& row1, int& col2, int& row2) {
  if (sheet < 0 || sheet >= Context.SheetCount()) return false;
  NormalizeArea(col1, row1, col2, row2);
  col1 = std::max(col1, 0), row1 = std::max(row1, 0);
  col2 = std::min(col2, 255), row2 = std::min(row2, 65535);
  return col1 <= col2 && row1 <= row2;
}

void TCalcSession::VisitArea(int sheet, int col1, int row1, int col2, int row2, TAreaValueVisit visit) {
  if (!ClipArea(sheet, col1, row1, col2, row2)) return;
  if (Context.VisitAreaValues(sheet, col1, row1, col2, row2, (Options & coReferencesAsStored) != 0, visit)) return;
  TAreaCells area(*this, sheet, col1, row1, col2, row2);
  for (const TAreaCellReading& c : area.Cells()) visit(c.Value);
}

void TCalcSession::ReadArea(int sheet, int col1, int row1, int col2, int row2, std::vector<TAreaCellReading>& cells) {
  cells.clear();
  if (!ClipArea(sheet, col1, row1, col2, row2)) return;
  Context.ReadAreaCells(sheet, col1, row1, col2, row2, cells);
  if (Options & coReferencesAsStored) return;
  // Formula cells are brought up to date after the walk, which must not see
  // the storage change under it. Calculating one cell may calculate others of
  // the area on the way, so every cell that was out of date is read again.
  bool stale = false;
  for (const TAreaCellReading& c : cells) {
    if (c.Reading == crFailed) throw EXLSError(*c.Failure);
    stale = stale || c.Reading == crStale;
  }
  if (!stale) return;
  for (const TAreaCellReading& c : cells)
    if (c.Reading == crStale) EnsureCalculated(sheet, c.Col, c.Row);
  for (TAreaCellReading& c : cells)
    if (c.Reading == crStale) Context.GetCellOperand(sheet, c.Col, c.Row, c.Value), c.Reading = crValue;
}

TAreaCells::TAreaCells(TCalcSession& session, int sheet, int col1, int row1, int col2, int row2)
    : FContext(session.Context) {
  TVarStack::TRoom::Take(TVarStack::RoomOf(FContext).Areas, FCells);
  session.ReadArea(sheet, col1, row1, col2, row2, FCells);
}

TAreaCells::~TAreaCells() { TVarStack::TRoom::Give(TVarStack::RoomOf(FContext).Areas, FCells); }

// ---- Values --------------------------------------------------------------------------

void DereferenceAny(TCalcSession& s, const TFormulaValue& in, int formulaSheet, int col, int row,
                    TFormulaValue& out) {
  switch (in.Kind) {
    case fvkRef:
      if (formulaSheet < 0) throw EXLSError("Cell reference without a sheet");
      s.ReadCell(formulaSheet, in.Col, in.Row, out);
      return;
    case fvkRef3D: s.ReadCell(in.Sheet, in.Col, in.Row, out); return;
    case fvkArea:
    case fvkArea3D: {
      const int sheet = in.Kind == fvkArea ? formulaSheet : in.Sheet;
      if (sheet < 0) throw EXLSError("Cell reference without a sheet");
      int c1 = in.Col, r1 = in.Row, c2 = in.Col2, r2 = in.Row2;
      NormalizeArea(c1, r1, c2, r2);
      // A range in a single value's place stands for the cell in the formula's
      // row (a column), its column (a row), or both (a block of rows and columns).
      int c = -1, r = -1;
      const bool inRows = row >= r1 && row <= r2, inCols = col >= c1 && col <= c2;
      if (c1 == c2 && r1 == r2) c = c1, r = r1;
      else if (c1 == c2 && inRows) c = c1, r = row;
      else if (r1 == r2 && inCols) c = col, r = r1;
      else if (c1 != c2 && r1 != r2 && inRows && inCols) c = col, r = row;
      if (c < 0) {
        FormulaValueSetError(out, cevValue);
        return;
      }
      s.ReadCell(sheet, c, r, out);
      return;
    }
    default: FormulaValueAssign(out, in); return;
  }
}

namespace {

// A value off the stack with what it stands for: an array, or the last sheet
// of a range of sheets.
struct TOperand {
  TFormulaValue Value;
  int LastSheet = -1;
  std::shared_ptr<const TConstArray> Array;
};

// One run of a token buffer.
class TEvaluation {
public:
  // arrayMode: the tokens are an array formula's, whose operators and functions
  // of single values work value by value over arrays and ranges.
  TEvaluation(TCalcSession& s, int col, int row, int sheet, bool arrayMode = false)
      : S(s), St(s, sheet), Col(col), Row(row), Sheet(sheet), ArrayMode(arrayMode), Version(s.Context.Version()),
        Biff8(Version == xvExcel97 || Version <= xvExcelUnknown), Biff5(Version == xvExcel50),
        WordFunc(Biff8 || Version >= xvExcel40), CodePage(Biff8 ? 0 : s.Context.TextCodePage()) {
    St.ArrayMode = arrayMode;
  }
  // The evaluation made ready for the formula of another cell of its sheet.
  void Restart(int col, int row) {
    Col = col, Row = row;
    St.Restart();
  }

  // array, lastSheet: when given, they receive the array and the last sheet of
  // a range of sheets that the result stands for (null and -1 for none).
  void Run(std::span<const uint8_t> tokens, std::span<const uint8_t> arrayData, TFormulaValue& result,
           std::shared_ptr<const TConstArray>* array = nullptr, int* lastSheet = nullptr);

private:
  void Operand(TFormulaValue& v) { St.Pop(v); }
  void Deref(const TFormulaValue& in, TFormulaValue& out) { DereferenceValue(S, in, Sheet, Col, Row, out); }
  bool ToNumber(const TFormulaValue& v, double& n, TCellErrorValue& err);
  bool ToText(const TFormulaValue& v, std::u16string& t, TCellErrorValue& err);
  void Binary(uint8_t op);
  bool NumbersBinary(uint8_t op);
  // The number of a number or of a reference to a cell holding one; a cell's
  // reference read takes the cell's value in its place. False for any other
  // operand.
  bool NumberOperand(TFormulaValue& v, double& n);
  void Unary(uint8_t op);
  void BinaryValues(uint8_t op, const TFormulaValue& l, const TFormulaValue& r, TFormulaValue& out);
  void UnaryValue(uint8_t op, const TFormulaValue& v, TFormulaValue& out);
  bool Compare(uint8_t op, const TFormulaValue& a, const TFormulaValue& b);
  void PopOperand(TOperand& o) { St.Pop(o.Value, o.LastSheet, o.Array); }
  // The single value of an operand: references read, ranges intersected.
  void ScalarOf(const TOperand& o, TFormulaValue& out);
  // In an array formula: whether the operand stands for more than one value.
  bool Spreads(const TOperand& o) const;
  // The values an operand stands for, row by row.
  std::shared_ptr<const TConstArray> Matrix(const TOperand& o);
  void PushMatrix(std::shared_ptr<TConstArray> m);
  void RangeOp(uint8_t op);
  void Union();
  void PushNumberChecked(double v) {
    if (std::isfinite(v)) St.PushNumber(v);
    else St.PushError(cevNum);
  }
  [[gnu::always_inline]] void PushRefChecked(int col, int row) {
    if (col < 0 || col > 255 || row < 0 || row > 65535) [[unlikely]]
      return St.PushError(cevRef);
    St.PushRef(static_cast<uint16_t>(col), static_cast<uint16_t>(row));
  }
  void PushAreaChecked(int c1, int r1, int c2, int r2);
  // found, first, last: what the context gave for the entry (GetExternSheet).
  bool InternalSheet(bool found, int first, int last, int& sheet, int& lastSheet);
  void Push3D(bool area, int sheet, int c1, int r1, int c2, int r2, int lastSheet = -1);
  void PushName(int index);
  void PushExternal(int ext, int c1, int r1, int c2, int r2);
  void RelativeRef(uint16_t rowWord, uint16_t colWord, bool biff8, int& col, int& row);

  TCalcSession& S;
  TExcelFunctionEvaluate St;
  int Col, Row, Sheet;
  bool ArrayMode;
  // The layout of the tokens, as the workbook's version has it.
  TExcelVersion Version;
  bool Biff8, Biff5, WordFunc;
  unsigned CodePage;  // of 8-bit texts before Excel 97
};

// Element (r, c) of an array that is spread over a larger one: a single row or
// column repeats, what lies beyond a larger one's end is #N/A.
const TFormulaValue* ArrayElement(const TConstArray& a, int r, int c) {
  if (a.Rows == 1) r = 0;
  if (a.Cols == 1) c = 0;
  if (r >= a.Rows || c >= a.Cols) return nullptr;
  return &a.Values[static_cast<size_t>(r) * static_cast<size_t>(a.Cols) + static_cast<size_t>(c)];
}

// Cells an array formula may read as one array at most.
constexpr size_t MaxArrayCells = size_t(1) << 20;

// Spreadsheets compare numbers at about 15 significant digits: two numbers
// are equal when they differ by less than 2^-48 of each (the last few bits of
// a double), so that 0.1+0.2 equals 0.3. Whole numbers that differ by a whole
// number stay apart.
bool NearlyEqual(double a, double b) {
  if (a == b) return true;
  constexpr double kTolerance = 1.0 / (16777216.0 * 16777216.0);
  const double d = std::fabs(a - b), x = std::fabs(a), y = std::fabs(b);
  if (!(d < x * kTolerance && d < y * kTolerance)) return false;
  constexpr double kWhole = 9007199254740992.0;  // 2^53
  return !(d == std::trunc(d) && x == std::trunc(x) && y == std::trunc(y) && x < kWhole && y < kWhole);
}

// -1, 0 or 1 for two numbers compared as spreadsheets compare them.
int CompareNumbers(double a, double b) {
  if (NearlyEqual(a, b)) return 0;
  return a < b ? -1 : 1;
}

// A sum of numbers of opposite signs that cancel to within the digits they
// are compared at is 0, as spreadsheets give it: 0.3-0.1-0.2 is 0, not -2.8E-17.
double SpreadsheetSum(double a, double b) {
  if (((a < 0 && b > 0) || (a > 0 && b < 0)) && NearlyEqual(a, -b)) return 0;
  return a + b;
}

bool TEvaluation::ToNumber(const TFormulaValue& v, double& n, TCellErrorValue& err) {
  return FormulaValueToNumber(v, n, err);
}

bool TEvaluation::ToText(const TFormulaValue& v, std::u16string& t, TCellErrorValue& err) {
  switch (v.Kind) {
    case fvkFloat: t = win::MultiByteToWide(GeneralFloatText(v.Number)); return true;
    case fvkBoolean: t = v.Boolean() ? S.Context.StrTRUE() : S.Context.StrFALSE(); return true;
    case fvkMissing: t.clear(); return true;
    case fvkString: t = v.Text; return true;
    case fvkError: err = v.Error(); return false;
    default: err = cevValue; return false;
  }
}

bool TEvaluation::Compare(uint8_t op, const TFormulaValue& a, const TFormulaValue& b) {
  // Kinds sort numbers first, then text, then booleans; an empty cell takes
  // the kind of the other side.
  auto rank = [](const TFormulaValue& v) { return v.Kind == fvkFloat ? 0 : v.Kind == fvkString ? 1 : 2; };
  TFormulaValue x = a, y = b;
  auto fill = [](TFormulaValue& e, const TFormulaValue& other) {
    if (other.Kind == fvkString) FormulaValueSetString(e, u"");
    else if (other.Kind == fvkBoolean) FormulaValueSetBoolean(e, false);
    else FormulaValueSetFloat(e, 0);
  };
  if (x.Kind == fvkMissing) fill(x, y);
  if (y.Kind == fvkMissing) fill(y, x);
  int c;
  if (rank(x) != rank(y)) {
    c = rank(x) < rank(y) ? -1 : 1;
  } else if (x.Kind == fvkFloat) {
    c = CompareNumbers(x.Number, y.Number);
  } else if (x.Kind == fvkString) {
    std::u16string p = WideUpperCaseStr(x.Text), q = WideUpperCaseStr(y.Text);
    c = p < q ? -1 : p > q ? 1 : 0;
  } else {
    c = static_cast<int>(x.Boolean()) - static_cast<int>(y.Boolean());
  }
  bool r = false;
  switch (op) {
    case ptgLT: r = c < 0; break;
    case ptgLE: r = c <= 0; break;
    case ptgEQ: r = c == 0; break;
    case ptgGE: r = c >= 0; break;
    case ptgGT: r = c > 0; break;
    case ptgNE: r = c != 0; break;
  }
  return r;
}

double Power(double a, double b, bool& ok) {
  ok = true;
  if (a == 0 && b < 0) {
    ok = false;  // division by zero
    return 0;
  }
  if (a < 0 && b != std::trunc(b)) {
    // A negative base takes only odd roots, such as (-8)^(1/3).
    double inv = 1 / b;
    double k = std::round(inv);
    if (std::fabs(inv - k) < 1e-10 && std::fmod(std::fabs(k), 2) == 1) return -std::pow(-a, b);
    ok = false;
    return 0;
  }
  return std::pow(a, b);
}

void TEvaluation::ScalarOf(const TOperand& o, TFormulaValue& out) {
  // A range of sheets has no single value.
  if (o.LastSheet >= 0) return FormulaValueSetError(out, cevValue);
  Deref(o.Value, out);
}

bool TEvaluation::Spreads(const TOperand& o) const {
  if (o.Array) return o.Array->Values.size() > 1 && (ArrayMode || o.Array->Elementwise);
  if (!ArrayMode) return false;
  if (o.LastSheet >= 0 || (o.Value.Kind != fvkArea && o.Value.Kind != fvkArea3D)) return false;
  return o.Value.Col != o.Value.Col2 || o.Value.Row != o.Value.Row2;
}

std::shared_ptr<const TConstArray> TEvaluation::Matrix(const TOperand& o) {
  // Outside array formulas only array constants spread; anything else is one value.
  if (o.Array && (ArrayMode || o.Array->Elementwise)) return o.Array;
  auto m = std::make_shared<TConstArray>();
  const TFormulaValue& v = o.Value;
  if (ArrayMode && o.LastSheet < 0 && (v.Kind == fvkArea || v.Kind == fvkArea3D)) {
    const int sheet = v.Kind == fvkArea ? Sheet : v.Sheet;
    if (sheet < 0) throw EXLSError("Cell reference without a sheet");
    int c1 = v.Col, r1 = v.Row, c2 = v.Col2, r2 = v.Row2;
    NormalizeArea(c1, r1, c2, r2);
    m->Cols = c2 - c1 + 1;
    m->Rows = r2 - r1 + 1;
    if (static_cast<size_t>(m->Cols) * static_cast<size_t>(m->Rows) > MaxArrayCells)
      throw EXLSError("Range is too large for an array formula");
    m->Values.resize(static_cast<size_t>(m->Cols) * static_cast<size_t>(m->Rows));
    for (int r = r1; r <= r2; ++r)
      for (int c = c1; c <= c2; ++c)
        S.ReadCell(sheet, c, r, m->Values[static_cast<size_t>(r - r1) * static_cast<size_t>(m->Cols) +
                                          static_cast<size_t>(c - c1)]);
    return m;
  }
  m->Cols = m->Rows = 1;
  m->Values.resize(1);
  ScalarOf(o, m->Values[0]);
  return m;
}

void TEvaluation::PushMatrix(std::shared_ptr<TConstArray> m) {
  if (m->Values.size() == 1) return St.Push(m->Values[0]);
  St.PushArray(std::move(m));
}

// The result of ptgAdd, ptgSub, ptgMul, ptgDiv or ptgPower on two numbers.
[[gnu::always_inline]] inline void Arithmetic(uint8_t op, double a, double b, TFormulaValue& out) {
  auto number = [&](double v) {
    if (std::isfinite(v)) FormulaValueSetFloat(out, v);
    else FormulaValueSetError(out, cevNum);
  };
  switch (op) {
    case ptgAdd: return number(SpreadsheetSum(a, b));
    case ptgSub: return number(SpreadsheetSum(a, -b));
    case ptgMul: return number(a * b);
    case ptgDiv:
      if (b == 0) return FormulaValueSetError(out, cevDiv0);
      return number(a / b);
    case ptgPower: {
      bool ok;
      const double p = Power(a, b, ok);
      if (!ok) return FormulaValueSetError(out, a == 0 ? cevDiv0 : cevNum);
      return number(p);
    }
  }
}

bool TEvaluation::NumberOperand(TFormulaValue& v, double& n) {
  if (v.Kind == fvkFloat) {
    n = v.Number;
    return true;
  }
  if (v.Kind != fvkRef && v.Kind != fvkRef3D) return false;
  Deref(v, v);
  n = v.Number;
  return v.Kind == fvkFloat;
}

bool TEvaluation::NumbersBinary(uint8_t op) {
  // Arithmetic and comparisons of two numbers, numbers or cells holding them,
  // straight on the stack: what most formulas are made of. Any other operand
  // takes the general way, where a cell read already stands for its value
  // (a second read would give the same) and the other operand is read after.
  if (op == ptgConcat) return false;
  TFormulaValue* l = St.Plain(1);
  TFormulaValue* r = St.Plain(0);
  double a, b;
  if (!l || !r || !NumberOperand(*l, a) || !NumberOperand(*r, b)) return false;
  St.Drop();
  TFormulaValue& out = *l;
  switch (op) {
    case ptgAdd: case ptgSub: case ptgMul: case ptgDiv: case ptgPower: Arithmetic(op, a, b, out); break;
    case ptgLT: FormulaValueSetBoolean(out, CompareNumbers(a, b) < 0); break;
    case ptgLE: FormulaValueSetBoolean(out, CompareNumbers(a, b) <= 0); break;
    case ptgEQ: FormulaValueSetBoolean(out, CompareNumbers(a, b) == 0); break;
    case ptgGE: FormulaValueSetBoolean(out, CompareNumbers(a, b) >= 0); break;
    case ptgGT: FormulaValueSetBoolean(out, CompareNumbers(a, b) > 0); break;
    default: FormulaValueSetBoolean(out, CompareNumbers(a, b) != 0); break;
  }
  return true;
}

void TEvaluation::Binary(uint8_t op) {
  if (St.Pointer() < 1) throw EXLSError("Value is missing");
  if (NumbersBinary(op)) return;
  TOperand ro, lo;
  PopOperand(ro);
  PopOperand(lo);
  if (Spreads(lo) || Spreads(ro)) {
    // Value by value, the smaller operand spread over the larger.
    const auto x = Matrix(lo), y = Matrix(ro);
    auto m = std::make_shared<TConstArray>();
    m->Elementwise = true;
    m->Rows = std::max(x->Rows, y->Rows);
    m->Cols = std::max(x->Cols, y->Cols);
    m->Values.resize(static_cast<size_t>(m->Rows) * static_cast<size_t>(m->Cols));
    for (int r = 0; r < m->Rows; ++r)
      for (int c = 0; c < m->Cols; ++c) {
        TFormulaValue& out = m->Values[static_cast<size_t>(r) * static_cast<size_t>(m->Cols) + static_cast<size_t>(c)];
        const TFormulaValue *a = ArrayElement(*x, r, c), *b = ArrayElement(*y, r, c);
        if (!a || !b) FormulaValueSetError(out, cevNA);
        else BinaryValues(op, *a, *b, out);
      }
    return PushMatrix(std::move(m));
  }
  TFormulaValue l, r, out;
  ScalarOf(lo, l);
  ScalarOf(ro, r);
  BinaryValues(op, l, r, out);
  St.Push(out);
}

void TEvaluation::BinaryValues(uint8_t op, const TFormulaValue& l, const TFormulaValue& r, TFormulaValue& out) {
  if (op >= ptgLT && op <= ptgNE) {
    if (l.Kind == fvkError) return FormulaValueSetError(out, l.Error());
    if (r.Kind == fvkError) return FormulaValueSetError(out, r.Error());
    return FormulaValueSetBoolean(out, Compare(op, l, r));
  }
  TCellErrorValue err = cevValue;
  if (op == ptgConcat) {
    std::u16string a, b;
    if (!ToText(l, a, err) || !ToText(r, b, err)) return FormulaValueSetError(out, err);
    return FormulaValueSetString(out, a + b);
  }
  double a = 0, b = 0;
  if (!ToNumber(l, a, err) || !ToNumber(r, b, err)) return FormulaValueSetError(out, err);
  Arithmetic(op, a, b, out);
}

void TEvaluation::Unary(uint8_t op) {
  if (St.Pointer() < 0) throw EXLSError("Value is missing");
  TOperand o;
  PopOperand(o);
  if (Spreads(o)) {
    auto m = std::make_shared<TConstArray>(*Matrix(o));
    m->Elementwise = true;
    for (TFormulaValue& v : m->Values) {
      const TFormulaValue in = v;
      UnaryValue(op, in, v);
    }
    return PushMatrix(std::move(m));
  }
  TFormulaValue v, out;
  ScalarOf(o, v);
  UnaryValue(op, v, out);
  St.Push(out);
}

void TEvaluation::UnaryValue(uint8_t op, const TFormulaValue& in, TFormulaValue& out) {
  if (op == ptgUplus) {
    // A leading plus leaves the value as it is.
    out = in;
    if (out.Kind == fvkMissing) FormulaValueSetFloat(out, 0);
    return;
  }
  TCellErrorValue err = cevValue;
  double n = 0;
  if (!ToNumber(in, n, err)) return FormulaValueSetError(out, err);
  const double v = op == ptgUminus ? -n : n / 100;
  if (std::isfinite(v)) FormulaValueSetFloat(out, v);
  else FormulaValueSetError(out, cevNum);
}

void TEvaluation::RangeOp(uint8_t op) {
  if (St.Pointer() < 1) throw EXLSError("Value is missing");
  if (op == ptgUnion) return Union();
  TFormulaValue b, a;
  Operand(b);
  Operand(a);
  if (a.Kind == fvkError) return St.PushError(a.Error());
  if (b.Kind == fvkError) return St.PushError(b.Error());
  auto box = [this](const TFormulaValue& v, int& sheet, int& c1, int& r1, int& c2, int& r2) {
    if (!IsReference(v)) return false;
    sheet = (v.Kind == fvkRef || v.Kind == fvkArea) ? Sheet : v.Sheet;
    c1 = v.Col, r1 = v.Row;
    if (v.Kind == fvkArea || v.Kind == fvkArea3D) c2 = v.Col2, r2 = v.Row2;
    else c2 = c1, r2 = r1;
    NormalizeArea(c1, r1, c2, r2);
    return true;
  };
  int s1, a1, b1, a2, b2, s2, x1, y1, x2, y2;
  if (!box(a, s1, a1, b1, a2, b2) || !box(b, s2, x1, y1, x2, y2) || s1 != s2) return St.PushError(cevValue);
  int c1, r1, c2, r2;
  if (op == ptgRange) {
    c1 = std::min(a1, x1), r1 = std::min(b1, y1), c2 = std::max(a2, x2), r2 = std::max(b2, y2);
  } else {
    c1 = std::max(a1, x1), r1 = std::max(b1, y1), c2 = std::min(a2, x2), r2 = std::min(b2, y2);
    if (c1 > c2 || r1 > r2) return St.PushError(cevNull);
  }
  Push3D(true, s1, c1, r1, c2, r2);
}

// A union of references stands for the values of their non-empty cells, in
// the order of its parts, as an array does where a function takes all values.
// A part whose cells cannot be read (its own cell among them) fails only where
// the values are used: AREAS counts the parts without them.
void TEvaluation::Union() {
  TFormulaValue parts[2];
  int lastSheets[2];
  std::shared_ptr<const TConstArray> arrays[2];
  St.PopUnion(parts[1], lastSheets[1], arrays[1]);
  St.PopUnion(parts[0], lastSheets[0], arrays[0]);
  auto u = std::make_shared<TConstArray>();
  for (int k = 0; k < 2; ++k) {
    const TFormulaValue& v = parts[k];
    if (arrays[k]) {
      // The union of the parts before.
      u->Values.insert(u->Values.end(), arrays[k]->Values.begin(), arrays[k]->Values.end());
      u->Areas += std::max(arrays[k]->Areas, 1);
      if (arrays[k]->Unread && !u->Unread) u->Unread = arrays[k]->Unread;
      continue;
    }
    if (v.Kind == fvkError) return St.PushError(v.Error());
    if (!IsReference(v)) return St.PushError(cevValue);
    const int first = v.Kind == fvkRef || v.Kind == fvkArea ? Sheet : v.Sheet;
    if (first < 0) throw EXLSError("Cell reference without a sheet");
    const int last = lastSheets[k] >= 0 ? lastSheets[k] : first;
    ++u->Areas;
    if (u->Unread) continue;
    try {
      for (int sheet = first; sheet <= last; ++sheet) {
        if (v.Kind == fvkRef || v.Kind == fvkRef3D) {
          TFormulaValue c;
          S.ReadCell(sheet, v.Col, v.Row, c);
          if (c.Kind != fvkMissing) u->Values.push_back(c);
        } else {
          TAreaCells area(S, sheet, v.Col, v.Row, v.Col2, v.Row2);
          for (auto& c : area.Cells()) u->Values.push_back(std::move(c.Value));
        }
      }
    } catch (const EXLSError&) {
      u->Unread = std::current_exception();
    }
  }
  u->Cols = 1;
  u->Rows = static_cast<int>(u->Values.size());
  St.PushArray(std::move(u));
}

void TEvaluation::PushAreaChecked(int c1, int r1, int c2, int r2) {
  if (c1 < 0 || c2 < 0 || r1 < 0 || r2 < 0 || c1 > 255 || c2 > 255 || r1 > 65535 || r2 > 65535)
    return St.PushError(cevRef);
  NormalizeArea(c1, r1, c2, r2);
  St.PushArea(static_cast<uint16_t>(c1), static_cast<uint16_t>(r1), static_cast<uint16_t>(c2),
              static_cast<uint16_t>(r2));
}

void TEvaluation::Push3D(bool area, int sheet, int c1, int r1, int c2, int r2, int lastSheet) {
  if (c1 < 0 || c2 < 0 || r1 < 0 || r2 < 0 || c1 > 255 || c2 > 255 || r1 > 65535 || r2 > 65535)
    return St.PushError(cevRef);
  NormalizeArea(c1, r1, c2, r2);
  const auto u = [](int v) { return static_cast<uint16_t>(v); };
  if (lastSheet > sheet) return St.PushSheetRange(area, u(c1), u(r1), u(c2), u(r2), u(sheet), u(lastSheet));
  if (area) St.PushArea3D(u(c1), u(r1), u(c2), u(r2), u(sheet));
  else St.PushRef3D(u(c1), u(r1), u(sheet));
}

// The sheet of a BIFF8 EXTERNSHEET entry; false (with #REF! pushed) when it has none here.
bool TEvaluation::InternalSheet(bool found, int first, int last, int& sheet, int& lastSheet) {
  if (!found || first < 0 || first > MaxInternalSheet || first >= S.Context.SheetCount()) {
    St.PushError(cevRef);
    return false;
  }
  if (last < 0 || last > MaxInternalSheet || last >= S.Context.SheetCount()) last = first;
  if (last < first) std::swap(first, last);
  sheet = first;
  lastSheet = last;
  return true;
}

// The cells of another workbook stand for the values the file keeps of them
// (CRN records). A cell of which it keeps none, or an area of which it keeps
// no cell, leaves the formula without a value: it keeps the result it holds.
void TEvaluation::PushExternal(int ext, int c1, int r1, int c2, int r2) {
  NormalizeArea(c1, r1, c2, r2);
  TFormulaValue v;
  const auto notKept = [] { return EXLSError("No value of that cell of another workbook is kept in the file"); };
  if (c1 == c2 && r1 == r2) {
    if (!S.Context.GetExternCellValue(ext, c1, r1, v)) throw notKept();
    St.Push(v);
    return;
  }
  // An area becomes the array of its cached values, row by row.
  auto a = std::make_shared<TConstArray>();
  a->Cols = c2 - c1 + 1;
  a->Rows = r2 - r1 + 1;
  if (static_cast<size_t>(a->Cols) * static_cast<size_t>(a->Rows) > (1u << 20)) return St.PushError(cevRef);
  a->Values.reserve(static_cast<size_t>(a->Cols) * static_cast<size_t>(a->Rows));
  bool kept = false;
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      if (S.Context.GetExternCellValue(ext, c, r, v)) kept = true;
      else FormulaValueSetMissing(v);
      a->Values.push_back(v);
    }
  if (!kept) throw notKept();
  St.PushArray(std::move(a));
}

void TEvaluation::PushName(int index) {
  TDefinedNameInfo info;
  if (index < 0 || !S.Context.GetDefinedName(index, info)) return St.PushError(cevName);
  if (info.Options & 0x000A) return St.PushString(info.Text);
  if (info.Tokens.empty()) return St.PushError(cevName);
  std::vector<int>& underWay = S.NamesUnderWay;
  if (std::find(underWay.begin(), underWay.end(), index) != underWay.end())
    throw EXLSError("Circular reference in name " + win::WideToMultiByte(info.Text));
  underWay.push_back(index);
  const auto done = [&] { underWay.erase(std::find(underWay.begin(), underWay.end(), index)); };
  // Names cannot wait like cells, so they have room beyond the cells' limit.
  if (S.Depth >= MaxNestedEvaluations + 64) throw EXLSError("Names are nested too deeply");
  std::vector<uint8_t> tokens(info.Tokens.begin(), info.Tokens.end());
  std::vector<uint8_t> arrays(info.ArrayData.begin(), info.ArrayData.end());
  // The name stands for all it holds: an array constant or a union stays an
  // array, a range of sheets a range, for the functions that take all values.
  TFormulaValue v;
  std::shared_ptr<const TConstArray> array;
  int lastSheet = -1;
  ++S.Depth;
  try {
    TEvaluation e(S, Col, Row, Sheet, ArrayMode);
    e.Run(tokens, arrays, v, &array, &lastSheet);
  } catch (...) {
    --S.Depth;
    done();
    throw;
  }
  --S.Depth;
  done();
  St.PushEntry(v, lastSheet, std::move(array));
}

void TEvaluation::RelativeRef(uint16_t rowWord, uint16_t colWord, bool biff8, int& col, int& row) {
  if (biff8) {
    row = (colWord & 0x8000) ? Row + static_cast<int16_t>(rowWord) : rowWord;
    col = (colWord & 0x4000) ? Col + static_cast<int8_t>(colWord & 0xFF) : (colWord & 0xFF);
  } else {
    row = (rowWord & 0x8000) ? Row + static_cast<int8_t>(rowWord & 0xFF) : (rowWord & 0x3FFF);
    col = (rowWord & 0x4000) ? Col + static_cast<int8_t>(colWord & 0xFF) : (colWord & 0xFF);
  }
}

void TEvaluation::Run(std::span<const uint8_t> tokens, std::span<const uint8_t> arrayData, TFormulaValue& result,
                      std::shared_ptr<const TConstArray>* array, int* lastSheet) {
  TTokenReader in(tokens);
  TTokenReader arrays(arrayData);
  const TExcelVersion version = Version;
  const bool biff8 = Biff8, biff5 = Biff5, wordFunc = WordFunc;
  const unsigned codePage = CodePage;
  bool external = false;
  while (!in.AtEnd()) {
    const uint8_t id = in.Byte();
    if (id == 0x00) break;
    if (id < 0x20) {
      switch (id) {
        case ptgExp: throw EXLSError("Illegal ptg in formula");
        case ptgAdd: case ptgSub: case ptgMul: case ptgDiv: case ptgPower: case ptgConcat:
        case ptgLT: case ptgLE: case ptgEQ: case ptgGE: case ptgGT: case ptgNE:
          Binary(id);
          continue;
        case ptgIsect: case ptgUnion: case ptgRange: RangeOp(id); continue;
        case ptgUplus: case ptgUminus: case ptgPercent: Unary(id); continue;
        case ptgParen: continue;
        case ptgMissArg: St.PushMissing(); continue;
        case ptgStr: {
          const uint8_t n = in.Byte();
          if (biff8) {
            const uint8_t wide = in.Byte();
            in.Need(static_cast<size_t>(n) * (wide ? 2 : 1));
            St.PushString(BIFF8BufToWideStr(in.Data() - 1, n));
            in.Skip(static_cast<size_t>(n) * (wide ? 2 : 1));
          } else {
            in.Need(n);
            St.PushString(win::MultiByteToWide(reinterpret_cast<const char*>(in.Data()), n, codePage));
            in.Skip(n);
          }
          continue;
        }
        case ptgAttr: {
          const uint8_t* d = in.Fields(version == xvExcel21 ? 2 : 3);
          const uint8_t opt = d[0];
          const uint16_t w = version == xvExcel21 ? d[1] : FieldWord(d + 1);
          if (opt & 0x04) in.Skip((static_cast<size_t>(w) + 1) * 2);
          if (opt & 0x10) St.Compute(fnSum, 1, Row, Col);
          continue;
        }
        case ptgSheet: in.Skip(10); external = true; continue;
        case ptgEndSheet: in.Skip(4); external = false; continue;
        case ptgErr: {
          TCellErrorValue e = ErrorCodeToValue(in.Byte());
          St.PushError(e == cevNone ? cevNA : e);
          continue;
        }
        case ptgBool: St.PushBoolean(in.Byte() != 0); continue;
        case ptgInt: St.PushNumber(in.Word()); continue;
        case ptgNum: PushNumberChecked(in.Double()); continue;
        default: break;
      }
    } else if (id < 0x80) {
      const uint8_t base = static_cast<uint8_t>((id & 0x1F) | 0x20);
      switch (base) {
        case ptgArray: in.Skip(7); St.PushArray(ReadArray(arrays, biff8, codePage)); continue;
        case ptgFunc: {
          const int number = wordFunc ? in.Word() : in.Byte();
          const TExcelFunction* f = TExcelFunctions::ByNumber(number);
          if (!f) throw EXLSError("Can not calculate function ?<" + std::to_string(number) + ">?");
          const int count = f->FixedTokenArgs();
          if (count < 0) throw EXLSError("Can not calculate function " + win::WideToMultiByte(f->Name));
          St.Compute(number, count, Row, Col);
          continue;
        }
        case ptgFuncVar: {
          const uint8_t* d = in.Fields(wordFunc ? 3 : 2);
          const int count = d[0] & 0x7F;
          const int number = wordFunc ? (FieldWord(d + 1) & 0x7FFF) : d[1];
          if (!TExcelFunctions::ByNumber(number))
            throw EXLSError("Can not calculate function ?<" + std::to_string(number) + ">?");
          St.Compute(number, count, Row, Col);
          continue;
        }
        case ptgName:
          if (biff8) {
            const uint16_t index = in.Word();
            in.Skip(2);
            PushName(index - 1);
          } else if (biff5) {
            // Excel 5.0: the index word and 12 reserved bytes.
            const uint16_t index = in.Word();
            in.Skip(12);
            PushName(index - 1);
          } else {
            // Excel 2.1 to 4.0: the index word and 5 (Excel 2.1) or 8 reserved
            // bytes. A name of another workbook has no value here.
            const uint16_t index = in.Word();
            in.Skip(version == xvExcel21 ? 5 : 8);
            if (external) throw EXLSError("Names of other workbooks are not calculated");
            PushName(index - 1);
          }
          continue;
        case ptgRef: {
          const uint8_t* d = in.Fields(biff8 ? 4 : 3);
          const uint16_t r = FieldWord(d);
          if (biff8) PushRefChecked(FieldWord(d + 2) & 0x3FFF, r);
          else PushRefChecked(d[2], r & 0x3FFF);
          continue;
        }
        case ptgArea: {
          const uint8_t* d = in.Fields(biff8 ? 8 : 6);
          const uint16_t r1 = FieldWord(d), r2 = FieldWord(d + 2);
          if (biff8) PushAreaChecked(FieldWord(d + 4) & 0x3FFF, r1, FieldWord(d + 6) & 0x3FFF, r2);
          else PushAreaChecked(d[4], r1 & 0x3FFF, d[5], r2 & 0x3FFF);
          continue;
        }
        case ptgMemArea: case ptgMemErr: case ptgMemNoMem: in.Skip(6); continue;
        case ptgMemFunc: case ptgMemAreaN: case ptgMemNoMemN: in.Skip(2); continue;
        case ptgRefErr: in.Skip(biff8 ? 4 : 3); St.PushError(cevRef); continue;
        case ptgAreaErr: in.Skip(biff8 ? 8 : 6); St.PushError(cevRef); continue;
        case ptgRefN: {
          const uint16_t rw = in.Word();
          const uint16_t cw = biff8 ? in.Word() : in.Byte();
          int c, r;
          RelativeRef(rw, cw, biff8, c, r);
          PushRefChecked(c, r);
          continue;
        }
        case ptgAreaN: {
          const uint16_t rw1 = in.Word(), rw2 = in.Word();
          uint16_t cw1, cw2;
          if (biff8) cw1 = in.Word(), cw2 = in.Word();
          else cw1 = in.Byte(), cw2 = in.Byte();
          int c1, r1, c2, r2;
          if (biff8) {
            RelativeRef(rw1, cw1, true, c1, r1);
            RelativeRef(rw2, cw2, true, c2, r2);
          } else {
            // Older layouts keep the relative flags in the row words.
            RelativeRef(rw1, static_cast<uint16_t>(cw1 | (rw1 & 0xC000)), false, c1, r1);
            RelativeRef(rw2, static_cast<uint16_t>(cw2 | (rw2 & 0xC000)), false, c2, r2);
          }
          PushAreaChecked(c1, r1, c2, r2);
          continue;
        }
        case ptgNameX:
          if (biff8) {
            const uint16_t ext = in.Word(), index = in.Word();
            in.Skip(2);
            int first = -1, last = -1;
            if (!S.Context.GetExternSheet(ext, first, last)) {
              St.PushError(cevRef);
            } else if (first < 0) {
              TFormulaValue v;
              S.Context.GetExternNameValue(ext, index, v);
              St.Push(v);
            } else {
              PushName(index - 1);
            }
          } else {
            // Excel 5.0: a negative link index is this workbook, whose names
            // calculate as ptgName's do; the others stand for their texts.
            const int16_t ext = static_cast<int16_t>(in.Word());
            in.Skip(8);
            const uint16_t index = in.Word();
            in.Skip(12);
            TDefinedNameInfo info;
            if (ext < 0) PushName(index - 1);
            else if (index >= 1 && S.Context.GetDefinedName(index - 1, info)) St.PushString(info.Text);
            else St.PushError(cevName);
          }
          continue;
        case ptgRef3d: case ptgArea3d: {
          const bool area = base == ptgArea3d;
          if (biff8) {
            // The sheet word, then the rows and columns as ptgRef and ptgArea have them.
            const uint8_t* d = in.Fields(area ? 10 : 6);
            const uint16_t ext = FieldWord(d);
            const uint16_t r1 = FieldWord(d + 2);
            const uint16_t r2 = area ? FieldWord(d + 4) : r1;
            const uint16_t c1 = FieldWord(d + (area ? 6 : 4));
            const uint16_t c2 = area ? FieldWord(d + 8) : c1;
            int first = 0, last = 0;
            const bool found = S.Context.GetExternSheet(ext, first, last);
            if (found && first < 0) {
              PushExternal(ext, c1 & 0x3FFF, r1, area ? c2 & 0x3FFF : c1 & 0x3FFF, r2);
              continue;
            }
            int sheet;
            if (InternalSheet(found, first, last, sheet, last))
              Push3D(area, sheet, c1 & 0x3FFF, r1, c2 & 0x3FFF, r2, last);
          } else {
            const int16_t ext = static_cast<int16_t>(in.Word());
            in.Skip(8);
            const uint16_t first = in.Word(), last = in.Word();
            const uint16_t r1 = in.Word();
            const uint16_t r2 = area ? in.Word() : r1;
            const uint8_t c1 = in.Byte();
            const uint8_t c2 = area ? in.Byte() : c1;
            // A non-negative index points into another workbook; the sheet
            // numbers count the file's sheets, chart sheets too.
            const int s1 = first == 0xFFFF ? -1 : S.Context.WorksheetOfFileSheet(first);
            const int s2 = last == 0xFFFF ? -1 : S.Context.WorksheetOfFileSheet(last);
            if (ext >= 0 || s1 < 0 || s2 < 0 || s1 >= S.Context.SheetCount() || s2 >= S.Context.SheetCount()) {
              St.PushError(cevRef);
              continue;
            }
            Push3D(area, std::min(s1, s2), c1, r1 & 0x3FFF, c2, r2 & 0x3FFF, std::max(s1, s2));
          }
          continue;
        }
        case ptgRefErr3d: in.Skip(biff8 ? 6 : 17); St.PushError(cevRef); continue;
        case ptgAreaErr3d: in.Skip(biff8 ? 10 : 20); St.PushError(cevRef); continue;
        default: break;
      }
    }
    // A token not computed here (a data table's, ...) leaves the formula without a value.
    char text[32];
    std::snprintf(text, sizeof text, "Unknown ptg[%.2X]", id);
    throw EXLSError(text);
  }
  if (array && lastSheet) St.Pop(result, *lastSheet, *array);
  else St.Pop(result);
}

// An array formula is calculated once for all its cells: each cell not yet
// up to date takes its value of the result (a single value stands in every
// cell; a single row or column repeats; beyond a larger result's end, #N/A).
void RunArrayFormula(TCalcSession& s, int sheet, int col, int row, const TFormulaCellInfo& info) {
  const int c1 = info.ArrayCol1, r1 = info.ArrayRow1, c2 = info.ArrayCol2, r2 = info.ArrayRow2;
  std::vector<uint8_t> tokens(info.Tokens.begin(), info.Tokens.end());
  std::vector<uint8_t> arrays(info.ArrayData.begin(), info.ArrayData.end());
  TOperand result;
  {
    TEvaluation e(s, c1, r1, sheet, true);
    e.Run(tokens, arrays, result.Value, &result.Array, &result.LastSheet);
  }
  if (result.LastSheet >= 0) FormulaValueSetError(result.Value, cevValue), result.LastSheet = -1;
  const TFormulaValue& v = result.Value;
  const bool area = !result.Array && (v.Kind == fvkArea || v.Kind == fvkArea3D);
  int a1 = 0, b1 = 0, a2 = 0, b2 = 0;
  if (area) a1 = v.Col, b1 = v.Row, a2 = v.Col2, b2 = v.Row2, NormalizeArea(a1, b1, a2, b2);
  auto element = [&](int dc, int dr, TFormulaValue& out) {
    if (result.Array) {
      const TFormulaValue* e = ArrayElement(*result.Array, dr, dc);
      if (e) out = *e;
      else FormulaValueSetError(out, cevNA);
    } else if (area) {
      const int w = a2 - a1 + 1, h = b2 - b1 + 1;
      if (w == 1) dc = 0;
      if (h == 1) dr = 0;
      if (dc >= w || dr >= h) return FormulaValueSetError(out, cevNA);
      const int refSheet = v.Kind == fvkArea ? sheet : v.Sheet;
      s.ReadCell(refSheet, a1 + dc, b1 + dr, out);
    } else {
      DereferenceValue(s, v, sheet, c1 + dc, r1 + dr, out);
    }
    if (out.Kind == fvkMissing) FormulaValueSetFloat(out, 0);
    if (out.Kind > fvkString) FormulaValueSetError(out, cevValue);
  };
  TFormulaValue value;
  element(col - c1, row - r1, value);
  s.Context.StoreFormulaResult(sheet, col, row, value);
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      TFormulaCellInfo other;
      if ((c == col && r == row) || !s.Context.GetFormulaCell(sheet, c, r, other) || other.Calculated ||
          !other.Array || other.ArrayCol1 != c1 || other.ArrayRow1 != r1 || other.ArrayCol2 != c2 ||
          other.ArrayRow2 != r2 || s.Cells.Contains(sheet, c, r))
        continue;
      element(c - c1, r - r1, value);
      s.Context.StoreFormulaResult(sheet, c, r, value);
    }
}

}  // namespace

void EvaluateTokens(TCalcSession& session, std::span<const uint8_t> tokens, int col, int row, int sheet,
                    TFormulaValue& result, std::span<const uint8_t> arrayData) {
  TEvaluation e(session, col, row, sheet);
  e.Run(tokens, arrayData, result);
}

namespace {

// Runs body (the evaluation of the formula of cell (col, row)) in a session,
// first calculating from the far end of the chain the cells it needs deeper
// than the native nesting allows, and running it again.
template <class Body>
void RunChained(TCalcSession& s, int col, int row, int sheet, const Body& body) {
  IFormulaContext& context = s.Context;
  TCellRefArray& cells = s.Cells;
  const bool own = col >= 0 && row >= 0 && sheet >= 0 && cells.Add(sheet, col, row);
  // Cells needed deeper than the native nesting allows, calculated from the
  // far end of the chain before the formula is run again.
  std::vector<TNeedCell> pending;
  auto unwind = [&] {
    for (size_t i = 0; i < pending.size(); ++i) cells.RemoveLast();
    if (own) cells.RemoveLast();
  };
  try {
    for (;;) {
      s.Depth = 0;
      s.NamesUnderWay.clear();
      try {
        if (pending.empty()) {
          body(s);
          break;
        }
        const TNeedCell n = pending.back();
        try {
          RunCell(s, n.Sheet, n.Col, n.Row);
        } catch (const ECircularReference& loop) {
          // The waiting cells, and those given up on the way to each, are on
          // the loop back to the cell that closes it.
          bool closed = false;
          while (!closed && !pending.empty()) {
            const TNeedCell p = pending.back();
            pending.pop_back();
            cells.RemoveLast();
            FailCell(context, p.Sheet, p.Col, p.Row, loop);
            closed = loop.Closes(p.Sheet, p.Col, p.Row);
            for (size_t i = 0; !closed && i < p.Abandoned.size(); ++i) {
              const TNeedCell::TPos& a = p.Abandoned[i];
              FailCell(context, a.Sheet, a.Col, a.Row, loop);
              closed = loop.Closes(a.Sheet, a.Col, a.Row);
            }
          }
          if (!closed) throw;
          continue;
        }
        pending.pop_back();
        cells.RemoveLast();
      } catch (const TNeedCell& n) {
        pending.push_back(n);
        cells.Add(n.Sheet, n.Col, n.Row);
      }
    }
  } catch (...) {
    unwind();
    throw;
  }
  if (own) cells.RemoveLast();
}

}  // namespace

void CalculateFormula(IFormulaContext& context, std::span<const uint8_t> tokens, int col, int row, int sheet,
                      uint8_t options, TCellRefArray& cells, TFormulaValue& result,
                      std::span<const uint8_t> arrayData) {
  TCalcSession session(context, options, cells);
  RunChained(session, col, row, sheet, [&](TCalcSession& s) {
    TFormulaValue raw;
    EvaluateTokens(s, tokens, col, row, sheet, raw, arrayData);
    if ((raw.Kind == fvkArea || raw.Kind == fvkArea3D) && (col < 0 || row < 0)) {
      result = raw;
      return;
    }
    DereferenceValue(s, raw, sheet, col, row, result);
    if (result.Kind == fvkMissing) FormulaValueSetFloat(result, 0);
  });
}

struct TCellCalculation::TState {
  TState(IFormulaContext& context, int sheet) : Session(context, 0, Cells), Top(Session, -1, -1, sheet), Sheet(sheet) {}
  TCellRefArray Cells;
  TCalcSession Session;
  // The outermost formula's evaluation, made ready for each cell in turn.
  TEvaluation Top;
  int Sheet;
};

TCellCalculation::TCellCalculation(IFormulaContext& context, int sheet)
    : F(std::make_unique<TState>(context, sheet)) {}

TCellCalculation::~TCellCalculation() = default;

void TCellCalculation::Calculate(int col, int row) {
  IFormulaContext& context = F->Session.Context;
  const int sheet = F->Sheet;
  TFormulaCellInfo info;
  if (!context.GetFormulaCell(sheet, col, row, info) || info.Calculated) return;
  TFormulaValue v;
  try {
    if (info.Array) {
      RunChained(F->Session, col, row, sheet, [&](TCalcSession& s) {
        TFormulaCellInfo now;
        if (context.GetFormulaCell(sheet, col, row, now) && now.Array) RunArrayFormula(s, sheet, col, row, now);
      });
      return;
    }
    const TFormulaBytes formula(info);
    RunChained(F->Session, col, row, sheet, [&](TCalcSession& s) {
      TFormulaValue raw;
      F->Top.Restart(col, row);
      F->Top.Run(formula.Tokens(), formula.ArrayData(), raw);
      DereferenceValue(s, raw, sheet, col, row, v);
      if (v.Kind == fvkMissing) FormulaValueSetFloat(v, 0);
    });
    if (v.Kind > fvkString) throw EXLSError("Illegal result of calculation");
  } catch (const EXLSError& e) {
    FailCell(context, sheet, col, row, e);
    throw;
  }
  context.StoreFormulaResult(sheet, col, row, v);
}

void CalculateCell(IFormulaContext& context, int sheet, int col, int row) {
  TCellCalculation(context, sheet).Calculate(col, row);
}

}  // namespace xls

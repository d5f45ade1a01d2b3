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

#include "engine/FormatSettings.h"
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
  void Need(size_t n) const {
    if (FTokens.size() - Pos < n) throw EXLSError("Formula tokens end inside a token");
  }
  void Skip(size_t n) {
    Need(n);
    Pos += n;
  }
  uint8_t Byte() {
    Need(1);
    return FTokens[Pos++];
  }
  uint16_t Word() {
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

private:
  std::span<const uint8_t> FTokens;
};

bool IsReference(const TFormulaValue& v) { return v.Kind >= fvkRef && v.Kind <= fvkArea3D; }

// The next array constant block: column count - 1, row count - 1, then the
// values row by row, each a type byte and its data.
std::shared_ptr<const TConstArray> ReadArray(TTokenReader& in, bool biff8, unsigned codePage) {
  auto a = std::make_shared<TConstArray>();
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

bool TCellRefArray::Contains(int sheet, int col, int row) const {
  const uint64_t k = Key(sheet, col, row);
  if (!FSet.empty()) return FSet.count(k) != 0;
  return std::find(FItems.begin(), FItems.end(), k) != FItems.end();
}

bool TCellRefArray::Add(int sheet, int col, int row) {
  if (Contains(sheet, col, row)) return false;
  FItems.push_back(Key(sheet, col, row));
  if (!FSet.empty()) FSet.insert(FItems.back());
  else if (FItems.size() > ShortChain) FSet.insert(FItems.begin(), FItems.end());
  return true;
}

void TCellRefArray::RemoveLast() {
  if (FItems.empty()) return;
  if (!FSet.empty()) FSet.erase(FItems.back());
  FItems.pop_back();
}

// ---- Context default ------------------------------------------------------------

void IFormulaContext::ForEachCell(int sheet, int col1, int row1, int col2, int row2,
                                  const std::function<void(int, int, const TFormulaValue&)>& visit) {
  TFormulaValue v;
  for (int c = col1; c <= col2; ++c)
    for (int r = row1; r <= row2; ++r) {
      GetCellOperand(sheet, c, r, v);
      if (v.Kind != fvkMissing) visit(c, r, v);
    }
}

// ---- TVarStack ----------------------------------------------------------------------

TVarStack::TVarStack(IFormulaContext& owner, int sheet) : Owner(owner), SheetIndex(sheet) { FEntries.reserve(32); }

TFormulaValue& TVarStack::Next() {
  ++FPointer;
  if (FPointer >= static_cast<int>(FEntries.size())) {
    FEntries.emplace_back();
  } else {
    TEntry& e = FEntries[static_cast<size_t>(FPointer)];
    e.LastSheet = -1;
    e.Array.reset();
  }
  return FEntries[static_cast<size_t>(FPointer)].Value;
}

void TVarStack::PushSheetRange(bool area, uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2,
                               uint16_t first, uint16_t last) {
  if (area) PushArea3D(col1, row1, col2, row2, first);
  else PushRef3D(col1, row1, first);
  if (last != first) FEntries[static_cast<size_t>(FPointer)].LastSheet = last;
}

void TVarStack::Push(const TFormulaValue& value) { Next() = value; }
void TVarStack::PushNumber(double value) { FormulaValueSetFloat(Next(), value); }
void TVarStack::PushString(const std::u16string& text) { FormulaValueSetString(Next(), text); }
void TVarStack::PushBoolean(bool value) { FormulaValueSetBoolean(Next(), value); }
void TVarStack::PushError(TCellErrorValue value) { FormulaValueSetError(Next(), value); }
void TVarStack::PushRef(uint16_t col, uint16_t row) { FormulaValueSetRef(Next(), col, row); }
void TVarStack::PushArea(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2) {
  FormulaValueSetArea(Next(), col1, row1, col2, row2);
}
void TVarStack::PushRef3D(uint16_t col, uint16_t row, uint16_t sheet) { FormulaValueSetRef3D(Next(), col, row, sheet); }
void TVarStack::PushArea3D(uint16_t col1, uint16_t row1, uint16_t col2, uint16_t row2, uint16_t sheet) {
  FormulaValueSetArea3D(Next(), col1, row1, col2, row2, sheet);
}
void TVarStack::PushMissing() { FormulaValueSetMissing(Next()); }

void TVarStack::PushArray(std::shared_ptr<const TConstArray> array) {
  TFormulaValue& v = Next();
  if (array->Values.empty()) FormulaValueSetError(v, cevValue);
  else v = array->Values[0];
  FEntries[static_cast<size_t>(FPointer)].Array = std::move(array);
}

void TVarStack::Pop(TFormulaValue& value, int& lastSheet, std::shared_ptr<const TConstArray>& array) {
  if (FPointer < 0) throw EXLSError("Empty stack");
  TEntry& e = FEntries[static_cast<size_t>(FPointer)];
  value = std::move(e.Value);
  lastSheet = e.LastSheet;
  array = std::move(e.Array);
  --FPointer;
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

void RunCellUnguarded(TCalcSession& s, int sheet, int col, int row) {
  TFormulaCellInfo info;
  if (!s.Context.GetFormulaCell(sheet, col, row, info)) return;
  // The cell may be replaced while its own references are computed.
  std::vector<uint8_t> tokens(info.Tokens.begin(), info.Tokens.end());
  std::vector<uint8_t> arrays(info.ArrayData.begin(), info.ArrayData.end());
  TFormulaValue raw, value;
  EvaluateTokens(s, tokens, col, row, sheet, raw, arrays);
  DereferenceValue(s, raw, sheet, col, row, value);
  if (value.Kind == fvkMissing) FormulaValueSetFloat(value, 0);
  if (value.Kind > fvkString) throw EXLSError("Illegal result of calculation");
  s.Context.StoreFormulaResult(sheet, col, row, value);
}

// A cell that cannot be calculated spoils only itself: it keeps the failure
// for its own getters and holds an error value for the formulas that use it
// (#VALUE! for a loop, as spreadsheets give; #NAME? otherwise, as for a
// function they do not know). Only a loop's failure goes on to its caller,
// up to the cell that closes the loop.
void FailCell(IFormulaContext& ctx, int sheet, int col, int row, const EXLSError& e) {
  const bool loop = dynamic_cast<const ECircularReference*>(&e) != nullptr;
  TFormulaValue v;
  FormulaValueSetError(v, loop ? cevValue : cevName);
  ctx.StoreFormulaResult(sheet, col, row, v);
  ctx.NoteFormulaFailure(sheet, col, row, e.what());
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
  if (!Context.GetFormulaCell(sheet, col, row, info) || info.Calculated) return;
  if (Cells.Contains(sheet, col, row))
    throw ECircularReference("Circular reference to cell " + CellName(Context, sheet, col, row), sheet, col, row);
  if (Depth >= MaxNestedEvaluations) throw TNeedCell{sheet, col, row};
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
  EnsureCalculated(sheet, col, row);
  Context.GetCellOperand(sheet, col, row, value);
}

std::vector<TCalcSession::TAreaCell> TCalcSession::ReadArea(int sheet, int col1, int row1, int col2, int row2) {
  std::vector<TAreaCell> cells;
  if (sheet < 0 || sheet >= Context.SheetCount()) return cells;
  NormalizeArea(col1, row1, col2, row2);
  col1 = std::max(col1, 0), row1 = std::max(row1, 0);
  col2 = std::min(col2, 255), row2 = std::min(row2, 65535);
  if (col1 > col2 || row1 > row2) return cells;
  Context.ForEachCell(sheet, col1, row1, col2, row2,
                      [&](int c, int r, const TFormulaValue& v) { cells.push_back({c, r, v}); });
  if (!(Options & coReferencesAsStored)) {
    // Formula cells are brought up to date after the walk, which must not see
    // the storage change under it. Calculating one cell may calculate others of
    // the area on the way, so every cell that was out of date is read again.
    std::vector<size_t> stale;
    TFormulaCellInfo info;
    for (size_t i = 0; i < cells.size(); ++i)
      if (Context.GetFormulaCell(sheet, cells[i].Col, cells[i].Row, info) && !info.Calculated) stale.push_back(i);
    for (size_t i : stale) EnsureCalculated(sheet, cells[i].Col, cells[i].Row);
    for (size_t i : stale) Context.GetCellOperand(sheet, cells[i].Col, cells[i].Row, cells[i].Value);
  }
  return cells;
}

// ---- Values --------------------------------------------------------------------------

void DereferenceValue(TCalcSession& s, const TFormulaValue& in, int formulaSheet, int col, int row,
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
      // A range in a single value's place stands for the cell in the formula's row or column.
      int c = -1, r = -1;
      if (c1 == c2 && r1 == r2) c = c1, r = r1;
      else if (c1 == c2 && row >= r1 && row <= r2) c = c1, r = row;
      else if (r1 == r2 && col >= c1 && col <= c2) c = col, r = r1;
      if (c < 0) {
        FormulaValueSetError(out, cevValue);
        return;
      }
      s.ReadCell(sheet, c, r, out);
      return;
    }
    default: out = in; return;
  }
}

namespace {

// One run of a token buffer.
class TEvaluation {
public:
  TEvaluation(TCalcSession& s, int col, int row, int sheet) : S(s), St(s, sheet), Col(col), Row(row), Sheet(sheet) {}

  void Run(std::span<const uint8_t> tokens, std::span<const uint8_t> arrayData, TFormulaValue& result);

private:
  void Operand(TFormulaValue& v) { St.Pop(v); }
  void Deref(const TFormulaValue& in, TFormulaValue& out) { DereferenceValue(S, in, Sheet, Col, Row, out); }
  bool ToNumber(const TFormulaValue& v, double& n, TCellErrorValue& err);
  bool ToText(const TFormulaValue& v, std::u16string& t, TCellErrorValue& err);
  void Binary(uint8_t op);
  void Unary(uint8_t op);
  void Compare(uint8_t op, const TFormulaValue& a, const TFormulaValue& b);
  void RangeOp(uint8_t op);
  void Union();
  void PushNumberChecked(double v) {
    if (std::isfinite(v)) St.PushNumber(v);
    else St.PushError(cevNum);
  }
  void PushRefChecked(int col, int row);
  void PushAreaChecked(int c1, int r1, int c2, int r2);
  bool InternalSheet(int ext, int& sheet, int& lastSheet);
  void Push3D(bool area, int sheet, int c1, int r1, int c2, int r2, int lastSheet = -1);
  void PushName(int index);
  void PushExternal(int ext, int c1, int r1, int c2, int r2);
  void RelativeRef(uint16_t rowWord, uint16_t colWord, bool biff8, int& col, int& row);

  TCalcSession& S;
  TExcelFunctionEvaluate St;
  int Col, Row, Sheet;
};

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

void TEvaluation::Compare(uint8_t op, const TFormulaValue& a, const TFormulaValue& b) {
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
    c = x.Number < y.Number ? -1 : x.Number > y.Number ? 1 : 0;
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
  St.PushBoolean(r);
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

void TEvaluation::Binary(uint8_t op) {
  if (St.Pointer() < 1) throw EXLSError("Value is missing");
  TFormulaValue rr, lr, r, l;
  Operand(rr);
  Operand(lr);
  Deref(lr, l);
  Deref(rr, r);
  if (op >= ptgLT && op <= ptgNE) {
    if (l.Kind == fvkError) return St.PushError(l.Error());
    if (r.Kind == fvkError) return St.PushError(r.Error());
    return Compare(op, l, r);
  }
  TCellErrorValue err = cevValue;
  if (op == ptgConcat) {
    std::u16string a, b;
    if (!ToText(l, a, err) || !ToText(r, b, err)) return St.PushError(err);
    return St.PushString(a + b);
  }
  double a = 0, b = 0;
  if (!ToNumber(l, a, err) || !ToNumber(r, b, err)) return St.PushError(err);
  switch (op) {
    case ptgAdd: return PushNumberChecked(a + b);
    case ptgSub: return PushNumberChecked(a - b);
    case ptgMul: return PushNumberChecked(a * b);
    case ptgDiv:
      if (b == 0) return St.PushError(cevDiv0);
      return PushNumberChecked(a / b);
    case ptgPower: {
      bool ok;
      double p = Power(a, b, ok);
      if (!ok) return St.PushError(a == 0 ? cevDiv0 : cevNum);
      return PushNumberChecked(p);
    }
  }
}

void TEvaluation::Unary(uint8_t op) {
  if (St.Pointer() < 0) throw EXLSError("Value is missing");
  TFormulaValue raw, v;
  Operand(raw);
  Deref(raw, v);
  TCellErrorValue err = cevValue;
  double n = 0;
  if (op == ptgUplus) {
    // A leading plus leaves the value as it is.
    if (v.Kind == fvkMissing) FormulaValueSetFloat(v, 0);
    return St.Push(v);
  }
  if (!ToNumber(v, n, err)) return St.PushError(err);
  PushNumberChecked(op == ptgUminus ? -n : n / 100);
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
void TEvaluation::Union() {
  TFormulaValue parts[2];
  int lastSheets[2];
  std::shared_ptr<const TConstArray> arrays[2];
  St.Pop(parts[1], lastSheets[1], arrays[1]);
  St.Pop(parts[0], lastSheets[0], arrays[0]);
  auto u = std::make_shared<TConstArray>();
  for (int k = 0; k < 2; ++k) {
    const TFormulaValue& v = parts[k];
    if (arrays[k]) {
      // The union of the parts before.
      u->Values.insert(u->Values.end(), arrays[k]->Values.begin(), arrays[k]->Values.end());
      continue;
    }
    if (v.Kind == fvkError) return St.PushError(v.Error());
    if (!IsReference(v)) return St.PushError(cevValue);
    const int first = v.Kind == fvkRef || v.Kind == fvkArea ? Sheet : v.Sheet;
    if (first < 0) throw EXLSError("Cell reference without a sheet");
    const int last = lastSheets[k] >= 0 ? lastSheets[k] : first;
    for (int sheet = first; sheet <= last; ++sheet) {
      if (v.Kind == fvkRef || v.Kind == fvkRef3D) {
        TFormulaValue c;
        S.ReadCell(sheet, v.Col, v.Row, c);
        if (c.Kind != fvkMissing) u->Values.push_back(c);
      } else {
        for (auto& c : S.ReadArea(sheet, v.Col, v.Row, v.Col2, v.Row2)) u->Values.push_back(std::move(c.Value));
      }
    }
  }
  u->Cols = 1;
  u->Rows = static_cast<int>(u->Values.size());
  St.PushArray(std::move(u));
}

void TEvaluation::PushRefChecked(int col, int row) {
  if (col < 0 || col > 255 || row < 0 || row > 65535) return St.PushError(cevRef);
  St.PushRef(static_cast<uint16_t>(col), static_cast<uint16_t>(row));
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
bool TEvaluation::InternalSheet(int ext, int& sheet, int& lastSheet) {
  int first = -1, last = -1;
  if (!S.Context.GetExternSheet(ext, first, last) || first < 0 || first > MaxInternalSheet ||
      first >= S.Context.SheetCount()) {
    St.PushError(cevRef);
    return false;
  }
  if (last < 0 || last > MaxInternalSheet || last >= S.Context.SheetCount()) last = first;
  if (last < first) std::swap(first, last);
  sheet = first;
  lastSheet = last;
  return true;
}

void TEvaluation::PushExternal(int ext, int c1, int r1, int c2, int r2) {
  NormalizeArea(c1, r1, c2, r2);
  TFormulaValue v;
  if (c1 == c2 && r1 == r2) {
    if (S.Context.GetExternCellValue(ext, c1, r1, v)) St.Push(v);
    else St.PushError(cevRef);
    return;
  }
  // An area becomes the array of its cached values, row by row.
  auto a = std::make_shared<TConstArray>();
  a->Cols = c2 - c1 + 1;
  a->Rows = r2 - r1 + 1;
  if (static_cast<size_t>(a->Cols) * static_cast<size_t>(a->Rows) > (1u << 20)) return St.PushError(cevRef);
  a->Values.reserve(static_cast<size_t>(a->Cols) * static_cast<size_t>(a->Rows));
  for (int r = r1; r <= r2; ++r)
    for (int c = c1; c <= c2; ++c) {
      if (!S.Context.GetExternCellValue(ext, c, r, v)) FormulaValueSetMissing(v);
      a->Values.push_back(v);
    }
  St.PushArray(std::move(a));
}

void TEvaluation::PushName(int index) {
  TDefinedNameInfo info;
  if (index < 0 || !S.Context.GetDefinedName(index, info)) return St.PushError(cevName);
  if (info.Options & 0x000A) return St.PushString(info.Text);
  if (info.Tokens.empty()) return St.PushError(cevName);
  if (!S.NamesUnderWay.insert(index).second)
    throw EXLSError("Circular reference in name " + win::WideToMultiByte(info.Text));
  // Names cannot wait like cells, so they have room beyond the cells' limit.
  if (S.Depth >= MaxNestedEvaluations + 64) throw EXLSError("Names are nested too deeply");
  std::vector<uint8_t> tokens(info.Tokens.begin(), info.Tokens.end());
  std::vector<uint8_t> arrays(info.ArrayData.begin(), info.ArrayData.end());
  TFormulaValue v;
  ++S.Depth;
  try {
    EvaluateTokens(S, tokens, Col, Row, Sheet, v, arrays);
  } catch (...) {
    --S.Depth;
    S.NamesUnderWay.erase(index);
    throw;
  }
  --S.Depth;
  S.NamesUnderWay.erase(index);
  St.Push(v);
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

void TEvaluation::Run(std::span<const uint8_t> tokens, std::span<const uint8_t> arrayData, TFormulaValue& result) {
  TTokenReader in(tokens);
  TTokenReader arrays(arrayData);
  const TExcelVersion version = S.Context.Version();
  const bool biff8 = version == xvExcel97 || version <= xvExcelUnknown;
  const bool biff5 = version == xvExcel50;
  const bool wordFunc = biff8 || version >= xvExcel40;
  const unsigned codePage = biff8 ? 0 : S.Context.TextCodePage();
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
          const uint8_t opt = in.Byte();
          uint16_t w = version == xvExcel21 ? in.Byte() : in.Word();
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
          if (!f) {
            St.PushString(u"?<" + win::MultiByteToWide(std::to_string(number)) + u">?");
            continue;
          }
          St.Compute(number, f->FixedTokenArgs(), Row, Col);
          continue;
        }
        case ptgFuncVar: {
          const int count = in.Byte() & 0x7F;
          const int number = wordFunc ? (in.Word() & 0x7FFF) : in.Byte();
          if (!TExcelFunctions::ByNumber(number)) {
            TFormulaValue dropped;
            for (int i = 0; i < count; ++i) St.Pop(dropped);
            St.PushString(u"?<" + win::MultiByteToWide(std::to_string(number)) + u">?");
            continue;
          }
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
            in.Skip(10);
            St.PushString(external ? u"[EXTERNNAME]" : u"[NAME]");
          }
          continue;
        case ptgRef: {
          const uint16_t r = in.Word();
          if (biff8) PushRefChecked(in.Word() & 0x3FFF, r);
          else PushRefChecked(in.Byte(), r & 0x3FFF);
          continue;
        }
        case ptgArea: {
          const uint16_t r1 = in.Word(), r2 = in.Word();
          if (biff8) {
            const uint16_t c1 = in.Word(), c2 = in.Word();
            PushAreaChecked(c1 & 0x3FFF, r1, c2 & 0x3FFF, r2);
          } else {
            const uint8_t c1 = in.Byte(), c2 = in.Byte();
            PushAreaChecked(c1, r1 & 0x3FFF, c2, r2 & 0x3FFF);
          }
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
            in.Skip(10);
            const uint16_t index = in.Word();
            in.Skip(12);
            TDefinedNameInfo info;
            if (index >= 1 && S.Context.GetDefinedName(index - 1, info)) St.PushString(info.Text);
            else St.PushError(cevName);
          }
          continue;
        case ptgRef3d: case ptgArea3d: {
          const bool area = base == ptgArea3d;
          if (biff8) {
            const uint16_t ext = in.Word();
            const uint16_t r1 = in.Word();
            const uint16_t r2 = area ? in.Word() : r1;
            const uint16_t c1 = in.Word();
            const uint16_t c2 = area ? in.Word() : c1;
            int first = 0, last = 0;
            if (S.Context.GetExternSheet(ext, first, last) && first < 0) {
              // The cells of another workbook stand for the values cached with
              // the link; a cell without one is #REF!.
              PushExternal(ext, c1 & 0x3FFF, r1, area ? c2 & 0x3FFF : c1 & 0x3FFF, r2);
              continue;
            }
            int sheet;
            if (InternalSheet(ext, sheet, last)) Push3D(area, sheet, c1 & 0x3FFF, r1, c2 & 0x3FFF, r2, last);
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
    char text[32];
    std::snprintf(text, sizeof text, "Unknown ptg[%.2X]", id);
    St.PushString(win::MultiByteToWide(text));
    break;
  }
  St.Pop(result);
}

}  // namespace

void EvaluateTokens(TCalcSession& session, std::span<const uint8_t> tokens, int col, int row, int sheet,
                    TFormulaValue& result, std::span<const uint8_t> arrayData) {
  TEvaluation e(session, col, row, sheet);
  e.Run(tokens, arrayData, result);
}

void CalculateFormula(IFormulaContext& context, std::span<const uint8_t> tokens, int col, int row, int sheet,
                      uint8_t options, TCellRefArray& cells, TFormulaValue& result,
                      std::span<const uint8_t> arrayData) {
  TCalcSession s(context, options, cells);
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
          TFormulaValue raw;
          EvaluateTokens(s, tokens, col, row, sheet, raw, arrayData);
          if (raw.Kind == fvkArea || raw.Kind == fvkArea3D) {
            if (col < 0 || row < 0) {
              result = raw;
              break;
            }
          }
          DereferenceValue(s, raw, sheet, col, row, result);
          if (result.Kind == fvkMissing) FormulaValueSetFloat(result, 0);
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

void CalculateCell(IFormulaContext& context, int sheet, int col, int row) {
  TFormulaCellInfo info;
  if (!context.GetFormulaCell(sheet, col, row, info) || info.Calculated) return;
  std::vector<uint8_t> tokens(info.Tokens.begin(), info.Tokens.end());
  std::vector<uint8_t> arrays(info.ArrayData.begin(), info.ArrayData.end());
  TCellRefArray cells;
  TFormulaValue v;
  try {
    CalculateFormula(context, tokens, col, row, sheet, 0, cells, v, arrays);
    if (v.Kind > fvkString) throw EXLSError("Illegal result of calculation");
  } catch (const EXLSError& e) {
    FailCell(context, sheet, col, row, e);
    throw;
  }
  context.StoreFormulaResult(sheet, col, row, v);
}

}  // namespace xls

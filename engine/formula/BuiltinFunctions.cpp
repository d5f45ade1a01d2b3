// Built-in worksheet functions: argument handling, the functions computed
// natively (with the value rules spreadsheets apply to references, text,
// booleans, empty cells and errors), LOOKUP, and the hand-over to OnFunction.
#include "engine/formula/BuiltinFunctions.h"

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "engine/cells/FormatSettings.h"
#include "engine/formula/ExcelFunctions.h"
#include "platform/win/CodePage.h"

namespace xls {

TCurrencySettings& CurrencySettings() {
  static TCurrencySettings settings;
  return settings;
}

namespace {
// The powers of ten that doubles hold exactly, as pow gives them.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
double PowerOfTen(int n) {
  return n < static_cast<int>(std::size(kExactPowersOfTen)) ? kExactPowersOfTen[n] : std::pow(10.0, n);
}
}  // namespace

double RoundDecimals(double value, int decimals) {
  if (!std::isfinite(value)) return value;
  decimals = std::max(-308, std::min(308, decimals));
  const double scale = PowerOfTen(std::abs(decimals));
  double x = decimals >= 0 ? value * scale : value / scale;
  if (!std::isfinite(x)) return value;
  if (std::fabs(x) >= 4503599627370496.0) return value;  // already whole
  // The scaled value to 15 significant digits, so that 1.005 * 100 is 100.5
  // (the digits of printf's %.15g, read back as strtod reads them).
  // Those digits move x by less than 6e-15 of it: far enough from a half,
  // they cannot change which whole number is nearest.
  const double half = std::fabs(x - std::floor(x) - 0.5);
  if (!(half > 1e-14 * std::fabs(x))) {
    char buf[64];
    const auto end = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 15).ptr;
    std::from_chars(buf, end, x);
  }
  const double r = std::round(x);
  return decimals >= 0 ? r / scale : r * scale;
}

std::string FormatFixed(double value, int decimals, bool thousands) {
  const double v = RoundDecimals(value, decimals);
  return FixedFloatText(v == 0 ? 0.0 : v, std::max(decimals, 0), thousands);
}

std::string FormatCurrency(double value, int decimals) {
  const TCurrencySettings& cs = CurrencySettings();
  double v = RoundDecimals(value, decimals);
  const bool negative = v < 0;
  const std::string n = FixedFloatText(std::fabs(v), std::max(decimals, 0), true);
  const std::string& c = cs.CurrencyString;
  std::string pos;
  switch (cs.CurrencyFormat) {
    case 1: pos = n + c; break;
    case 2: pos = c + " " + n; break;
    case 3: pos = n + " " + c; break;
    default: pos = c + n; break;
  }
  if (!negative) return pos;
  switch (cs.NegCurrFormat) {
    case 1: return "-" + c + n;
    case 2: return c + "-" + n;
    case 3: return c + n + "-";
    case 4: return "(" + n + c + ")";
    case 5: return "-" + n + c;
    case 6: return n + "-" + c;
    case 7: return n + c + "-";
    case 8: return "-" + n + " " + c;
    case 9: return "-" + c + " " + n;
    default: return "(" + pos + ")";
  }
}

namespace {

std::u16string Widen(const std::string& s) { return win::MultiByteToWide(s); }

bool IsReference(const TFormulaValue& v) { return v.Kind >= fvkRef && v.Kind <= fvkArea3D; }

void SetNumber(TFormulaValue& r, double v) {
  if (std::isfinite(v)) FormulaValueSetFloat(r, v);
  else FormulaValueSetError(r, cevNum);
}

}  // namespace

TExcelFunctionEvaluate::TExcelFunctionEvaluate(TCalcSession& session, int sheet)
    : TVarStack(session.Context, sheet), Session(session) {}

const std::u16string& TExcelFunctionEvaluate::Name() {
  if (FNameOf) FunctionName = FNameOf->Name, FNameOf = nullptr;
  return FunctionName;
}

TFormulaValueArray TExcelFunctionEvaluate::ArgumentValues() const {
  TFormulaValueArray values;
  values.reserve(Arguments.size());
  for (const TFormulaValue& v : Arguments) values.push_back(v);
  return values;
}

void TExcelFunctionEvaluate::Scalar(const TFormulaValue& in, int row, int col, TFormulaValue& out) {
  DereferenceValue(Session, in, SheetIndex, col, row, out);
}

// Arguments as values: references and areas give the values of their non-empty
// cells (marked as coming from a reference), other arguments stay as they are.
// Calls visit(value, fromReference) for each in order; every argument is read
// whatever the values before it were.
template <class Visit>
void TExcelFunctionEvaluate::ForEachFlat(Visit&& visit) {
  for (size_t i = 0; i < Arguments.size(); ++i) {
    const TFormulaValue& a = Arguments[i];
    const bool own = a.Kind == fvkRef || a.Kind == fvkArea;
    if (own && SheetIndex < 0) throw EXLSError("Cell reference without a sheet");
    const int first = own ? SheetIndex : a.Sheet;
    const int last = i < ArgumentLastSheets.size() && ArgumentLastSheets[i] >= 0 ? ArgumentLastSheets[i] : first;
    if (i < ArgumentArrays.size() && ArgumentArrays[i]) {
      // Array elements count as the cells of a reference do.
      for (const TFormulaValue& v : ArgumentArrays[i]->Values)
        if (v.Kind != fvkMissing) visit(v, true);
      continue;
    }
    switch (a.Kind) {
      case fvkRef:
      case fvkRef3D:
        for (int sheet = first; sheet <= last; ++sheet) {
          TFormulaValue v;
          Session.ReadCell(sheet, a.Col, a.Row, v);
          if (v.Kind != fvkMissing) visit(v, true);
        }
        break;
      case fvkArea:
      case fvkArea3D:
        for (int sheet = first; sheet <= last; ++sheet) {
          auto value = [&](const TFormulaValue& v) { visit(v, true); };
          Session.VisitArea(sheet, a.Col, a.Row, a.Col2, a.Row2, TAreaValueVisit(value));
        }
        break;
      default: visit(a, false); break;
    }
  }
}

std::vector<TExcelFunctionEvaluate::TFlatValue> TExcelFunctionEvaluate::Flatten(int row, int col) {
  (void)row;
  (void)col;
  std::vector<TFlatValue> values;
  ForEachFlat([&](const TFormulaValue& v, bool fromReference) { values.push_back({v, fromReference}); });
  return values;
}


namespace {

using TFlatValues = std::vector<TExcelFunctionEvaluate::TFlatValue>;


// The numbers an aggregate works on: from references only number cells, text
// and booleans there being skipped; direct arguments must be numbers, booleans,
// numeric text or empty. The first error met is the result.
bool AggregateNumbers(const TFlatValues& values, std::vector<double>& out, TCellErrorValue& err) {
  out.reserve(out.size() + values.size());
  for (const auto& f : values) {
    const TFormulaValue& v = f.Value;
    if (v.Kind == fvkError) {
      err = v.Error();
      return false;
    }
    if (f.FromReference) {
      if (v.Kind == fvkFloat) out.push_back(v.Number);
      continue;
    }
    double n;
    if (!FormulaValueToNumber(v, n, err)) return false;
    out.push_back(n);
  }
  return true;
}

}  // namespace

void TExcelFunctionEvaluate::Lookup(int row, int col, TFormulaValue& result) {
  (void)row;
  (void)col;
  FormulaValueSetError(result, cevNA);
  if (Arguments.size() < 2 || Arguments.size() > 3)
    throw EXLSError("Wrong number of arguments (" + std::to_string(Arguments.size()) + ") to function LOOKUP");
  struct Vec {
    int Sheet, C1, R1, C2, R2;
  };
  auto vector = [this](const TFormulaValue& a, Vec& v) {
    if (!IsReference(a)) throw EXLSError("Wrong type of argument to function " + win::WideToMultiByte(Name()));
    v.Sheet = (a.Kind == fvkRef || a.Kind == fvkArea) ? SheetIndex : a.Sheet;
    v.C1 = a.Col, v.R1 = a.Row;
    if (a.Kind == fvkArea || a.Kind == fvkArea3D) v.C2 = a.Col2, v.R2 = a.Row2;
    else v.C2 = v.C1, v.R2 = v.R1;
    NormalizeArea(v.C1, v.R1, v.C2, v.R2);
    if (v.C1 != v.C2 && v.R1 != v.R2)
      throw EXLSError("Wrong type of argument to function " + win::WideToMultiByte(Name()));
    if (v.Sheet < 0) throw EXLSError("Cell reference without a sheet");
  };
  Vec look{}, res{};
  vector(Arguments[1], look);
  const bool withResult = Arguments.size() == 3;
  if (withResult) vector(Arguments[2], res);

  TFormulaValue key;
  Scalar(Arguments[0], row, col, key);
  if (key.Kind == fvkError) return FormulaValueSetError(result, key.Error());
  if (key.Kind == fvkMissing) return;
  if (key.Kind == fvkString) key.Text = WideUpperCaseStr(key.Text);

  // The vector is taken as sorted and searched by halving, as spreadsheets
  // search it: the last cell not greater than the key among the cells of the
  // key's kind (the last of equal ones); empty cells, errors and other kinds are
  // passed over. On a vector that is not sorted this gives what that search
  // gives, which is what the files of other programs hold.
  const int width = look.C2 - look.C1 + 1;
  const int n = (look.R2 - look.R1 + 1) * width;
  // -2: another kind; else -1, 0 or 1 as the cell compares with the key.
  auto compare = [&](int i) {
    TFormulaValue v;
    Session.ReadCell(look.Sheet, look.C1 + i % width, look.R1 + i / width, v);
    if (v.Kind != key.Kind) return -2;
    if (v.Kind == fvkFloat) return v.Number < key.Number ? -1 : v.Number > key.Number ? 1 : 0;
    if (v.Kind == fvkString) {
      const std::u16string t = WideUpperCaseStr(v.Text);
      return t < key.Text ? -1 : t > key.Text ? 1 : 0;
    }
    return static_cast<int>(v.Boolean()) - static_cast<int>(key.Boolean());
  };
  int found = -1, lo = 0, hi = n - 1;
  while (lo <= hi) {
    const int mid = lo + (hi - lo) / 2;
    // The nearest cell of the key's kind at or before the middle stands for it.
    int at = mid, cmp = -2;
    for (; at >= lo; --at)
      if ((cmp = compare(at)) != -2) break;
    if (at < lo || cmp <= 0) {
      if (at >= lo) found = at;
      lo = mid + 1;
    } else {
      hi = at - 1;
    }
  }
  if (found < 0) return;
  const Vec& out = withResult ? res : look;
  int c = out.C1, r = out.R1;
  if (out.R1 == out.R2 && out.C1 != out.C2) c += found;
  else if (withResult && out.C1 == out.C2 && out.R1 == out.R2 && look.R1 == look.R2) c += found;
  else r += found;
  if (c > 255 || r > 65535) return;
  FormulaValueSetRef3D(result, static_cast<uint16_t>(c), static_cast<uint16_t>(r), static_cast<uint16_t>(out.Sheet));
}

bool TExcelFunctionEvaluate::ComputeNative(int number, int row, int col, TFormulaValue& result) {
  const size_t count = Arguments.size();
  TCellErrorValue err = cevValue;
  // The first argument as a single value.
  auto first = [&](TFormulaValue& v) { Scalar(Arguments.at(0), row, col, v); };
  auto numberArg = [&](size_t i, double& n) {
    // A number stands for itself: most arguments are.
    const TFormulaValue& a = Arguments.at(i);
    if (a.Kind == fvkFloat) {
      n = a.Number;
      return true;
    }
    TFormulaValue v;
    Scalar(a, row, col, v);
    return FormulaValueToNumber(v, n, err);
  };
  auto boolOf = [&](const TFormulaValue& v, bool& b) {
    switch (v.Kind) {
      case fvkFloat: b = v.Number != 0; return true;
      case fvkBoolean: b = v.Boolean(); return true;
      case fvkMissing: b = false; return true;
      case fvkError: err = v.Error(); return false;
      case fvkString: {
        std::u16string t = WideUpperCaseStr(v.Text);
        if (t == WideUpperCaseStr(Owner.StrTRUE())) b = true;
        else if (t == WideUpperCaseStr(Owner.StrFALSE())) b = false;
        else {
          err = cevValue;
          return false;
        }
        return true;
      }
      default: err = cevValue; return false;
    }
  };
  auto textOf = [&](const TFormulaValue& v, std::u16string& t) {
    switch (v.Kind) {
      case fvkFloat: t = Widen(GeneralFloatText(v.Number)); return true;
      case fvkBoolean: t = v.Boolean() ? Owner.StrTRUE() : Owner.StrFALSE(); return true;
      case fvkMissing: t.clear(); return true;
      case fvkString: t = v.Text; return true;
      case fvkError: err = v.Error(); return false;
      default: err = cevValue; return false;
    }
  };
  auto fail = [&] { FormulaValueSetError(result, err); };

  switch (number) {
    case fnCount: {
      double n = 0;
      ForEachFlat([&](const TFormulaValue& v, bool fromReference) {
        double x;
        TCellErrorValue e;
        if (v.Kind == fvkFloat) ++n;
        else if (!fromReference && v.Kind != fvkError && v.Kind != fvkMissing && FormulaValueToNumber(v, x, e))
          ++n;
      });
      FormulaValueSetFloat(result, n);
      return true;
    }
    case fnIf: {
      TFormulaValue c;
      first(c);
      bool b;
      if (!boolOf(c, b)) return fail(), true;
      if (b) result = Arguments.at(1);
      else if (count == 3) result = Arguments[2];
      else FormulaValueSetBoolean(result, false);
      if (result.Kind == fvkMissing) FormulaValueSetFloat(result, 0);
      return true;
    }
    case fnIsNA:
    case fnIsError:
    case fnIsNumber: {
      TFormulaValue v;
      first(v);
      bool r = number == fnIsNumber ? v.Kind == fvkFloat
               : number == fnIsNA   ? (v.Kind == fvkError && v.Error() == cevNA)
                                    : v.Kind == fvkError;
      FormulaValueSetBoolean(result, r);
      return true;
    }
    case fnSum:
    case fnAverage:
    case fnMin:
    case fnMax:
    case fnStdev: {
      // The numbers in the order of the values, as AggregateNumbers takes them;
      // only the deviation keeps them all.
      std::vector<double> xs;
      double sum = 0, m = 0;
      size_t n = 0;
      bool failed = false;
      // What a value does besides its sum, known before the first one.
      const bool extremes = number == fnMin || number == fnMax, lowest = number == fnMin, kept = number == fnStdev;
      ForEachFlat([&, extremes, lowest, kept](const TFormulaValue& v, bool fromReference) {
        if (failed) return;
        double x;
        if (v.Kind == fvkError) {
          err = v.Error();
          failed = true;
          return;
        }
        if (fromReference) {
          if (v.Kind != fvkFloat) return;
          x = v.Number;
        } else if (!FormulaValueToNumber(v, x, err)) {
          failed = true;
          return;
        }
        sum += x;
        if (extremes && (n == 0 || (lowest ? x < m : x > m))) m = x;
        ++n;
        if (kept) xs.push_back(x);
      });
      if (failed) return fail(), true;
      switch (number) {
        case fnSum: SetNumber(result, sum); break;
        case fnAverage:
          if (n == 0) FormulaValueSetError(result, cevDiv0);
          else SetNumber(result, sum / static_cast<double>(n));
          break;
        case fnMin:
        case fnMax: FormulaValueSetFloat(result, m); break;
        default: {
          if (xs.size() < 2) {
            FormulaValueSetError(result, cevDiv0);
            break;
          }
          const double mean = sum / static_cast<double>(xs.size());
          double ss = 0;
          for (double x : xs) ss += (x - mean) * (x - mean);
          SetNumber(result, std::sqrt(ss / static_cast<double>(xs.size() - 1)));
        }
      }
      return true;
    }
    case fnRow:
    case fnColumn: {
      if (count == 0) {
        FormulaValueSetFloat(result, (number == fnRow ? row : col) + 1);
        return true;
      }
      const TFormulaValue& a = Arguments[0];
      if (!IsReference(a)) throw EXLSError("Argument must be a reference");
      int r = a.Row, c = a.Col;
      if (a.Kind == fvkArea || a.Kind == fvkArea3D) r = std::min(a.Row, a.Row2), c = std::min(a.Col, a.Col2);
      FormulaValueSetFloat(result, (number == fnRow ? r : c) + 1);
      return true;
    }
    case fnNA: FormulaValueSetError(result, cevNA); return true;
    case fnNPV: {
      double rate;
      if (!numberArg(0, rate)) return fail(), true;
      DropFirstArgument();
      std::vector<double> xs;
      if (!AggregateNumbers(Flatten(row, col), xs, err)) return fail(), true;
      if (rate == -1) return FormulaValueSetError(result, cevNum), true;
      double s = 0, f = 1;
      for (double x : xs) {
        f *= 1 + rate;
        s += x / f;
      }
      SetNumber(result, s);
      return true;
    }
    case fnDollar:
    case fnFixed: {
      double v, d = number == fnDollar ? CurrencySettings().CurrencyDecimals : 2;
      if (!numberArg(0, v)) return fail(), true;
      if (count >= 2 && Arguments[1].Kind != fvkMissing && !numberArg(1, d)) return fail(), true;
      d = std::trunc(d);
      if (d > 127) return FormulaValueSetError(result, cevValue), true;
      if (d < -308) d = -308;
      bool plain = false;
      if (number == fnFixed && count == 3) {
        TFormulaValue t;
        Scalar(Arguments[2], row, col, t);
        if (!boolOf(t, plain)) return fail(), true;
      }
      const int decimals = static_cast<int>(d);
      FormulaValueSetString(result, Widen(number == fnDollar ? FormatCurrency(v, decimals)
                                                             : FormatFixed(v, decimals, !plain)));
      return true;
    }
    case fnSin: case fnCos: case fnTan: case fnAtan: case fnExp: case fnLn: case fnLog10:
    case fnAbs: case fnInt: case fnSign: {
      TFormulaValue a;
      first(a);
      double x;
      if (a.Kind == fvkError) return FormulaValueSetError(result, a.Error()), true;
      if (!FormulaValueToNumber(a, x, err)) {
        if (a.Kind == fvkString)
          throw EXLSError("Wrong type of argument in function " + win::WideToMultiByte(Name()));
        return fail(), true;
      }
      double y = 0;
      bool ok = true;
      switch (number) {
        case fnSin: y = std::sin(x); break;
        case fnCos: y = std::cos(x); break;
        case fnTan: y = std::tan(x); break;
        case fnAtan: y = std::atan(x); break;
        case fnExp: y = std::exp(x); break;
        case fnLn: ok = x > 0; y = ok ? std::log(x) : 0; break;
        case fnLog10: ok = x > 0; y = ok ? std::log10(x) : 0; break;
        case fnAbs: y = std::fabs(x); break;
        case fnInt: y = std::floor(x); break;
        default: y = x > 0 ? 1 : x < 0 ? -1 : 0; break;
      }
      if (!ok) FormulaValueSetError(result, cevNum);
      else SetNumber(result, y);
      return true;
    }
    case fnPi: FormulaValueSetFloat(result, 3.141592653589793); return true;
    case fnRound: {
      double v, d;
      if (!numberArg(0, v) || !numberArg(1, d)) return fail(), true;
      d = std::trunc(d);
      SetNumber(result, RoundDecimals(v, static_cast<int>(std::max(-400.0, std::min(400.0, d)))));
      return true;
    }
    case fnLookup: Lookup(row, col, result); return true;
    case fnAreas:
      // A single reference or area (a union was counted before its values were taken).
      if (IsReference(Arguments[0])) FormulaValueSetFloat(result, 1);
      else if (Arguments[0].Kind == fvkError) FormulaValueSetError(result, Arguments[0].Error());
      else FormulaValueSetError(result, cevValue);
      return true;
    case fnTrue: FormulaValueSetBoolean(result, true); return true;
    case fnFalse: FormulaValueSetBoolean(result, false); return true;
    case fnAnd:
    case fnOr: {
      bool any = false, all = true, seen = false;
      for (const auto& f : Flatten(row, col)) {
        const TFormulaValue& v = f.Value;
        if (v.Kind == fvkError) return FormulaValueSetError(result, v.Error()), true;
        bool b;
        if (f.FromReference) {
          if (v.Kind != fvkFloat && v.Kind != fvkBoolean) continue;
          b = v.Kind == fvkFloat ? v.Number != 0 : v.Boolean();
        } else if (v.Kind == fvkString && !boolOf(v, b)) {
          // Text other than the boolean words is passed over, as in cells
          // (the results that workbooks hold for AND("1",1) say TRUE).
          continue;
        } else if (v.Kind != fvkString && !boolOf(v, b)) {
          return fail(), true;
        }
        seen = true;
        any = any || b;
        all = all && b;
      }
      if (!seen) return FormulaValueSetError(result, cevValue), true;
      FormulaValueSetBoolean(result, number == fnAnd ? all : any);
      return true;
    }
    case fnNot: {
      TFormulaValue v;
      first(v);
      bool b;
      if (!boolOf(v, b)) return fail(), true;
      FormulaValueSetBoolean(result, !b);
      return true;
    }
    case fnMod: {
      double a, b;
      if (!numberArg(0, a) || !numberArg(1, b)) return fail(), true;
      if (b == 0) return FormulaValueSetError(result, cevDiv0), true;
      double r = std::fmod(a, b);
      if (r != 0 && ((r < 0) != (b < 0))) r += b;
      SetNumber(result, r);
      return true;
    }
    case fnConcatenate: {
      std::u16string text, t;
      for (size_t i = 0; i < count; ++i) {
        TFormulaValue v;
        Scalar(Arguments[i], row, col, v);
        if (!textOf(v, t)) return fail(), true;
        text += t;
      }
      FormulaValueSetString(result, text);
      return true;
    }
    default: return false;
  }
}

// In an array formula, a function of single values given arrays or ranges of
// more than one cell is computed for each position of the largest of them (the
// others spread over it as operators spread them) and gives the array of
// results; ROW and COLUMN of a range give the numbers of all its rows or columns.
std::shared_ptr<TConstArray> TExcelFunctionEvaluate::ComputeOverArrays(int number, int row, int col) {
  struct TSpread {
    const TConstArray* Array = nullptr;
    bool Area = false;
    int Sheet = 0, C1 = 0, R1 = 0, Rows = 1, Cols = 1;
  };
  const size_t n = Arguments.size();
  std::vector<TSpread> spread(n);
  int rows = 0, cols = 0;
  for (size_t i = 0; i < n; ++i) {
    TSpread& sp = spread[i];
    const TFormulaValue& a = Arguments[i];
    // Outside array formulas only array constants spread.
    if (ArgumentArrays[i] && ArgumentArrays[i]->Values.size() > 1 && (ArrayMode || ArgumentArrays[i]->Elementwise)) {
      sp.Array = ArgumentArrays[i].get();
      sp.Rows = sp.Array->Rows, sp.Cols = sp.Array->Cols;
    } else if (ArrayMode && ArgumentLastSheets[i] < 0 && (a.Kind == fvkArea || a.Kind == fvkArea3D) &&
               (a.Col != a.Col2 || a.Row != a.Row2)) {
      int c1 = a.Col, r1 = a.Row, c2 = a.Col2, r2 = a.Row2;
      NormalizeArea(c1, r1, c2, r2);
      sp.Area = true;
      sp.Sheet = a.Kind == fvkArea ? SheetIndex : a.Sheet;
      if (sp.Sheet < 0) throw EXLSError("Cell reference without a sheet");
      sp.C1 = c1, sp.R1 = r1, sp.Rows = r2 - r1 + 1, sp.Cols = c2 - c1 + 1;
    } else {
      continue;
    }
    rows = std::max(rows, sp.Rows);
    cols = std::max(cols, sp.Cols);
  }
  if (rows == 0) return nullptr;
  auto out = std::make_shared<TConstArray>();
  out->Elementwise = true;
  if (number == fnRow || number == fnColumn) {
    if (!spread[0].Area) return nullptr;
    const bool byRow = number == fnRow;
    out->Rows = byRow ? spread[0].Rows : 1;
    out->Cols = byRow ? 1 : spread[0].Cols;
    for (int k = 0; k < (byRow ? out->Rows : out->Cols); ++k) {
      out->Values.emplace_back();
      FormulaValueSetFloat(out->Values.back(), (byRow ? spread[0].R1 : spread[0].C1) + k + 1);
    }
    return out;
  }
  if (static_cast<size_t>(rows) * static_cast<size_t>(cols) > (size_t(1) << 20))
    throw EXLSError("Range is too large for an array formula");
  const TFormulaValueArray args = ArgumentValues();
  // Each position computes without the arguments' arrays, which must live on
  // for the positions after it: TSpread only points into them.
  std::vector<std::shared_ptr<const TConstArray>> arrays;
  for (const std::shared_ptr<const TConstArray>& a : ArgumentArrays) arrays.push_back(a);
  out->Rows = rows, out->Cols = cols;
  out->Values.resize(static_cast<size_t>(rows) * static_cast<size_t>(cols));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < cols; ++c) {
      TFormulaValue& res = out->Values[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)];
      bool beyond = false;
      for (size_t i = 0; i < n; ++i) Arguments[i] = args[i];
      for (size_t i = 0; i < n && !beyond; ++i) {
        const TSpread& sp = spread[i];
        if (!sp.Array && !sp.Area) continue;
        const int er = sp.Rows == 1 ? 0 : r, ec = sp.Cols == 1 ? 0 : c;
        if (er >= sp.Rows || ec >= sp.Cols) {
          beyond = true;
          break;
        }
        if (sp.Array) Arguments[i] = sp.Array->Values[static_cast<size_t>(er) * static_cast<size_t>(sp.Cols) +
                                                     static_cast<size_t>(ec)];
        else Session.ReadCell(sp.Sheet, sp.C1 + ec, sp.R1 + er, Arguments[i]);
      }
      if (beyond) {
        FormulaValueSetError(res, cevNA);
        continue;
      }
      for (std::shared_ptr<const TConstArray>& a : ArgumentArrays) a.reset();
      FormulaValueSetError(res, cevNone);
      ComputeNative(number, row, col, res);
      TFormulaValue v;
      Scalar(res, row, col, v);
      res = v;
      if (res.Kind == fvkMissing) FormulaValueSetFloat(res, 0);
    }
  return out;
}

// Of the functions computed here, those that take all values of their
// arguments read every sheet of a range of sheets, and ROW and COLUMN its
// first cell; for the others such an argument has no single value: #VALUE!
// (ISERROR of it is TRUE). True when the result is #VALUE! outright (LOOKUP
// over a range of sheets).
bool TExcelFunctionEvaluate::SheetRangesAsValues(int number) {
  for (size_t i = 0; i < Arguments.size(); ++i) {
    if (ArgumentLastSheets[i] < 0) continue;
    switch (number) {
      case fnCount: case fnSum: case fnAverage: case fnMin: case fnMax: case fnStdev: case fnAnd: case fnOr:
        continue;
      case fnNPV:
        if (i > 0) continue;
        break;
      case fnRow:
      case fnColumn:
        ArgumentLastSheets[i] = -1;
        continue;
      case fnLookup:
        if (i > 0) return true;
        break;
      default: break;
    }
    FormulaValueSetError(Arguments[i], cevValue);
    ArgumentLastSheets[i] = -1;
  }
  return false;
}

void TExcelFunctionEvaluate::Compute(int number, int count, int row, int col) {
  if (count < 0) count = 0;
  // A union counts its references without its cells, which it may not have
  // been able to read (AREAS((A1,B2:C3)) in A1).
  if (number == fnAreas && count == 1) {
    if (const int areas = TopUnionAreas(); areas > 0) {
      Drop();
      return PushNumber(areas);
    }
  }
  // The arguments stay where they lie on the stack until the result takes
  // their place.
  FCall.First = TopEntries(count);
  FCall.Count = static_cast<size_t>(count);
  bool sheetRange = false, elementwise = false;
  for (const TEntry* e = FCall.First; e != FCall.First + count; ++e) {
    sheetRange = sheetRange || e->LastSheet >= 0;
    elementwise = elementwise || (e->Array && e->Array->Elementwise);
  }
  TFormulaValue result;
  FormulaValueSetError(result, cevNone);
  std::shared_ptr<TConstArray> spread;
  Call(number, count, row, col, sheetRange, elementwise, result, spread);
  DropEntries(count);
  if (spread) PushArray(std::move(spread));
  else Push(result);
}

void TExcelFunctionEvaluate::Call(int number, int count, int row, int col, bool sheetRange, bool elementwise,
                                  TFormulaValue& result, std::shared_ptr<TConstArray>& spread) {
  const TExcelFunction* f = TExcelFunctions::ByNumber(number);
  if (number == fnByName) {
    if (!Arguments.empty() && Arguments[0].Kind == fvkError) {
      result = Arguments[0];
      return;
    }
    FNameOf = nullptr;
    FunctionName = Arguments.empty() ? std::u16string() : FormulaValueToString(Arguments[0]);
    if (!Arguments.empty()) DropFirstArgument();
  } else {
    // The name is made only for a message or the event.
    FunctionName.clear();
    FNameOf = f;
    // A number formulas cannot call (ERROR.TYPE, INFO) goes to the event by its name.
    if (f && number <= 337 && f->Callable()) {
      if (count < f->MinArgs || (f->MaxArgs != 99 && count > f->MaxArgs))
        throw EXLSError("Wrong number of arguments (" + std::to_string(count) + ") to function " +
                        win::WideToMultiByte(Name()));
      if (sheetRange && SheetRangesAsValues(number)) {
        FormulaValueSetError(result, cevValue);
        return;
      }
      // Array formulas, and array constants in any formula, take functions of
      // single values value by value.
      if (ArrayMode || elementwise) switch (number) {
          case fnIf: case fnIsNA: case fnIsError: case fnIsNumber: case fnRow: case fnColumn: case fnDollar:
          case fnFixed: case fnSin: case fnCos: case fnTan: case fnAtan: case fnExp: case fnLn: case fnLog10:
          case fnAbs: case fnInt: case fnSign: case fnRound: case fnNot: case fnMod: case fnConcatenate:
            if ((spread = ComputeOverArrays(number, row, col))) return;
            break;
          default: break;
        }
      if (ComputeNative(number, row, col, result)) return;
    }
  }
  // The event's arguments hold one sheet each: a function given a range of
  // sheets is one nobody here computes, and the cell keeps the file's result.
  if (sheetRange) throw EXLSError("Can not calculate function " + win::WideToMultiByte(Name()));
  if (SheetIndex >= 0)
    for (TFormulaValue& a : Arguments) {
      if (a.Kind == fvkRef) FormulaValueSetRef3D(a, a.Col, a.Row, static_cast<uint16_t>(SheetIndex));
      else if (a.Kind == fvkArea) FormulaValueSetArea3D(a, a.Col, a.Row, a.Col2, a.Row2, static_cast<uint16_t>(SheetIndex));
    }
  Owner.CallFunction(Name(), ArgumentValues(), result);
  if (result.Kind == fvkError && result.Error() == cevNone)
    throw EXLSError("Can not calculate function " + win::WideToMultiByte(Name()));
}

}  // namespace xls

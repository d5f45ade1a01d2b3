// Locale settings and number text of the class library, built on exact decimal
// digits so that ties round away from zero as the spreadsheet expects.
#include "engine/cells/FormatSettings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace xls {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// |v| as decimal digits d1 d2 d3 ... with v = d1.d2d3... * 10^exp. glibc gives
// correctly rounded digits, and 40 of them hold every tie a caller can ask for.
struct Decimal {
  std::string digits;
  int exp = 0;
};

Decimal ToDecimal(double v) {
  Decimal d;
  if (v == 0) {
    d.digits = "0";
    return d;
  }
  char buf[80];
  std::snprintf(buf, sizeof buf, "%.40e", std::fabs(v));
  const char* p = buf;
  d.digits.push_back(*p++);
  if (*p == '.') ++p;
  while (*p >= '0' && *p <= '9') d.digits.push_back(*p++);
  if (*p == 'e') d.exp = std::atoi(p + 1);
  return d;
}

// Keeps the first `keep` digits, rounding half away from zero; the exponent
// grows when the rounding carries past the first digit.
void RoundDigits(Decimal& d, int keep) {
  if (keep < 0) {
    d.digits = "0";
    d.exp = 0;
    return;
  }
  if (keep >= static_cast<int>(d.digits.size())) return;
  bool up = d.digits[keep] >= '5';
  d.digits.resize(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exp;
    }
  }
  if (d.digits.empty()) {
    d.digits = "0";
    d.exp = 0;
  }
}

bool AllZero(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

std::string GroupThousands(const std::string& intPart, char sep) {
  std::string out;
  int n = static_cast<int>(intPart.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out.push_back(sep);
    out.push_back(intPart[i]);
  }
  return out;
}

std::string ExponentText(int exp, bool plusSign, int minDigits) {
  std::string s = std::to_string(std::abs(exp));
  while (static_cast<int>(s.size()) < minDigits) s.insert(s.begin(), '0');
  if (exp < 0) return "-" + s;
  return plusSign ? "+" + s : s;
}

}  // namespace

namespace {

void TrimZeros(Decimal& d) {
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
}

// d (digits without trailing zeros) as "d.dddE+xx": the exponent always with
// its sign and at least two digits, as spreadsheet programs write it.
std::string ExponentForm(const Decimal& d, bool negative, const TFormatSettings& fs) {
  std::string out = negative ? "-" : "";
  out += d.digits.substr(0, 1);
  if (d.digits.size() > 1) out += fs.DecimalSeparator + d.digits.substr(1);
  return out + "E" + ExponentText(d.exp, true, 2);
}

// d in fixed notation ("0.00012", "1234.5", "1200").
std::string FixedForm(const Decimal& d, bool negative, const TFormatSettings& fs) {
  std::string out = negative ? "-" : "";
  if (d.exp < 0) return out + "0" + fs.DecimalSeparator + std::string(-d.exp - 1, '0') + d.digits;
  const std::string& digits = d.digits;
  if (static_cast<int>(digits.size()) <= d.exp + 1) return out + digits + std::string(d.exp + 1 - digits.size(), '0');
  return out + digits.substr(0, d.exp + 1) + fs.DecimalSeparator + digits.substr(d.exp + 1);
}

}  // namespace

std::string GeneralFloatText(double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  Decimal d = ToDecimal(v);
  RoundDigits(d, 15);
  TrimZeros(d);
  if (AllZero(d.digits)) return "0";
  if (d.exp >= 15 || d.exp < -5) return ExponentForm(d, v < 0, fs);
  return FixedForm(d, v < 0, fs);
}

std::string GeneralFieldText(double v, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  constexpr int kField = 11;
  constexpr int kExponentDigits = 6;  // "1.23457E+11" fills the field
  Decimal exact = ToDecimal(v);
  Decimal sci = exact;
  RoundDigits(sci, kExponentDigits);
  TrimZeros(sci);
  if (AllZero(sci.digits)) return "0";
  // Fixed notation keeps as many significant digits as the field leaves
  // after the leading "0." and zeros, or the integer digits and the point.
  const int e = exact.exp;
  const int keep = e >= 0 ? kField - 1 : kField - 1 + e;
  if (e + 1 <= kField && keep >= 1) {
    Decimal fixed = exact;
    RoundDigits(fixed, e >= 0 ? std::max(keep, e + 1) : keep);
    TrimZeros(fixed);
    // Whole numbers of up to 11 digits show whole; a rounding that carries
    // into a 12th digit leaves them to the exponent form.
    const bool fits = fixed.exp < kField;
    // Below 1, the fixed form is taken when it shows at least the exponent
    // form's digits, or all of them ("0.000000123", not "1.23E-07").
    const bool enough = e >= 0 || keep >= kExponentDigits || fixed.digits == sci.digits;
    if (fits && enough && !AllZero(fixed.digits)) return FixedForm(fixed, v < 0, fs);
  }
  return ExponentForm(sci, v < 0, fs);
}

std::string FixedFloatText(double v, int decimals, bool thousands, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  Decimal d = ToDecimal(v);
  RoundDigits(d, d.exp + 1 + decimals);
  std::string intPart, frac;
  // Digit at position k (0 = units, 1 = tenths, -1 = tens ...) of the rounded value.
  auto digitAt = [&](int power) -> char {
    int idx = d.exp - power;
    if (idx < 0 || idx >= static_cast<int>(d.digits.size())) return '0';
    return d.digits[idx];
  };
  if (d.exp >= 0)
    for (int p = d.exp; p >= 0; --p) intPart.push_back(digitAt(p));
  else
    intPart = "0";
  for (int i = 1; i <= decimals; ++i) frac.push_back(digitAt(-i));
  if (thousands) intPart = GroupThousands(intPart, fs.ThousandSeparator);
  std::string out = v < 0 ? "-" : "";
  out += intPart;
  if (decimals > 0) out += fs.DecimalSeparator + frac;
  return out;
}

std::string ExponentFloatText(double v, int precision, int expDigits, const TFormatSettings& fs) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (precision < 1) precision = 1;
  if (precision > 15) precision = 15;
  if (expDigits < 0) expDigits = 0;
  if (expDigits > 4) expDigits = 4;
  Decimal d = ToDecimal(v);
  RoundDigits(d, precision);
  d.digits.resize(precision, '0');
  if (AllZero(d.digits)) d.exp = 0;
  std::string out = v < 0 ? "-" : "";
  out += d.digits[0];
  if (precision > 1) out += fs.DecimalSeparator + d.digits.substr(1);
  return out + "E" + ExponentText(d.exp, true, expDigits);
}

}  // namespace xls

// Number-format masks: parsing of the format string into token sections and
// rendering of numbers, dates and times with the section that fits the value.
#include "engine/cells/ExcelMask.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/core/XLSUtils.h"

namespace xls {

namespace {

// A comma inside a date mask ("mmmm d, yyyy") is text; in a number mask it only
// switches thousands on. It is kept as a token that number rendering skips.
constexpr uint8_t tkComma = 34;

bool IsDigitToken(uint8_t k) {
  return k == TExcelMask::tkHash || k == TExcelMask::tkQuestion || k == TExcelMask::tkZero;
}
bool IsDateLetter(char c) {
  switch (c) {
    case 'd': case 'D': case 'h': case 'H': case 'm': case 'M':
    case 's': case 'S': case 'y': case 'Y':
      return true;
  }
  return false;
}

std::string Upper(const std::string& s) {
  std::string r = s;
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string TwoDigits(int v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

void Append(std::string& out, const std::string& s) {
  if (out.size() < TExcelMask::MaxOutput) out.append(s, 0, TExcelMask::MaxOutput - out.size());
}

}  // namespace

void TExcelMask::Clear() {
  for (auto& s : FSections) s.reset();
}

bool TExcelMask::Section::Test(double v) const {
  switch (Condition) {
    case coLess: return v < ConditionValue;
    case coLessEqual: return v <= ConditionValue;
    case coGreater: return v > ConditionValue;
    case coGreaterEqual: return v >= ConditionValue;
    case coEqual: return v == ConditionValue;
    case coNotEqual: return v != ConditionValue;
    case coNone: break;
  }
  return true;
}

void TExcelMask::SetMask(const std::string& mask) {
  // Characters, not bytes: UTF-8 continuation bytes do not count.
  size_t chars = 0;
  for (unsigned char c : mask)
    if ((c & 0xC0) != 0x80) ++chars;
  if (chars > static_cast<size_t>(MaxMaskLength)) throw EXLSError("Format string more than 255 characthers");
  FMask = mask;
  Clear();
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted && i + 1 < mask.size()) {
      // An escaped character never splits or opens a quote.
      parts.back() += c;
      c = mask[++i];
    } else if (c == ';' && !quoted) {
      if (parts.size() == 4) break;
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  // A section given empty still counts: its values show nothing.
  for (size_t slot = 0; slot < parts.size() && slot < 4; ++slot) FSections[slot] = ParseSection(parts[slot], slot == 2);
}

namespace {

constexpr uint8_t tkGeneral = 35;  // "General" inside a section: the general number text

bool StartsWithNoCase(const std::string& text, size_t at, const char* word) {
  for (size_t k = 0; word[k]; ++k) {
    if (at + k >= text.size()) return false;
    if (std::tolower(static_cast<unsigned char>(text[at + k])) != word[k]) return false;
  }
  return true;
}

// "[>=100]" and the like: the operator and the number.
bool ParseCondition(const std::string& body, TExcelMask::ConditionOp& op, double& value) {
  size_t k = 0;
  if (body.compare(0, 2, "<=") == 0) op = TExcelMask::coLessEqual, k = 2;
  else if (body.compare(0, 2, ">=") == 0) op = TExcelMask::coGreaterEqual, k = 2;
  else if (body.compare(0, 2, "<>") == 0) op = TExcelMask::coNotEqual, k = 2;
  else if (body.compare(0, 1, "<") == 0) op = TExcelMask::coLess, k = 1;
  else if (body.compare(0, 1, ">") == 0) op = TExcelMask::coGreater, k = 1;
  else if (body.compare(0, 1, "=") == 0) op = TExcelMask::coEqual, k = 1;
  else return false;
  std::string number = body.substr(k);
  char* endp = nullptr;
  value = std::strtod(number.c_str(), &endp);
  if (number.empty() || endp == number.c_str() || *endp != '\0') {
    op = TExcelMask::coNone;
    return false;
  }
  return true;
}

size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

std::unique_ptr<TExcelMask::Section> TExcelMask::ParseSection(const std::string& text, bool zeroSection) {
  auto sec = std::make_unique<Section>();
  Section& s = *sec;
  if (zeroSection) s.Flags = sfZeroSection;
  auto& toks = s.Tokens;
  int lastDate = -1;  // index of the last date/time token added
  auto addDate = [&](uint8_t kind) {
    toks.push_back({kind, {}});
    lastDate = static_cast<int>(toks.size()) - 1;
  };
  const size_t n = text.size();
  size_t a = 0;
  while (a < n) {
    char c = text[a];
    if (c == '"') {
      size_t close = text.find('"', a + 1);
      if (close == std::string::npos) break;
      toks.push_back({tkString, text.substr(a + 1, close - a - 1)});
      a = close + 1;
    } else if (c == '#' || c == '0' || c == '?') {
      uint8_t kind = c == '#' ? tkHash : c == '0' ? tkZero : tkQuestion;
      toks.push_back({kind, {}});
      if (s.Flags & sfDecimal) ++s.DecimalPlaceholders;
      s.TrailingCommas = 0;
      ++a;
    } else if (c == '%') {
      s.Flags |= sfPercent;
      toks.push_back({tkPercent, {}});
      ++a;
    } else if (c == ',') {
      ++s.TrailingCommas;
      toks.push_back({tkComma, {}});
      ++a;
    } else if (c == '.') {
      s.Flags |= sfDecimal;
      toks.push_back({tkDecimalPoint, {}});
      s.DecimalPointIndex = static_cast<int>(toks.size());
      ++a;
    } else if (c == '@') {
      toks.push_back({tkAt, {}});
      s.Flags = sfText;
      ++a;
    } else if (IsDateLetter(c)) {
      s.Flags |= sfDateTime;
      char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t run = 1;
      while (a + run < n && std::tolower(static_cast<unsigned char>(text[a + run])) == lc) ++run;
      a += run;
      uint8_t prev = lastDate >= 0 ? toks[lastDate].Kind : 0;
      switch (lc) {
        case 'd': addDate(run == 1 ? tkDay : run == 2 ? tkDay2 : run == 3 ? tkDayShort : tkDayLong); break;
        case 'h': addDate(run == 1 ? tkHour : tkHour2); break;
        case 'y': addDate(run <= 2 ? tkYear2 : tkYear4); break;
        case 's':
          // Seconds make a preceding m or mm minutes.
          if (prev == tkMonth) toks[lastDate].Kind = tkMinute;
          if (prev == tkMonth2) toks[lastDate].Kind = tkMinute2;
          addDate(run == 1 ? tkSecond : tkSecond2);
          break;
        case 'm':
          // After hours (elapsed hours too) m means minutes.
          if (prev == tkHour || prev == tkHour2 || prev == tkElapsedHours)
            addDate(run == 1 ? tkMinute : tkMinute2);
          else
            addDate(run == 1   ? tkMonth
                    : run == 2 ? tkMonth2
                    : run == 3 ? tkMonthShort
                    : run == 4 ? tkMonthLong
                               : tkMonthLetter);
          break;
      }
    } else if ((c == 'E' || c == 'e') && a + 1 < n && (text[a + 1] == '+' || text[a + 1] == '-')) {
      toks.push_back({tkAt, text.substr(a, 2)});
      s.Flags |= sfScientific;
      a += 2;
    } else if (c == '[') {
      size_t close = text.find(']', a + 1);
      if (close == std::string::npos) break;
      std::string raw = text.substr(a + 1, close - a - 1);
      std::string body = Upper(raw);
      a = close + 1;
      bool elapsed = !body.empty() && body.find_first_not_of(body[0]) == std::string::npos;
      if (!body.empty() && body[0] == '$') {
        // The currency symbol keeps its own spelling.
        size_t dash = raw.find('-');
        toks.push_back({tkString, dash == std::string::npos ? raw : raw.substr(1, dash - 1)});
      } else if (elapsed && (body[0] == 'H' || body[0] == 'M' || body[0] == 'S')) {
        addDate(body[0] == 'H' ? tkElapsedHours : body[0] == 'M' ? tkElapsedMinutes : tkElapsedSeconds);
        toks.back().Width = static_cast<uint8_t>(std::min<size_t>(body.size(), 10));
      } else if (ParseCondition(body, s.Condition, s.ConditionValue)) {
      } else {
        static const char* const colors[] = {"BLACK", "CYAN", "MAGENTA", "WHITE", "BLUE", "GREEN", "RED", "YELLOW"};
        for (int i = 0; i < 8; ++i)
          if (body == colors[i]) s.Color = i + 1;
      }
      if (!toks.empty()) {
        uint8_t k = toks.back().Kind;
        if (k == tkElapsedHours || k == tkElapsedMinutes || k == tkElapsedSeconds) s.Flags |= sfDateTime;
      }
    } else if (c == '\\') {
      if (a + 1 < n) toks.push_back({tkChar, std::string(1, text[a + 1])});
      a += 2;
    } else if (c == '_') {
      // Room for the next character: one blank in text.
      if (a + 1 < n) toks.push_back({tkChar, " "});
      a += 2;
    } else if (c == '*') {
      // The next character fills the cell's width, which text has not.
      a += 2;
    } else if (StartsWithNoCase(text, a, "general")) {
      toks.push_back({tkGeneral, {}});
      a += 7;
    } else {
      uint8_t ampm = 0;
      size_t len = 1;
      std::string form;
      if (text.compare(a, 3, "a/p") == 0 || text.compare(a, 3, "A/P") == 0) {
        ampm = tkAP;
        len = 3;
        if (c == 'A') form = "A";
      } else if (StartsWithNoCase(text, a, "am/pm")) {
        ampm = text.compare(a, 5, "AM/PM") == 0 ? tkAMPM : tkampm;
        len = 5;
      }
      if (ampm) {
        for (int i = static_cast<int>(toks.size()) - 1; i >= 0; --i) {
          if (toks[i].Kind == tkHour) { toks[i].Kind = tkHour12; break; }
          if (toks[i].Kind == tkHour2) { toks[i].Kind = tkHour12_2; break; }
        }
        addDate(ampm);
        toks.back().Text = form;
      } else {
        toks.push_back({tkChar, std::string(1, c)});
      }
      a += len;
    }
  }
  // A comma between digit placeholders of the integer part groups thousands;
  // commas after the last one scale.
  int point = -1, exponent = -1;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].Kind == tkDecimalPoint && point < 0) point = static_cast<int>(i);
    if (toks[i].Kind == tkAt && toks[i].Text.size() == 2 && exponent < 0) exponent = static_cast<int>(i);
  }
  int intEnd = point >= 0 ? point : exponent >= 0 ? exponent : static_cast<int>(toks.size());
  bool digitBefore = false;
  for (int i = 0; i < intEnd; ++i) {
    if (IsDigitToken(toks[i].Kind)) digitBefore = true;
    if (toks[i].Kind == tkComma && digitBefore && !(s.Flags & sfDateTime)) {
      for (int j = i + 1; j < intEnd; ++j)
        if (IsDigitToken(toks[j].Kind)) s.Flags |= sfComma;
    }
  }
  for (size_t i = 0; i < toks.size(); ++i) {
    uint8_t k = toks[i].Kind;
    if (IsDigitToken(k) || k == tkDecimalPoint) {
      toks.insert(toks.begin() + i, Token{tkIntStart, {}});
      if (IsDigitToken(k)) s.Flags &= ~sfDateTime;
      break;
    }
  }
  if (s.TrailingCommas > 4) s.TrailingCommas = 4;
  return sec;
}

std::string TExcelMask::FormatValue(double v) const {
  std::string out = FormatSection(v);
  // Cut at a character boundary.
  size_t chars = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if ((static_cast<unsigned char>(out[i]) & 0xC0) != 0x80 && ++chars > MaxChars) {
      out.resize(i);
      break;
    }
  return out;
}

std::string TExcelMask::FormatSection(double v) const {
  if (FMask == "##,_b_y_t_e_s") {
    char buf[64];
    if (v == 0) return "0 bytes";
    if (v < 1024) {
      std::snprintf(buf, sizeof buf, "%.0f bytes", std::nearbyint(v));
    } else if (v < 1048576) {
      return FixedFloatText(v / 1024, 2, false) + " kb";
    } else if (v < 1073741824) {
      return FixedFloatText(v / 1048576, 2, false) + " Mb";
    } else {
      return FixedFloatText(v / 1073741824, 2, false) + " Gb";
    }
    return buf;
  }
  if (FMask.empty() || !std::isfinite(v)) return GeneralFieldText(v);
  // The sections for numbers: those before a text section ("0.0;@" has one).
  const Section* num[3] = {};
  int count = 0;
  for (int slot = 0; slot < 3 && FSections[slot]; ++slot) {
    if (slot > 0 && (FSections[slot]->Flags & sfText)) break;
    num[count++] = FSections[slot].get();
  }
  if (count == 0 || (num[0]->Flags & sfText)) return GeneralFieldText(v);
  const Section* s = nullptr;
  bool sign = false;  // the section shows |v| and the minus sign goes in front
  bool absolute = false;
  if (num[0]->Condition == coNone && (count < 2 || num[1]->Condition == coNone)) {
    if (v < 0 && count >= 2) {
      s = num[1];
      absolute = true;
    } else if (v == 0 && count >= 3) {
      s = num[2];
    } else {
      s = num[0];
      sign = v < 0;
    }
  } else {
    if (num[0]->Condition != coNone ? num[0]->Test(v) : v >= 0) s = num[0];
    else if (count >= 2 && num[1]->Test(v)) s = num[1];
    else if (count >= 3) s = num[2];
    else return GeneralFieldText(v);
    // A condition that only negative values meet shows them without the sign.
    bool negativeOnly = (s->Condition == coLess || s->Condition == coLessEqual) && s->ConditionValue <= 0;
    negativeOnly = negativeOnly || (s->Condition == coEqual && s->ConditionValue < 0);
    sign = v < 0 && !negativeOnly;
    absolute = v < 0;
  }
  if (s->Tokens.empty()) return {};
  if (s->Flags & sfDateTime) return FormatDateTime(*s, absolute ? std::fabs(v) : v);
  const double a = std::fabs(v);
  std::string body;
  if (s->Flags & sfScientific) body = FormatScientific(*s, a);
  else body = FormatNumber(*s, a);
  // A negative value gets its sign in front of the whole text, never in place
  // of a digit, and not when it shows as zero.
  if (sign && body.find_first_of("123456789") != std::string::npos) return ("-" + body).substr(0, MaxOutput);
  return body;
}

namespace {

// Splits a fixed number text at the decimal separator; an integer part of 0
// is no digit at all, so that "#" shows nothing and "?" a blank for it.
void SplitDigits(const std::string& text, char separator, std::string& intDigits, std::string& fracDigits) {
  size_t sep = text.find(separator);
  intDigits = sep == std::string::npos ? text : text.substr(0, sep);
  fracDigits = sep == std::string::npos ? std::string() : text.substr(sep + 1);
  if (intDigits == "0") intDigits.clear();
}

}  // namespace

std::string TExcelMask::FormatNumber(const Section& s, double v) const {
  double x = v / std::pow(10.0, 3 * s.TrailingCommas);
  if (s.Flags & sfPercent) x *= 100;
  bool digits = false, general = false;
  for (const Token& t : s.Tokens) {
    digits = digits || IsDigitToken(t.Kind);
    general = general || t.Kind == tkGeneral;
  }
  if (general && !digits) {
    std::string out;
    for (const Token& t : s.Tokens) {
      if (t.Kind == tkChar || t.Kind == tkString) Append(out, t.Text);
      else if (t.Kind == tkPercent) Append(out, "%");
      else if (t.Kind == tkGeneral) Append(out, GeneralFieldText(x));
    }
    return out;
  }
  for (size_t i = 0; i + 1 < s.Tokens.size(); ++i)
    if (s.Tokens[i].Kind == tkChar && s.Tokens[i].Text == "/" && i > 0 && IsDigitToken(s.Tokens[i - 1].Kind))
      return FormatFraction(s, x);
  return FormatDigits(s, x, s.Tokens.size(), false);
}

// The tokens before `end` with the digits of x (x >= 0, already scaled).
std::string TExcelMask::FormatDigits(const Section& s, double x, size_t end, bool) const {
  const TFormatSettings& fs = FormatSettings();
  const auto& toks = s.Tokens;
  const int point = s.DecimalPointIndex >= 0 && static_cast<size_t>(s.DecimalPointIndex) < end ? s.DecimalPointIndex : -1;
  int decimals = 0;
  if (point >= 0)
    for (size_t i = point + 1; i < end; ++i)
      if (IsDigitToken(toks[i].Kind)) ++decimals;
  std::string intSource, fracSource;
  SplitDigits(FixedFloatText(x, decimals, (s.Flags & sfComma) != 0, fs), fs.DecimalSeparator, intSource, fracSource);
  int start = point >= 0 ? point : static_cast<int>(end) - 1;
  // Integer part, built from the right.
  std::string rev;  // reversed output
  size_t used = 0;  // source characters taken from the end
  auto nextInt = [&](char& ch) {
    if (used >= intSource.size()) return false;
    ch = intSource[intSource.size() - 1 - used++];
    return true;
  };
  auto put = [&](const std::string& t) {
    for (auto it = t.rbegin(); it != t.rend() && rev.size() < MaxOutput; ++it) rev.push_back(*it);
  };
  for (int i = start; i >= 0 && rev.size() < MaxOutput; --i) {
    const Token& t = toks[i];
    char ch;
    switch (t.Kind) {
      case tkChar: case tkString: put(t.Text); break;
      case tkHash: if (nextInt(ch)) put(std::string(1, ch)); break;
      case tkQuestion: put(std::string(1, nextInt(ch) ? ch : ' ')); break;
      case tkZero: put(std::string(1, nextInt(ch) ? ch : '0')); break;
      case tkPercent: put("%"); break;
      case tkGeneral: put(GeneralFieldText(x)); break;
      case tkIntStart:
        put(intSource.substr(0, intSource.size() - used));
        used = intSource.size();
        break;
      default: break;
    }
  }
  std::string out(rev.rbegin(), rev.rend());
  if (point < 0) return out;
  // Decimals: trailing zeros under "#" are left out, under "?" blanked.
  std::vector<std::string> shown;
  std::vector<uint8_t> kinds;
  for (size_t i = point + 1, k = 0; i < end; ++i)
    if (IsDigitToken(toks[i].Kind)) {
      shown.emplace_back(1, k < fracSource.size() ? fracSource[k] : '0');
      kinds.push_back(toks[i].Kind);
      ++k;
    }
  for (size_t k = shown.size(); k-- > 0;) {
    if (shown[k] != "0" || kinds[k] == tkZero) break;
    shown[k] = kinds[k] == tkQuestion ? " " : "";
  }
  for (size_t i = point, k = 0; i < end && out.size() < MaxOutput; ++i) {
    const Token& t = toks[i];
    switch (t.Kind) {
      case tkChar: case tkString: Append(out, t.Text); break;
      case tkPercent: Append(out, "%"); break;
      case tkDecimalPoint: if (static_cast<int>(i) == point) Append(out, std::string(1, fs.DecimalSeparator)); break;
      case tkHash: case tkQuestion: case tkZero: Append(out, shown[k++]); break;
      default: break;
    }
  }
  return out;
}

std::string TExcelMask::FormatScientific(const Section& s, double v) const {
  const TFormatSettings& fs = FormatSettings();
  const auto& toks = s.Tokens;
  size_t e = 0;
  while (e < toks.size() && !(toks[e].Kind == tkAt && toks[e].Text.size() == 2)) ++e;
  int intPlaces = 0, decimals = 0, expPlaces = 0;
  const int point = s.DecimalPointIndex >= 0 && static_cast<size_t>(s.DecimalPointIndex) < e ? s.DecimalPointIndex : -1;
  for (size_t i = 0; i < toks.size(); ++i) {
    if (!IsDigitToken(toks[i].Kind)) continue;
    if (i > e) ++expPlaces;
    else if (point >= 0 && static_cast<int>(i) > point) ++decimals;
    else ++intPlaces;
  }
  // With several integer places the exponent is a multiple of their count.
  const int step = std::max(intPlaces, 1);
  int exp = 0;
  std::string mantissa;
  if (v != 0) {
    exp = static_cast<int>(std::floor(std::log10(v)));
    exp = static_cast<int>(std::floor(static_cast<double>(exp) / step)) * step;
    for (int tries = 0; tries < 3; ++tries) {
      mantissa = FixedFloatText(v / std::pow(10.0, exp), decimals, false, fs);
      size_t sep = mantissa.find(fs.DecimalSeparator);
      size_t intDigits = sep == std::string::npos ? mantissa.size() : sep;
      if (static_cast<int>(intDigits) > step) exp += step;
      else if (mantissa[0] == '0' && exp > -308) exp -= step;
      else break;
    }
  }
  if (!std::isfinite(v / std::pow(10.0, exp))) return ExponentFloatText(v, decimals + 1, expPlaces);
  Section m = s;
  m.Tokens.assign(toks.begin(), toks.begin() + e);
  m.Flags &= ~sfComma;
  std::string out = FormatDigits(m, v == 0 ? 0 : v / std::pow(10.0, exp), e, false);
  const Token& et = toks[e];
  out += et.Text[0];
  if (exp < 0) out += '-';
  else if (et.Text[1] == '+') out += '+';
  std::string digits = std::to_string(std::abs(exp));
  while (static_cast<int>(digits.size()) < expPlaces) digits.insert(digits.begin(), '0');
  out += digits;
  for (size_t i = e + 1; i < toks.size(); ++i)
    if (toks[i].Kind == tkChar || toks[i].Kind == tkString) Append(out, toks[i].Text);
  return out.substr(0, MaxOutput);
}

std::string TExcelMask::FormatFraction(const Section& s, double v) const {
  const auto& toks = s.Tokens;
  size_t slash = 1;
  while (!(toks[slash].Kind == tkChar && toks[slash].Text == "/" && IsDigitToken(toks[slash - 1].Kind))) ++slash;
  size_t numStart = slash - 1;
  while (numStart > 0 && IsDigitToken(toks[numStart - 1].Kind)) --numStart;
  // The denominator: placeholders, or a fixed number ("?/8", "# ??/100").
  size_t denEnd = slash + 1;
  long fixedDen = 0;
  int denPlaces = 0;
  if (denEnd < toks.size() && toks[denEnd].Kind == tkChar && toks[denEnd].Text[0] >= '1' && toks[denEnd].Text[0] <= '9') {
    while (denEnd < toks.size() && fixedDen < 100000000 &&
           ((toks[denEnd].Kind == tkChar && std::isdigit(static_cast<unsigned char>(toks[denEnd].Text[0]))) ||
            toks[denEnd].Kind == tkZero)) {
      fixedDen = fixedDen * 10 + (toks[denEnd].Kind == tkZero ? 0 : toks[denEnd].Text[0] - '0');
      ++denEnd;
    }
  } else {
    while (denEnd < toks.size() && IsDigitToken(toks[denEnd].Kind)) {
      ++denPlaces;
      ++denEnd;
    }
  }
  // The whole part: digit placeholders before the numerator.
  int intEnd = -1;
  for (int i = static_cast<int>(numStart) - 1; i >= 0 && intEnd < 0; --i)
    if (IsDigitToken(toks[i].Kind)) intEnd = i;
  const bool hasWhole = intEnd >= 0;
  // Beyond 15 digits there is no fraction left to show.
  if (!hasWhole && !(v < 1e15)) return GeneralFieldText(v);
  double whole = hasWhole ? std::floor(v) : 0;
  double target = v - whole;
  long long num = 0, den = 1;
  if (fixedDen > 0) {
    den = fixedDen;
    num = std::llround(target * static_cast<double>(den));
  } else {
    // The nearest fraction whose denominator has at most that many digits;
    // of equally near ones the smallest denominator.
    long maxDen = 1;
    for (int k = 0; k < std::min(denPlaces, 5); ++k) maxDen *= 10;
    maxDen = std::max(maxDen - 1, 1L);
    double best = std::fabs(target - std::nearbyint(target));
    num = std::llround(target);
    for (long q = 2; q <= maxDen && best > 0; ++q) {
      long long p = std::llround(target * static_cast<double>(q));
      double err = std::fabs(target - static_cast<double>(p) / static_cast<double>(q));
      if (err < best) {
        best = err;
        num = p;
        den = q;
      }
    }
  }
  if (hasWhole && num >= den) {
    whole += static_cast<double>(num / den);
    num %= den;
  }
  std::string out;
  if (hasWhole) {
    Section w = s;
    w.DecimalPointIndex = -1;
    std::string text = FormatDigits(w, whole, intEnd + 1, false);
    // A value of 0 shows its 0 through any placeholder.
    if (whole == 0 && num == 0) {
      Section z = w;
      for (Token& t : z.Tokens)
        if (t.Kind == tkHash || t.Kind == tkQuestion) t.Kind = tkZero;
      text = FormatDigits(z, 0, intEnd + 1, false);
    }
    out = text;
  } else {
    for (size_t i = 0; i < numStart; ++i)
      if (toks[i].Kind == tkChar || toks[i].Kind == tkString) Append(out, toks[i].Text);
  }
  if (hasWhole && num == 0) {
    // No fraction: blanks as wide as the fraction would be.
    size_t width = 0;
    for (size_t i = intEnd + 1; i < denEnd; ++i) {
      if (toks[i].Kind == tkChar || toks[i].Kind == tkString) width += CharCount(toks[i].Text);
      else if (IsDigitToken(toks[i].Kind)) ++width;
    }
    Append(out, std::string(width, ' '));
  } else {
    if (hasWhole)
      for (size_t i = intEnd + 1; i < numStart; ++i)
        if (toks[i].Kind == tkChar || toks[i].Kind == tkString) Append(out, toks[i].Text);
    auto pad = [&](size_t from, size_t to, size_t have, bool left) {
      std::string p;
      size_t places = to - from;
      for (size_t k = 0; have < places && k < places - have; ++k) {
        uint8_t kind = toks[left ? from + k : to - 1 - k].Kind;
        if (kind == tkQuestion) p += ' ';
        else if (kind == tkZero) p += '0';
      }
      return p;
    };
    std::string n = std::to_string(num), d = std::to_string(den);
    Append(out, pad(numStart, slash, n.size(), true) + n + "/");
    if (fixedDen > 0) Append(out, d);
    else Append(out, d + pad(slash + 1, denEnd, d.size(), false));
  }
  for (size_t i = denEnd; i < toks.size(); ++i)
    if (toks[i].Kind == tkChar || toks[i].Kind == tkString) Append(out, toks[i].Text);
    else if (toks[i].Kind == tkPercent) Append(out, "%");
  return out;
}

namespace {

// Civil date of a day count since 1 January 1970 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

std::string TExcelMask::FormatDateTime(const Section& s, double v) const {
  const TFormatSettings& fs = FormatSettings();
  // Serials of 1 January 100 to 31 December 9999; others have no date.
  if (!(v >= -657434.0 && v < 2958466.0)) return GeneralFieldText(v);
  const auto& toks = s.Tokens;
  // The time rounds to the precision shown: whole seconds, or the fraction
  // of a second that ".0", ".00" or ".000" shows.
  int64_t granularity = 1000;
  int fracDigits = 0;
  for (size_t i = 0; i < toks.size() && fracDigits == 0; ++i) {
    if (toks[i].Kind != tkDecimalPoint) continue;
    while (i + 1 + fracDigits < toks.size() && toks[i + 1 + fracDigits].Kind == tkZero && fracDigits < 3)
      ++fracDigits;
    if (fracDigits > 0) granularity = fracDigits == 1 ? 100 : fracDigits == 2 ? 10 : 1;
  }
  double whole = std::trunc(v);
  int64_t day = static_cast<int64_t>(whole);
  int64_t ms = std::llround(std::fabs(v - whole) * 86400000.0 / granularity) * granularity;
  // A time that rounds up to midnight moves the date on only when it shows.
  bool showsTime = false;
  for (const Token& t : toks) showsTime = showsTime || (t.Kind >= tkHour && t.Kind <= tkAP);
  if (ms >= 86400000 && showsTime) {
    ms -= 86400000;
    day += v < 0 ? -1 : 1;
  } else if (ms >= 86400000) {
    ms = 86400000 - 1;
  }
  int year, month, mday;
  const int64_t calendarDay = day + (Date1904 ? 1462 : 0);
  CivilFromDays(calendarDay - 25569, year, month, mday);
  int weekday = static_cast<int>(((calendarDay % 7) + 7 + 6) % 7);  // 0 = Sunday; day 0 was a Saturday
  int hour = static_cast<int>(ms / 3600000), minute = static_cast<int>(ms / 60000 % 60);
  int second = static_cast<int>(ms / 1000 % 60), msec = static_cast<int>(ms % 1000);
  int64_t totalMs = day * 86400000 + (v < 0 ? -ms : ms);

  // Elapsed time: whole units of the time rounded as shown, at least as many
  // digits as the brackets hold letters ("[hh]").
  auto elapsed = [&](int64_t msPerUnit, int width) -> std::string {
    int64_t units = totalMs / msPerUnit;
    std::string digits = std::to_string(units < 0 ? -units : units);
    while (static_cast<int>(digits.size()) < width) digits.insert(digits.begin(), '0');
    return (units < 0 ? "-" : "") + digits;
  };

  std::string out;
  for (size_t i = 0; i < toks.size() && out.size() < MaxOutput; ++i) {
    const Token& t = toks[i];
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    switch (t.Kind) {
      case tkChar:
        if (t.Text == "/") Append(out, std::string(1, fs.DateSeparator));
        else if (t.Text == ":") Append(out, std::string(1, fs.TimeSeparator));
        else Append(out, t.Text);
        break;
      case tkString: Append(out, t.Text); break;
      case tkComma: Append(out, ","); break;
      case tkYear2: Append(out, TwoDigits(((year % 100) + 100) % 100)); break;
      case tkYear4: {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d", year);
        Append(out, buf);
        break;
      }
      case tkMonth: Append(out, std::to_string(month)); break;
      case tkMonth2: Append(out, TwoDigits(month)); break;
      case tkMonthShort: Append(out, fs.ShortMonthNames[month - 1]); break;
      case tkMonthLong: Append(out, fs.LongMonthNames[month - 1]); break;
      case tkMonthLetter: Append(out, fs.ShortMonthNames[month - 1].substr(0, 1)); break;
      case tkDay: Append(out, std::to_string(mday)); break;
      case tkDay2: Append(out, TwoDigits(mday)); break;
      case tkDayShort: Append(out, fs.ShortDayNames[weekday]); break;
      case tkDayLong: Append(out, fs.LongDayNames[weekday]); break;
      case tkHour: Append(out, std::to_string(hour)); break;
      case tkHour2: Append(out, TwoDigits(hour)); break;
      case tkHour12: Append(out, std::to_string(h12)); break;
      case tkHour12_2: Append(out, TwoDigits(h12)); break;
      case tkMinute: Append(out, std::to_string(minute)); break;
      case tkMinute2: Append(out, TwoDigits(minute)); break;
      case tkSecond: Append(out, std::to_string(second)); break;
      case tkSecond2: Append(out, TwoDigits(second)); break;
      case tkElapsedHours: Append(out, elapsed(3600000, t.Width)); break;
      case tkElapsedMinutes: Append(out, elapsed(60000, t.Width)); break;
      case tkElapsedSeconds: Append(out, elapsed(1000, t.Width)); break;
      // "am/pm" shows in capitals as "AM/PM" does; "a/p" keeps its case.
      case tkAMPM: case tkampm: Append(out, hour < 12 ? "AM" : "PM"); break;
      case tkAP:
        if (t.Text.empty()) Append(out, hour < 12 ? "a" : "p");
        else Append(out, hour < 12 ? "A" : "P");
        break;
      case tkDecimalPoint: {
        int zeros = 0;
        while (i + 1 + zeros < toks.size() && toks[i + 1 + zeros].Kind == tkZero && zeros < 3) ++zeros;
        if (zeros == 0) {
          // A point between date parts ("dd.mm.yyyy") is text.
          Append(out, ".");
        } else {
          std::string frac = std::to_string(1000 + msec).substr(1, zeros);
          Append(out, std::string(1, fs.DecimalSeparator) + frac);
        }
        break;
      }
      default: break;
    }
  }
  return out;
}

}  // namespace xls

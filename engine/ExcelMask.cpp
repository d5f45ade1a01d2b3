// Number-format masks: parsing of the format string into token sections and
// rendering of numbers, dates and times with the section that fits the value.
#include "engine/ExcelMask.h"

#include <cctype>
#include <cmath>
#include <cstdio>

#include "engine/XLSUtils.h"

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

// The cast to unsigned char is needed because toupper is undefined for negative char values, such
// as accented bytes where char is signed.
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

// Takes as much of s as still fits and drops the rest, so out does not grow beyond MaxOutput here.
void Append(std::string& out, const std::string& s) {
  if (out.size() < TExcelMask::MaxOutput) out.append(s, 0, TExcelMask::MaxOutput - out.size());
}

}  // namespace

void TExcelMask::Clear() {
  for (auto& s : FSections) s.reset();
}

// The length is checked before anything changes, so a mask that is too long throws and leaves the
// previous one in force.
void TExcelMask::SetMask(const std::string& mask) {
  if (mask.size() > static_cast<size_t>(MaxMaskLength))
    throw EXLSError("Format string more than 255 characthers");
  FMask = mask;
  Clear();
  // The parts keep their quotes and backslashes, because ParseSection reads the same text again
  // and needs them to tell literals from placeholders.
  std::vector<std::string> parts(1);
  bool quoted = false;
  for (size_t i = 0; i < mask.size(); ++i) {
    char c = mask[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted && i + 1 < mask.size()) {
      // An escaped character never splits or opens a quote.
      parts.back() += c;
      // The backslash is already stored; c now becomes the escaped character, which the common
      // line at the end of the loop adds without testing it.
      c = mask[++i];
    } else if (c == ';' && !quoted) {
      // At most four sections are kept; the text from the fourth separator on is ignored.
      if (parts.size() == 4) break;
      parts.emplace_back();
      continue;
    }
    parts.back() += c;
  }
  for (size_t slot = 0; slot < parts.size() && slot < 4; ++slot)
    if (!parts[slot].empty()) FSections[slot] = ParseSection(parts[slot], slot == 2);
}

// Turns one section into a flat token list plus flags that choose the renderer in FormatValue. A
// section that is just "General" keeps an empty list, which FormatValue takes as a request for
// general number text.
std::unique_ptr<TExcelMask::Section> TExcelMask::ParseSection(const std::string& text, bool zeroSection) {
  auto sec = std::make_unique<Section>();
  Section& s = *sec;
  if (zeroSection) s.Flags = sfZeroSection;
  // "General" as a whole section means the general number text.
  if (Upper(text) == "GENERAL") return sec;
  auto& toks = s.Tokens;
  int lastDate = -1;  // index of the last date/time token added
  // Remembers an index and not a pointer, since a later push_back can move the tokens. The index
  // is used to correct a month into minutes afterwards.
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
      // An unclosed quote ends the parse; the tokens read so far remain in use.
      if (close == std::string::npos) break;
      toks.push_back({tkString, text.substr(a + 1, close - a - 1)});
      a = close + 1;
    } else if (c == '#' || c == '0' || c == '?') {
      uint8_t kind = c == '#' ? tkHash : c == '0' ? tkZero : tkQuestion;
      toks.push_back({kind, {}});
      if (kind != tkQuestion && (s.Flags & sfDecimal)) ++s.DecimalPlaceholders;
      // Only commas after the last placeholder scale the value: "#,##0,," ends with 2, because the
      // first comma is forgotten at the next "#".
      s.TrailingCommas = 0;
      ++a;
    } else if (c == '%') {
      s.Flags |= sfPercent;
      toks.push_back({tkPercent, {}});
      ++a;
    } else if (c == ',') {
      s.Flags |= sfComma;
      ++s.TrailingCommas;
      toks.push_back({tkComma, {}});
      ++a;
    } else if (c == '.') {
      s.Flags |= sfDecimal;
      toks.push_back({tkDecimalPoint, {}});
      // Taken after the push, so for now it is one past the point. The tkIntStart inserted in
      // front at the end moves the point onto this index: in "0.00" the point goes from 1 to 2,
      // and 2 is stored. Changing one of the two steps alone breaks FormatNumber.
      s.DecimalPointIndex = static_cast<int>(toks.size());
      ++a;
    } else if (c == '@') {
      toks.push_back({tkAt, {}});
      // Assigned, not added: flags collected before the "@" are dropped, and FormatValue answers
      // with general number text.
      s.Flags = sfText;
      ++a;
    } else if (IsDateLetter(c)) {
      s.Flags |= sfDateTime;
      char lc = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      size_t run = 1;
      while (a + run < n && std::tolower(static_cast<unsigned char>(text[a + run])) == lc) ++run;
      a += run;
      // The last date token counts even when literals stand between: in "h:mm" the colon does not
      // hide the hour, so mm means minutes. In "mm:ss" the mm is first taken as a month and
      // corrected when the seconds arrive.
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
      // The two-character text marks an exponent and tells this token from the one for "@", whose
      // text is empty. FormatValue reads the sign from it.
      toks.push_back({tkAt, text.substr(a, 2)});
      s.Flags |= sfScientific;
      a += 2;
    } else if (c == '[') {
      size_t close = text.find(']', a + 1);
      if (close == std::string::npos) break;
      std::string raw = text.substr(a + 1, close - a - 1);
      std::string body = Upper(raw);
      a = close + 1;
      if (!body.empty() && body[0] == '$') {
        // The currency symbol keeps its own spelling.
        size_t dash = raw.find('-');
        // Of "[$EUR-407]" the part between the dollar sign and the dash is shown, "EUR".
        toks.push_back({tkString, dash == std::string::npos ? raw : raw.substr(1, dash - 1)});
      } else if (body == "H" || body == "HH") {
        addDate(tkElapsedHours);
      } else if (body == "M" || body == "MM") {
        addDate(tkElapsedMinutes);
      } else if (body == "S" || body == "SS") {
        addDate(tkElapsedSeconds);
      } else {
        // Color is the place in this list counted from 1, so "[Red]" gives 7. Any other bracket
        // content leaves neither a token nor a color.
        static const char* const colors[] = {"BLACK", "CYAN", "MAGENTA", "WHITE", "BLUE", "GREEN", "RED", "YELLOW"};
        for (int i = 0; i < 8; ++i)
          if (body == colors[i]) s.Color = i + 1;
      }
      if (!toks.empty()) {
        uint8_t k = toks.back().Kind;
        // Bracketed units do not pass through the date letter branch, so the flag is set here.
        // Without it "[h]" alone would be rendered as a number.
        if (k == tkElapsedHours || k == tkElapsedMinutes || k == tkElapsedSeconds) s.Flags |= sfDateTime;
      }
    } else if (c == '\\') {
      if (a + 1 < n) toks.push_back({tkChar, std::string(1, text[a + 1])});
      a += 2;
    } else if (c == '_') {
      // Skips the underscore together with the character after it; neither shows in the output.
      a += 2;
    } else if (c == '*') {
      a += 1;
    } else {
      uint8_t ampm = 0;
      size_t len = 1;
      if (text.compare(a, 3, "a/p") == 0) {
        ampm = tkAP;
        len = 3;
      } else if (text.compare(a, 5, "am/pm") == 0) {
        ampm = tkampm;
        len = 5;
      } else if (text.compare(a, 5, "AM/PM") == 0) {
        ampm = tkAMPM;
        len = 5;
      }
      if (ampm) {
        // Only the nearest hour before the marker changes to the 12-hour form; an hour written
        // after the marker keeps the 24-hour form.
        for (int i = static_cast<int>(toks.size()) - 1; i >= 0; --i) {
          if (toks[i].Kind == tkHour) { toks[i].Kind = tkHour12; break; }
          if (toks[i].Kind == tkHour2) { toks[i].Kind = tkHour12_2; break; }
        }
        addDate(ampm);
      } else {
        toks.push_back({tkChar, std::string(1, c)});
      }
      a += len;
    }
  }
  // Marks the place before the first digit placeholder or decimal point, where FormatNumber puts
  // the integer digits that found no placeholder. If a digit comes first the section is a number,
  // so "0 d" loses its date flag; in "ss.00" the point comes first and the section remains a time.
  for (size_t i = 0; i < toks.size(); ++i) {
    uint8_t k = toks[i].Kind;
    if (IsDigitToken(k) || k == tkDecimalPoint) {
      toks.insert(toks.begin() + i, Token{tkIntStart, {}});
      if (IsDigitToken(k)) s.Flags &= ~sfDateTime;
      break;
    }
  }
  // Limits the scaling in FormatNumber to a division by 10 to the power 12.
  if (s.TrailingCommas > 4) s.TrailingCommas = 4;
  return sec;
}

std::string TExcelMask::FormatValue(double v) const {
  // This exact mask is not rendered from its tokens: it picks a unit by powers of 1024, so 1536 is
  // shown as 1.5 kb with two decimals requested.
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
  const Section* s = nullptr;
  bool negativeInSection0 = false;
  if (v < 0 && FSections[1]) {
    s = FSections[1].get();
    // A negative section supplies its own sign, such as brackets, so the value goes on without
    // one: -5 with "0;(0)" gives "(5)".
    v = std::fabs(v);
  } else if (v == 0 && FSections[2]) {
    s = FSections[2].get();
  } else {
    s = FSections[0].get();
    negativeInSection0 = v < 0;
  }
  if (!s || s->Tokens.empty() || (s->Flags & sfText)) return GeneralFloatText(v);
  // Tested before the scientific flag, so a section carrying both is rendered as a date. Negative
  // serials arrive here with their sign if the first section was chosen.
  if (s->Flags & sfDateTime) return FormatDateTime(*s, v);
  if (s->Flags & sfScientific) {
    std::string text = ExponentFloatText(v, s->DecimalPlaceholders - 1, s->DecimalPointIndex);
    // "E-" shows only negative exponents' signs.
    for (const Token& t : s->Tokens)
      if (t.Kind == tkAt && t.Text.size() == 2) {
        if (t.Text[1] == '-') {
          size_t plus = text.find("E+");
          if (plus != std::string::npos) text.erase(plus + 1, 1);
        }
        break;
      }
    return text;
  }
  // A negative value rendered by the positive section gets its sign in front of
  // the whole text, never in place of a digit, and not when it shows as zero.
  if (negativeInSection0) {
    // With "0.00", -0.001 gives a body without a digit from 1 to 9 and stays unsigned, while -5
    // with "$0" becomes "-$5".
    std::string body = FormatNumber(*s, -v);
    if (body.find_first_of("123456789") == std::string::npos) return body;
    return ("-" + body).substr(0, MaxOutput);
  }
  return FormatNumber(*s, v);
}

// Rounds the value once into text and then only hands out its characters. Integer characters go to
// the placeholders from right to left, decimals from left to right, both starting at the decimal
// point.
std::string TExcelMask::FormatNumber(const Section& s, double v) const {
  const TFormatSettings& fs = FormatSettings();
  std::string intSource, fracSource;
  bool hasSeparator = false;
  if (s.Flags & sfZeroSection) {
    // The zero section shows only what its placeholders demand ("0.00" -> "0.00").
    hasSeparator = s.DecimalPointIndex >= 0;
  } else {
    // Scaling comes before the rounding below: with "0.0,," the value 1234567 is divided by a
    // million and shown as 1.2.
    double x = v / std::pow(10.0, 3 * s.TrailingCommas);
    if (s.Flags & sfPercent) x *= 100;
    std::string text = FixedFloatText(x, s.DecimalPlaceholders, (s.Flags & sfComma) != 0, fs);
    size_t sep = text.find(fs.DecimalSeparator);
    hasSeparator = sep != std::string::npos;
    intSource = hasSeparator ? text.substr(0, sep) : text;
    if (hasSeparator) fracSource = text.substr(sep + 1);
  }
  const auto& toks = s.Tokens;
  // Starts at the point token, or at the last token if there is no point. The point itself is not
  // written in this pass but in the decimal pass, so it cannot appear twice.
  int start = s.DecimalPointIndex >= 0 ? s.DecimalPointIndex : static_cast<int>(toks.size()) - 1;
  if (start >= static_cast<int>(toks.size())) start = static_cast<int>(toks.size()) - 1;
  // Integer part, built from the right.
  std::string rev;  // reversed output
  size_t used = 0;  // source characters taken from the end
  // Thousands separators are part of the source and use up a placeholder. With "#,##0" the source
  // "1,234" gives 4, 3, 2 and the comma to the four placeholders, and the 1 comes out at
  // tkIntStart.
  auto nextInt = [&](char& ch) {
    if (used >= intSource.size()) return false;
    ch = intSource[intSource.size() - 1 - used++];
    return true;
  };
  auto put = [&](const std::string& t) {
    for (auto it = t.rbegin(); it != t.rend() && rev.size() < MaxOutput; ++it) rev.push_back(*it);
  };
  // Literals keep their place between the digits: 5551234 with "000-0000" gives "555-1234".
  for (int i = start; i >= 0 && rev.size() < MaxOutput; --i) {
    const Token& t = toks[i];
    char ch;
    switch (t.Kind) {
      case tkChar: case tkString: put(t.Text); break;
      case tkHash: if (nextInt(ch)) put(std::string(1, ch)); break;
      case tkQuestion: put(std::string(1, nextInt(ch) ? ch : ' ')); break;
      case tkZero: put(std::string(1, nextInt(ch) ? ch : '0')); break;
      case tkPercent: put("%"); break;
      case tkIntStart:
        // All digits still waiting go here, so "0" shows 1234 in full. Marking them as used keeps
        // them from being written again.
        put(intSource.substr(0, intSource.size() - used));
        used = intSource.size();
        break;
      default: break;
    }
  }
  std::string out(rev.rbegin(), rev.rend());
  if (s.DecimalPointIndex >= 0 && hasSeparator) {
    size_t taken = 0;
    auto nextFrac = [&](char& ch) {
      if (taken >= fracSource.size()) return false;
      ch = fracSource[taken++];
      return true;
    };
    // When the decimals run out, "0" still writes a zero, "?" a space and "#" nothing.
    for (size_t i = s.DecimalPointIndex; i < toks.size() && out.size() < MaxOutput; ++i) {
      const Token& t = toks[i];
      char ch;
      switch (t.Kind) {
        case tkChar: case tkString: Append(out, t.Text); break;
        case tkPercent: Append(out, "%"); break;
        case tkDecimalPoint: Append(out, std::string(1, fs.DecimalSeparator)); break;
        case tkHash: if (nextFrac(ch)) Append(out, std::string(1, ch)); break;
        case tkQuestion: Append(out, std::string(1, nextFrac(ch) ? ch : ' ')); break;
        case tkZero: Append(out, std::string(1, nextFrac(ch) ? ch : '0')); break;
        default: break;
      }
    }
  }
  return out;
}

namespace {

// Civil date of a day count since 1 January 1970 (proleptic Gregorian).
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  // Counts from 1 March of year 0. With years beginning in March, the leap day is the last day of
  // a year and does not shift the months.
  z += 719468;
  // 146097 days make 400 years. The subtraction makes the division round down for negative counts,
  // so doe stays from 0 to 146096.
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  // Removes the leap days before dividing by 365. For 1 January 1970, doe is 135080 and yoe 369,
  // which gives year 1969 counted from March.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Five months from March on have 153 days, and mp is 0 for March. In the 1970 example doy is 306
  // and mp 10, which is January, day 1.
  int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February close the March-based year but belong to the next calendar year: 1969
  // becomes 1970.
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

std::string TExcelMask::FormatDateTime(const Section& s, double v) const {
  const TFormatSettings& fs = FormatSettings();
  // Serials of 1 January 100 to 31 December 9999; others have no date.
  if (!(v >= -657434.0 && v < 2958466.0)) return GeneralFloatText(v);
  const auto& toks = s.Tokens;
  // Fractional seconds shown round the time at their precision.
  int64_t granularity = 1;
  int fracDigits = 0;
  for (size_t i = 0; i < toks.size() && fracDigits == 0; ++i) {
    if (toks[i].Kind != tkDecimalPoint) continue;
    // Counts at most three zeros, since the time is kept in milliseconds: "ss.00" gives 2 and a
    // granularity of 10 ms.
    while (i + 1 + fracDigits < toks.size() && toks[i + 1 + fracDigits].Kind == tkZero && fracDigits < 3)
      ++fracDigits;
    if (fracDigits > 0) granularity = fracDigits == 1 ? 100 : fracDigits == 2 ? 10 : 1;
  }
  double whole = std::trunc(v);
  int64_t day = static_cast<int64_t>(whole);
  // The fraction counts forward from midnight for negative serials too: -1.25 is day -1 at 06:00.
  int64_t ms = std::llround(std::fabs(v - whole) * 86400000.0 / granularity) * granularity;
  // Rounding can fill the whole day: 1.999999999 becomes day 2 at 00:00. For negative serials the
  // next whole day lies further from zero.
  if (ms >= 86400000) {
    ms -= 86400000;
    day += v < 0 ? -1 : 1;
  }
  int year, month, mday;
  // 25569 is the serial of 1 January 1970 when day 0 is 30 December 1899.
  CivilFromDays(day - 25569, year, month, mday);
  int weekday = static_cast<int>(((day % 7) + 7 + 6) % 7);  // 0 = Sunday; day 0 was a Saturday
  int hour = static_cast<int>(ms / 3600000), minute = static_cast<int>(ms / 60000 % 60);
  int second = static_cast<int>(ms / 1000 % 60), msec = static_cast<int>(ms % 1000);
  // Unlike the clock time, the elapsed total keeps the sign of the fraction: -1.25 gives
  // -108000000 ms, which is 30 hours below zero.
  int64_t totalMs = day * 86400000 + (v < 0 ? -ms : ms);

  auto has = [&](std::initializer_list<uint8_t> kinds) {
    for (const Token& t : toks)
      for (uint8_t k : kinds)
        if (t.Kind == k) return true;
    return false;
  };
  // Elapsed time: the smallest unit shown is rounded, larger ones are whole
  // units so that "[h]:mm" never counts a minute twice.
  auto elapsed = [&](double perDay, int64_t msPerUnit, bool smallerFollows) -> std::string {
    // For 0.0625, an hour and a half, "[h]:mm" gives "1:30" from the whole hours, while "[h]"
    // alone rounds to 2.
    double units = smallerFollows ? static_cast<double>(totalMs / msPerUnit) : std::nearbyint(v * perDay);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.0f", units);
    return buf;
  };

  std::string out;
  for (size_t i = 0; i < toks.size() && out.size() < MaxOutput; ++i) {
    const Token& t = toks[i];
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    int h12 = hour % 12 == 0 ? 12 : hour % 12;
    switch (t.Kind) {
      // Quoted text arrives as tkString and is kept as typed; single "/" and ":" characters take
      // the separators from the settings.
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
      // The weekday counts from 0 for Sunday, so both name lists must begin with Sunday.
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
      case tkElapsedHours:
        Append(out, elapsed(24, 3600000, has({tkMinute, tkMinute2, tkElapsedMinutes, tkSecond, tkSecond2, tkElapsedSeconds})));
        break;
      case tkElapsedMinutes:
        Append(out, elapsed(1440, 60000, has({tkSecond, tkSecond2, tkElapsedSeconds})));
        break;
      case tkElapsedSeconds: Append(out, elapsed(86400, 1000, fracDigits > 0)); break;
      case tkAMPM: Append(out, hour < 12 ? "AM" : "PM"); break;
      case tkampm: Append(out, hour < 12 ? "am" : "pm"); break;
      case tkAP: Append(out, hour < 12 ? "a" : "p"); break;
      case tkDecimalPoint: {
        int zeros = 0;
        while (i + 1 + zeros < toks.size() && toks[i + 1 + zeros].Kind == tkZero && zeros < 3) ++zeros;
        if (zeros == 0) {
          // A point between date parts ("dd.mm.yyyy") is text.
          Append(out, ".");
        } else {
          // The added 1000 keeps the leading zeros: 50 ms with two places takes "05" out of
          // "1050". Cutting is enough because the time was already rounded.
          std::string frac = std::to_string(1000 + msec).substr(1, zeros);
          Append(out, std::string(1, fs.DecimalSeparator) + frac);
        }
        break;
      }
      // The zeros after a point end up here and write nothing, since the point has already shown
      // their digits.
      default: break;
    }
  }
  return out;
}

}  // namespace xls

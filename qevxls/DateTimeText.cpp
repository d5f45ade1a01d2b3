// Date-time serials and their text forms, by the format letters of the
// Lingo date-time methods (d m y h n s z t am/pm c, quoted literals).
#include "qevxls/DateTimeText.h"

#include "platform/vcl/Exception.h"
#include "platform/win/CodePage.h"
#include "platform/win/Locale.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace qev {

namespace {

// Day 0 of the serials is 30 December 1899. The lower bound is the first day that can be encoded;
// the upper one is exclusive, as 31 December 9999 is 2958465.
constexpr double kMinSerial = -693593;  // 1 January 0001
constexpr double kMaxSerial = 2958466;  // 1 January 10000

bool IsLeap(int y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }
// The month must be 1 to 12, as it indexes the table unchecked. TryEncodeDate tests the month
// before it calls this.
int DaysInMonth(int y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

std::string Narrow(const std::u16string& s) { return win::WideToMultiByte(s); }

// A locale picture ("M/d/yyyy", "h:mm:ss tt") in the letters of our formats.
std::string FromLocalePicture(const std::u16string& picture) {
  // "h:mm:ss tt" becomes "h:mm:ss AMPM". A t left as it is would be read by Formatter as the
  // nested time format, and the mm needs no change because Formatter takes an m after an hour as
  // minutes.
  std::string in = Narrow(picture), out;
  for (size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == 'M') out += 'm';
    else if (c == 't') {
      while (i + 1 < in.size() && in[i + 1] == 't') ++i;
      out += "AMPM";
    } else out += c;
  }
  return out;
}

TDateTimeSettings FromLocale() {
  const win::LocaleSettings l = win::GetLocaleSettings();
  TDateTimeSettings s;
  s.ShortDateFormat = FromLocalePicture(l.shortDateFormat);
  s.LongDateFormat = FromLocalePicture(l.longDateFormat);
  s.LongTimeFormat = FromLocalePicture(l.timeFormat);
  // The short time format is the long one without its seconds.
  std::string st = s.LongTimeFormat;
  const size_t sec = st.find("ss");
  // Takes out the separator along with the seconds: "h:mm:ss AMPM" becomes "h:mm AMPM". The test
  // for sec > 0 keeps sec - 1 from wrapping around when the picture starts with the seconds.
  if (sec != std::string::npos && sec > 0) st.erase(sec - 1, 3);
  s.ShortTimeFormat = st;
  s.DateSeparator = l.dateSeparator.empty() ? '/' : char(l.dateSeparator[0]);
  s.TimeSeparator = l.timeSeparator.empty() ? ':' : char(l.timeSeparator[0]);
  s.TimeAMString = Narrow(l.amDesignator);
  s.TimePMString = Narrow(l.pmDesignator);
  for (size_t i = 0; i < 12; ++i) {
    s.ShortMonthNames[i] = Narrow(l.shortMonthNames[i]);
    s.LongMonthNames[i] = Narrow(l.monthNames[i]);
  }
  // Index 0 has to be Sunday, because DecodeDateTime gives 0 for Sunday and Formatter uses that
  // number as the index.
  for (size_t i = 0; i < 7; ++i) {
    s.ShortDayNames[i] = Narrow(l.shortDayNames[i]);
    s.LongDayNames[i] = Narrow(l.dayNames[i]);
  }
  return s;
}

char Upper(char c) { return char(std::toupper(static_cast<unsigned char>(c))); }

// The width is a minimum and nothing is cut off: 5 with two digits gives "05", 12 with one digit
// gives "12".
std::string Number(int v, int digits) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%0*d", digits, v);
  return buf;
}

// The position may lie past the end, even at npos: the first character then fails the size test.
// An empty word matches anywhere, so callers with a configurable word must rule that out first.
bool StartsNoCase(const std::string& s, size_t at, const char* word) {
  for (size_t k = 0; word[k]; ++k)
    if (at + k >= s.size() || Upper(s[at + k]) != Upper(word[k])) return false;
  return true;
}

// Decodes the serial once, then walks the format letter by letter and appends to Out. Letters that
// stand for a whole format call Append again with that format from the settings. The settings are
// held by reference and must outlive the formatter.
class Formatter {
public:
  Formatter(const TDateTimeSettings& s, double serial) : S(s), P(DecodeDateTime(serial)) {}

  void Append(const std::string& f, int depth) {
    // Nested formats (c, ddddd, t) reach at most two levels; more is a loop.
    if (depth > 3) return;
    // Both variables belong to one call, so an hour in a nested format has no effect on an m in
    // the outer one.
    char last = 0;
    bool use12 = false;
    for (size_t i = 0; i < f.size();) {
      const char c = f[i];
      const char u = Upper(c);
      auto count = [&] {
        size_t n = 1;
        while (i + n < f.size() && Upper(f[i + n]) == u) ++n;
        return n;
      };
      // Any letter but M breaks the link to a preceding hour, while separators and quoted text
      // keep it. In "h:mm" the mm are therefore minutes, in "h d m" the m is the month.
      if (u >= 'A' && u <= 'Z' && u != 'M') last = 0;
      switch (u) {
      case 'Y': {
        const size_t n = count();
        Out += n <= 2 ? Number(P.Year % 100, 2) : Number(P.Year, 4);
        i += n;
        break;
      }
      case 'M': {
        const size_t n = count();
        if (last == 'H') Out += Number(P.Minute, n >= 2 ? 2 : 1);
        else if (n <= 2) Out += Number(P.Month, int(n));
        else if (n == 3) Out += S.ShortMonthNames[size_t(P.Month - 1)];
        else Out += S.LongMonthNames[size_t(P.Month - 1)];
        // Only the first run of m after an hour means minutes; a later one is the month again.
        last = 0;
        i += n;
        break;
      }
      case 'D': {
        const size_t n = count();
        if (n <= 2) Out += Number(P.Day, int(n));
        else if (n == 3) Out += S.ShortDayNames[size_t(P.DayOfWeek)];
        else if (n == 4) Out += S.LongDayNames[size_t(P.DayOfWeek)];
        else if (n == 5) Append(S.ShortDateFormat, depth + 1);
        else Append(S.LongDateFormat, depth + 1);
        i += n;
        break;
      }
      case 'H': {
        const size_t n = count();
        // The hour is written before its am/pm mark is reached, so the rest of this format is
        // searched ahead. With a mark, hour 0 becomes 12 and 13 becomes 1.
        use12 = HasAmPm(f, i + n);
        int h = P.Hour;
        if (use12) {
          h %= 12;
          if (h == 0) h = 12;
        }
        Out += Number(h, n >= 2 ? 2 : 1);
        i += n;
        last = 'H';
        continue;
      }
      case 'N': {
        const size_t n = count();
        Out += Number(P.Minute, n >= 2 ? 2 : 1);
        i += n;
        break;
      }
      case 'S': {
        const size_t n = count();
        Out += Number(P.Second, n >= 2 ? 2 : 1);
        i += n;
        break;
      }
      case 'Z': {
        const size_t n = count();
        Out += Number(P.Millisecond, n >= 3 ? 3 : 1);
        i += n;
        break;
      }
      case 'T': {
        const size_t n = count();
        Append(n == 1 ? S.ShortTimeFormat : S.LongTimeFormat, depth + 1);
        i += n;
        break;
      }
      case 'C': {
        i += count();
        Append(S.ShortDateFormat, depth + 1);
        // At exactly midnight the date stands alone, without a time of zeros.
        if (P.Hour || P.Minute || P.Second || P.Millisecond) {
          Out += ' ';
          Append(S.LongTimeFormat, depth + 1);
        }
        break;
      }
      case 'A': {
        const bool pm = P.Hour >= 12;
        if (StartsNoCase(f, i, "AM/PM")) {
          // The mark is copied from the format itself and keeps its case: "am/pm" gives "pm" in
          // the afternoon. AMPM below takes the texts of the settings instead.
          const std::string w = f.substr(i + (pm ? 3 : 0), 2);
          Out += w;
          i += 5;
        } else if (StartsNoCase(f, i, "A/P")) {
          Out += f[i + (pm ? 2 : 0)];
          i += 3;
        } else if (StartsNoCase(f, i, "AMPM")) {
          Out += pm ? S.TimePMString : S.TimeAMString;
          i += 4;
        } else {
          Out += c;
          ++i;
        }
        break;
      }
      case '/': Out += S.DateSeparator; ++i; break;
      case ':': Out += S.TimeSeparator; ++i; break;
      case '\'':
      case '"': {
        // The literal ends at the same kind of quote that opened it, so the other kind may stand
        // inside. Without a closing quote it runs to the end of the format.
        size_t j = i + 1;
        while (j < f.size() && f[j] != c) ++j;
        Out += f.substr(i + 1, j - i - 1);
        i = j < f.size() ? j + 1 : j;
        break;
      }
      default: Out += c; ++i; break;
      }
    }
  }

  std::string Out;

private:
  static bool HasAmPm(const std::string& f, size_t from) {
    for (size_t k = from; k < f.size(); ++k) {
      // Quoted text is passed over, so that a literal containing "am/pm" doesn't switch the hour
      // to the 12-hour clock.
      if (f[k] == '"' || f[k] == '\'') {
        const char q = f[k];
        while (++k < f.size() && f[k] != q) {}
        continue;
      }
      if (StartsNoCase(f, k, "AM/PM") || StartsNoCase(f, k, "A/P") || StartsNoCase(f, k, "AMPM")) return true;
    }
    return false;
  }

  const TDateTimeSettings& S;
  TDateTimeParts P;
};

// The date order of a short date format: 0 month-day-year, 1 day-month-year, 2 year-month-day.
int DateOrder(const std::string& format) {
  // The first of the three letters decides: "yyyy-mm-dd" gives 2. A format with none of them
  // counts as month first.
  for (char c : format) {
    switch (Upper(c)) {
    case 'M': return 0;
    case 'D': return 1;
    case 'Y': return 2;
    default: break;
    }
  }
  return 0;
}

// Reads from a position that moves only forward, skipping blanks before each item, even when the
// item then doesn't match. A caller that wants to try something else has to put the position back
// itself. The text is held by reference.
struct Scanner {
  const std::string& s;
  size_t pos = 0;
  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool Number(int& value, int& digits) {
    Blanks();
    digits = 0;
    long v = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // Once the value has six digits, further ones are consumed but not added, so a long run
      // can't overflow. Such a value is still too large for any date or time field and is refused
      // later.
      if (v < 100000) v = v * 10 + (s[pos] - '0');
      ++pos;
      ++digits;
    }
    value = int(v);
    return digits > 0;
  }
  bool Char(char c) {
    Blanks();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return pos >= s.size();
  }
};

int CurrentYear() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return tm.tm_year + 1900;
}

// Reads two or three numbers with the date separator between them, in the order of the short date
// format. On failure the position returns to where it was.
bool ScanDate(Scanner& sc, const TDateTimeSettings& st, double& date) {
  const size_t start = sc.pos;
  int n1, n2, n3 = 0, d1, d2, d3 = 0;
  if (!sc.Number(n1, d1) || !sc.Char(st.DateSeparator) || !sc.Number(n2, d2)) {
    sc.pos = start;
    return false;
  }
  const bool three = sc.Char(st.DateSeparator);
  if (three && !sc.Number(n3, d3)) {
    sc.pos = start;
    return false;
  }
  int y, m, d, yDigits;
  const int order = DateOrder(st.ShortDateFormat);
  // Without a third number the year is the current one. A year-first format then reads month
  // before day, so "3/4" is 4 March.
  if (!three) {
    y = CurrentYear();
    yDigits = 4;
    if (order == 1) { d = n1; m = n2; }
    else { m = n1; d = n2; }
  } else if (order == 0) { m = n1; d = n2; y = n3; yDigits = d3; }
  else if (order == 1) { d = n1; m = n2; y = n3; yDigits = d3; }
  else { y = n1; yDigits = d1; m = n2; d = n3; }
  // Years of one or two digits fall into the hundred years that begin at the window. In 2024 with
  // a window of 50 that is 1974: 80 becomes 1980, while 30 becomes 1930, lies before it and moves
  // to 2030. Digits are counted, not the value, so "0030" stays the year 30.
  if (yDigits <= 2) {
    const int current = CurrentYear();
    const int window = current - st.TwoDigitYearCenturyWindow;
    y += window / 100 * 100;
    if (st.TwoDigitYearCenturyWindow > 0 && y < window) y += 100;
  }
  if (!TryEncodeDate(y, m, d, date)) {
    sc.pos = start;
    return false;
  }
  return true;
}

// Minutes, seconds and milliseconds may be left out and count as zero. Unlike ScanDate this leaves
// the position moved on failure, so a new attempt needs a new scanner.
bool ScanTime(Scanner& sc, const TDateTimeSettings& st, double& time) {
  int h, n = 0, s = 0, ms = 0, dh, dn, ds, dms;
  if (!sc.Number(h, dh)) return false;
  if (sc.Char(st.TimeSeparator)) {
    if (!sc.Number(n, dn)) return false;
    if (sc.Char(st.TimeSeparator)) {
      if (!sc.Number(s, ds)) return false;
      if (sc.Char('.') && !sc.Number(ms, dms)) return false;
    }
  }
  sc.Blanks();
  int half = -1;
  // An empty mark in the settings would match at any place and turn every time into a morning one,
  // hence the test.
  auto mark = [&](const std::string& w) { return !w.empty() && StartsNoCase(sc.s, sc.pos, w.c_str()); };
  if (mark(st.TimeAMString)) { half = 0; sc.pos += st.TimeAMString.size(); }
  else if (mark(st.TimePMString)) { half = 1; sc.pos += st.TimePMString.size(); }
  else if (StartsNoCase(sc.s, sc.pos, "AM")) { half = 0; sc.pos += 2; }
  else if (StartsNoCase(sc.s, sc.pos, "PM")) { half = 1; sc.pos += 2; }
  if (half >= 0) {
    // With a mark the hour must be 1 to 12. 12 AM becomes 0 and 12 PM becomes 0 + 12.
    if (h == 0 || h > 12) return false;
    if (h == 12) h = 0;
    if (half == 1) h += 12;
  }
  return TryEncodeTime(h, n, s, ms, time);
}

}  // namespace

// The settings are read from the locale on first use and shared by the whole process. Callers get
// a reference, so what they change stays in force until ResetDateTimeSettings overwrites the same
// object.
TDateTimeSettings& DateTimeSettings() {
  static TDateTimeSettings settings = FromLocale();
  return settings;
}

void ResetDateTimeSettings() { DateTimeSettings() = FromLocale(); }

bool TryEncodeDate(int year, int month, int day, double& serial) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  long days = day;
  for (int m = 1; m < month; ++m) days += DaysInMonth(year, m);
  const long y = year - 1;
  // Adds the days of all full years before this one, with their leap days. For 1 January 1900 that
  // is 693595, plus 1 for the day itself; less 693594 this gives serial 2.
  days += y * 365 + y / 4 - y / 100 + y / 400;
  serial = double(days - 693594);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& serial) {
  if (hour < 0 || hour >= 24 || minute < 0 || minute >= 60 || second < 0 || second >= 60 || millisecond < 0 ||
      millisecond >= 1000)
    return false;
  // The result is a fraction of a day, at least 0 and below 1: 18:00 gives 0.75.
  serial = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + millisecond) / 86400000.0;
  return true;
}

double EncodeDate(int year, int month, int day) {
  double s;
  if (!TryEncodeDate(year, month, day, s)) throw vcl::Exception("Invalid argument to date encode");
  return s;
}

double EncodeTime(int hour, int minute, int second, int millisecond) {
  double s;
  if (!TryEncodeTime(hour, minute, second, millisecond, s)) throw vcl::Exception("Invalid argument to time encode");
  return s;
}

TDateTimeParts DecodeDateTime(double serial) {
  TDateTimeParts p;
  // The lower limit lies a day below the first date because the time of a negative serial counts
  // away from zero: -693593.75 is 18:00 on 1 January 0001. Serials outside the limits give default
  // parts.
  if (!std::isfinite(serial) || serial <= kMinSerial - 1 || serial >= kMaxSerial) return p;
  // Milliseconds of the whole value, rounded as the time stamp conversion rounds them.
  const double msTotal = std::round(std::fabs(serial) * 86400000.0);
  // Day and time are split from the absolute value and the sign goes back to the day alone, so
  // -1.25 is 06:00 on 29 December 1899. As rounding came first, a time within half a millisecond
  // of midnight carries into the day.
  long long days = (long long)(msTotal / 86400000.0);
  long long ms = (long long)(msTotal - double(days) * 86400000.0);
  if (serial < 0) days = -days;
  p.Hour = int(ms / 3600000);
  p.Minute = int(ms / 60000 % 60);
  p.Second = int(ms / 1000 % 60);
  p.Millisecond = int(ms % 1000);
  long d = long(days) + 693594;  // days since 1 January 0001, counted from 1
  p.DayOfWeek = int((d % 7 + 7) % 7);  // 0001-01-01 was a Monday, so day 1 is Monday
  // Rounding can push a serial just above the lower limit to the day before the first one. The
  // time fields are already filled by then, so fresh parts are returned.
  if (d <= 0) return TDateTimeParts{};
  long n = d - 1;
  int y = 1;
  const long d400 = 146097, d100 = 36524, d4 = 1461;
  y += int(n / d400) * 400;
  n %= d400;
  long c = n / d100;
  // The last day of a 400-year cycle divides to 4 although only centuries 0 to 3 exist; the same
  // happens below with the last day of a leap year. For 31 December 2000 both corrections apply,
  // and without them the date would slip into the next year.
  if (c == 4) c = 3;
  y += int(c) * 100;
  n -= c * d100;
  y += int(n / d4) * 4;
  n %= d4;
  long q = n / 365;
  if (q == 4) q = 3;
  y += int(q);
  n -= q * 365;
  int m = 1;
  while (n >= DaysInMonth(y, m)) {
    n -= DaysInMonth(y, m);
    ++m;
  }
  p.Year = y;
  p.Month = m;
  p.Day = int(n) + 1;
  return p;
}

std::string FormatDateTime(const std::string& format, double serial, const TDateTimeSettings& settings) {
  Formatter f(settings, serial);
  // An empty format means the same as "C": the short date, with the time added unless it is
  // midnight.
  f.Append(format.empty() ? std::string("C") : format, 0);
  return f.Out;
}

// Tries a date with an optional time first, then the whole text as a time alone. Either way the
// text must be used up. "5 PM" passes as a time, a bare "5" does not.
double StrToDateTime(const std::string& text, const TDateTimeSettings& settings) {
  Scanner sc{text};
  double date = 0, time = 0;
  bool ok = false;
  if (ScanDate(sc, settings, date)) {
    ok = sc.AtEnd() || ScanTime(sc, settings, time);
    ok = ok && sc.AtEnd();
  }
  if (!ok) {
    Scanner t{text};
    // The first attempt may have read a good date before it failed on the rest, and that date must
    // not be added to the time.
    date = 0;
    time = 0;
    ok = ScanTime(t, settings, time) && t.AtEnd();
    // A lone number without separator is not a time.
    if (ok && text.find(settings.TimeSeparator) == std::string::npos &&
        !StartsNoCase(text, text.find_first_not_of("0123456789 "), "A") &&
        !StartsNoCase(text, text.find_first_not_of("0123456789 "), "P"))
      ok = false;
  }
  if (!ok) throw vcl::Exception("'" + text + "' is not a valid date and time");
  // Before 1899-12-30 the time counts away from zero, as the serial format has it.
  return date < 0 ? date - time : date + time;
}

}  // namespace qev

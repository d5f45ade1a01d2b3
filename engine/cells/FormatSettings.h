// Locale settings (separators, month and day names) and the class library's
// number text (general, fixed and exponent forms) that cell text is built from.
#pragma once

#include <array>
#include <string>

namespace xls {

// The process-wide settings that number and date text follow; US English by
// default and never taken from the host's locale.
struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Sunday first, as the class library counts week days.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
};

// The settings every formatting call reads; callers may change them.
TFormatSettings& FormatSettings();

// Shortest text with at most 15 significant digits ("0.3" for 0.1 + 0.2);
// exponent form ("1E+20", "1.5E-07") below 1E-5 and from 1E15 on. A cell's
// plain text, number constants of formulas, numbers joined into text.
std::string GeneralFloatText(double v, const TFormatSettings& fs = FormatSettings());

// What the General format shows: the number in the 11 characters of the
// General field (the sign aside), in fixed notation where the field holds it
// ("0.333333333", "12345678901", "0.000000123"), else in exponent form with
// six significant digits ("1.23457E+11", "1.23456E-07", "1E+15").
std::string GeneralFieldText(double v, const TFormatSettings& fs = FormatSettings());

// Fixed text with the given decimals, exact ties rounded away from zero
// (0.125 gives "0.13"); with thousands separators when asked.
std::string FixedFloatText(double v, int decimals, bool thousands,
                           const TFormatSettings& fs = FormatSettings());

// "d.dddE+xx": precision significant digits in all (1..15) and at least
// expDigits exponent digits (0..4).
std::string ExponentFloatText(double v, int precision, int expDigits,
                              const TFormatSettings& fs = FormatSettings());

}  // namespace xls

// Date-time serials (days since 30 December 1899, time as the fraction of a
// day), their encoding, and text formatting and parsing by the format letters
// the Lingo date-time methods take, with the Xtra-wide format settings.
#pragma once

#include <array>
#include <string>

namespace qev {

struct TDateTimeSettings {
  std::string ShortDateFormat, LongDateFormat, ShortTimeFormat, LongTimeFormat;
  char DateSeparator = '/', TimeSeparator = ':';
  std::string TimeAMString = "AM", TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames, LongMonthNames;
  std::array<std::string, 7> ShortDayNames, LongDayNames;  // Sunday first
  int TwoDigitYearCenturyWindow = 50;
};

// The settings shared by every instance of the Xtra, taken from the user's
// locale when first used.
TDateTimeSettings& DateTimeSettings();
// Back to the locale's values.
void ResetDateTimeSettings();

// Raise "Invalid argument to date encode" / "... time encode".
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second, int millisecond);
bool TryEncodeDate(int year, int month, int day, double& serial);
bool TryEncodeTime(int hour, int minute, int second, int millisecond, double& serial);

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0, Millisecond = 0, DayOfWeek = 6;
};
// Serials outside the years 1 to 9999 (or not finite) give the parts of 0.
TDateTimeParts DecodeDateTime(double serial);

std::string FormatDateTime(const std::string& format, double serial,
                           const TDateTimeSettings& settings = DateTimeSettings());
// Raises "'%s' is not a valid date and time" with the text.
double StrToDateTime(const std::string& text, const TDateTimeSettings& settings = DateTimeSettings());

}  // namespace qev

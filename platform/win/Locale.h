// The user's locale settings as the Windows locale calls give them: number
// and date separators, month and day names; US English unless set.
#pragma once
#include <array>
#include <string>

namespace win {

struct LocaleSettings {
  std::u16string decimalSeparator = u".";
  std::u16string thousandSeparator = u",";
  std::u16string listSeparator = u",";
  std::u16string dateSeparator = u"/";
  std::u16string timeSeparator = u":";
  std::u16string shortDateFormat = u"M/d/yyyy";
  std::u16string longDateFormat = u"dddd, MMMM d, yyyy";
  std::u16string timeFormat = u"h:mm:ss tt";
  std::u16string amDesignator = u"AM";
  std::u16string pmDesignator = u"PM";
  std::u16string currencySymbol = u"$";
  std::array<std::u16string, 12> monthNames = {u"January", u"February", u"March",     u"April",   u"May",      u"June",
                                               u"July",    u"August",   u"September", u"October", u"November", u"December"};
  std::array<std::u16string, 12> shortMonthNames = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                                    u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  // Sunday first, as the C run time counts days.
  std::array<std::u16string, 7> dayNames = {u"Sunday", u"Monday", u"Tuesday", u"Wednesday", u"Thursday", u"Friday", u"Saturday"};
  std::array<std::u16string, 7> shortDayNames = {u"Sun", u"Mon", u"Tue", u"Wed", u"Thu", u"Fri", u"Sat"};
};

// The settings in force for the process (a copy, so that a change made
// meanwhile never tears a read).
LocaleSettings GetLocaleSettings();
void SetLocaleSettings(const LocaleSettings& settings);
// Back to the US-English defaults.
void ResetLocaleSettings();

}  // namespace win

// Date-time serials, their text by format letters and their parsing, and
// the error log line with its lasting change of the short date format.
#include "qevxls/DateTimeText.h"
#include "qevxls/ErrorLog.h"

#include "platform/testsupport/TestSupport.h"
#include "platform/vcl/Exception.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cctype>

using namespace qev;

namespace {

// Checks date-time serials from encoding through formatting to parsing, and then the error log
// that stamps its lines with them. The tests share one set of global date-time settings, which
// some of them change directly and the log test changes by writing a line. The fixture therefore
// resets the settings around each test. Failures are compared by their message text, which this
// helper takes from the vcl::Exception that a call throws.
std::string ErrorOf(auto&& f) { return testsupport::ErrorOf<vcl::Exception>(f); }

class DateTimeText : public ::testing::Test {
protected:
  // Resetting on both sides keeps a test independent of the one before it and leaves defaults
  // behind, even when it changes the short date format.
  void SetUp() override { ResetDateTimeSettings(); }
  void TearDown() override { ResetDateTimeSettings(); }
};

}  // namespace

TEST_F(DateTimeText, EncodeAndDecode) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0);
  // 1 January 1900 is day 2, and January and February add 31 + 28 days, which makes 61; 1900 has
  // no 29 February.
  EXPECT_EQ(EncodeDate(1900, 3, 1), 61);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351);
  EXPECT_EQ(EncodeDate(1, 1, 1), -693593);
  EXPECT_EQ(ErrorOf([] { EncodeDate(2024, 2, 30); }), "Invalid argument to date encode");
  EXPECT_EQ(ErrorOf([] { EncodeDate(1900, 2, 29); }), "Invalid argument to date encode");
  EXPECT_EQ(ErrorOf([] { EncodeDate(10000, 1, 1); }), "Invalid argument to date encode");
  EXPECT_EQ(ErrorOf([] { EncodeTime(24, 0, 0, 0); }), "Invalid argument to time encode");
  EXPECT_EQ(ErrorOf([] { EncodeTime(0, 60, 0, 0); }), "Invalid argument to time encode");
  // The fraction times 86400 falls just short of 47107 seconds, which is 13:05:07. Cutting it off
  // instead of rounding would give second 6.
  const TDateTimeParts p = DecodeDateTime(45351.545219907406);  // as xlrd reads 2024-02-29 13:05:07
  EXPECT_EQ(p.Year, 2024);
  EXPECT_EQ(p.Month, 2);
  EXPECT_EQ(p.Day, 29);
  EXPECT_EQ(p.Hour, 13);
  EXPECT_EQ(p.Minute, 5);
  EXPECT_EQ(p.Second, 7);
  EXPECT_EQ(p.DayOfWeek, 4);  // Thursday
  // Before the epoch the fraction still counts as time of that day.
  const TDateTimeParts q = DecodeDateTime(-1.25);
  // The whole part -1 is 29 December 1899, and the 0.25 counts forward from its midnight to 06:00.
  EXPECT_EQ(q.Day, 29);
  EXPECT_EQ(q.Hour, 6);
  EXPECT_EQ(DecodeDateTime(EncodeDate(1, 1, 1)).Year, 1);
  EXPECT_EQ(DecodeDateTime(EncodeDate(9999, 12, 31) + 0.99).Day, 31);
  // A serial far out of range raises nothing and falls back to a date in the year 1899.
  const TDateTimeParts none = DecodeDateTime(1e300);
  EXPECT_EQ(none.Year, 1899);
}

TEST_F(DateTimeText, FormatsByLetters) {
  const double t = EncodeDate(2024, 2, 9) + EncodeTime(13, 5, 7, 45);
  // An m that follows an hour means minutes: "yy m d h:m" gives month 2 and then minute 5. An
  // am/pm marker switches h to the 12-hour clock, and its letter case carries over to the output.
  const std::pair<const char*, const char*> cases[] = {
      {"", "2/9/2024 1:05:07 PM"},
      {"c", "2/9/2024 1:05:07 PM"},
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-02-09 13:05:07.045"},
      {"yy m d h:m", "24 2 9 13:5"},
      {"ddd dddd mmm mmmm", "Fri Friday Feb February"},
      {"ddddd", "2/9/2024"},
      {"dddddd", "Friday, February 9, 2024"},
      {"t|tt", "1:05 PM|1:05:07 PM"},
      {"h am/pm A/P ampm", "1 pm P PM"},
      {"'d'\"m\" dd/mm", "dm 09/02"},
      {"hh.nn", "13.05"},
  };
  for (const auto& [f, out] : cases) EXPECT_EQ(FormatDateTime(f, t), out) << f;
  // Midnight leaves the time out of the default format; the date always stays.
  EXPECT_EQ(FormatDateTime("", EncodeDate(2024, 2, 9)), "2/9/2024");
  EXPECT_EQ(FormatDateTime("", 0), "12/30/1899");
}

TEST_F(DateTimeText, ParsesInTheOrderOfTheShortDateFormat) {
  EXPECT_EQ(StrToDateTime("2/9/2024"), EncodeDate(2024, 2, 9));
  EXPECT_DOUBLE_EQ(StrToDateTime("2/9/2024 13:05:07"), EncodeDate(2024, 2, 9) + EncodeTime(13, 5, 7, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime(" 2/9/2024 1:05 pm"), EncodeDate(2024, 2, 9) + EncodeTime(13, 5, 0, 0));
  EXPECT_DOUBLE_EQ(StrToDateTime("13:05"), EncodeTime(13, 5, 0, 0));
  // A two-digit year of 99 is read as 1999.
  EXPECT_EQ(StrToDateTime("2/9/99"), EncodeDate(1999, 2, 9));
  DateTimeSettings().ShortDateFormat = "dd.mm.yyyy";
  // The separator is a setting of its own and is changed together with the format.
  DateTimeSettings().DateSeparator = '.';
  EXPECT_EQ(StrToDateTime("2.9.2024"), EncodeDate(2024, 9, 2));
  DateTimeSettings().ShortDateFormat = "yyyy-mm-dd";
  DateTimeSettings().DateSeparator = '-';
  EXPECT_EQ(StrToDateTime("2024-09-02"), EncodeDate(2024, 9, 2));
  // These run with the year-first format still in force. They cover empty text, impossible dates
  // and times, a lone number, trailing text and too many time fields.
  for (const char* bad : {"", "abc", "2/30/2024", "2024-13-01", "25:00", "12", "2024-09-02 x", "1:2:3:4"})
    EXPECT_EQ(ErrorOf([&] { StrToDateTime(bad); }), std::string("'") + bad + "' is not a valid date and time");
}

TEST_F(DateTimeText, LogLinesAppendAndSetTheShortDateFormatForGood) {
  const std::string path = ::testing::TempDir() + "qevxls-log-test.txt";
  std::remove(path.c_str());
  // An existing line shows that logging appends rather than overwrites.
  testsupport::WriteText(path, "old\r\n");
  LogErrorLine(path, "first error");
  LogErrorLine(path, "second");
  // "mm.dd.yyyy hh:mm:ss" (the time left out at midnight), a tab, the message, CR LF.
  auto stamped = [](const std::string& l, const std::string& message) {
    const size_t tab = l.find('\t');
    if (tab == std::string::npos || l.substr(tab + 1) != message) return false;
    const std::string stamp = l.substr(0, tab);
    // Ten characters are a date alone; otherwise a time must follow. Each 9 in the shape stands
    // for any digit, and other characters must match exactly.
    const std::string shape = stamp.size() == 10 ? "99.99.9999" : "99.99.9999 99:99:99";
    if (stamp.size() != shape.size()) return false;
    for (size_t i = 0; i < shape.size(); ++i)
      if (shape[i] == '9' ? !std::isdigit(static_cast<unsigned char>(stamp[i])) : stamp[i] != shape[i]) return false;
    return true;
  };
  const std::string text = testsupport::ReadText(path);
  ASSERT_EQ(text.rfind("old\r\n", 0), 0u) << text;
  // The search starts at 5, just past "old\r\n", and so finds the end of the first logged line.
  const size_t second = text.find("\r\n", 5);
  ASSERT_NE(second, std::string::npos);
  EXPECT_TRUE(stamped(text.substr(5, second - 5), "first error")) << text;
  ASSERT_EQ(text.substr(text.size() - 2), "\r\n");
  // The 4 takes off two line ends of two bytes each, the one before this line and the one after
  // it.
  EXPECT_TRUE(stamped(text.substr(second + 2, text.size() - second - 4), "second")) << text;
  std::remove(path.c_str());
  // The date-time methods now read and write month.day.year.
  EXPECT_EQ(FormatDateTime("", EncodeDate(2024, 2, 9) + EncodeTime(13, 5, 7, 0)), "02.09.2024 13:05:07");
  // Text with slashes is still read month first after the change.
  EXPECT_EQ(StrToDateTime("2/9/2024"), EncodeDate(2024, 2, 9));
  // The path is code-page text: "\xE9" names the file "\xC3\xA9" here.
  const std::string named = ::testing::TempDir() + "qevxls-log-\xC3\xA9.txt";
  std::remove(named.c_str());
  LogErrorLine(::testing::TempDir() + "qevxls-log-\xE9.txt", "named");
  // Removing the file succeeds only if it was created under the UTF-8 name.
  EXPECT_EQ(std::remove(named.c_str()), 0);
  // A log in a folder that does not exist is not written and raises nothing.
  LogErrorLine("/nonexistent-folder-qevxls/log.txt", "lost");
}
